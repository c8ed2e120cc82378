/*
 * Runs child processes for tests in two ways: a shell command read to its end through popen, and a
 * virtual X server left running in the background. The first blocks until the command closes its
 * output and ends; the second waits only for the display number on a pipe, and the caller then has
 * to stop and reap the process.
 */
#include "support/RunProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

extern char** environ;

namespace Quaverly::Testing {

ProgramRun RunProgram(const std::string& command) {
    ProgramRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int raw = pclose(pipe);
    // A shell killed by a signal gives -1, but a program the shell cannot find is a normal exit
    // with status 127.
    run.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

std::string StartXvfb(pid_t& server, const std::string& size) {
    server = -1;
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The read end goes first: it may be fd 3 itself.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    // When the write end already is fd 3, closing it would take away the descriptor the server
    // reports on.
    if (fds[1] != 3) posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-screen", "0", size, "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&server, argv[0], &actions, nullptr, argv.data(), environ) != 0) server = -1;
    posix_spawn_file_actions_destroy(&actions);
    // While this copy stayed open, the read below would never see end of file if the server died.
    close(fds[1]);
    std::string number;
    char c = 0;
    // Xvfb writes the number and a newline once it accepts connections; end of file means it failed.
    while (server > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    return number.empty() ? std::string{} : ":" + number;
}

}  // namespace Quaverly::Testing
