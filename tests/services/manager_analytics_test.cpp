/*
 * Checks the reader's analytics through three outlets: the events file that the service writes
 * into a temporary directory, the captured log, and the web post that a story choice sends to
 * Variables::eventsUrl. The fixture sets up the shared state these calls read (settings,
 * Variables, the active screen, the loop's clock) and puts it back afterwards. EveryEvent() is one
 * table of calls with their expected results, run by three tests: normally, with a file that
 * cannot be opened, and with reporting switched off. Posts finish later than the call that starts
 * them, so the tests that send one pump the loop until the log shows the outcome.
 */
#include "services/manager_analytics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "catalogue/user.hpp"
#include "common/loop_fixture.hpp"
#include "common/server_process.hpp"
#include "common/stored_events.hpp"
#include "common/temp_dir.hpp"
#include "common/test_http_server.hpp"
#include "platform/core/device.hpp"
#include "platform/core/log.hpp"
#include "platform/core/settings.hpp"
#include "platform/net/http_client.hpp"
#include "platform/services/analytics_service.hpp"
#include "story/active_screen.hpp"
#include "story/serie.hpp"
#include "story/variables.hpp"

namespace {

using morvane::Manager_Analytics;
using morvane::Variables;
using nlohmann::ordered_json;

using testing_support::StoredEvents;

class ManagerAnalyticsTest : public testing_support::LoopTest {
protected:
    // The base fixture goes first, and the old data directory is saved before it is overwritten.
    // Everything the events read has to exist before the test body: the profile gives the play
    // time, the current ids give a choice its place in the story, and the two flags let events
    // through.
    void SetUp() override {
        LoopTest::SetUp();
        savedDataDir_ = platform::Settings::Get().dataDir;
        platform::Settings::Get().dataDir = dir.path().string();  // the device id lives there
        OpenService(dir.path());
        Variables::Reset();
        Variables::canUseAnalytics = true;
        Variables::isBeta = false;
        Variables::user = std::make_unique<morvane::User>("en");
        Variables::currentSerie = std::make_unique<morvane::Serie>("1");
        // Log_UserChoice takes no series, season or episode, so the ids 1, 1 and 21 expected with
        // a choice come from these variables.
        Variables::idCurrentSerie = Variables::serieSlug = "1";
        Variables::idCurrentSeason = "1";
        Variables::idCurrentEpisode = "21";
        morvane::SetActiveScreenForTests(screen);
    }
    // Transfers are cancelled first, so none is still running while the state it may use is taken
    // down. The service is reopened away from the temporary directory here because `dir` is a
    // member and is deleted after TearDown.
    void TearDown() override {
        platform::HttpClient::Main().Cancel();
        morvane::SetActiveScreenForTests(std::nullopt);
        Variables::Reset();
        platform::AnalyticsService::Main().Reopen({});
        platform::Settings::Get().dataDir = savedDataDir_;
        LoopTest::TearDown();
    }
    // Takes the directory as a parameter so that a test can reopen the shared service elsewhere,
    // for example on a path where the events file cannot be created.
    static void OpenService(const std::filesystem::path& data) {
        platform::AnalyticsService::Options options;
        options.dataDir = data;
        options.collectorUrl = "";
        platform::AnalyticsService::Main().Reopen(options);
    }
    // Reads the whole file again on each call, one JSON object per line, keeping the members in
    // written order. A file that does not exist gives an empty list, because getline fails at
    // once; a line that is not JSON throws and fails the test.
    std::vector<ordered_json> Lines() const {
        std::vector<ordered_json> lines;
        std::ifstream in(dir.path() / platform::AnalyticsService::kEventsFile);
        for (std::string line; std::getline(in, line);) lines.push_back(ordered_json::parse(line));
        return lines;
    }
    // 75.9 s after the start, 1000 s in the profile, 40 s already folded into it.
    void AtTheExampleMoment() {
        // The one frame moves the clock to 75.9, so the events report a session time of 75 and a
        // play time of 1000 + 75 - 40 = 1035.
        loop().Frame(75.9);
        Variables::user->gameTime = 1000;
        Variables::restSessionTime = 40;
    }

