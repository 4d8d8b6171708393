#pragma once
// Whole processes timed from outside, for the benchmarks that compare the reader with other
// programs: wall time from the spawn to the exit, and to the first line of its standard error
// that holds a marker.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace bench_support {

struct ProcessRun {
    bool ok = false;  // started, and exited with status 0
    double seconds = 0;
    std::optional<double> markerSeconds;  // when the marker first showed on standard error
    std::string stderrTail;               // the end of its standard error, for a failure
};

// Runs `args` (searched on PATH) with its standard output to /dev/null (or `outFile`) and its
// standard error read here.
inline ProcessRun RunProcess(const std::vector<std::string>& args, const std::string& marker = "",
                             const std::string& outFile = "/dev/null") {
    using Clock = std::chrono::steady_clock;
    ProcessRun run;
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return run;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(err[1]);
    if (rc != 0) {
        close(err[0]);
        run.stderrTail = "cannot start " + args[0];
        return run;
    }
    std::string text;
    std::size_t searched = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(err[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (!marker.empty() && !run.markerSeconds) {
            const std::size_t from = searched > marker.size() ? searched - marker.size() : 0;
            if (text.find(marker, from) != std::string::npos) {
                run.markerSeconds = std::chrono::duration<double>(Clock::now() - start).count();
            }
            searched = text.size();
        }
        // Only the tail is kept once the marker is found: a long run logs megabytes.
        if (text.size() > (1 << 20) && (marker.empty() || run.markerSeconds)) {
            text.erase(0, text.size() - 4096);
            searched = text.size();
        }
    }
    close(err[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.stderrTail = text.size() > 2000 ? text.substr(text.size() - 2000) : text;
    return run;
}

// Whether `program` is on PATH.
inline bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string dir = rest.substr(0, colon);
        if (!dir.empty() && access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0) {
            return true;
        }
        if (colon == std::string::npos) break;
        rest.erase(0, colon + 1);
    }
    return false;
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

}  // namespace bench_support
