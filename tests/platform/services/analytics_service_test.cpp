/*
 * Exercises the analytics service from both ends: the lines it appends to its events file and the
 * batches a local test collector receives. Events go to the file first and are then sent from it
 * in line order, with a sent position recorded beside it, so many tests destroy a service and open
 * another on the same folder to act out a restart. Sending needs the loop to run, so the tests log
 * events, pump frames until no bytes are unsent and no request is under way, and only then look at
 * the collector. Most events carry a running number, which makes loss, repeats and reordering
 * visible.
 */
#include "platform/services/analytics_service.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/loop_fixture.hpp"
#include "common/temp_dir.hpp"
#include "common/test_collector.hpp"
#include "common/test_http_server.hpp"
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "platform/core/settings.hpp"
#include "platform/net/http_client.hpp"

namespace {

using nlohmann::ordered_json;
using platform::AnalyticsParameter;
using platform::AnalyticsService;

// A line that is not whole JSON makes parse throw and so fails the test. The ordered type keeps
// keys as written, where the plain one would sort them. A file that cannot be opened gives an
// empty list.
std::vector<ordered_json> ReadLines(const std::filesystem::path& file) {
    std::vector<ordered_json> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(ordered_json::parse(line));
    return lines;
}

// Gives each test its own folder and a collector that stays down until the test calls Start. The
// settings are shared by the process, so their data directory is saved and put back around each
// test.
class AnalyticsServiceTest : public testing_support::LoopTest {
protected:
    // The device identifier the batches carry is kept in the data directory of the settings.
    void SetUp() override {
        LoopTest::SetUp();
        savedDataDir_ = platform::Settings::Get().dataDir;
        platform::Settings::Get().dataDir = dir.path().string();
    }
    void TearDown() override {
        platform::Settings::Get().dataDir = savedDataDir_;
        LoopTest::TearDown();
    }
    // No collector address is set here, so a service with these options only writes its file.
    static AnalyticsService::Options Local(const std::filesystem::path& data) {
        AnalyticsService::Options o;
        o.dataDir = data;
        return o;
    }
    // The default of 500 lines is above what any test here logs, so a batch is split by line count
    // only where a test passes a smaller number.
    AnalyticsService::Options Options(std::size_t batchLines = 500) {
        auto o = Local(dir.path());
        o.collectorUrl = collector.Url();
        o.maxBatchLines = batchLines;
        return o;
    }
    std::filesystem::path Events() const { return dir.path() / AnalyticsService::kEventsFile; }
    // Both ends are included. A failed ASSERT leaves only this helper, not the test that called
    // it; the test is still marked as failed.
    static void LogNumbered(AnalyticsService& service, int from, int to) {
        for (int i = from; i <= to; ++i) {
            const AnalyticsParameter p[] = {{"n", std::int64_t{i}}};
            ASSERT_TRUE(service.LogEvent("numbered", p));
        }
    }
    // Frames of 1/60 s of virtual time until `done`, or false after `seconds` of real time.
    static bool Pump(const std::function<bool()>& done, double seconds = 20) {
        // The wait on the HTTP client gives requests real time to progress between frames, since
        // virtual time alone would not move the sockets.
        return testing_support::PumpUntil(
            done, [] { platform::HttpClient::Main().Wait(2); }, seconds);
    }
    // Both ends are included, so Range(3, 4) holds 3 and 4, matching what LogNumbered writes.
    static std::vector<std::int64_t> Range(std::int64_t from, std::int64_t to) {
        std::vector<std::int64_t> r;
        for (auto i = from; i <= to; ++i) r.push_back(i);
        return r;
    }