    testing_support::TempDir dir;
    // The screen name handed over in SetUp. A test that changes it calls SetActiveScreenForTests
    // again.
    std::string screen = "Episode";

private:
    std::string savedDataDir_;
};

// One logging call with the traces it must leave. The call is stored, not made, so the same table
// can run under different conditions.
struct EventCase {
    const char* event;
    std::function<void()> call;
    ordered_json params;  // as they must be written, in order and with their types
    const char* errorLine;
};

// Every event of the reader, as each operation must write it at 75.9 s with 1000 s in the
// profile and restSessionTime 40.
std::vector<EventCase> EveryEvent() {
    using M = Manager_Analytics;
    // Both times are whole seconds with the fraction dropped: 75.9 gives 75. The 40 seconds
    // already in the profile are taken off so that they are not counted twice.
    const ordered_json common = {{"session_time", 75}, {"game_time", 1035}};
    // Assigning a new key to an ordered_json appends it, so the two times land after the event's
    // own parameters. The download answer and the shown cross promotion use another order and are
    // therefore spelled out in the table.
    auto with = [&](ordered_json p) {
        for (const auto& [k, v] : common.items()) p[k] = v;
        return p;
    };
    const ordered_json ids = {{"serie_id", "kerrow"}, {"season_id", "2"}, {"episode_id", "21"}};
    // Works on a copy of the ids, so the extra parameter sits between the ids and the two times
    // and does not leak into the next row.
    auto idsAnd = [&](const char* name, ordered_json value) {
        ordered_json p = ids;
        p[name] = value;
        return with(p);
    };
    // Builds the order of the loading events: head, ids if given, tail, times. A loading step with
    // ids becomes loading_tag, loading_step_name, serie_id, season_id, episode_id, step_time,
    // session_time, game_time; without ids the three id keys are absent, not empty.
    auto loading = [&](ordered_json head, bool withIds, ordered_json tail) {
        if (withIds) {
            for (const auto& [k, v] : ids.items()) head[k] = v;
        }
        for (const auto& [k, v] : tail.items()) head[k] = v;
        return with(head);
    };
    // The calls capture nothing, so they stay valid after this function's locals are gone. Loading
    // events appear with and without ids. Flags are expected as the strings "True" and "False"
    // while counts and times are numbers, and the error lines follow no single pattern, so each is
    // written out in full.
    return {
        {"loading_start", [] { M::Log_Loading_Start("episode", "kerrow", "2", "21"); },
         loading({{"loading_tag", "episode"}}, true, ordered_json::object()),
         "Error while sending Loading_Start logs"},
        {"loading_start", [] { M::Log_Loading_Start("lobby"); },
         loading({{"loading_tag", "lobby"}}, false, ordered_json::object()),
         "Error while sending Loading_Start logs"},
        {"loading_step", [] { M::Log_Loading_Step("episode", "xml", 7, "kerrow", "2", "21"); },
         loading({{"loading_tag", "episode"}, {"loading_step_name", "xml"}}, true,
                 {{"step_time", 7}}),
         "Error while sending Loading_Step logs"},
        {"loading_step", [] { M::Log_Loading_Step("episode", "assetBundle", 3); },
         loading({{"loading_tag", "episode"}, {"loading_step_name", "assetBundle"}}, false,
                 {{"step_time", 3}}),
         "Error while sending Loading_Step logs"},
        {"loading_end", [] { M::Log_Loading_End("episode", 12, "kerrow", "2", "21"); },
         loading({{"loading_tag", "episode"}}, true, {{"loading_time", 12}}),
         "Error while sending Loading_End logs"},
        {"loading_end", [] { M::Log_Loading_End("App", 4); },
         loading({{"loading_tag", "App"}}, false, {{"loading_time", 4}}),
         "Error while sending Loading_End logs"},
        {"start_episode", [] { M::Log_Start_Episode("kerrow", "2", "21", false); },
         idsAnd("replay_episode", "False"), "Error while sending Start_Episode logs"},
        {"complete_episode", [] { M::Log_Complete_Episode("kerrow", "2", "21", true); },
         idsAnd("replay_episode", "True"), "Error while sending Complete_Episode logs"},
        {"story_choice", [] { M::Log_UserChoice("c4", 1, true, 5); },
         with({{"serie_id", "1"},
               {"season_id", "1"},
               {"episode_id", "21"},
               {"replay_episode", "True"},
               {"passage_id", "c4"},
               {"choice_index", 1},
               {"passage_index", 5}}),
         "Error while sending Log_UserChoice logs"},
        {"notification_accept", [] { M::Log_Notification_System_Accept("kerrow", "2", "21"); },
         with(ids), "Error while sending Notification_System_Accept logs"},
        {"notification_decline", [] { M::Log_Notification_System_Decline("kerrow", "2", "21"); },
         with(ids), "Error while sending Notification_system_Decline logs"},
        {"notation_accept", [] { M::Log_Notation_Accept(0); }, with({{"step_number", 0}}),
         "Error while sending Log_Notation_Accept logs"},
        {"notation_decline", [] { M::Log_Notation_Decline(1); }, with({{"step_number", 1}}),
         "Error while sending Log_Notation_Decline logs"},
        {"OtherSerie", [] { M::Log_OtherSerie("kerrow", "2", "21", true); },
         idsAnd("from_popup", "True"), "Error while sending Log_OtherSerie logs"},
        {"menu_main_button", [] { M::Log_Menu_Main_Button(); }, common,
         "Error while sending Log_Menu_Main_Button logs"},
        {"menu_select_episode", [] { M::Log_Menu_Select_Episode("kerrow", "2", "21", false); },
         idsAnd("replay_episode", "False"), "Error while sending Log_Menu_Select_Episode logs"},
        {"answer_download",
         [] { M::Log_Size_Answer("yes"); },
         {{"session_time", 75}, {"game_time", 1035}, {"answer", "yes"}},
         "Error while sending Log_Size_Answer logs"},
        {"show_crosspromo",
         [] { M::Log_CrossPromo("lobby", "7", "Other tales"); },
         {{"campaign_id", "7"},
          {"campaign_title", "Other tales"},
          {"session_time", 75},
          {"game_time", 1035},
          {"tag", "lobby"}},
         "Error while sending Log_CrossPromo logs"},
        {"click_crosspromo", [] { M::Log_CrossPromo_Click("7", "Other tales"); },
         with({{"campaign_id", "7"}, {"campaign_title", "Other tales"}}),
         "Error while sending Log_CrossPromo_Click logs"},
    };
}

TEST_F(ManagerAnalyticsTest, EveryEventCarriesItsParametersInOrderWithTheirTypes) {
    AtTheExampleMoment();
    Variables::eventsUrl = "";  // the choice post is tested against the server below
    const auto cases = EveryEvent();
    // The calls run in table order, so line i of the file belongs to case i.
    for (const auto& c : cases) c.call();
    // Called last, so it must be the last line of the file and accounts for the one line beyond
    // the events.
    Manager_Analytics::SetUserProperty("last_episode_achieved", "21");

    const auto lines = Lines();
    // Must stop the test on a mismatch, since the loop below indexes `lines` by case number.
    ASSERT_EQ(lines.size(), cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].event);
        EXPECT_EQ(lines[i]["event"], cases[i].event);
        // ordered_json compares members in order and tells 75 from "75".
        EXPECT_EQ(lines[i]["params"], cases[i].params) << lines[i]["params"].dump();
    }
    EXPECT_EQ(lines.back()["user_property"], "last_episode_achieved");
    EXPECT_EQ(lines.back()["value"], "21");
}

