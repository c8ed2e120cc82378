#pragma once
// Runs a program from a test and keeps what it printed and how it ended.
#include <string>

namespace Quaverly::Testing {

struct ProgramRun {
    int status = -1;  // the exit status; -1 when it could not start or did not exit by itself
    std::string out;  // everything written to the standard output
};

// `command` is a shell command line: the caller quotes its arguments and sends the standard
// error where it wants it ("2>&1" to read it in `out`).
ProgramRun RunProgram(const std::string& command);

}  // namespace Quaverly::Testing
