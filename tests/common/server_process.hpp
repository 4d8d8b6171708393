#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace testing_support {

// The real morvane-server executable as a separate process on a loopback port (`listen`; port 0
// picks a free one), with its stdout on a pipe, stopped by a signal.
class ServerProcess {
public:
    // `db`: an SQLite file or a postgresql:// address. `log` empty: the server's log lines go
    // to the test's stderr. `extra` goes on the command line after them (e.g. --base-url).
    ServerProcess(const std::filesystem::path& content, const std::string& db,
                  const std::filesystem::path& log = {},
                  const std::string& listen = "127.0.0.1:0",
                  const std::vector<std::string>& extra = {}) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        if (!log.empty()) {
            posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
        }
        const std::string program = std::string(MORVANE_BIN_DIR) + "/morvane-server";
        const std::string contentArg = content.string(), dbArg = db;
        std::vector<const char*> argv = {program.c_str(), "--content",   contentArg.c_str(),
                                         "--db",          dbArg.c_str(), "--listen",
                                         listen.c_str()};
        for (const auto& a : extra) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr,
                        const_cast<char* const*>(argv.data()), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        out_ = ::fdopen(pipeFds[0], "r");
        char line[512];
        if (pid_ > 0 && out_ && std::fgets(line, sizeof line, out_)) {
            firstLine_ = line;
            const auto at = firstLine_.find("127.0.0.1:");
            if (at != std::string::npos) port_ = std::atoi(firstLine_.c_str() + at + 10);
        }
    }
    ~ServerProcess() {
        if (pid_ > 0 && !stopped_) Stop(SIGKILL);
        if (out_) std::fclose(out_);
    }
    int Port() const { return port_; }
    pid_t Pid() const { return pid_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    const std::string& FirstLine() const { return firstLine_; }
    // Sends the signal and returns the exit status, or -1 when it did not exit normally.
    int Stop(int signal) {
        stopped_ = true;
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    int port_ = 0;
    bool stopped_ = false;
    std::string firstLine_;
};

}  // namespace testing_support
