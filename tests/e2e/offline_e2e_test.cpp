// Reading with no server: the reader run headless against morvane-server on the demo series,
// the server stopped and started again on the same port while the reader runs. An episode read
// once reads to its end offline and its picks arrive once when the server is back; an episode
// never opened says "No connection" and opens by itself later; a season kept for the road reads
// through offline and outlives the cache's trim; a cache file cut short is fetched again; and the
// whole way through a slow, lossy link.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/lossy_proxy.hpp"
#include "common/loopback_port.hpp"
#include "common/run_program.hpp"
#include "common/server_process.hpp"
#include "common/stored_events.hpp"
#include "common/temp_dir.hpp"
#include "common/test_collector.hpp"
#include "platform/core/files.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kDemo = fs::path(MORVANE_SOURCE_DIR) / "content/demo";
constexpr const char* kLobby = "wait 1\nsettle\nwait 2\n";
constexpr const char* kEpisode = "wait 1\nsettle\nwait 3\nsettle\nwait 2\n";

std::string ReadText(const fs::path& p) {
    return platform::ReadFile(p).value_or("");
}

const json* Find(const json& e, const std::string& name) {
    if (!e.is_object()) return nullptr;
    if (e.value("name", "") == name) return &e;
    const auto children = e.find("children");  // by reference: the result points into `e`
    if (children == e.end()) return nullptr;
    for (const auto& c : *children) {
        if (const auto* f = Find(c, name)) return f;
    }
    return nullptr;
}

// Taps through an episode to its end panel (the demo's first episodes take some 30, every story
// slot its own; the choices are picked by the taps that land on their options). The taps land
// beside the end panel's buttons, so the spare ones do nothing there.
std::string ReadToTheEnd() {
    std::string steps;
    for (int tap = 0; tap < 40; ++tap) steps += "tap 80 600\nwait 0.7\nsettle\n";
    return steps + "wait 2\n";
}

