// The reader run headless with --open-episode against morvane-server on a small content folder:
// the loading bar and panel, resuming, failed openings, the end of an episode and its prompts,
// and a reader killed in the middle of an episode.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/local_saves.hpp"
#include "catalogue/serie_info.hpp"
#include "catalogue/user.hpp"
#include "common/loopback_port.hpp"
#include "common/run_program.hpp"
#include "common/server_process.hpp"
#include "common/stored_events.hpp"
#include "common/temp_dir.hpp"
#include "common/test_http_server.hpp"
#include "contrast.hpp"
#include "platform/core/files.hpp"
#include "story/episode.hpp"
#include "story/serie.hpp"
#include "story/variables.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kContent = fs::path(MORVANE_FIXTURES_DIR) / "loading";

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const json* Find(const json& e, const std::string& name) {
    if (e.value("name", "") == name) return &e;
    for (auto& c : e["children"]) {
        if (auto* f = Find(c, name)) return f;
    }
    return nullptr;
}

class LoadingE2E : public ::testing::Test {
protected:
    LoadingE2E()
        : server(kContent, (dir.path() / "events.db").string(), dir.path() / "server.log") {}

    // A fatal failure in SetUp keeps the test body from running, so no test talks to a server that
    // has no port.
    void SetUp() override { ASSERT_GT(server.Port(), 0) << server.FirstLine(); }

