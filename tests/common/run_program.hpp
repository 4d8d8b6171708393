#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testing_support {

struct ProgramRun {
    int status = -1;  // the exit status; -1 when it did not exit normally
    std::string out;  // standard output and error
};

// Runs a shell command line; its standard output.
inline std::string RunCommand(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buf[4096];
        while (const std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
        ::pclose(pipe);
    }
    return out;
}

// Runs one of the built programs (bin/NAME) with `args`, a shell command line.
inline ProgramRun RunProgram(const std::string& name, const std::string& args) {
    const std::string command = std::string(MORVANE_BIN_DIR) + "/" + name + " " + args + " 2>&1";
    ProgramRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buf[4096];
    while (const std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) run.out.append(buf, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace testing_support