class OfflineE2E : public ::testing::Test {
protected:
    // Started again on the port of its first start, so that the addresses the reader holds
    // answer again. Another process may hold that port for a moment (an outgoing connection
    // given it as its local port): a few tries.
    void StartServer() {
        for (int attempt = 0; attempt < 40; ++attempt) {
            server_ = std::make_unique<testing_support::ServerProcess>(
                kDemo, (dir_.path() / "server.db").string(), dir_.path() / "server.log",
                "127.0.0.1:" + std::to_string(port_));
            if (server_->Port() > 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        ASSERT_GT(server_->Port(), 0) << server_->FirstLine();
        port_ = server_->Port();
    }
    void StopServer() {
        server_->Stop(SIGTERM);
        server_.reset();
    }

    std::vector<std::string> Command(std::string steps, const std::vector<std::string>& extra) {
        for (std::size_t at; (at = steps.find('@')) != std::string::npos;)
            steps.replace(at, 1, (dir_.path() / "").string());
        std::ofstream(dir_.path() / "steps.txt") << steps;
        std::vector<std::string> args = {std::string(MORVANE_BIN_DIR) + "/morvane",
                                         "--headless",
                                         "--size",
                                         "1080x1920",
                                         "--set",
                                         "language=en",
                                         "--data-dir",
                                         Data().string(),
                                         "--api",
                                         "http://127.0.0.1:" + std::to_string(port_) + "/",
                                         "--input",
                                         (dir_.path() / "steps.txt").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    pid_t Spawn(const std::string& steps, const std::vector<std::string>& extra = {}) {
        return testing_support::SpawnToFile(Command(steps, extra),
                                            (dir_.path() / "out.txt").string());
    }
    int Wait(pid_t pid) {
        int status = 0;
        if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int Run(const std::string& steps, const std::vector<std::string>& extra = {}) {
        return Wait(Spawn(steps, extra));
    }
    // Waits (real time) until the running reader has written `name`.
    bool Reached(const std::string& name) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!fs::exists(dir_.path() / name)) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    void Touch(const std::string& name) { std::ofstream(dir_.path() / name) << "go"; }

    fs::path Data() const { return dir_.path() / "data"; }
    std::string Out() const { return ReadText(dir_.path() / "out.txt"); }
    bool Logged(const std::string& text) const {
        return Out().find(text) != std::string::npos;
    }
    int Count(const std::string& text) const {
        const std::string out = Out();
        int n = 0;
        for (std::size_t at = 0; (at = out.find(text, at)) != std::string::npos; at += text.size())
            ++n;
        return n;
    }
    json Dump(const std::string& name) const {
        const std::string text = ReadText(dir_.path() / name);
        EXPECT_FALSE(text.empty()) << name << "\n" << Out();
        return text.empty() ? json::object() : json::parse(text)["root"];
    }
    static bool Shown(const json& dump, const std::string& name) {
        const json* n = Find(dump, name);
        EXPECT_NE(n, nullptr) << name;
        return n && n->value("shown", false);
    }
    static std::string Text(const json& dump, const std::string& name) {
        const json* n = Find(dump, name);
        EXPECT_NE(n, nullptr) << name;
        return n ? (*n)["label"].value("text", "") : "";
    }
    std::vector<json> Events() const {
        std::vector<json> lines;
        std::ifstream in(Data() / "events.jsonl");
        for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
        return lines;
    }

    testing_support::TempDir dir_;
    int port_ = 0;
    std::unique_ptr<testing_support::ServerProcess> server_;
};

// The reader on a train: episode 1 read online, the server stopped, the reader started again;
// the lobby says it is offline, episode 1 opens from the response cache and reads to its end
// with its picks; the server starts, and the picks' posts and the collector's lines arrive,
// each once.
TEST_F(OfflineE2E, AnEpisodeReadOnlineReadsToItsEndOfflineAndItsPostsArriveOnceLater) {
    testing_support::TestCollector collector;  // refuses connections until started
    const std::vector<std::string> analytics = {"--set", "analyticsUrl=" + collector.Url()};
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_EQ(Run(std::string(kLobby) + "click MainButton\n" + kEpisode, analytics), 0) << Out();
    StopServer();

    const pid_t reader =
        Spawn(std::string(kLobby) + "dump @lobby.json\nclick MainButton\n" + kEpisode +
                  ReadToTheEnd() + "dump @end.json\nlog @read.txt\nawait @up\n" +
                  // The pauses between tries (at most 30 s, 60 s for the collector) run out.
                  "wait 61\nuntil-log Posts: the server answers again\n" +
                  "until-log Analytics: the collector answers again\nsettle\nwait 2\nsettle\n",
              analytics);
    ASSERT_TRUE(Reached("read.txt")) << Out();
    ASSERT_NO_FATAL_FAILURE(StartServer());
    collector.Start();
    Touch("up");
    ASSERT_EQ(Wait(reader), 0) << Out();

    const json lobby = Dump("lobby.json");
    EXPECT_TRUE(Shown(lobby, "OfflineLine"));
    EXPECT_EQ(Text(lobby, "OfflineText"), "Offline: what this device keeps is shown");
    EXPECT_TRUE(Shown(Dump("end.json"), "NextButton")) << "read to its end offline";
    EXPECT_TRUE(Logged("HTTP cache: no answer for http://127.0.0.1:" + std::to_string(port_) +
                       "/content/series/1/scripts/1/en.xml"));

    int picks = 0;
    for (const auto& line : Events()) picks += line.value("event", "") == "story_choice";
    ASSERT_GE(picks, 2) << Out();
    const auto rows = testing_support::StoredEvents(dir_.path() / "server.db");
    EXPECT_EQ(static_cast<int>(rows.size()), picks) << "each pick's post arrives once";
    std::vector<std::int64_t> seqs;
    for (const auto& line : Events()) seqs.push_back(line["seq"].get<std::int64_t>());
    EXPECT_EQ(collector.Accepted(), seqs) << "every line once, in order";
}

// An episode never opened, with no server: after 10 s of failed tries the panel says "No
// connection" with Try again and Back; Try again hides it for another 10 s; the server starts
// and the episode opens by itself.
TEST_F(OfflineE2E, AnEpisodeNeverOpenedSaysNoConnectionThenOpensWhenTheServerStarts) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_EQ(Run(std::string(kLobby) + "click MainButton\n" + kEpisode), 0) << Out();
    StopServer();

    const pid_t reader =
        Spawn("wait 9\ndump @early.json\nwait 2\ndump @down.json\nclick NoConnectionRetry\n"
              "frames 2\ndump @retried.json\nwait 11\ndump @again.json\nlog @ready.txt\n"
              "await @up\nuntil-log Loading bar: 1.000\nwait 2\ndump @open.json\n",
              {"--open-episode", "1/1/2"});
    ASSERT_TRUE(Reached("ready.txt")) << Out();
    ASSERT_NO_FATAL_FAILURE(StartServer());
    Touch("up");
    ASSERT_EQ(Wait(reader), 0) << Out();

    EXPECT_FALSE(Shown(Dump("early.json"), "NoConnection")) << "not before 10 s";
    const json down = Dump("down.json");
    EXPECT_TRUE(Shown(down, "NoConnection"));
    EXPECT_EQ(Text(down, "LoadingEpisodeOut"), "No connection");
    EXPECT_EQ(Text(down, "NoConnectionRetryCaption"), "Try again");
    EXPECT_EQ(Text(down, "NoConnectionBackCaption"), "Back");
    EXPECT_FALSE(Shown(Dump("retried.json"), "NoConnection"));
    EXPECT_EQ(Text(Dump("retried.json"), "LoadingEpisodeOut"), "Opening the episode...");
    EXPECT_TRUE(Shown(Dump("again.json"), "NoConnection"));
    const json open = Dump("open.json");
    EXPECT_FALSE(Shown(open, "LoadingPanelEpisode"));
    EXPECT_FALSE(Shown(open, "NoConnection"));
}

// A season downloaded for the road: the lobby shows it kept; with the server stopped and every
// cache file aged past the trim, the next start's maintenance leaves the kept files, and every
// episode of the season reads to its end, one after the other, without an answer.
TEST_F(OfflineE2E, ASeasonKeptReadsThroughOfflineAndOutlivesTheCacheTrim) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_EQ(Run(std::string(kLobby) + "dump @before.json\nclick SeasonKeep\n" +
                  "until-log Kept for the road: season 1\nwait 1\ndump @kept.json\n" +
                  "click MainButton\n" + kEpisode),
              0)
        << Out();
    EXPECT_EQ(Text(Dump("before.json"), "SeasonKeepCaption").rfind("Download the season · ", 0),
              0u);
    const json kept = Dump("kept.json");
    EXPECT_EQ(Text(kept, "SeasonKeepCaption"), "Season kept · Remove");
    const json* card = Find(kept, "Episode_2");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(Text(*card, "KeepCaption"), "Kept · Remove");
    StopServer();

    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 40);
    for (const auto& e : fs::directory_iterator(Data() / "http_cache")) fs::last_write_time(e, old);

    std::string steps = std::string(kLobby) + "click MainButton\n" + kEpisode;
    for (int episode = 1; episode <= 3; ++episode) {
        steps += ReadToTheEnd() + "dump @end" + std::to_string(episode) + ".json\n";
        if (episode < 3) steps += "click NextButton\nwait 1.5\n" + std::string(kEpisode);
    }
    ASSERT_EQ(Run(steps), 0) << Out();
    EXPECT_TRUE(Logged("HTTP cache maintenance: ")) << "the trim ran, and took others";
    for (int episode = 1; episode <= 3; ++episode) {
        SCOPED_TRACE(episode);
        EXPECT_TRUE(Shown(Dump("end" + std::to_string(episode) + ".json"), "NextButton"));
    }
    EXPECT_TRUE(Logged("Next episode 3 of season 1"));
    EXPECT_FALSE(Logged("no answer for http://127.0.0.1:" + std::to_string(port_) +
                        "/content/series/1/scripts/3/en.xml"))
        << "a kept file is given without asking";

    // Episode 1 removed: its card offers the download again, the season is no longer whole, and
    // the packages it shares with episodes 2 and 3 stay kept for them.
    ASSERT_EQ(Run(std::string(kLobby) + "click Keep\nwait 1\ndump @removed.json\n"), 0) << Out();
    const json removed = Dump("removed.json");
    const json* first = Find(removed, "Episode_1");
    const json* second = Find(removed, "Episode_2");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(Text(*first, "KeepCaption").rfind("Download", 0), 0u);
    EXPECT_EQ(Text(*second, "KeepCaption"), "Kept · Remove");
    EXPECT_EQ(Text(removed, "SeasonKeepCaption").rfind("Download the season", 0), 0u);
    int marks = 0;
    for (const auto& e : fs::directory_iterator(Data() / "http_cache"))
        marks += e.path().extension() == ".kept";
    EXPECT_EQ(marks, 4) << "two packages and two scripts";
}

// A package's cache file cut short on disk (a reader killed while writing it, a full disk): it is
// refused and the package fetched again whole.
TEST_F(OfflineE2E, ACacheFileCutShortIsRefusedAndFetchedAgain) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    const std::vector<std::string> open = {"--open-episode", "1/1/1"};
    ASSERT_EQ(Run(kEpisode, open), 0) << Out();
    fs::path package;
    std::uintmax_t whole = 0;
    for (const auto& e : fs::directory_iterator(Data() / "http_cache")) {
        const auto head = ReadText(e.path()).substr(0, 400);
        if (head.find("/packages/season1") != std::string::npos) {
            package = e.path();
            whole = fs::file_size(package);
        }
    }
    ASSERT_FALSE(package.empty());
    fs::resize_file(package, whole / 2);