TEST_F(ManagerAnalyticsTest, AFailingEventWritesItsOwnLineAndTheCallerGoesOn) {
    // The events file cannot be opened: the data directory is a file.
    const auto blocked = dir.path() / "blocked";
    // The temporary stream closes at the end of this statement, so the file exists before the
    // service tries to use it as a directory.
    std::ofstream(blocked) << "x";
    OpenService(blocked);
    Variables::eventsUrl = "";
    for (const auto& c : EveryEvent()) {
        SCOPED_TRACE(c.event);
        // A fresh capture for each event: the loading events come in pairs that share an error
        // line, and a line left by the first would otherwise satisfy the check for the second.
        platform::LogCapture log;
        c.call();
        EXPECT_TRUE(log.Has(platform::LogLevel::Error, c.errorLine));
    }
    // Without a profile there is no play time to report.
    OpenService(dir.path());
    // The file can be written again, so the missing profile is the one cause of failure left.
    Variables::user.reset();
    platform::LogCapture log;
    Manager_Analytics::Log_Menu_Main_Button();
    EXPECT_TRUE(
        log.Has(platform::LogLevel::Error, "Error while sending Log_Menu_Main_Button logs"));
    // The event is dropped whole instead of being written without its play time.
    EXPECT_TRUE(Lines().empty());
}

