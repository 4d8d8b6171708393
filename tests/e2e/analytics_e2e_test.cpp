// The reader's analytics through whole headless runs of the executable against morvane-server:
// what events.jsonl holds afterwards, and what a collector receives across runs. (The preview
// screen and the readiness rules are covered by the services tests: a run started on the preview
// never reaches the lobby that makes analytics ready.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/run_program.hpp"
#include "common/server_process.hpp"
#include "common/stored_events.hpp"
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

// The lines from the first event named `name` on. What the lobby reports while its first
// catalogue comes in ("loading_end" "App", the banner) races the readiness answer, which comes
// from a thread of the service (as on the phones); what follows a settled lobby does not.
std::vector<ordered_json> From(const std::vector<ordered_json>& lines, const std::string& name) {
    auto at = std::find_if(lines.begin(), lines.end(),
                           [&](const ordered_json& l) { return l.value("event", "") == name; });
    return {at, lines.end()};
}

std::vector<std::string> Keys(const ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : object.items()) keys.push_back(k);
    return keys;
}

// The lobby's main button and the opening of the episode, then a second start of the
// application on the same profile: the play time goes on from the first run.
TEST_F(AnalyticsE2E, TheLobbyReportsTheOpeningOfAnEpisodeAndThePlayTimeGoesOn) {
    ASSERT_GT(server.Port(), 0) << server.FirstLine();
    const std::string steps = std::string(kSettle) + "click MainButton\nwait 3\n";
    const auto first = Run(steps);
    ASSERT_EQ(first.status, 0) << first.out;
    EXPECT_NE(first.out.find("Opening episode 1 of season 1"), std::string::npos) << first.out;
    const auto lines = Lines();
    auto opened = From(lines, "menu_main_button");
    ASSERT_GE(opened.size(), 2u) << Names(lines).size();
    EXPECT_EQ(Keys(opened[0]["params"]), (std::vector<std::string>{"session_time", "game_time"}));
    EXPECT_EQ(opened[1]["event"], "loading_start");
    auto start = opened[1]["params"];
    start.erase("session_time");
    start.erase("game_time");
    EXPECT_EQ(start, (ordered_json{{"loading_tag", "episode"},
                                   {"serie_id", "1"},
                                   {"season_id", "1"},
                                   {"episode_id", "1"}}));
    std::int64_t lastSession = 0;
    for (const auto& line : lines) {
        SCOPED_TRACE(line.dump());
        if (!line.contains("params")) continue;  // a user property
        const auto& p = line["params"];
        if (line["event"] == "loading_end" && p.value("loading_tag", "") == "App") {
            EXPECT_EQ(Keys(p), (std::vector<std::string>{"loading_tag", "loading_time",
                                                         "session_time", "game_time"}));
        }
        ASSERT_TRUE(p.contains("session_time") && p["session_time"].is_number_integer());
        ASSERT_TRUE(p.contains("game_time") && p["game_time"].is_number_integer());
        // A fresh profile has been used exactly as long as this run.
        EXPECT_EQ(p["game_time"], p["session_time"]);
        EXPECT_GE(p["session_time"].get<std::int64_t>(), lastSession);
        lastSession = p["session_time"].get<std::int64_t>();
    }

    const auto second = Run(steps);
    ASSERT_EQ(second.status, 0) << second.out;
    const auto all = Lines();
    ASSERT_GT(all.size(), lines.size());
    EXPECT_EQ(all[lines.size()]["seq"], lines.back()["seq"].get<std::int64_t>() + 1);
    const auto again =
        From({all.begin() + static_cast<long>(lines.size()), all.end()}, "menu_main_button");
    ASSERT_FALSE(again.empty());
    // The first run's 3 s and more were folded into the profile when it opened the episode.
    EXPECT_GE(again[0]["params"]["game_time"].get<std::int64_t>(),
              again[0]["params"]["session_time"].get<std::int64_t>() + 3);
}

// The road from the lobby to the first pick of the first episode: the loading events and the
// user property in the order the screens send them, the choice in events.jsonl, and the same
// choice stored by the server as one JSON object.
TEST_F(AnalyticsE2E, APickReachesEventsJsonlAndTheServer) {
    ASSERT_GT(server.Port(), 0) << server.FirstLine();
    const auto run = Run(std::string(kSettle) +
                         "click MainButton\nwait 1\nsettle\nwait 3\nsettle\nwait 2\n"
                         "click Choice\nsettle\nwait 1\nsettle\n");
    ASSERT_EQ(run.status, 0) << run.out;
    const auto lines = From(Lines(), "menu_main_button");
    EXPECT_EQ(Names(lines),
              (std::vector<std::string>{"menu_main_button", "loading_start",
                                        "last_episode_achieved", "start_episode", "loading_step",
                                        "loading_step", "loading_end", "story_choice"}));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[2]["value"], "1");
    EXPECT_EQ(lines[4]["params"]["loading_step_name"], "assetBundle");
    EXPECT_EQ(lines[5]["params"]["loading_step_name"], "xml");
    EXPECT_EQ(lines[6]["params"]["loading_tag"], "episode");
    auto pick = lines[7]["params"];
    ASSERT_TRUE(pick["session_time"].is_number_integer());
    pick.erase("session_time");
    pick.erase("game_time");
    EXPECT_EQ(pick, (ordered_json{{"serie_id", "1"},
                                  {"season_id", "1"},
                                  {"episode_id", "1"},
                                  {"replay_episode", "False"},
                                  {"passage_id", "e1_c1"},
                                  {"choice_index", 0},
                                  {"passage_index", 0}}));

    EXPECT_NE(run.out.find("Request Finished! Text received: {\"status\":\"stored\"}"),
              std::string::npos)
        << run.out;
    const auto rows = testing_support::StoredEvents(dir.path() / "server.db");
    ASSERT_EQ(rows.size(), 1u);
    const auto& [user, name, value] = rows[0];
    std::ifstream id(Data() / "device-id");
    EXPECT_EQ(user, std::string(std::istreambuf_iterator<char>(id), {}));
    EXPECT_EQ(name, "choice");
    EXPECT_EQ(
        value,
        R"({"serie_id":1,"season_id":1,"episode_id":1,"choice_id":"e1_c1","choice_index":0})");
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
