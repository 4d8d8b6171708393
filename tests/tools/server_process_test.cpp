#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "common/temp_dir.hpp"

extern char** environ;

namespace {

// morvane-server as a separate process with its stdout on a pipe, stopped by a signal.
class ServerProcess {
public:
    ServerProcess(const std::filesystem::path& content, const std::filesystem::path& db) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        const std::string program = std::string(MORVANE_BIN_DIR) + "/morvane-server";
        const std::string contentArg = content.string(), dbArg = db.string();
        std::array<const char*, 8> argv = {program.c_str(), "--content",   contentArg.c_str(),
                                           "--db",          dbArg.c_str(), "--listen",
                                           "127.0.0.1:0",   nullptr};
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

std::string RunCommand(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

TEST(ServerProcessTest, DemoCatalogueAnswersCurlAndStopsCleanlyOnSignals) {
    if (std::system("command -v curl >/dev/null 2>&1") != 0) GTEST_SKIP() << "curl not installed";
    for (int signal : {SIGTERM, SIGINT}) {
        testing_support::TempDir dir;
        ServerProcess server(std::filesystem::path(MORVANE_SOURCE_DIR) / "content/demo",
                             dir.path() / "events.db");
        ASSERT_GT(server.Port(), 0) << server.FirstLine();
        const std::string base = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
        const auto body = RunCommand("curl -s --max-time 10 '" + base +
                                     "api/v1/series/1/?lang=fr&platform=0&v=1&availability=3'");
        const auto doc = nlohmann::json::parse(body, nullptr, false);
        ASSERT_TRUE(doc.is_object() && doc.contains("seasons")) << body;
        EXPECT_EQ(doc["id"], "1");
        ASSERT_GE(doc["seasons"].size(), 2u);
        const auto& episode = doc["seasons"][0]["episodes"][0];
        EXPECT_EQ(episode["languages"][0]["language"]["iso_code"], "fr");
        EXPECT_GT(episode["total_size_and"].get<long long>(), 0);
        // Every address in the catalogue is served.
        const auto script = RunCommand("curl -s -o /dev/null -w '%{http_code}' --max-time 10 '" +
                                       episode["languages"][0]["source"].get<std::string>() + "'");
        EXPECT_EQ(script, "200");
        const auto package =
            RunCommand("curl -s -o /dev/null -w '%{http_code}' --max-time 10 '" +
                       episode["resources"][0]["content"].get<std::string>() + "'");
        EXPECT_EQ(package, "200");
        EXPECT_EQ(server.Stop(signal), 0) << "signal " << signal;
    }
}

TEST(ServerProcessTest, RefusesToStartOnBrokenContent) {
    testing_support::TempDir dir;
    std::filesystem::create_directories(dir.path() / "content/series/1");
    FILE* f = std::fopen((dir.path() / "content/series/1/series.json").c_str(), "w");
    std::fputs(R"({"seasons":[{"id":"1","episodes":[{"id":"1","packages":["none"]}]}]})", f);
    std::fclose(f);
    const auto out =
        RunCommand(std::string(MORVANE_BIN_DIR) + "/morvane-server --content " +
                   (dir.path() / "content").string() + " --db " + (dir.path() / "e.db").string() +
                   " --listen 127.0.0.1:0 2>&1; echo rc=$?");
    EXPECT_NE(out.find("package series/1/packages/none.pkg is missing"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=1"), std::string::npos) << out;
}

}  // namespace