// The choice reaches a real morvane-server once, in the form it stores; the server helper
// refuses anything that is not one JSON object with numeric ids.
TEST_F(ManagerAnalyticsTest, TheChoicePostReachesTheServerAsOneJsonObject) {
    const auto db = dir.path() / "server.db";
    testing_support::ServerProcess server(std::filesystem::path(MORVANE_FIXTURES_DIR) / "server",
                                          db);
    // The server's first output line is the failure message, which tells why it did not start.
    ASSERT_GT(server.Port(), 0) << server.FirstLine();
    Variables::eventsUrl = server.BaseUrl() + "api/v1/events/";
    struct Case {
        const char* choiceId;
        const char* value;
    };
    const Case cases[] = {
        {"c4", R"({"serie_id":1,"season_id":1,"episode_id":21,"choice_id":"c4","choice_index":1})"},
        {"c\"4\\",
         R"({"serie_id":1,"season_id":1,"episode_id":21,"choice_id":"c\"4\\","choice_index":1})"},
    };
    // Opened before the posts, so that the count of finished requests starts from zero and
    // includes both.
    platform::LogCapture log;
    for (const auto& c : cases) Manager_Analytics::Log_UserChoice(c.choiceId, 1, false, 2);
    // Waits until both replies are logged. Between checks the client is given time to move its
    // transfers along.
    ASSERT_TRUE(testing_support::PumpUntil(
        [&] { return log.Count("Request Finished! Text received: ") == 2; },
        [] { platform::HttpClient::Main().Wait(5); }));
    EXPECT_EQ(log.Count("Request Finished! Text received: {\"status\":\"stored\"}"), 2u);

    // The two posts travel on parallel connections, so the server may store them in either order.
    auto rows = StoredEvents(db);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choiceId);
        // Looks the row up by its value, because its position says nothing about which post it
        // came from.
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const auto& r) { return std::get<2>(r) == c.value; });
        ASSERT_NE(row, rows.end());
        const auto& [user, name, value] = *row;
        EXPECT_EQ(user, platform::Device::Identifier());
        EXPECT_EQ(name, "choice");
        // Parsing the stored text gives back the original id, quote and backslash included.
        EXPECT_EQ(nlohmann::json::parse(value)["choice_id"], c.choiceId);
        // Removing the row keeps it from matching a second case. This has to come last: `user`,
        // `name` and `value` refer into the row.
        rows.erase(row);
    }
    // A post the server did not answer waits (on disk) and goes once the server is back; sent
    // once, since the server answered it then.
    const int port = server.Port();
    server.Stop(SIGKILL);
    // Forgets the two earlier replies, so the counts below concern the third post alone.
    log.Clear();
    Manager_Analytics::Log_UserChoice("c5", 0, false, 3);
    ASSERT_TRUE(testing_support::PumpUntil([&] { return log.Contains("the server was not reached"); },
                                           [] { platform::HttpClient::Main().Wait(5); }));
    EXPECT_FALSE(log.Contains("Request Finished!"));
    // Read from the database file, so it works with the server gone: still the two rows from
    // before.
    EXPECT_EQ(StoredEvents(db).size(), 2u);
    testing_support::ServerProcess again(std::filesystem::path(MORVANE_FIXTURES_DIR) / "server", db,
                                         {}, "127.0.0.1:" + std::to_string(port));
    ASSERT_EQ(again.Port(), port) << again.FirstLine();
    // Gets a longer limit than the waits above, since the client must first try again by itself.
    ASSERT_TRUE(testing_support::PumpUntil(
        [&] { return log.Contains("Request Finished! Text received: "); },
        [] { platform::HttpClient::Main().Wait(5); }, 40));
    // The condition is never true, so this runs its full time on purpose: a second sending of the
    // same choice would show up in the counts below.
    testing_support::PumpUntil([] { return false; }, [] { platform::HttpClient::Main().Wait(5); },
                               1.5);
    EXPECT_EQ(log.Count("Request Finished! Text received: "), 1u);
    // Two rows from the first part and one from the delayed post; a duplicate would make four.
    EXPECT_EQ(StoredEvents(db).size(), 3u);
}

// The form on the wire: its three fields, in their order, and nothing else.
TEST_F(ManagerAnalyticsTest, TheChoiceFormHoldsItsThreeFieldsInOrder) {
    testing_support::TestHttpServer server;
    std::string body;
    // The handler runs on a server thread while the test reads `body` on its own, so both take
    // this lock.
    std::mutex mutex;
    server.server().Post("/api/v1/events/",
                         [&](const httplib::Request& req, httplib::Response& res) {
                             std::lock_guard lock(mutex);
                             body = req.body;
                             res.status = 201;
                         });
    Variables::eventsUrl = server.Url("/api/v1/events/");
    platform::LogCapture log;
    Manager_Analytics::Log_UserChoice("c4", 1, false, 2);
    ASSERT_TRUE(testing_support::PumpUntil([&] { return log.Contains("Request Finished!"); },
                                           [] { platform::HttpClient::Main().Wait(5); }));
    std::lock_guard lock(mutex);
    // The value is percent-encoded JSON: %7B and %7D are the braces, %22 a quote, %3A a colon and
    // %2C a comma. The ids come from the fixture, and the passage index 2 passed above does not
    // appear.
    EXPECT_EQ(body,
              "user_pseudo_id=" + platform::Device::Identifier() +
                  "&name=choice&value=%7B%22serie_id%22%3A1%2C%22season_id%22%3A1%2C"
                  "%22episode_id%22%3A21%2C%22choice_id%22%3A%22c4%22%2C%22choice_index%22%3A1%7D");
}