    // The reader's command line on episode `ids` with `steps` (@ names a file in the temporary
    // directory); the data directory stays from one run to the next.
    std::vector<std::string> Command(const std::string& ids, std::string steps) {
        for (std::size_t at; (at = steps.find('@')) != std::string::npos;) {
            steps.replace(at, 1, (dir.path() / "").string());
        }
        std::ofstream(dir.path() / "steps.txt") << steps;
        return {std::string(MORVANE_BIN_DIR) + "/morvane",
                "--headless",
                "--size",
                size,
                "--set",
                "language=en",
                "--set",
                "failServices=" + failServices,
                "--data-dir",
                (dir.path() / "data").string(),
                "--api",
                api.empty() ? "http://127.0.0.1:" + std::to_string(server.Port()) + "/" : api,
                "--input",
                (dir.path() / "steps.txt").string(),
                "--open-episode",
                ids};
    }
    pid_t Spawn(const std::vector<std::string>& args) {
        return testing_support::SpawnToFile(args, (dir.path() / "out.txt").string());
    }
    int Run(const std::string& ids, const std::string& steps) {
        const pid_t pid = Spawn(Command(ids, steps));
        int status = 0;
        if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Runs the reader until it has written `ready`, then kills it without a chance to save.
    void RunAndKill(const std::string& ids, const std::string& steps, const std::string& ready) {
        const pid_t pid = Spawn(Command(ids, steps + "log @" + ready + "\nawait @never\n"));
        ASSERT_GT(pid, 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(dir.path() / ready) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(fs::exists(dir.path() / ready)) << ReadText(dir.path() / "out.txt");
        ASSERT_TRUE(WIFSIGNALED(status));
    }

    json Dump(const std::string& name) {
        const std::string text = ReadText(dir.path() / name);
        EXPECT_FALSE(text.empty()) << name << "\n" << ReadText(dir.path() / "out.txt");
        return text.empty() ? json() : json::parse(text);
    }
    static const json& Node(const json& dump, const std::string& name) {
        static const json kNone = json::object();
        // Dump returns null JSON for a missing file; looking up "root" only in an object turns
        // that into a plain test failure.
        const json* n = dump.is_object() ? Find(dump["root"], name) : nullptr;
        EXPECT_NE(n, nullptr) << name;
        return n ? *n : kNone;
    }
    static std::string Text(const json& dump, const std::string& name) {
        return Node(dump, name)["label"].value("text", "");
    }
    // A missing node counts as hidden but also fails the test through Node, so
    // EXPECT_FALSE(Shown(...)) cannot pass on a misspelt name.
    static bool Shown(const json& dump, const std::string& name) {
        return Node(dump, name).value("shown", false);
    }
    // Keeps the lines that begin with `prefix`, prefix included, in file order. The default empty
    // prefix matches every line.
    std::vector<std::string> Lines(const std::string& name, const std::string& prefix = "") {
        std::vector<std::string> lines;
        std::istringstream in(ReadText(dir.path() / name));
        for (std::string l; std::getline(in, l);) {
            // Searching backwards from position 0 can only match at the start of the line.
            if (l.rfind(prefix, 0) == 0) lines.push_back(l);
        }
        return lines;
    }
    bool Logged(const std::string& name, const std::string& line) {
        for (auto& l : Lines(name)) {
            if (l == line) return true;
        }
        return false;
    }
    // The steps that dump the tree at each of `n` frames, and the fill of `bar` in those dumps.
    static std::string FrameDumps(int n) {
        // For n = 2 this gives: frames 1, dump @f0.json, frames 1, dump @f1.json. Fills(2, ...)
        // reads the same two files back.
        std::string steps;
        for (int i = 0; i < n; ++i) steps += "frames 1\ndump @f" + std::to_string(i) + ".json\n";
        return steps;
    }
    std::vector<double> Fills(int n, const std::string& bar) {
        std::vector<double> fills;
        for (int i = 0; i < n; ++i) {
            const json d = Dump(std::string("f").append(std::to_string(i)).append(".json"));
            const json* node = d.is_object() ? Find(d["root"], bar) : nullptr;
            // -1 marks a frame whose dump has no such bar. Find is used instead of Node so that
            // such a frame is left to the test's own checks on the sequence.
            fills.push_back(node ? (*node)["image"].value("fill", -1.0) : -1.0);
        }
        return fills;
    }

    // The saved reading state of series "5" and the saved profile, as the reader reads them.
    morvane::Episode* SavedEpisode(const std::string& id) {
        // The save code keeps its directory in global state of the test process, apart from the
        // reader's --data-dir, so it is set before each load.
        morvane::LocalSaves::SetDataDir(dir.path() / "data");
        if (!morvane::LocalSaves::LoadSerie("5") || !morvane::Variables::currentSerie) {
            return nullptr;
        }
        // The episode belongs to the series held in Variables, so the tests fetch it again after
        // each run instead of keeping the pointer.
        return morvane::Variables::currentSerie->D_Episode.get(id);
    }
    // Null when the profile cannot be loaded or does not know series "5". Each call loads the
    // profile anew, so a pointer from an earlier call should be used before the next one.
    morvane::EpisodeInfo* SavedInfo(const std::string& season, const std::string& id) {
        morvane::LocalSaves::SetDataDir(dir.path() / "data");
        if (!morvane::LocalSaves::LoadUser()) return nullptr;
        morvane::SerieInfo* serie = morvane::Variables::user->D_SerieInfo.get("5");
        return serie ? serie->FindEpisode(season, id) : nullptr;
    }

    // Until the downloads are in and the panel has faded out.
    static constexpr const char* kLoaded = "settle\nwait 0.1\nsettle\nwait 1\n";

    testing_support::TempDir dir;
    testing_support::ServerProcess server;
    std::string api;  // empty: morvane-server itself
    std::string size = "1080x1920";  // of the reader's screen
    // Analytics unavailable, as on a device without them: these runs' picks and loadings post
    // and log nothing.
    std::string failServices = "analytics";
};

// Between the reader and morvane-server: passes every request on, points the catalogue's
// addresses at itself, holds package a back until the others are answered and fails the first
// request for package b.
class PackageProxy {
public:
    // One handler serves every path. It captures `this`, so the proxy has to stay where it was
    // built, and outlive the reader's run.
    explicit PackageProxy(int upstream) : upstream_(upstream) {
        proxy_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            const bool a = req.path.ends_with("/a.pkg"), b = req.path.ends_with("/b.pkg");
            // The counter moves only for package b, because && stops before it for other paths.
            // The first request sees 0 and gets a 500; the second sees 1 and is passed on.
            if (b && bRequests_++ == 0) {
                res.status = 500;
                return;
            }
            if (a) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                // Episode 5/1/2 has four packages, so three answers other than a make a the last
                // to arrive. The failed request for b returned before being counted, so a also
                // waits for b's second try. The ten-second limit ends the wait if one of them
                // never comes.
                while (othersAnswered_ < 3 && std::chrono::steady_clock::now() < until) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
            httplib::Client client("127.0.0.1", upstream_);
            // The target keeps the query string, which the path leaves out.
            auto answer = client.Get(req.target);
            if (!answer) {
                res.status = 502;
                return;
            }
            std::string body = answer->body;
            if (req.path.starts_with("/api/v1/series/")) {
                // The catalogue carries absolute addresses of the upstream server. Left alone,
                // they would send the reader's package requests past this proxy, and nothing would
                // be delayed, failed or counted.
                const std::string from = "http://127.0.0.1:" + std::to_string(upstream_) + "/";
                // The search starts over after each replacement; it ends because the proxy listens
                // on another port, so its address never contains `from`.
                for (std::size_t at; (at = body.find(from)) != std::string::npos;) {
                    body.replace(at, from.size(), proxy_.Url("/"));
                }
            }
            res.status = answer->status;
            res.set_content(body, answer->get_header_value("Content-Type"));
            // Only packages count, not the catalogue or a script; otherwise a could be let go
            // before b and the rest.
            if (req.path.ends_with(".pkg") && !a) ++othersAnswered_;
        });
    }
    std::string Url() const { return proxy_.Url("/"); }
    int Count(const std::string& path) const { return proxy_.Count(path); }

private:
    int upstream_;
    // Atomic because requests overlap: the handler for a waits on a count that the handlers of the
    // other packages raise.
    std::atomic<int> bRequests_{0}, othersAnswered_{0};
    // Declared last, so it is destroyed first, before the counters its handlers use.
    testing_support::TestHttpServer proxy_;
};

