#pragma once
// Runs a program from a test and keeps what it printed and how it ended.
#include <string>

#include <sys/types.h>

namespace Quaverly::Testing {

struct ProgramRun {
    int status = -1;  // the exit status; -1 when it could not start or did not exit by itself
    std::string out;  // everything written to the standard output
};

// `command` is a shell command line: the caller quotes its arguments and sends the standard
// error where it wants it ("2>&1" to read it in `out`).
ProgramRun RunProgram(const std::string& command);

// Starts Xvfb with one screen of `size` ("600x900x24") on a display it chooses itself
// (-displayfd), so tests running side by side never race for one. Returns ":N" once the server
// takes connections and sets `server` to its process; "" when it did not start.
std::string StartXvfb(pid_t& server, const std::string& size);

}  // namespace Quaverly::Testing