    testing_support::TempDir dir;
    testing_support::TestCollector collector;

private:
    std::string savedDataDir_;
};

TEST_F(AnalyticsServiceTest, WritesEachEventAsOneJsonLineKeepingOrderAndTypes) {
    AnalyticsService service(Local(dir.path()));
    // A script can put anything in an id: quotes, back-slashes, control bytes, broken UTF-8.
    const std::string odd = "c\"4\\x\n\x01\xff";
    // The last value is 2^53 + 1, which a double cannot hold: any detour through floating point
    // would bring back 9007199254740992.
    const AnalyticsParameter params[] = {{"serie_id", "1"},
                                         {"choice_index", std::int64_t{2}},
                                         {"passage_id", odd},
                                         {"session_time", std::int64_t{-5}},
                                         {"big", std::int64_t{9007199254740993}}};
    ASSERT_TRUE(service.LogEvent("story_choice", params));
    ASSERT_TRUE(service.SetUserProperty("last_episode_achieved", "21"));
    ASSERT_TRUE(service.LogEvent("menu_main_button", {}));

    const auto lines = ReadLines(Events());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["seq"], 1);
    EXPECT_EQ(lines[0]["event"], "story_choice");
    const auto& p = lines[0]["params"];
    std::vector<std::string> names;
    for (const auto& [name, value] : p.items()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"serie_id", "choice_index", "passage_id",
                                               "session_time", "big"}));
    EXPECT_TRUE(p["serie_id"].is_string());
    EXPECT_TRUE(p["choice_index"].is_number_integer());
    EXPECT_EQ(p["passage_id"], "c\"4\\x\n\x01\xEF\xBF\xBD");  // U+FFFD for the broken byte
    EXPECT_EQ(p["session_time"].get<std::int64_t>(), -5);
    EXPECT_EQ(p["big"].get<std::int64_t>(), 9007199254740993);
    EXPECT_TRUE(lines[0]["time"].is_string());

    // User properties share the file and the numbering with events, so the property logged second
    // takes number 2.
    EXPECT_EQ(lines[1]["seq"], 2);
    EXPECT_EQ(lines[1]["user_property"], "last_episode_achieved");
    EXPECT_EQ(lines[1]["value"], "21");
    // An event without parameters still carries an empty object, not null or a missing key.
    EXPECT_EQ(lines[2]["params"], ordered_json::object());
}

// The third line stops in the middle of a key, as after a crash during a write. Its 12 bytes must
// go before anything is appended, or the new event would be glued to them. Two whole lines remain,
// so the next number is 3.
TEST_F(AnalyticsServiceTest, AnUnfinishedLastLineIsCutAndNumberingGoesOnFromTheWholeLines) {
    ASSERT_TRUE(
        platform::WriteFileAtomic(Events(),
                                  "{\"seq\":1,\"event\":\"a\",\"params\":{}}\n"
                                  "{\"seq\":2,\"event\":\"b\",\"params\":{}}\n{\"seq\":3,\"ev"));
    platform::LogCapture log;
    AnalyticsService service(Local(dir.path()));
    ASSERT_TRUE(service.LogEvent("c", {}));
    const auto lines = ReadLines(Events());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2]["event"], "c");
    EXPECT_EQ(lines[2]["seq"], 3);
    EXPECT_TRUE(log.Contains("dropped an unfinished line (12 bytes)"));
}

// The process-wide service takes its folder from the settings; a run that moves the data
// directory writes to the new one instead of a folder that may be gone.
TEST_F(AnalyticsServiceTest, AServiceOpenedFromTheSettingsFollowsTheDataDirectory) {
    AnalyticsService service;
    ASSERT_TRUE(service.LogEvent("first", {}));
    testing_support::TempDir other;
    platform::Settings::Get().dataDir = other.path().string();
    ASSERT_TRUE(service.LogEvent("second", {}));
    // Each folder has its own file and its own numbering, so the second event starts again at 1.
    const auto before = ReadLines(Events()), after = ReadLines(other.path() / "events.jsonl");
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(before[0]["event"], "first");
    EXPECT_EQ(after[0]["event"], "second");
    EXPECT_EQ(after[0]["seq"], 1);
}