// The bar starts at 0.25 and the packages share the next 0.5 equally. With four packages each is
// worth 0.125, giving 0.375, 0.500, 0.625 and 0.750; a single one goes to 0.750 at once. Two fixed
// steps, to 0.900 and 1.000, follow whatever the number of packages.
TEST_F(LoadingE2E, TheBarAdvancesInFixedSharesAndThePanelNamesTheEpisode) {
    struct Case {
        std::string ids;
        std::size_t packages;
        std::vector<std::string> bar;
        std::string number, title;
    };
    const Case cases[] = {
        {"5/1/1", 1, {"0.750", "0.900", "1.000"}, "EPISODE 1", "Harbour"},
        {"5/1/2",
         4,
         {"0.375", "0.500", "0.625", "0.750", "0.900", "1.000"},
         "EPISODE 2",
         "Four Lights"},
        // No package: the packages' share at once, and the script is asked for.
        {"5/2/3", 0, {"0.750", "0.900", "1.000"}, "EPISODE 1", "Crossing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ids);
        // Without saved data each case has to fetch the catalogue first, and no progress of the
        // previous case is resumed.
        fs::remove_all(dir.path() / "data");
        // The first dump is taken before anything settles, so it shows the panel with the bar at
        // its starting value.
        ASSERT_EQ(Run(c.ids, std::string("dump @first.json\n") + kLoaded +
                                 "dump @loaded.json\nlog @log.txt\n"),
                  0)
            << ReadText(dir.path() / "out.txt");
        const json first = Dump("first.json");
        EXPECT_EQ(Node(first, "LoadingEpisodeFiller")["image"]["fill"], 0.25);
        EXPECT_EQ(Node(first, "LoadingFiller")["image"]["fill"], 0.25);
        EXPECT_TRUE(Shown(first, "LoadingPanelEpisode"));

        std::vector<std::string> bar;
        // 18 is the length of the prefix, which leaves just the number.
        for (const auto& l : Lines("log.txt", "INFO Loading bar: ")) bar.push_back(l.substr(18));
        EXPECT_EQ(bar, c.bar);
        EXPECT_EQ(Lines("log.txt", "INFO Asset Bundle open time : ").size(), c.packages);

        // Filled once the catalogue (fetched first on this fresh data directory) is in.
        const json loaded = Dump("loaded.json");
        // The number shown is not the episode's id: id 3 is "EPISODE 1", as the first of season 2.
        EXPECT_EQ(Text(loaded, "LoadingEpisodeNumber"), c.number);
        EXPECT_EQ(Text(loaded, "LoadingEpisodeTitle"), c.title);
        EXPECT_EQ(Text(loaded, "LoadingEpisodeOut"), "Opening the episode...");
        EXPECT_FALSE(Shown(loaded, "LoadingPanelEpisode"));
        EXPECT_EQ(Node(loaded, "LoadingEpisodeFiller")["image"]["fill"], 1.0);
        EXPECT_FALSE(Shown(loaded, "ErrorPanel"));
    }
}

// The expected bar is the one of the undisturbed opening of the same episode. It moves once for
// each package that has come in, whichever it is, and the failed request for b adds no step.
TEST_F(LoadingE2E, PackagesOutOfOrderAndOneSentAgainAfterAFailure) {
    PackageProxy proxy(server.Port());
    api = proxy.Url();
    ASSERT_EQ(Run("5/1/2", std::string(kLoaded) + "dump @loaded.json\nlog @log.txt\n"), 0)
        << ReadText(dir.path() / "out.txt");
    std::vector<std::string> bar;
    for (const auto& l : Lines("log.txt", "INFO Loading bar: ")) bar.push_back(l.substr(18));
    EXPECT_EQ(bar,
              (std::vector<std::string>{"0.375", "0.500", "0.625", "0.750", "0.900", "1.000"}));
    const std::string packages = "/content/series/5/packages/";
    // One failed request and one repeat for b. Package a, though held back, is asked for just
    // once, so a slow answer is not taken for a failure.
    EXPECT_EQ(proxy.Count(packages + "b.pkg"), 2);
    EXPECT_EQ(proxy.Count(packages + "a.pkg"), 1);
    const json loaded = Dump("loaded.json");
    EXPECT_FALSE(Shown(loaded, "LoadingPanelEpisode"));
    EXPECT_FALSE(Shown(loaded, "ErrorPanel"));
}

// The log and the terminal got the raw bytes of every package after "Request Finished
// Successfully!". A body that is not text is named by its size and type, and what is written
// holds no control character but the line ends.
TEST_F(LoadingE2E, PackagesReachTheLogAsTheirSizeAndType) {
    ASSERT_EQ(Run("5/1/2", std::string(kLoaded) + "log @log.txt\n"), 0);
    for (const char* name : {"log.txt", "out.txt", "data/morvane.log"}) {
        SCOPED_TRACE(name);
        const std::string text = ReadText(dir.path() / name);
        EXPECT_NE(text.find("Request Finished Successfully!\\n<"), std::string::npos);
        EXPECT_NE(text.find(" bytes, application/zip>"), std::string::npos);
        EXPECT_EQ(text.find("PK\x03\x04"), std::string::npos) << "no raw package";
        const auto control = std::find_if(text.begin(), text.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return (u < 0x20 && c != '\n' && c != '\t') || u == 0x7f;
        });
        EXPECT_EQ(control, text.end()) << "at byte " << (control - text.begin());
    }
}

