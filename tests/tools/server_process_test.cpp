/*
 * Checks the built morvane-server program from outside, as a separate process judged by its HTTP
 * answers, output and exit code. One test serves the demo content, reads the catalogue with curl,
 * fetches addresses found in it and stops the server by signal. The other starts it on content it
 * must reject. Databases live in temporary folders, so runs share nothing.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "common/server_process.hpp"
#include "common/temp_dir.hpp"

namespace {

// Collects the command's standard output until the pipe closes. The exit status is dropped and a
// failed popen gives an empty string, so a caller that needs the status must have the shell print
// it.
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
    // Stop ends the process, so each signal gets a new server and a new database.
    for (int signal : {SIGTERM, SIGINT}) {
        testing_support::TempDir dir;
        testing_support::ServerProcess server(
            std::filesystem::path(MORVANE_SOURCE_DIR) / "content/demo", dir.path() / "events.db");
        ASSERT_GT(server.Port(), 0) << server.FirstLine();
        const std::string base = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
        const auto body = RunCommand("curl -s --max-time 10 '" + base +
                                     "api/v1/series/1/?lang=fr&platform=0&v=1&availability=3'");
        // With exceptions off, a body that is not JSON becomes a discarded value, which fails the
        // is_object check and prints the body instead of throwing.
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
    // The 2>&1 and the echo put error text and exit code into standard output, the one stream
    // RunCommand reads.
    const auto out =
        RunCommand(std::string(MORVANE_BIN_DIR) + "/morvane-server --content " +
                   (dir.path() / "content").string() + " --db " + (dir.path() / "e.db").string() +
                   " --listen 127.0.0.1:0 2>&1; echo rc=$?");
    EXPECT_NE(out.find("package series/1/packages/none.pkg is missing"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=1"), std::string::npos) << out;
}

}  // namespace