TEST_F(AnalyticsServiceTest, ReadinessIsAnsweredInALaterFrameOnTheMainLoop) {
    struct Case {
        const char* what;
        bool makeDataDirAFile;
        bool ready;
    };
    // The second case puts a plain file where the folder should be, so the events file cannot be
    // created inside it.
    for (const Case& c : {Case{"writable data directory", false, true},
                          Case{"data directory is a file", true, false}}) {
        SCOPED_TRACE(c.what);
        const auto data = dir.path() / c.what;
        if (c.makeDataDirAFile) {
            ASSERT_TRUE(platform::WriteFileAtomic(data, "x"));
        }
        AnalyticsService service(Local(data));
        int answers = 0;
        // Starts as the opposite of the expected answer, so a callback that never sets it cannot
        // pass.
        bool ready = !c.ready;
        std::string status;
        service.CheckDependencies([&](bool r, const std::string& s) {
            ++answers;
            ready = r;
            status = s;
        });
        // The answer must not come from inside the call; it takes one frame of the loop.
        EXPECT_EQ(answers, 0);
        loop().Frame(1.0 / 60);
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(ready, c.ready);
        EXPECT_EQ(status.empty(), c.ready) << status;
        if (!c.ready) {
            EXPECT_NE(status.find("events.jsonl"), std::string::npos) << status;
            std::string error;
            EXPECT_FALSE(service.LogEvent("lost", {}, &error));
            EXPECT_FALSE(error.empty());
        }
    }
}

// The collector is down across a restart of the reader, then comes up: every line reaches it
// once, in order, and a later start sends nothing again.
TEST_F(AnalyticsServiceTest, CollectorDownAcrossARestart_EveryEventArrivesOnceInOrder) {
    platform::LogCapture log;
    const auto refusals = [&] { return log.Count("collector was not reached"); };
    {
        // With four lines to a batch, the five events do not fit in one, so order across batches
        // is tested too.
        AnalyticsService service(Options(4));
        LogNumbered(service, 1, 5);
        ASSERT_TRUE(Pump([&] { return refusals() == 1; }));
        LogNumbered(service, 6, 9);
        loop().Advance(5.0);
        // Nothing was accepted, so the unsent part is the whole file, including events 6 to 9
        // logged during the outage.
        EXPECT_EQ(service.UnsentBytes(), std::filesystem::file_size(Events()));
    }
    EXPECT_EQ(refusals(), 1u);  // once per outage, not once per attempt
    {
        AnalyticsService service(Options(4));
        LogNumbered(service, 10, 11);
        // A new service reports the outage once for itself, which brings the total to two.
        ASSERT_TRUE(Pump([&] { return refusals() == 2; }));
        // The collector comes up while the second service is already running, so delivery has to
        // resume through its own retries, without another restart.
        collector.Start();
        // Both conditions matter: the test should go on only when the file is fully sent and no
        // request is still open.
        ASSERT_TRUE(Pump([&] { return service.UnsentBytes() == 0 && !service.Sending(); }));
        LogNumbered(service, 12, 12);
        ASSERT_TRUE(Pump([&] { return service.UnsentBytes() == 0 && !service.Sending(); }));
    }
    EXPECT_EQ(collector.Accepted(), Range(1, 12));
    const auto batches = collector.Batches();
    for (const auto& b : batches) {
        EXPECT_LE(b.lines.size(), 4u);
        EXPECT_EQ(b.device.size(), 32u);
    }
    EXPECT_EQ(batches.front().lines.front()["params"]["n"], 1);

    // Opening on a fully sent file must leave the batch count as it was. The two seconds of
    // virtual time give a wrong resend the chance to show up.
    AnalyticsService later(Options(4));
    later.CheckDependencies({});
    loop().Advance(2.0);
    EXPECT_EQ(later.UnsentBytes(), 0u);
    EXPECT_EQ(collector.Batches().size(), batches.size());
}