// Three readings on one data directory: the first leaves a passage to resume from, the second must
// resume there, and the third checks the replay flag after a detour through episode 1.
TEST_F(LoadingE2E, ResumeLinesAndAReplayFlagThatStays) {
    // A first reading, then a pick saved in the middle of episode 2.
    ASSERT_EQ(Run("5/1/2", std::string(kLoaded) + "click Choice\nframes 2\nlog @first.txt\n"), 0);
    EXPECT_TRUE(Logged("first.txt", "INFO NO SAVED GAME"));
    morvane::Episode* saved = SavedEpisode("2");
    ASSERT_NE(saved, nullptr);
    const std::string resume = saved->idCurrentPassage.value_or("");
    ASSERT_FALSE(resume.empty());
    // If the saved passage were "s", the line looked for below would have the same id on both
    // sides and could not show that the reading resumed elsewhere.
    ASSERT_NE(resume, "s");
    EXPECT_FALSE(saved->isaReplay);

    ASSERT_EQ(Run("5/1/2", std::string(kLoaded) + "log @again.txt\n"), 0);
    const auto lines = Lines("again.txt", "INFO ");
    const auto at = std::find(lines.begin(), lines.end(), "INFO " + resume + " && s");
    ASSERT_NE(at, lines.end());
    // The two lines have to be neighbours; this check comes before `at + 1` is read.
    ASSERT_NE(at + 1, lines.end());
    EXPECT_EQ(*(at + 1), "INFO COME FROM SAVE");

    // Episode 1 ends at once; its next button opens episode 2 as a replay, which stays one when
    // the lobby opens it again as a first reading.
    ASSERT_EQ(Run("5/1/1", std::string(kLoaded) + "click NextButton\nwait 1.5\n" + kLoaded +
                               "dump @next.json\n"),
              0);
    saved = SavedEpisode("2");
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(saved->isaReplay);
    ASSERT_EQ(Run("5/1/2", std::string(kLoaded) + "log @third.txt\n"), 0);
    saved = SavedEpisode("2");
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(saved->isaReplay);
}

// Both failing episodes belong to the same series as episode 2, so its serie.cmp is the file that
// a failed opening could overwrite. Its bytes are compared before and after each one.
TEST_F(LoadingE2E, AFailedOpeningShowsTheErrorPanelAndWritesNoProgress) {
    struct Case {
        std::string ids, fault;
    };
    const Case cases[] = {
        {"5/3/4", "broken.pkg cannot be opened: asset package is damaged"},
        {"5/3/5", "The episode's script was rejected: Script malformed"},
    };
    // Progress to keep: episode 2 in the middle.
    ASSERT_EQ(Run("5/1/2", std::string(kLoaded) + "click Choice\nframes 2\n"), 0);
    const fs::path serie = dir.path() / "data" / "5" / "serie.cmp";
    const std::string before = ReadText(serie);
    // Needed because a missing file also reads as empty, and two empty strings would pass the
    // comparison below.
    ASSERT_FALSE(before.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ids);
        ASSERT_EQ(Run(c.ids, std::string(kLoaded) + "dump @failed.json\nlog @failed.txt\n"), 0);
        const json d = Dump("failed.json");
        EXPECT_TRUE(Shown(d, "ErrorPanel"));
        EXPECT_NE(Text(d, "ErrorText").find(c.fault), std::string::npos) << Text(d, "ErrorText");
        EXPECT_EQ(Text(d, "ErrorLobbyCaption"), "Back to the lobby");
        // Exactly one line, so the failure is not reported again while the panel stays up.
        EXPECT_EQ(Lines("failed.txt", "ERROR The episode cannot open: ").size(), 1u);
        EXPECT_EQ(ReadText(serie), before);
    }
    // The panel's button leaves for the lobby.
    ASSERT_EQ(Run("5/3/4", std::string(kLoaded) + "click ErrorLobby\nwait 2\nlog @lobby.txt\n"), 0);
    EXPECT_TRUE(Logged("lobby.txt", "INFO Screen Lobby loaded"));
}