// ChoiceValue works on its arguments alone, so no fixture is needed. Ids that read as plain JSON
// numbers become numbers, others stay strings, and no id can add a member or break the object.
TEST(ManagerAnalyticsChoiceValue, StaysOneJsonObjectWhateverTheIdsHold) {
    struct Case {
        const char* serie;
        const char* choice;
        ordered_json serieValue;
        const char* choiceValue;
    };
    // "0" becomes a number but "007" stays text. The lone byte FF is not valid UTF-8 and comes
    // back as the replacement character, EF BF BD. The last series id would add a member "x" if it
    // were pasted in unquoted.
    const Case cases[] = {
        {"1", "c4", 1, "c4"},
        {"0", "c\"4\\", 0, "c\"4\\"},
        {"007", "a\nb\x01", "007", "a\nb\x01"},  // a leading zero is no JSON number
        {"kerrow", "\xff", "kerrow", "\xEF\xBF\xBD"},
        {"1234567890123456789", "", "1234567890123456789", ""},  // past 64 bits' safe digits
        {"1,\"x\":2", "c", "1,\"x\":2", "c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serie);
        const auto text = Manager_Analytics::ChoiceValue(c.serie, "1", "21", c.choice, 3);
        // With exceptions off, bad text gives a value that is not an object, so the next check
        // fails with the text shown instead of the parser throwing.
        const auto doc = ordered_json::parse(text, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << text;
        // Checked before the lookups, because operator[] adds a missing key as null. An id that
        // broke out of its string would make six.
        EXPECT_EQ(doc.size(), 5u) << text;
        EXPECT_EQ(doc["serie_id"], c.serieValue);
        EXPECT_EQ(doc["season_id"], 1);
        EXPECT_EQ(doc["episode_id"], 21);
        EXPECT_EQ(doc["choice_id"], c.choiceValue);
        EXPECT_EQ(doc["choice_index"], 3);
    }
}

// Beta mode, the preview screen and a service that is not ready each silence everything: no
// event, no user property, no choice post.
TEST_F(ManagerAnalyticsTest, NothingLeavesInBetaModeOnThePreviewScreenOrBeforeReady) {
    const auto db = dir.path() / "server.db";
    testing_support::ServerProcess server(std::filesystem::path(MORVANE_FIXTURES_DIR) / "server",
                                          db);
    ASSERT_GT(server.Port(), 0) << server.FirstLine();
    // A live server is set as the target, so a post that got through would succeed and be seen.
    Variables::eventsUrl = server.BaseUrl() + "api/v1/events/";
    struct Case {
        const char* what;
        bool beta, ready;
        const char* screen;
    };
    // Each case closes a single gate and leaves the other two open, so each is shown to be enough
    // alone.
    for (const auto& c :
         {Case{"beta", true, true, "Episode"}, Case{"preview", false, true, "WIP_Socket"},
          Case{"not ready", false, false, "Lobby"}}) {
        SCOPED_TRACE(c.what);
        Variables::isBeta = c.beta;
        Variables::canUseAnalytics = c.ready;
        screen = c.screen;
        morvane::SetActiveScreenForTests(screen);
        platform::LogCapture log;
        for (const auto& e : EveryEvent()) e.call();
        Manager_Analytics::SetUserProperty("last_episode_achieved", "21");
        // Gives a post started by mistake time to finish and be logged before the checks below.
        loop().Advance(0.5);
        platform::HttpClient::Main().Wait(50);
        loop().Frame(1.0 / 60);
        EXPECT_TRUE(Lines().empty());
        // Being switched off is not a failure: unlike an event that cannot be written, it leaves
        // no error line.
        EXPECT_EQ(log.Count(platform::LogLevel::Error), 0u);
        EXPECT_FALSE(log.Contains("Request Finished!"));
    }
    EXPECT_TRUE(StoredEvents(db).empty());
}

}  // namespace
