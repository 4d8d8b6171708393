#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {

// A program run by a test, its standard output and error gathered on a thread so that the test
// can wait for a line. Killed when it goes out of scope, with every process it started (its own
// process group): a wrapper's child left running (xvfb-run's reader) would hold the output pipe
// open, and the gathering thread would wait for it for ever.
class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> argv) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        reader_ = std::thread([this, fd = fds[0]] {
            char buffer[4096];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
                std::lock_guard lock(mutex_);
                output_.append(buffer, static_cast<std::size_t>(n));
                grew_.notify_all();
            }
            ::close(fd);
            std::lock_guard lock(mutex_);
            ended_ = true;
            grew_.notify_all();
        });
    }
    ~ChildProcess() {
        Stop(SIGKILL);
        if (reader_.joinable()) reader_.join();
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    std::string Output() {
        std::lock_guard lock(mutex_);
        return output_;
    }
    // Waits until the output from `from` on holds `text`; the offset just after it, or npos.
    std::size_t WaitFor(const std::string& text, std::chrono::milliseconds timeout,
                        std::size_t from = 0) {
        std::unique_lock lock(mutex_);
        std::size_t at = std::string::npos;
        grew_.wait_for(lock, timeout, [&] {
            at = output_.find(text, std::min(from, output_.size()));
            return at != std::string::npos || ended_;
        });
        return at == std::string::npos ? at : at + text.size();
    }
    // The rest of the line after the first `prefix` in the output, waiting for it.
    std::string LineAfter(const std::string& prefix,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto at = WaitFor(prefix, timeout);
        if (at == std::string::npos) return "";
        WaitFor("\n", timeout, at);
        std::lock_guard lock(mutex_);
        return output_.substr(at, output_.find('\n', at) - at);
    }
    // Sends the signal to the program and what it started, and waits for the program; its exit
    // status, or -1 when it did not exit normally.
    int Stop(int signal = SIGTERM) {
        if (pid_ <= 0) return -1;
        ::kill(-pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable grew_;
    std::string output_;
    bool ended_ = false;
};

}  // namespace testing_support