// Nothing listens at the API address: no bar that never fills, but the lobby, which tells the
// reader and offers to try again.
TEST_F(LoadingE2E, ACatalogueThatCannotBeHadOpensTheLobbyWithItsNoticeAndRetry) {
    api = "http://127.0.0.1:" + std::to_string(testing_support::FreeLoopbackPort()) + "/";
    ASSERT_EQ(Run("5/1/1", "until-log Screen Lobby loaded\n"
                           "until-log the lobby shows the saved progress\nwait 1.5\n"
                           "dump @lobby.json\nlog @log.txt\n"),
              0)
        << ReadText(dir.path() / "out.txt");
    EXPECT_TRUE(Logged("log.txt",
                       "WARNING The catalogue could not be downloaded: the episode opens the lobby"));
    const json lobby = Dump("lobby.json");
    EXPECT_TRUE(Shown(lobby, "CatalogueNotice"));
    EXPECT_EQ(Text(lobby, "RetryCaption"), "TRY AGAIN");
    EXPECT_FALSE(Shown(lobby, "LoadingPanel"));
}

// The switch starts the services as the lobby's first start does, by the same settings: with
// analytics available the pick reaches the events endpoint and events.jsonl; told unavailable
// (as in every other run here), neither.
TEST_F(LoadingE2E, OpenEpisodeStartsTheServicesByTheLobbysSettings) {
    const fs::path db = dir.path() / "events.db";
    for (const bool available : {true, false}) {
        SCOPED_TRACE(available ? "available" : "unavailable");
        fs::remove_all(dir.path() / "data");
        failServices = available ? "" : "analytics";
        const std::size_t stored = testing_support::StoredEvents(db).size();
        ASSERT_EQ(Run("5/1/2", std::string(kLoaded) + "key space\nwait 1\nclick Choice\nframes 2\n" +
                                   (available ? "until-log Request Finished!\n" : "wait 1\n") +
                                   "log @run.txt\n"),
                  0)
            << ReadText(dir.path() / "out.txt");
        EXPECT_TRUE(Logged("run.txt", "INFO Analytics service: checking dependencies"));
        EXPECT_EQ(Logged("run.txt",
                         "ERROR Could not resolve all analytics dependencies: UnavailableOther"),
                  !available);
        EXPECT_EQ(testing_support::StoredEvents(db).size() - stored, available ? 1u : 0u);
        const std::string events = ReadText(dir.path() / "data" / "events.jsonl");
        EXPECT_EQ(events.find("\"event\":\"story_choice\"") != std::string::npos, available)
            << events;
    }
    // The profile knows the episode now: it opens without the catalogue, and the lobby that Home
    // opens, a first lobby of the process, finds the services started.
    ASSERT_EQ(Run("5/1/2", std::string(kLoaded) + "click Home\nuntil-log Screen Lobby loaded\n"
                                                  "settle\nwait 1\nlog @home.txt\n"),
              0)
        << ReadText(dir.path() / "out.txt");
    EXPECT_EQ(Lines("home.txt", "INFO Analytics service: checking dependencies").size(), 1u);
}

// The lobby reached from an episode opened by the switch lays itself out for the screen's class
// as a lobby opened first would.
TEST_F(LoadingE2E, HomeAfterOpenEpisodeGetsTheLayoutOfTheScreensClass) {
    struct Case {
        std::string size;
        bool tablet;
    };
    for (const Case& c : {Case{"1080x1920", false}, Case{"1536x2048", true}}) {
        SCOPED_TRACE(c.size);
        size = c.size;
        ASSERT_EQ(Run("5/1/1", std::string(kLoaded) +
                                   "click Home\nuntil-log Screen Lobby loaded\nsettle\nwait 1.5\n"
                                   "dump @home.json\nlog @home.txt\n"),
                  0)
            << ReadText(dir.path() / "out.txt");
        EXPECT_EQ(Logged("home.txt", "INFO SetToIpad"), c.tablet);
        // The tablet top block: 1300 units of a 1920-unit canvas, on the tablet's 1440.
        EXPECT_EQ(Node(Dump("home.json"), "Panel_Top")["sizeDelta"][1], c.tablet ? 975.0 : 1000.0);
    }
}