// A collector that will never take a batch (a client error) must not hold every later event
// back; one that cannot take it now (a server error, too many requests) gets it again.
TEST_F(AnalyticsServiceTest, ABatchRefusedForGoodIsSkipped_OneRefusedForNowIsSentAgain) {
    struct Case {
        int status;
        std::vector<std::int64_t> accepted;
        std::size_t batches;
    };
    // With two lines to a batch, 400 drops events 1 and 2 and the collector sees two batches.
    // After 503 or 429 the first batch comes again, so it sees three and accepts all four events.
    for (const Case& c :
         {Case{400, Range(3, 4), 2}, Case{503, Range(1, 4), 3}, Case{429, Range(1, 4), 3}}) {
        SCOPED_TRACE(c.status);
        testing_support::TempDir data;
        testing_support::TestCollector refusing;
        // The given status answers the first batch; later ones are accepted.
        refusing.Start({c.status});
        auto options = Local(data.path());
        options.collectorUrl = refusing.Url();
        options.maxBatchLines = 2;
        AnalyticsService service(options);
        LogNumbered(service, 1, 4);
        ASSERT_TRUE(Pump([&] { return service.UnsentBytes() == 0 && !service.Sending(); }));
        EXPECT_EQ(refusing.Accepted(), c.accepted);
        EXPECT_EQ(refusing.Batches().size(), c.batches);
    }
}

// The collector's own form limit (8 KiB by default for this server library) refuses the first
// batch as too large; halves of it go through, still in order.
TEST_F(AnalyticsServiceTest, ABatchTooLargeForTheCollectorGoesAgainInHalves) {
    collector.Start();
    AnalyticsService service(Options());
    // Forty fillers of 300 bytes come to 12000 bytes before any JSON around them, well over 8 KiB.
    const std::string filler(300, 'f');
    for (int i = 1; i <= 40; ++i) {
        const AnalyticsParameter p[] = {{"n", std::int64_t{i}}, {"filler", filler}};
        ASSERT_TRUE(service.LogEvent("numbered", p));
    }
    ASSERT_TRUE(Pump([&] { return service.UnsentBytes() == 0 && !service.Sending(); }));
    EXPECT_EQ(collector.Accepted(), Range(1, 40));
    // At least the refused batch and two smaller ones.
    EXPECT_GT(collector.Batches().size(), 2u);
}

// A damaged record of the sent position, or one that points into a line, sends everything
// again rather than lose a line or cut one in two.
TEST_F(AnalyticsServiceTest, ASentPositionThatIsNoLineStartSendsEverythingAgain) {
    // The three records are no number at all, an offset inside the first line, and an offset far
    // beyond the end of the file.
    for (const char* sent : {"garbage\n", "00000000000000000005\n", "00000000000099999999\n"}) {
        SCOPED_TRACE(sent);
        testing_support::TempDir data;
        {
            // Closed before the record is replaced, so the next service reads the damaged one at
            // its start.
            AnalyticsService local(Local(data.path()));
            LogNumbered(local, 1, 2);
        }
        ASSERT_TRUE(platform::WriteFileAtomic(data.path() / AnalyticsService::kSentFile, sent));
        testing_support::TestCollector fresh;
        fresh.Start();
        auto options = Local(data.path());
        options.collectorUrl = fresh.Url();
        platform::LogCapture log;
        AnalyticsService service(options);
        LogNumbered(service, 3, 3);
        ASSERT_TRUE(Pump([&] { return service.UnsentBytes() == 0 && !service.Sending(); }));
        EXPECT_EQ(fresh.Accepted(), Range(1, 3));
        EXPECT_TRUE(log.Contains("every event goes to the collector again"));
    }
}

// Unlike a damaged record, which resends everything, a history written while no collector was set
// stays local: events 1 to 3 are kept in the file but not sent.
TEST_F(AnalyticsServiceTest, ACollectorFirstConfiguredNowGetsOnlyWhatHappensFromNowOn) {
    {
        AnalyticsService local(Local(dir.path()));
        LogNumbered(local, 1, 3);
    }
    collector.Start();
    AnalyticsService service(Options());
    LogNumbered(service, 4, 4);
    ASSERT_TRUE(Pump([&] { return service.UnsentBytes() == 0 && !service.Sending(); }));
    EXPECT_EQ(collector.Accepted(), Range(4, 4));
}

}  // namespace