    ASSERT_EQ(Run(std::string(kEpisode) + "dump @open.json\n", open), 0) << Out();
    EXPECT_TRUE(Logged("HTTP cache: dropped " + package.filename().string()));
    EXPECT_FALSE(Shown(Dump("open.json"), "LoadingPanelEpisode"));
    EXPECT_EQ(fs::file_size(package), whole) << "stored whole again";
}

// A poor mobile link: every chunk 150 ms late each way, one connection in ten cut mid-body, one
// stalled 20 s. The lobby and the first episode still open whole: the cut and stalled bodies
// resume where they stopped, and no picture or package is taken half-loaded.
TEST_F(OfflineE2E, ThroughASlowLossyLinkTheLobbyAndAnEpisodeOpenWhole) {
    // The reader keeps its connections: an opening makes only a few, so the third stalls.
    testing_support::LossyProxy proxy(testing_support::FreeLoopbackPort(),
                                      {.cutEvery = 10, .cutAt = 2, .stallAt = 3});
    server_ = std::make_unique<testing_support::ServerProcess>(
        kDemo, (dir_.path() / "server.db").string(), dir_.path() / "server.log", "127.0.0.1:0",
        std::vector<std::string>{"--base-url", proxy.BaseUrl()});
    ASSERT_GT(server_->Port(), 0) << server_->FirstLine();
    proxy.SetUpstream(server_->Port());
    port_ = proxy.Port();

    ASSERT_EQ(Run("wait 1\nuntil-log Loading bar: 1.000\nsettle\nwait 2\ndump @episode.json\n"
                  "key back\nwait 1\nsettle\nwait 2\ndump @lobby.json\n",
                  // A stall ends after 5 s here (10 by default): the run stays well within
                  // the driver's 20 s for one until-log.
                  {"--open-episode", "1/1/1", "--set", "stallTimeout=5"}),
              0)
        << Out();
    EXPECT_GE(proxy.Cuts(), 1);
    EXPECT_EQ(proxy.Stalls(), 1) << proxy.Connections() << " connections";
    EXPECT_FALSE(Shown(Dump("episode.json"), "LoadingPanelEpisode"));
    EXPECT_FALSE(Logged("cannot be opened")) << Out();
    EXPECT_FALSE(Logged("does not decode")) << Out();
    EXPECT_FALSE(Logged("[error] The episode cannot open")) << Out();
    EXPECT_FALSE(Shown(Dump("lobby.json"), "OfflineLine"));
}

}  // namespace