// The leaving takes 1 s in all. One frame plus 0.98 s stops just short of it, so the six frame
// dumps that follow straddle the change of screen and catch the bar of both.
TEST_F(LoadingE2E, TheNextButtonOpensTheNextEpisodeInThisSeasonOrTheNext) {
    // The panel fades in (0.5 s) and waits 0.5 s; then screen 2 loads under a bar of
    // progress x 0.25 until the new screen, whose own bar starts at 0.25, takes over.
    ASSERT_EQ(
        Run("5/1/1", std::string(kLoaded) +
                         "click NextButton\nframes 1\ndump @leaving.json\nwait 0.98\n" +
                         FrameDumps(6) + "wait 0.5\ndump @new.json\n" + kLoaded + "log @log.txt\n"),
        0);
    const auto bar = Fills(6, "LoadingEpisodeFiller");
    // The bar never moves back, not even where the new screen takes over from the old one.
    EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end())) << testing::PrintToString(bar);
    // Skips the dumps taken before the loading began; the first fill above 0 must still belong to
    // the old screen.
    const auto loading = std::find_if(bar.begin(), bar.end(), [](double f) { return f > 0; });
    ASSERT_NE(loading, bar.end()) << testing::PrintToString(bar);
    EXPECT_LT(*loading, 0.25) << testing::PrintToString(bar);    // the old screen, loading
    EXPECT_GE(bar.back(), 0.25) << testing::PrintToString(bar);  // the new screen
    const json leaving = Dump("leaving.json");
    EXPECT_TRUE(Shown(leaving, "LoadingPanelEpisode"));
    EXPECT_EQ(Node(leaving, "LoadingEpisodeFiller")["image"]["fill"], 0.0);
    EXPECT_EQ(Text(leaving, "LoadingEpisodeNumber"), "EPISODE 2");
    EXPECT_EQ(Text(leaving, "LoadingEpisodeTitle"), "Four Lights");
    EXPECT_TRUE(Logged("log.txt", "INFO Next episode 2 of season 1"));
    // The "opens season" line is for a change of season, and episodes 1 and 2 are both in season
    // 1.
    EXPECT_EQ(Lines("log.txt", "INFO Next episode 2 opens season").size(), 0u);
    // One log covers both episodes: the single package of the first and the four of the second.
    EXPECT_EQ(Lines("log.txt", "INFO Asset Bundle open time : ").size(), 1u + 4u);
    const json opened = Dump("new.json");
    EXPECT_EQ(Text(opened, "LoadingEpisodeNumber"), "EPISODE 2");
    morvane::EpisodeInfo* finished = SavedInfo("1", "1");
    ASSERT_NE(finished, nullptr);
    // Read before the next SavedInfo call, which loads the profile again.
    EXPECT_EQ(finished->state, morvane::Variables::EpisodeState::Finish);
    EXPECT_EQ(SavedInfo("1", "2")->state, morvane::Variables::EpisodeState::Continu);

    // Episode 21 ends season 1: on a fresh installation the rating prompt comes first; yes,
    // yes opens the store page and then season 2's first episode.
    ASSERT_EQ(Run("5/1/21", std::string(kLoaded) +
                                "click NextButton\nwait 0.6\ndump @rating.json\n"
                                "click NotationYes\nframes 1\ndump @step2.json\n"
                                "click NotationYes\nframes 1\ndump @closed.json\nwait 1.5\n" +
                                kLoaded + "dump @season2.json\nlog @rated.txt\n"),
              0);
    const json rating = Dump("rating.json");
    EXPECT_TRUE(Shown(rating, "Notation"));
    EXPECT_EQ(Text(rating, "NotationText"), "Do you enjoy this story?");
    // The card has reached its full size after the 0.6 s wait that follows the click.
    EXPECT_EQ(Node(rating, "NotationCard")["localScale"][0], 1.0);
    // The same Yes button answers both questions, so the text tells which of the two is showing.
    EXPECT_EQ(Text(Dump("step2.json"), "NotationText"), "Would you rate us in the store?");
    EXPECT_FALSE(Shown(Dump("closed.json"), "Notation"));
    EXPECT_TRUE(Logged("rated.txt", "INFO Open URL https://store.example/app/morvane"));
    EXPECT_TRUE(Logged("rated.txt", "INFO Next episode 3 opens season 2"));
    EXPECT_TRUE(Logged("rated.txt", "INFO Next episode 3 of season 2"));
    const json season2 = Dump("season2.json");
    EXPECT_EQ(Text(season2, "LoadingEpisodeNumber"), "EPISODE 1");
    EXPECT_EQ(Text(season2, "LoadingEpisodeTitle"), "Crossing");

    // Once per installation: the second time the next button goes straight on.
    ASSERT_EQ(Run("5/1/21", std::string(kLoaded) + "click NextButton\nwait 0.6\n"
                                                   "dump @again.json\nwait 1.5\nlog @again.txt\n"),
              0);
    EXPECT_FALSE(Shown(Dump("again.json"), "Notation"));
    EXPECT_TRUE(Logged("again.txt", "INFO Next episode 3 of season 2"));
}

