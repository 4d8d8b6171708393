// The reader's analytics through whole headless runs of the executable against morvane-server:
// what events.jsonl holds afterwards, and what a collector receives across runs. (The preview
// screen and the readiness rules are covered by the services tests: a run started on the preview
// never reaches the lobby that makes analytics ready.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/run_program.hpp"
#include "common/server_process.hpp"
#include "common/temp_dir.hpp"
#include "common/test_collector.hpp"

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

const fs::path kDemo = fs::path(MORVANE_SOURCE_DIR) / "content/demo";
constexpr const char* kSettle = "wait 1\nsettle\nwait 2\n";

class AnalyticsE2E : public ::testing::Test {
protected:
    // One run of the reader on the data directory of this test; `extra` goes on its command line.
    testing_support::ProgramRun Run(const std::string& steps, const std::string& extra = "") {
        const auto file = dir.path() / "steps.txt";
        std::ofstream(file) << steps;
        return testing_support::RunProgram(
            "morvane", "--headless --size 1080x1920 --set language=en --data-dir " +
                           Data().string() + " --api " + server.BaseUrl() + " --input " +
                           file.string() + " " + extra);
    }
    fs::path Data() const { return dir.path() / "data"; }
    std::vector<ordered_json> Lines() const {
        std::vector<ordered_json> lines;
        std::ifstream in(Data() / "events.jsonl");
        for (std::string line; std::getline(in, line);) lines.push_back(ordered_json::parse(line));
        return lines;
    }
    static std::vector<std::string> Names(const std::vector<ordered_json>& lines) {
        std::vector<std::string> names;
        for (const auto& l : lines) names.push_back(l.value("event", l.value("user_property", "")));
        return names;
    }

    testing_support::TempDir dir;
    testing_support::ServerProcess server{kDemo, dir.path() / "server.db"};
};

// The lobby's first start, its main button and the opening of the episode, then a second start
// of the application on the same profile: the play time goes on from the first run.
TEST_F(AnalyticsE2E, TheLobbyReportsItsStartsAndTheOpeningOfAnEpisode) {
    ASSERT_GT(server.Port(), 0) << server.FirstLine();
    const auto first = Run(std::string(kSettle) + "click MainButton\nwait 3\n");
    ASSERT_EQ(first.status, 0) << first.out;
    EXPECT_NE(first.out.find("Opening episode 1 of season 1"), std::string::npos) << first.out;
    auto lines = Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(Names({lines.begin(), lines.begin() + 3}),
              (std::vector<std::string>{"loading_end", "menu_main_button", "loading_start"}));

    const auto& end = lines[0]["params"];
    std::vector<std::string> keys;
    for (const auto& [k, v] : end.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"loading_tag", "loading_time", "session_time",
                                              "game_time"}));
    EXPECT_EQ(end["loading_tag"], "App");
    const auto& start = lines[2]["params"];
    EXPECT_EQ(start["loading_tag"], "episode");
    EXPECT_EQ(start["serie_id"], "1");
    EXPECT_EQ(start["season_id"], "1");
    EXPECT_EQ(start["episode_id"], "1");
    std::int64_t lastSession = 0;
    for (const auto& line : lines) {
        SCOPED_TRACE(line.dump());
        const auto& p = line.value("params", ordered_json::object());
        if (!p.contains("session_time")) continue;
        ASSERT_TRUE(p["session_time"].is_number_integer());
        ASSERT_TRUE(p["game_time"].is_number_integer());
        // A fresh profile has been used exactly as long as this run.
        EXPECT_EQ(p["game_time"], p["session_time"]);
        EXPECT_GE(p["session_time"].get<std::int64_t>(), lastSession);
        lastSession = p["session_time"].get<std::int64_t>();
    }

    const auto second = Run(std::string(kSettle));
    ASSERT_EQ(second.status, 0) << second.out;
    const auto all = Lines();
    ASSERT_GT(all.size(), lines.size());
    const auto& again = all[lines.size()];
    EXPECT_EQ(again["event"], "loading_end");
    EXPECT_EQ(again["params"]["loading_tag"], "App");
    EXPECT_EQ(again["seq"], lines.back()["seq"].get<std::int64_t>() + 1);
    EXPECT_GE(again["params"]["game_time"].get<std::int64_t>(),
              again["params"]["session_time"].get<std::int64_t>() + 3);
    // The second launch shows the cross-promotion banner, reported with the campaign.
    const auto shown = std::find_if(all.begin() + static_cast<long>(lines.size()), all.end(),
                                    [](const auto& l) { return l["event"] == "show_crosspromo"; });
    ASSERT_NE(shown, all.end());
    std::vector<std::string> promoKeys;
    for (const auto& [k, v] : (*shown)["params"].items()) promoKeys.push_back(k);
    EXPECT_EQ(promoKeys, (std::vector<std::string>{"campaign_id", "campaign_title", "session_time",
                                                   "game_time", "tag"}));
    EXPECT_EQ((*shown)["params"]["tag"], "lobby");
    EXPECT_TRUE((*shown)["params"]["campaign_id"].is_string());
}

// Beta mode: the lobby runs as usual (the catalogue of testers, an episode opened) and nothing
// is reported.
TEST_F(AnalyticsE2E, NothingIsReportedInBetaMode) {
    ASSERT_GT(server.Port(), 0) << server.FirstLine();
    fs::create_directories(Data());
    std::ofstream(Data() / "prefs.json") << R"({"beta": 1})";
    const auto beta = Run(std::string(kSettle) + "click MainButton\nwait 3\n");
    ASSERT_EQ(beta.status, 0) << beta.out;
    EXPECT_NE(beta.out.find("Opening episode 1 of season 1"), std::string::npos) << beta.out;
    EXPECT_TRUE(Lines().empty());  // the service opened its file, and wrote nothing
}

// The collector is down during the first run and up in the second: it receives the lines of
// both runs, each once and in order, exactly as events.jsonl holds them.
TEST_F(AnalyticsE2E, ACollectorDownInOneRunGetsEveryLineOnceInTheNext) {
    ASSERT_GT(server.Port(), 0) << server.FirstLine();
    testing_support::TestCollector collector;
    const std::string setting = "--set analyticsUrl=" + collector.Url();
    const auto down = Run(std::string(kSettle) + "click MainButton\nwait 3\n", setting);
    ASSERT_EQ(down.status, 0) << down.out;
    EXPECT_NE(down.out.find("collector was not reached"), std::string::npos) << down.out;
    const auto written = Lines().size();
    ASSERT_GE(written, 3u);

    collector.Start();
    const auto up = Run(std::string(kSettle) + "wait 3\n", setting);
    ASSERT_EQ(up.status, 0) << up.out;
    const auto lines = Lines();
    ASSERT_GT(lines.size(), written);
    std::vector<std::int64_t> expected;
    for (const auto& l : lines) expected.push_back(l["seq"].get<std::int64_t>());
    EXPECT_EQ(collector.Accepted(), expected);
}

}  // namespace