// The first answer chooses the second question, and with it the address that a second yes opens. A
// second no opens nothing. In all four cases the reader still goes on to season 2.
TEST_F(LoadingE2E, TheRatingPromptsAnswersEachLeadToTheNextEpisode) {
    struct Case {
        const char *first, *second;
        std::string secondText, opened;  // the text after the first answer, the address opened
    };
    const Case cases[] = {
        {"NotationYes", "NotationYes", "Would you rate us in the store?",
         "https://store.example/app/morvane"},
        {"NotationYes", "NotationNo", "Would you rate us in the store?", ""},
        {"NotationNo", "NotationYes", "Tell us what you miss on our page!",
         "https://social.example/morvane"},
        {"NotationNo", "NotationNo", "Tell us what you miss on our page!", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + c.second);
        fs::remove_all(dir.path() / "data");  // a fresh installation each time
        ASSERT_EQ(Run("5/1/21", std::string(kLoaded) + "click NextButton\nwait 0.6\nclick " +
                                    c.first + "\nframes 1\ndump @step.json\nclick " + c.second +
                                    "\nwait 1.5\nlog @log.txt\n"),
                  0);
        EXPECT_EQ(Text(Dump("step.json"), "NotationText"), c.secondText);
        const auto opened = Lines("log.txt", "INFO Open URL ");
        if (c.opened.empty()) {
            EXPECT_TRUE(opened.empty());
        } else {
            // Comparing the whole list also rules out a second address being opened.
            EXPECT_EQ(opened, (std::vector<std::string>{"INFO Open URL " + c.opened}));
        }
        EXPECT_TRUE(Logged("log.txt", "INFO Next episode 3 of season 2"));
    }
}

// One run covers both ways out of the prompt. Yes opens the store page and closes it with the
// reader still on the end panel, so the next button can bring it up again; the back key then
// leaves for the lobby.
TEST_F(LoadingE2E, WithoutANextEpisodeThePromptOffersTheOtherSeriesAndBackStillLeaves) {
    ASSERT_EQ(Run("5/3/6", std::string(kLoaded) +
                               "click NextButton\nwait 0.6\ndump @prompt.json\n"
                               "click NoNextOffYes\nframes 1\ndump @closed.json\n"
                               "click NextButton\nwait 0.6\nkey back\nwait 0.98\n" +
                               FrameDumps(6) + "wait 1\nlog @log.txt\n"),
              0);
    // The lobby's bar: progress x 0.5 until the lobby, which goes on from 0.5.
    const auto bar = Fills(6, "LoadingFiller");
    // The 0.98 s wait ends just before the lobby starts to load, so the first of the six dumps
    // still has an empty bar and the last one shows the lobby's own.
    EXPECT_EQ(bar.front(), 0.0);
    EXPECT_EQ(bar.back(), 0.5);
    EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end())) << testing::PrintToString(bar);
    const json prompt = Dump("prompt.json");
    EXPECT_TRUE(Shown(prompt, "NoNextOff"));
    EXPECT_EQ(Text(prompt, "NoNextOffText"),
              "The next episode is coming soon! Meanwhile, discover our other series?");
    EXPECT_EQ(Text(prompt, "NoNextOffYesCaption"), "Yes");
    EXPECT_FALSE(Shown(Dump("closed.json"), "NoNextOff"));
    EXPECT_TRUE(Logged("log.txt", "INFO Open URL https://store.example/developer/morvane-studio"));
    // The back key during the prompt: the lobby.
    EXPECT_TRUE(Logged("log.txt", "INFO Screen Lobby loaded"));
}

// A kill leaves no time to save on the way out, so whatever the second run finds was written as
// the pick was made. The second kill checks the same for the end of the episode.
TEST_F(LoadingE2E, AKilledReaderResumesWithTheSameVariablesAndAFinishedEpisodeStaysFinished) {
    // Killed after the pick that raised "courage" once.
    RunAndKill("5/1/2", std::string(kLoaded) + "click Choice\nframes 2\n", "picked.txt");
    // Started again: the resume passage walks again, with the variables from before it; the
    // condition after the second choice sees courage 1.
    RunAndKill("5/1/2",
               std::string(kLoaded) +
                   "log @resumed.txt\nclick Choice\nframes 2\n"
                   "dump @end.json\n",
               "ended.txt");
    EXPECT_TRUE(Logged("resumed.txt", "INFO COME FROM SAVE"));
    const json end = Dump("end.json");
    // If the variables had been saved after the pick, walking the passage again would raise
    // courage to 2 and the other slot would show.
    EXPECT_NE(Find(end["root"], "Slot_once"), nullptr);
    // Find is used directly because Node would report the absence expected here as a failure.
    EXPECT_EQ(Find(end["root"], "Slot_twice"), nullptr);

    morvane::EpisodeInfo* info = SavedInfo("1", "2");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->state, morvane::Variables::EpisodeState::Finish);
    // Finishing episode 2 also opens the one after it in the season, which has id 21.
    morvane::EpisodeInfo* next = SavedInfo("1", "21");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->state, morvane::Variables::EpisodeState::Continu);
}

}  // namespace

namespace {

// Regression: every option read "0% of readers" before any pick and while nobody had picked at
// the choice, and "100% of readers" wrapped to two lines out of its pill.
TEST_F(LoadingE2E, SharesShowAfterAPickOnlyWithReadersAndOnOneLine) {
    const std::string atChoice = std::string(kLoaded) + "key space\nwait 1\n";
    ASSERT_EQ(Run("5/1/2", atChoice + "dump @before.json\nclick Choice\nframes 2\n"
                                      "dump @nobody.json\n"),
              0)
        << ReadText(dir.path() / "out.txt");
    EXPECT_FALSE(Node(Dump("before.json"), "Percent")["shown"].get<bool>());
    EXPECT_FALSE(Node(Dump("nobody.json"), "Percent")["shown"].get<bool>());

    // One reader has picked the only option: it has 100%.
    httplib::Client client("127.0.0.1", server.Port());
    const auto posted = client.Post(
        "/api/v1/events/",
        httplib::Params{{"user_pseudo_id", "u1"},
                        {"name", "choice"},
                        {"value", R"({"serie_id":5,"season_id":1,"episode_id":2,)"
                                  R"("choice_id":"c1","choice_index":0})"}});
    ASSERT_TRUE(posted);
    ASSERT_EQ(posted->status, 201) << posted->body;
    for (const char* screen : {"480x854", "540x960", "720x1280", "1080x1920", "1536x2048"}) {
        size = screen;
        fs::remove_all(dir.path() / "data");  // a new reader, at the first choice again
        ASSERT_EQ(Run("5/1/2", atChoice + "dump @open.json\nclick Choice\nframes 2\nwait 0.5\n"
                                          "shot @picked.png\ndump @picked.json\n"),
                  0)
            << screen << ReadText(dir.path() / "out.txt");
        EXPECT_FALSE(Node(Dump("open.json"), "Percent")["shown"].get<bool>()) << screen;
        const json d = Dump("picked.json");
        ASSERT_TRUE(Node(d, "Percent")["shown"].get<bool>()) << screen;
        EXPECT_EQ(Text(d, "Share"), "100% of readers");
        const auto png = platform::ReadFile(dir.path() / "picked.png");
        ASSERT_TRUE(png);
        const auto shot = platform::DecodePicture(*png, "shot").picture;
        const auto texts = e2e::MeasureTexts(Node(d, "Percent"), *shot);
        ASSERT_EQ(texts.size(), 1u) << screen;
        const json& pill = Node(d, "Pill")["screenRect"];
        const double H = d["screen"]["height"], scale = d["screen"]["canvasScale"];
        const double fontPixels = Node(d, "Share")["label"]["fontSize"].get<double>() * scale;
        EXPECT_LT(texts[0].bottom - texts[0].top, 1.5 * fontPixels) << screen << ": one line";
        EXPECT_GE(texts[0].left, pill["x"].get<double>()) << screen;
        EXPECT_LE(texts[0].right, pill["x"].get<double>() + pill["width"].get<double>()) << screen;
        EXPECT_GE(texts[0].top, H - pill["y"].get<double>() - pill["height"].get<double>());
        EXPECT_LE(texts[0].bottom, H - pill["y"].get<double>());
        EXPECT_GE(texts[0].ratio, 4.5) << screen;
    }
}

}  // namespace

namespace {

// Escape closes the top-most prompt and stays on the episode; with none open it leaves, as
// the device's back key always does.
TEST_F(LoadingE2E, EscapeClosesThePromptThenLeaves) {
    ASSERT_EQ(Run("5/3/6", std::string(kLoaded) +
                               "click NextButton\nwait 0.6\ndump @prompt.json\n"
                               "key escape\nwait 0.6\ndump @closed.json\nlog @stayed.txt\n"
                               "key escape\nwait 2\nlog @left.txt\n"),
              0)
        << ReadText(dir.path() / "out.txt");
    EXPECT_TRUE(Shown(Dump("prompt.json"), "NoNextOff"));
    EXPECT_FALSE(Shown(Dump("closed.json"), "NoNextOff"));
    EXPECT_FALSE(Logged("stayed.txt", "INFO Screen Lobby loaded"));
    EXPECT_TRUE(Logged("left.txt", "INFO Screen Lobby loaded"));
}

}  // namespace
