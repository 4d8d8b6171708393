// The lobby through the headless driver against morvane-server on loopback: each test runs the
// reader's screens as the command line does, on a fixture content folder, and reads the dumps,
// the log, the saved profile and the session state the run leaves behind.
#include <gtest/gtest.h>
#include "contrast.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/headless_driver.hpp"
#include "catalogue/local_saves.hpp"
#include "catalogue/manager_request.hpp"
#include "catalogue/save_format.hpp"
#include "catalogue/user.hpp"
#include "common/loopback_port.hpp"
#include "common/server_process.hpp"
#include "common/temp_dir.hpp"
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/core/prefs.hpp"
#include "platform/core/settings.hpp"
#include "platform/net/http_client.hpp"
#include "platform/services/analytics_service.hpp"
#include "platform/services/dependency_check.hpp"
#include "platform/services/messaging.hpp"
#include "platform/services/social.hpp"
#include "story/serie.hpp"
#include "story/variables.hpp"

using namespace morvane;
using nlohmann::json;
using State = Variables::EpisodeState;
namespace fs = std::filesystem;

namespace {

const fs::path kRes = MORVANE_SOURCE_DIR "/res";
const fs::path kFixture = MORVANE_FIXTURES_DIR "/lobby";

// A node without "children" is a leaf here, not an error. The search goes depth first, and the
// result points into `node`, which must outlive it.
const json* Find(const json& node, const std::string& name) {
    if (node.value("name", "") == name) return &node;
    auto children = node.find("children");
    if (children == node.end()) return nullptr;
    for (const auto& c : *children) {
        if (const json* f = Find(c, name)) return f;
    }
    return nullptr;
}

// The code stays at -1 until the run has returned, and the log stays empty if it could not be
// read. Tests assert the code first and print the log with it.
struct ReaderRun {
    int code = -1;
    std::string log;
    // Matches anywhere in the log. A test that needs the end of a line puts "\n" in the fragment,
    // so that a longer line with the same start does not match.
    bool Logged(const std::string& fragment) const {
        return log.find(fragment) != std::string::npos;
    }
    // Counts occurrences, not lines: two in one line count twice. The search goes on one character
    // after each match.
    int Count(const std::string& fragment) const {
        int n = 0;
        for (auto at = log.find(fragment); at != std::string::npos; at = log.find(fragment, at + 1))
            ++n;
        return n;
    }
};

// morvane-server serving a content folder, with its events database beside the folder.
class Server {
public:
    // Port 0 leaves the choice to the system, and BaseUrl tells the address. A fixed port is for
    // the test that stops the server and brings it back at the same address.
    explicit Server(const fs::path& content, int port = 0)
        : process_(content, (db_.path() / "events.db").string(), {},
                   "127.0.0.1:" + std::to_string(port)) {}
    std::string BaseUrl() const { return process_.BaseUrl(); }

private:
    // Declared before the process, whose constructor needs its path.
    testing_support::TempDir db_;
    testing_support::ServerProcess process_;
};

class LobbyE2E : public ::testing::Test {
protected:
    // One server for the tests that need nothing special of it.
    static void SetUpTestSuite() { shared_ = std::make_unique<Server>(kFixture); }
    // The pointer is static, so without this the server would go on until the program exits.
    static void TearDownTestSuite() { shared_.reset(); }
    static Server& Shared() { return *shared_; }
    static inline std::unique_ptr<Server> shared_;

    // SDL's dummy audio driver lets the runs work on a machine without a sound device. It is set
    // before any run opens the audio.
    void SetUp() override {
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The settings are global, so a copy is kept for TearDown to put back.
        saved_ = platform::Settings::Get();
        // The real resources, with a stand-in for the episode screen: these runs stop at the
        // change of screen.
        res_ = tmp_.path() / "res";
        // "layouts" is a real folder with copies, unlike the linked entries below: the episode
        // screen is replaced in it, and through a link that would overwrite the project's own
        // file.
        fs::create_directories(res_ / "layouts");
        for (const char* name : {"pictures", "audio", "localisation.json"})
            fs::create_symlink(kRes / name, res_ / name);
        for (const char* name : {"splashscreen.json", "lobby.json"})
            fs::copy_file(kRes / "layouts" / name, res_ / "layouts" / name);
        // The root's name is what tests look for in a dump to know that the episode screen has
        // been reached.
        platform::WriteFileAtomic(res_ / "layouts" / "episode.json",
                                  R"({"root": {"name": "EpisodeStub"}})");
        data_ = tmp_.path() / "data";
        fs::create_directories(data_);
    }
    void TearDown() override {
        platform::AnalyticsDependencies::Reset();
        // Also undoes the changes a test made directly, such as failServices, which NewProcess
        // does not touch.
        platform::Settings::Get() = saved_;
        Variables::Reset();
    }

    // A fresh start of the application on the same data directory.
    void NewProcess(const std::string& api, const std::string& language = "en") {
        // A new process has nothing in flight: a request of the previous run must not answer here.
        platform::HttpClient::Main().Cancel();
        auto& settings = platform::Settings::Get();
        settings.apiBase = api;
        settings.dataDir = data_.string();
        settings.resDir = res_.string();
        settings.language = language;
        settings.supportMail = "help@morvane.example";
        settings.socialUrl = "https://social.example/morvane";
        settings.webHost = "https://morvane.example/";
        settings.otherAppStoreUrl = "https://store.example/app/pellaway";
        Variables::Reset();
        platform::Prefs::Get().Open(data_);
        platform::HttpClient::Main().SetCacheDir(data_ / "http_cache");
        platform::AnalyticsService::Main().Reopen({.dataDir = data_});
        LocalSaves::isSavingUser = LocalSaves::isSavingSerie = false;
        platform::AnalyticsDependencies::Reset();
        platform::Messaging::Reset();
        platform::Social::Reset();
    }

    // Runs the screens (the splash, or the given screen) through `steps`, then logs.
    ReaderRun Drive(const std::string& steps, const std::string& screen = "", int width = 1080,
                    int height = 1920) {
        const fs::path input = tmp_.path() / ("steps" + std::to_string(++runs_) + ".txt");
        const fs::path log = tmp_.path() / ("log" + std::to_string(runs_) + ".txt");
        platform::WriteFileAtomic(input, steps + "\nlog " + log.string() + "\n");
        HeadlessOptions o;
        o.width = width;
        o.height = height;
        o.input = input;
        o.screen = screen;
        o.resDir = res_;
        ReaderRun run;
        run.code = RunHeadless(o);
        if (auto text = platform::ReadFile(log)) run.log = *text;
        return run;
    }
    std::string File(const std::string& name) const { return (tmp_.path() / name).string(); }
    json Dump(const std::string& name) const {
        auto text = platform::ReadFile(tmp_.path() / name);
        EXPECT_TRUE(text) << name;
        return text ? json::parse(*text)["root"] : json();
    }
    static std::string Text(const json& root, const std::string& name) {
        const json* n = Find(root, name);
        return n && n->contains("label") ? (*n)["label"]["text"].get<std::string>() : "<none>";
    }
    static bool Shown(const json& root, const std::string& name) {
        const json* n = Find(root, name);
        return n && (*n)["shown"].get<bool>();
    }
    static std::string Picture(const json& root, const std::string& name) {
        const json* n = Find(root, name);
        return n && n->contains("image") ? (*n)["image"]["picture"].get<std::string>() : "";
    }
    // The cards' names and numbers in grid order.
    static std::vector<std::string> Cards(const json& root) {
        std::vector<std::string> cards;
        if (const json* grid = Find(root, "Episodes"))
            for (const auto& c : (*grid)["children"])
                cards.push_back(c["name"].get<std::string>() + " " +
                                c["children"][1]["label"]["text"].get<std::string>());
        return cards;
    }
    EpisodeInfo& Episode(const std::string& season, const std::string& episode) {
        return *Variables::user->D_SerieInfo.at("1").FindEpisode(season, episode);
    }
    // The names of the analytics events written so far, in order.
    std::vector<std::string> Events() const {
        std::vector<std::string> names;
        std::ifstream in(data_ / "events.jsonl");
        for (std::string line; std::getline(in, line);) {
            auto j = json::parse(line, nullptr, false);
            if (j.is_object() && j.contains("event")) names.push_back(j["event"]);
        }
        return names;
    }
    // The profile as saved on disk.
    std::shared_ptr<User> Saved() {
        auto inMemory = std::move(Variables::user);
        EXPECT_TRUE(Manager_Request::LoadUser());
        auto saved = std::move(Variables::user);
        Variables::user = std::move(inMemory);
        return saved;
    }

    testing_support::TempDir tmp_;
    fs::path res_, data_;
    platform::Settings saved_;
    int runs_ = 0;
};

// Until the lobby's downloads are done and its loading panel has faded.
constexpr const char* kSettle = "wait 1\nsettle\nwait 2\n";

TEST_F(LobbyE2E, FirstStartMergesTheCatalogueAndShowsTabsAndCards) {
    auto& server = Shared();
    NewProcess(server.BaseUrl());
    const ReaderRun run = Drive(std::string(kSettle) + "dump " + File("first.json"));
    ASSERT_EQ(run.code, 0) << run.log;
    EXPECT_FALSE(run.Logged("ERROR")) << run.log;
    EXPECT_TRUE(run.Logged("INFO " + server.BaseUrl() +
                           "api/v1/series/1/?lang=en&platform=0&v=1&availability=3"));
    EXPECT_EQ(run.Count("INFO NUOMBRE 2"), 2);
    EXPECT_TRUE(run.Logged("Current episode => Season : First & episode : Arrival"));
    EXPECT_TRUE(run.Logged("Received a registration token"));
    // These values can be read here because the run took place in this process.
    EXPECT_TRUE(Variables::isAlreadyLaunch);
    EXPECT_TRUE(Variables::canUseAnalytics);
    EXPECT_EQ(Variables::screenRatio, Variables::aspectRatio::Regular);

    const SerieInfo& serie = Variables::user->D_SerieInfo.at("1");
    EXPECT_EQ(serie.currentSeason, "1");
    EXPECT_EQ(serie.currentEpisode, "11");
    EXPECT_EQ(Episode("1", "11").state, State::Continu);
    EXPECT_EQ(Episode("1", "12").state, State::Close);
    // The links cross the season's border: 12 is the last episode of season 1 and 21 the first of
    // season 2.
    EXPECT_EQ(Episode("2", "21").idPrevious, "12");
    EXPECT_EQ(Episode("1", "12").idNext, "21");
    // Nothing is saved before an episode is opened.
    EXPECT_FALSE(fs::exists(data_ / "user.cmp"));

    const json d = Dump("first.json");
    EXPECT_FALSE(Shown(d, "LoadingPanel"));
    EXPECT_FALSE(Shown(d, "CatalogueNotice"));
    EXPECT_EQ(Text(d, "SerieName"), "Harbour Nights");
    EXPECT_EQ(Text(d, "SerieDescription"), "A small series for the lobby tests.");
    EXPECT_EQ(Text(d, "MainButtonCaption"), "START READING");
    EXPECT_EQ(Picture(d, "Cover"), server.BaseUrl() + "content/series/1/pictures/banner.png");
    const json& tabs = *Find(d, "Seasons");
    // Fatal, because the lines below index both tabs.
    ASSERT_EQ(tabs["children"].size(), 2u);
    EXPECT_EQ(tabs["children"][0]["name"], "1");
    EXPECT_EQ(tabs["children"][0]["children"][0]["label"]["text"], "S1");
    EXPECT_EQ(tabs["children"][1]["children"][0]["label"]["text"], "S2");
    EXPECT_EQ(tabs["children"][0]["image"]["picture"], "tab_full");
    EXPECT_EQ(tabs["children"][1]["image"]["picture"], "tab_empty");
    EXPECT_EQ(Cards(d), (std::vector<std::string>{"Episode_11 Ep.1", "Episode_12 Ep.2"}));
    const json& open = *Find(d, "Episode_11");
    const json& locked = *Find(d, "Episode_12");
    // The parts of a card are reached by their place among its children: 0 is the state icon, 1
    // the number, 2 the title and 4 the progress fill. Reordering them in the layout breaks these
    // checks and Cards.
    EXPECT_EQ(open["children"][0]["image"]["picture"], "icon_continue");
    EXPECT_EQ(open["children"][2]["label"]["text"], "Arrival");
    EXPECT_EQ(open["children"][4]["image"]["fill"], 0.0);
    EXPECT_EQ(open["image"]["picture"], "card_background");
    EXPECT_EQ(locked["children"][0]["image"]["picture"], "icon_locked");
    EXPECT_EQ(locked["image"]["picture"], "card_locked");
}

// The device's services as the first start left them: messages are logged with their sender,
// the social network's own interface stops the application's time while it covers it; and
// services that fail leave the lobby as usable, with their lines.
TEST_F(LobbyE2E, PlatformServicesAnswerBothWays) {
    auto& server = Shared();
    NewProcess(server.BaseUrl());
    ASSERT_EQ(Drive(kSettle).code, 0);
    {
        // The capture ends with this block, before the next run writes its own log.
        platform::LogCapture log;
        platform::Messaging::DeliverMessage("maker@morvane.example");
        platform::Messaging::Poll();
        EXPECT_TRUE(log.Has(platform::LogLevel::Info,
                            "Received a new message from: maker@morvane.example"));
    }
    // One start, one activation. NewProcess resets the count, so the 0 expected further down
    // belongs to the failing start alone.
    EXPECT_EQ(platform::Social::activationCount(), 1);
    platform::Social::SetAppShown(false);
    EXPECT_EQ(platform::Loop::Main().timeScale(), 0.0);
    // The time scale has to be back at 1 before the next run, whose waits and fades depend on time
    // passing.
    platform::Social::SetAppShown(true);
    EXPECT_EQ(platform::Loop::Main().timeScale(), 1.0);

    NewProcess(server.BaseUrl());
    // Set after NewProcess, which leaves this field alone.
    platform::Settings::Get().failServices = "analytics,social";
    const ReaderRun run = Drive(std::string(kSettle) + "dump " + File("failing.json"));
    ASSERT_EQ(run.code, 0) << run.log;
    EXPECT_FALSE(Variables::canUseAnalytics);
    EXPECT_TRUE(run.Logged("ERROR Could not resolve all analytics dependencies: UnavailableOther"));
    EXPECT_TRUE(run.Logged("WARNING Failed to Initialize the social network SDK"));
    // No token is asked for once the dependency check has failed.
    EXPECT_FALSE(run.Logged("Received a registration token"));
    EXPECT_EQ(platform::Social::activationCount(), 0);
    EXPECT_EQ(Cards(Dump("failing.json")).size(), 2u);
}

TEST_F(LobbyE2E, MainButtonOpensSeasonZeroEpisodeZeroAndSavesTheProfile) {
    auto& server = Shared();
    NewProcess(server.BaseUrl());
    // The dump 0.3 s after the click catches the loading panel on its way; the one 2 s later shows
    // that the episode screen has replaced the lobby.
    const ReaderRun run = Drive(std::string(kSettle) + "click MainButton\nwait 0.3\ndump " +
                                File("opening.json") + "\nwait 2\ndump " + File("episode.json"));
    ASSERT_EQ(run.code, 0) << run.log;
    const json opening = Dump("opening.json");
    EXPECT_TRUE(Shown(opening, "LoadingPanelEpisode"));
    EXPECT_EQ(Text(opening, "LoadingEpisodeNumber"), "EPISODE 1");
    EXPECT_EQ(Text(opening, "LoadingEpisodeTitle"), "Arrival");
    EXPECT_EQ(Text(opening, "LoadingEpisodeOut"), "Opening the episode...");
    EXPECT_EQ(Dump("episode.json")["name"], "EpisodeStub");
    // The newline keeps this from matching the line of a replay, which goes on with "again".
    EXPECT_TRUE(run.Logged("Opening episode 11 of season 1\n"));
    EXPECT_EQ(Variables::idCurrentSerie, "1");
    EXPECT_EQ(Variables::idCurrentSeason, "1");
    EXPECT_EQ(Variables::idCurrentEpisode, "11");
    EXPECT_FALSE(Variables::isAReplay);
    EXPECT_EQ(platform::Prefs::Get().GetInt("Start", 0), 1);
    // The "App" loading end before them is there only if the readiness answer, which comes from
    // another thread, beat the catalogue.
    auto events = Events();
    if (!events.empty() && events.front() == "loading_end") events.erase(events.begin());
    EXPECT_EQ(events, (std::vector<std::string>{"menu_main_button", "loading_start"}));
    // Read from disk: opening the episode is what writes the profile for the first time.
    auto saved = Saved();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->D_SerieInfo.at("1").currentEpisode, "11");
}

// Back from an episode that finished 11: no catalogue request, the cards show the new states,
// and restarting the finished episode opens it again as a replay, saved as open.
TEST_F(LobbyE2E, LaterVisitShowsTheProfileAndRestartsAFinishedEpisode) {
    auto& server = Shared();
    NewProcess(server.BaseUrl());
    ASSERT_EQ(Drive(kSettle).code, 0);
    // There is no NewProcess after this. The next run starts directly on the lobby screen with the
    // profile still in memory, as when an episode hands back to the lobby.
    Variables::user->D_SerieInfo.at("1").FinishEpisode("1", "11");

    const ReaderRun back = Drive("wait 3\ndump " + File("back.json") +
                                     "\nclick Episode_11\nwait 2\n" + "dump " + File("replay.json"),
                                 "1");
    ASSERT_EQ(back.code, 0) << back.log;
    // The catalogue was already merged in this process, so coming back must not ask for it again,
    // nor repeat the dependency check below.
    EXPECT_FALSE(back.Logged("api/v1/series/")) << back.log;
    EXPECT_FALSE(back.Logged("Analytics service: checking dependencies"));
    const json d = Dump("back.json");
    EXPECT_FALSE(Shown(d, "LoadingPanel"));
    EXPECT_EQ(Text(d, "LoadingText"), "LOADING...");
    const json& finished = *Find(d, "Episode_11");
    EXPECT_EQ(finished["children"][0]["image"]["picture"], "icon_reset");
    // A finished episode has a full progress bar and offers a restart; finishing it has also
    // unlocked the next card.
    EXPECT_EQ(finished["children"][4]["image"]["fill"], 1.0);
    EXPECT_EQ((*Find(d, "Episode_12"))["children"][0]["image"]["picture"], "icon_continue");

    EXPECT_EQ(Dump("replay.json")["name"], "EpisodeStub");
    EXPECT_TRUE(back.Logged("Opening episode 11 of season 1 again"));
    EXPECT_TRUE(Variables::isAReplay);
    // The episode was finished before the click. Restarting it puts it back to open, and that is
    // already on disk.
    EXPECT_EQ(Saved()->D_SerieInfo.at("1").FindEpisode("1", "11")->state, State::Continu);
}

// Tabs are named after their season's id, so "click 2" is the tab of season 2. It is tapped twice
// in a row: a tap on the tab that is already on must give the same two cards, not add to them.
TEST_F(LobbyE2E, SeasonTabsRebuildTheCardsAndRecolourEveryTab) {
    auto& server = Shared();
    NewProcess(server.BaseUrl());
    const ReaderRun run =
        Drive(std::string(kSettle) + "click 2\nframes 2\ndump " + File("s2.json") +
              "\nclick 2\nframes 2\ndump " + File("again.json") + "\nclick 1\n" +
              "frames 2\ndump " + File("s1.json"));
    ASSERT_EQ(run.code, 0) << run.log;
    for (const char* file : {"s2.json", "again.json"}) {
        const json d = Dump(file);
        EXPECT_EQ(Cards(d), (std::vector<std::string>{"Episode_21 Ep.1", "Episode_22 Ep.2"}))
            << file;
        const json& tabs = (*Find(d, "Seasons"))["children"];
        EXPECT_EQ(tabs[0]["image"]["picture"], "tab_empty");
        EXPECT_EQ(tabs[1]["image"]["picture"], "tab_full");
        // On: gold picture, ink caption; off: the grey-blue picture, paper caption.
        EXPECT_EQ(tabs[1]["image"]["color"], json::parse("[0.949,0.757,0.306,1.0]"));
        // The tab that was left is checked as well, since changing only the tapped one would leave
        // two that look selected.
        EXPECT_EQ(tabs[0]["image"]["color"], json::parse("[0.561,0.588,0.722,1.0]"));
    }
    EXPECT_EQ(Cards(Dump("s1.json")),
              (std::vector<std::string>{"Episode_11 Ep.1", "Episode_12 Ep.2"}));
}

// One notice per shown period: a tap while it is out, even while it slides back, is ignored;
// a tap once it rests again shows it again.
TEST_F(LobbyE2E, LockedNoticeIgnoresTapsWhileItIsOut) {
    auto& server = Shared();
    NewProcess(server.BaseUrl());
    // Counting from the first tap: at 0.5 s the notice is out, and the second tap is ignored. At
    // 2.6 s it is sliding back, and the third is ignored too. At 3.1 s it rests off screen; had
    // either tap restarted it, it would still be moving or out. The tap at 3.4 s shows it again.
    const ReaderRun run = Drive(
        std::string(kSettle) + "click Episode_12\nwait 0.5\ndump " + File("out.json") +
        "\nclick Episode_12\nwait 2.1\nclick Episode_12\n" + "wait 0.5\ndump " + File("back.json") +
        "\nwait 0.3\nclick Episode_12\n" + "wait 0.5\ndump " + File("again.json"));
    ASSERT_EQ(run.code, 0) << run.log;
    auto x = [&](const char* file) {
        return (*Find(Dump(file), "LockedNotice"))["anchoredPosition"][0].get<double>();
    };
    EXPECT_EQ(x("out.json"), 0.0);
    // One screen width to the left, so entirely out of view.
    EXPECT_EQ(x("back.json"), -1080.0);
    EXPECT_EQ(x("again.json"), 0.0);
    EXPECT_EQ(Text(Dump("out.json"), "LockedText"),
              "Finish the previous episode to open this one.");
    EXPECT_EQ(Variables::idCurrentEpisode, "");  // a locked card opens nothing
}

TEST_F(LobbyE2E, RatioClassesAndTheTabletLayout) {
    auto& server = Shared();
    struct Case {
        int width, height;
        Variables::aspectRatio ratio;
    };
    for (const Case c : {Case{1080, 1920, Variables::aspectRatio::Regular},
                         Case{1536, 2048, Variables::aspectRatio::iPad},
                         Case{1080, 2340, Variables::aspectRatio::Tall},
                         Case{1200, 1920, Variables::aspectRatio::Regular}}) {
        NewProcess(server.BaseUrl());
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        const ReaderRun run =
            Drive(std::string(kSettle) + "dump " + File(size + ".json"), "", c.width, c.height);
        ASSERT_EQ(run.code, 0) << size << run.log;
        EXPECT_EQ(Variables::screenRatio, c.ratio) << size;
        const bool tablet = c.ratio == Variables::aspectRatio::iPad;
        EXPECT_EQ(run.Logged("INFO SetToIpad"), tablet) << size;
        const json d = Dump(size + ".json");
        const json& card = *Find(d, "Episode_11");
        EXPECT_EQ(card["rect"]["width"], tablet ? 490.0 : 980.0) << size;
        EXPECT_EQ(card["children"][1]["label"]["fontSize"], tablet ? 52.0 : 38.0) << size;
        // The tablet's 1300 and 115 units are for a canvas 1920 high; its 1440-unit canvas
        // scales them, so that the main button is in the first view.
        EXPECT_EQ((*Find(d, "Panel_Top"))["sizeDelta"][1], tablet ? 975.0 : 1000.0) << size;
        EXPECT_EQ((*Find(d, "Chara"))["anchoredPosition"][1], tablet ? 86.25 : 30.0) << size;
        EXPECT_GE((*Find(d, "MainButton"))["rect"]["y"].get<double>(), 0.0) << size;
        // Two cards of a season side by side on the tablet, one above the other otherwise.
        const json& second = *Find(d, "Episode_12");
        EXPECT_EQ(second["rect"]["y"] == card["rect"]["y"], tablet) << size;
    }
}

// Episodes are numbered by their rank in the profile, which is the order they were first met,
// whatever their number in the latest catalogue.
TEST_F(LobbyE2E, CardNumbersFollowTheOrderEpisodesWereFirstMet) {
    {
        NewProcess(Shared().BaseUrl());
        // Opening an episode is what saves the profile; without it the second start would meet all
        // three episodes for the first time and number them in catalogue order.
        ASSERT_EQ(Drive(std::string(kSettle) + "click MainButton\nwait 2").code, 0);
    }
    // The fixture is copied because the shared server goes on serving the original to other tests.
    testing_support::TempDir later;
    fs::copy(kFixture, later.path(), fs::copy_options::recursive);
    auto doc = json::parse(*platform::ReadFile(later.path() / "series/1/series.json"));
    auto& episodes = doc["seasons"][0]["episodes"];
    // The new episode goes between 11 and 12, so the catalogue's order is 11, 13, 12 while the
    // cards stay 11, 12, 13.
    episodes.insert(
        episodes.begin() + 1,
        json{{"id", "13"}, {"name", "Fog"}, {"description", ""}, {"packages", {"art"}}});
    platform::WriteFileAtomic(later.path() / "series/1/series.json", doc.dump());
    Server server(later.path());
    NewProcess(server.BaseUrl());
    ASSERT_EQ(Drive(std::string(kSettle) + "dump " + File("later.json")).code, 0);
    EXPECT_EQ(Cards(Dump("later.json")),
              (std::vector<std::string>{"Episode_11 Ep.1", "Episode_12 Ep.2", "Episode_13 Ep.3"}));
    // 13 has the place it holds in the new catalogue, and 12 keeps the one from when it was first
    // met. Both are 1, so the position alone could not give the cards distinct numbers.
    EXPECT_EQ(Episode("1", "13").position, 1);
    EXPECT_EQ(Episode("1", "12").position, 1);
}

TEST_F(LobbyE2E, PromoCountCountsLaunchesAndArmsTheBannerFromTheSecond) {
    auto& server = Shared();
    // The count lives in the preferences, which NewProcess opens again from the same directory.
    // Launch 1 leaves the banner off, launches 2 and 3 have it armed.
    for (int launch = 1; launch <= 3; ++launch) {
        NewProcess(server.BaseUrl());
        ASSERT_EQ(Drive(kSettle).code, 0);
        EXPECT_EQ(platform::Prefs::Get().GetInt("promoCount", 0), launch);
        EXPECT_EQ(Variables::showCrossPromo, launch > 1) << launch;
    }
}

// French has its own texts and catalogue. German has none, so the profile falls back to English,
// and the request and the page follow the profile, not the device.
TEST_F(LobbyE2E, DeviceLanguageChoosesTheProfileLanguageAndTexts) {
    auto& server = Shared();
    struct Case {
        const char* device;
        const char* profile;
        const char* button;
        const char* name;
    };
    for (const Case c : {Case{"fr", "fr", "COMMENCER", "Nuits du port"},
                         Case{"de", "en", "START READING", "Harbour Nights"}}) {
        // A saved profile would keep its language, so each case starts without one.
        fs::remove_all(data_);
        fs::create_directories(data_);
        NewProcess(server.BaseUrl(), c.device);
        // The early dump is taken after 40 frames, to show that the loading text is already in the
        // right language while the lobby is still loading.
        const ReaderRun run = Drive("frames 40\ndump " + File("early.json") + "\n" + kSettle +
                                    "dump " + File(std::string(c.device) + ".json"));
        ASSERT_EQ(run.code, 0) << run.log;
        EXPECT_EQ(Variables::user->language, c.profile);
        EXPECT_TRUE(run.Logged(std::string("lang=") + c.profile + "&"));
        // Wrapped in a string so that the text is compared and not two pointers.
        EXPECT_EQ(Text(Dump("early.json"), "LoadingText"),
                  std::string(c.device) == "fr" ? "CHARGEMENT..." : "LOADING...");
        const json d = Dump(std::string(c.device) + ".json");
        EXPECT_EQ(Text(d, "MainButtonCaption"), c.button) << c.device;
        EXPECT_EQ(Text(d, "SerieName"), c.name) << c.device;
    }
}

// An API server on loopback answering fixed documents: the catalogue (documents the walk cannot
// take), and a cross-promotion campaign after a delay (so that it comes once the page is built),
// with its pictures; it records what it was asked.
class FixedApi {
public:
    // The delays are served inside the handlers, so they hold back only the answer they belong to.
    // The documents are passed as text, which lets a test send something that is not valid JSON.
    explicit FixedApi(std::string catalogue, std::string promo = "{}", int promoDelayMs = 0,
                      int catalogueDelayMs = 0)
        : catalogue_(std::move(catalogue)), promo_(std::move(promo)) {
        server_.Get(R"(/api/v1/series/1/)",
                    [this, catalogueDelayMs](const httplib::Request&, httplib::Response& r) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(catalogueDelayMs));
                        // Read at each request, so a test can change the answer while the reader
                        // is running.
                        r.status = catalogueStatus;
                        r.set_content(catalogue_, "application/json");
                    });
        server_.Get(R"(/api/v1/formats/unified//)", [this, promoDelayMs](const httplib::Request& q,
                                                                         httplib::Response& r) {
            {
                // Held just for the insertion, not during the delay below, so PromoTargets never
                // waits for a slow answer.
                std::lock_guard lock(mutex_);
                promoTargets_.push_back(q.target);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(promoDelayMs));
            // "BASE/" in the document stands for this server's address.
            std::string body = promo_;
            // The address put in has no "BASE/" in it, so the loop ends once the marks are used
            // up; 5 is the length of the mark.
            for (auto at = body.find("BASE/"); at != std::string::npos; at = body.find("BASE/"))
                body.replace(at, 5, BaseUrl());
            r.set_content(body, "application/json");
        });
        server_.Get(R"(/content/(\w+\.png))", [](const httplib::Request& q, httplib::Response& r) {
            auto bytes = platform::ReadFile(kFixture / "promo" / q.matches[1].str());
            if (bytes) r.set_content(*bytes, "image/png");
        });
        server_.set_keep_alive_max_count(1);  // stops at once: no idle connection to wait for
        // Bound before the thread starts, so BaseUrl is right as soon as the constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~FixedApi() {
        // Stopping makes the listening call return; only then can the thread be joined, and a
        // thread destroyed unjoined would end the program.
        server_.stop();
        thread_.join();
    }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // Atomic because a test's thread sets it while a server thread reads it.
    std::atomic<int> catalogueStatus{200};
    std::vector<std::string> PromoTargets() {
        // Returns a copy made under the lock, as a request may still be adding to the list.
        std::lock_guard lock(mutex_);
        return promoTargets_;
    }

private:
    std::string catalogue_, promo_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> promoTargets_;
};

// Doc, Se and Ep build a small catalogue from the inside out. The numbers given to Se and Ep count
// from 0, and names come from the ids: "11" is called "E11".
json Doc(json seasons) {
    return {{"id", "1"}, {"name", "Odd"}, {"description", ""}, {"seasons", std::move(seasons)}};
}
json Ep(const std::string& id, int number) {
    return {{"id", id}, {"number", number}, {"name", "E" + id}};
}
json Se(const std::string& id, int number, json episodes) {
    return {{"id", id}, {"number", number}, {"name", "S" + id}, {"episodes", std::move(episodes)}};
}

// The four documents break the numbering the walk goes by: a season has episodes, one season is
// numbered 0, and one episode of a season is numbered 0. The `cards` field lists what must still
// be on the page in spite of that.
TEST_F(LobbyE2E, CataloguesTheWalkCannotTakeOpenTheLobbyWithOneErrorLine) {
    struct Case {
        const char* fault;
        json doc;
        std::vector<std::string> cards;
    };
    const Case cases[] = {
        {"season 2 has no episodes",
         Doc({Se("1", 0, {Ep("11", 0)}), Se("2", 1, json::array()), Se("3", 2, {Ep("31", 0)})}),
         {"Episode_11 Ep.1"}},
        {"no season is numbered 0",
         Doc({Se("1", 1, {Ep("11", 0), Ep("12", 1)})}),
         {"Episode_11 Ep.1", "Episode_12 Ep.2"}},
        {"2 seasons are numbered 0",
         Doc({Se("1", 0, {Ep("11", 0)}), Se("2", 0, {Ep("21", 0)})}),
         {"Episode_11 Ep.1"}},
        {"2 episodes are numbered 0",
         Doc({Se("1", 0, {Ep("11", 0), Ep("12", 0)})}),
         {"Episode_11 Ep.1", "Episode_12 Ep.2"}},
    };
    for (const auto& c : cases) {
        fs::remove_all(data_);
        fs::create_directories(data_);
        FixedApi server(c.doc.dump());
        NewProcess(server.BaseUrl());
        const ReaderRun run = Drive(std::string(kSettle) + "dump " + File("odd.json"));
        ASSERT_EQ(run.code, 0) << run.log;
        // Counts the word in the whole log, so neither a second error nor a repeat of the expected
        // one gets through.
        EXPECT_EQ(run.Count("ERROR"), 1) << c.fault << run.log;
        EXPECT_TRUE(run.Logged(
            "ERROR The catalogue was merged only in part: " + std::string(c.fault) + "\n"))
            << run.log;
        const json d = Dump("odd.json");
        // An incomplete merge must not leave the reader on the loading panel; the main button is
        // there too.
        EXPECT_FALSE(Shown(d, "LoadingPanel")) << c.fault;
        EXPECT_TRUE(Shown(d, "MainButtonRow")) << c.fault;
        EXPECT_EQ(Cards(d), c.cards) << c.fault;
    }
}

// The server is down when the lobby starts: the page opens from what is saved with a notice;
// the server comes back and the retry merges the catalogue.
TEST_F(LobbyE2E, ServerStoppedBeforeTheLobbyThenStartedBeforeTheRetry) {
    // Nothing listens on this port yet. The reader's address stays the same throughout, so each
    // server of this test has to be started on it.
    const int port = testing_support::FreeLoopbackPort();
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
    struct Case {
        bool withProfile;
        const char* notice;
    };
    for (const Case c : {Case{false,
                              "The catalogue could not be downloaded, and there is no "
                              "saved progress yet."},
                         Case{true,
                              "The catalogue could not be refreshed. Your saved progress "
                              "is shown."}}) {
        fs::remove_all(data_);
        fs::create_directories(data_);
        if (c.withProfile) {
            // This server lives only to the end of the block, so a profile gets saved but the next
            // start finds nobody listening.
            Server earlier(kFixture, port);
            NewProcess(base);
            ASSERT_EQ(Drive(std::string(kSettle) + "click MainButton\nwait 2").code, 0);
        }
        NewProcess(base);
        const fs::path up = tmp_.path() / "server-up";
        fs::remove(up);
        // Left over from the first case, this file would make the thread start the server at once,
        // before the lobby had met the failure.
        fs::remove(File("down.json"));
        // Held outside the thread, so the server keeps running for the retry after the thread has
        // ended.
        std::unique_ptr<Server> server;
        // Two files keep the sides in step: the dump tells the thread that the page without a
        // server has been recorded, and the thread's file lets the reader, held by its await step,
        // go on to the retry.
        std::thread restarter([&] {
            while (!fs::exists(File("down.json")))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            server = std::make_unique<Server>(kFixture, port);
            platform::WriteFileAtomic(up, "up");
        });
        const ReaderRun run = Drive("wait 5\ndump " + File("down.json") + "\nawait " + up.string() +
                                    "\nclick RetryButton\n" + kSettle + "dump " + File("up.json"));
        // Joined before any assertion can leave the loop, since destroying an unjoined thread
        // would end the program.
        restarter.join();
        ASSERT_EQ(run.code, 0) << run.log;
        const json down = Dump("down.json");
        EXPECT_FALSE(Shown(down, "LoadingPanel"));
        EXPECT_TRUE(Shown(down, "CatalogueNotice"));
        EXPECT_EQ(Text(down, "NoticeText"), c.notice);
        EXPECT_EQ(Text(down, "RetryCaption"), "TRY AGAIN");
        // With a saved profile the page still has its cards and main button; without one there is
        // nothing to show or open.
        EXPECT_EQ(Cards(down).size(), c.withProfile ? 2u : 0u);
        EXPECT_EQ(Shown(down, "MainButtonRow"), c.withProfile);
        EXPECT_TRUE(run.Logged("WARNING The catalogue could not be downloaded"));

        const json after = Dump("up.json");
        EXPECT_FALSE(Shown(after, "CatalogueNotice"));
        EXPECT_EQ(Cards(after), (std::vector<std::string>{"Episode_11 Ep.1", "Episode_12 Ep.2"}));
        EXPECT_EQ(Text(after, "SerieName"), "Harbour Nights");
    }
}

// The options panel: the sound switch across a restart, the links, and the tester switch.
TEST_F(LobbyE2E, OptionsPanelSoundAcrossARestartLinksAndTheBetaSwitch) {
    auto& server = Shared();
    NewProcess(server.BaseUrl());
    std::string steps = std::string(kSettle) + "click OptionsButton\nwait 0.6\ndump " +
                        File("open.json") + "\nclick AudioToggle\nwait 0.6\ndump " +
                        File("off.json") + "\nclick OptionsMail\nclick OptionsSocial\n" +
                        "click OptionsCondition\nclick OptionsPolicy\n";
    // Each of the first ten taps is followed by a dump, so the exact tap at which the marker
    // changes can be checked. Five more without dumps make fifteen.
    for (int tap = 1; tap <= 10; ++tap) {
        steps += "click OptionsAbout\ndump " + File("beta" + std::to_string(tap) + ".json") + "\n";
    }
    steps +=
        "click OptionsAbout\nclick OptionsAbout\nclick OptionsAbout\nclick OptionsAbout\n"
        "click OptionsAbout\nclick OptionsClose\nwait 0.6\ndump " +
        File("closed.json");
    const ReaderRun run = Drive(steps);
    ASSERT_EQ(run.code, 0) << run.log;
    const json open = Dump("open.json");
    EXPECT_TRUE(Shown(open, "OptionsPanel"));
    EXPECT_EQ((*Find(open, "OptionsPanel"))["anchoredPosition"][0], 0.0);
    EXPECT_EQ(Text(open, "OptionsTitle"), "Options");
    EXPECT_EQ(Text(open, "OptionsSupportMail"), "Write to us");
    const json off = Dump("off.json");
    // The knob's place with the sound off, checked again after the restart.
    EXPECT_EQ((*Find(off, "AudioKnob"))["anchoredPosition"][0], -46.0);
    EXPECT_EQ((*Find(off, "AudioToggle"))["image"]["color"],
              json::parse("[0.353,0.376,0.471,1.0]"));
    EXPECT_TRUE(run.Logged("Open URL mailto:help@morvane.example?subject=&body=\n"));
    EXPECT_TRUE(run.Logged("Open URL https://social.example/morvane\n"));
    EXPECT_TRUE(run.Logged("Open URL https://morvane.example/term_and_conditions_quorvel.pdf\n"));
    EXPECT_TRUE(run.Logged("Open URL https://morvane.example/privacy_policy_quorvel.pdf\n"));
    EXPECT_LE(Events().size(), 1u);  // links send nothing; the "App" loading end if ready in time
    // The fifth tap turns beta on, the tenth off again, the fifteenth on.
    for (int tap = 1; tap <= 10; ++tap) {
        EXPECT_EQ(Shown(Dump("beta" + std::to_string(tap) + ".json"), "BetaMarker"),
                  tap >= 5 && tap < 10)
            << tap;
    }
    EXPECT_TRUE(Shown(Dump("closed.json"), "BetaMarker"));
    EXPECT_FALSE(Shown(Dump("closed.json"), "OptionsPanel"));
    // The switch only writes the preference; the running session keeps its mode, although the
    // marker already shows.
    EXPECT_TRUE(platform::Prefs::Get().HasKey("beta"));
    EXPECT_FALSE(Variables::isBeta);  // until the next start
    // The fallback of 1 differs from the expected 0, so a preference that was never written fails
    // here.
    EXPECT_EQ(platform::Prefs::Get().GetInt("Audio", 1), 0);

    // The next start: sound off from the first frame, beta mode on, its catalogue asked for.
    NewProcess(server.BaseUrl());
    const ReaderRun next = Drive(std::string(kSettle) + "dump " + File("next.json"));
    ASSERT_EQ(next.code, 0) << next.log;
    const json d = Dump("next.json");
    EXPECT_EQ((*Find(d, "AudioKnob"))["anchoredPosition"][0], -46.0);
    EXPECT_TRUE(Shown(d, "BetaMarker"));
    EXPECT_TRUE(Variables::isBeta);
    // An ordinary start asks for the same catalogue with availability=3.
    EXPECT_TRUE(next.Logged("&v=1&availability=1\n"));
}

// The campaign of the second launch: asked for at the address with its two slashes, the
// banner shown half a second after the later of the campaign and the built page, and its two
// clicks. Regression: a campaign that came before the page was never shown.
TEST_F(LobbyE2E, CrossPromotionBannerOnTheSecondLaunch) {
    const json catalogue = Doc({Se("1", 0, {Ep("11", 0), Ep("12", 1)})});
    struct Case {
        const char* what;
        json promo;
        bool banner;
        bool logo;
        const char* click;           // the banner's link, or its button to the other application
        bool campaignFirst = false;  // the campaign comes before the page is built, or after
    };
    // A null image stands for a campaign without a logo. Addresses beginning with BASE/ are filled
    // in by the server, whose port is not known yet.
    const auto campaign = [](json image) {
        return json{{"campaign_id", 42},
                    {"campaign_title", "Spring"},
                    {"headline", "Try the garden that grows back"},
                    {"primary_color", "#3C8C5A"},
                    {"background", "BASE/content/background.png"},
                    {"image", image},
                    {"action", "https://store.example/app/pellaway?from=banner"}};
    };
    const Case cases[] = {
        {"with a logo", campaign("BASE/content/logo.png"), true, true, "CrossPromoBackground"},
        {"without a logo", campaign(nullptr), true, false, "CrossPromoButton"},
        {"before the page", campaign(nullptr), true, false, "CrossPromoButton", true},
        {"a broken document", "{\"headline\": ", false, false, ""}};
    for (const auto& c : cases) {
        fs::remove_all(data_);
        fs::create_directories(data_);
        // Opened ahead of NewProcess so that the count can be planted in the fresh directory;
        // NewProcess then opens it again and the launch raises it to 2.
        platform::Prefs::Get().Open(data_);
        platform::Prefs::Get().SetInt("promoCount", 1);  // the first launch was before
        // A campaign given as a JSON string is sent as its bare text, which is how the broken
        // document gets out unquoted. Whichever answer must come second is held for 300 ms: the
        // campaign as a rule, the catalogue when the campaign is to come first.
        FixedApi served(catalogue.dump(),
                        c.promo.is_string() ? c.promo.get<std::string>() : c.promo.dump(),
                        c.campaignFirst ? 0 : 300, c.campaignFirst ? 300 : 0);
        NewProcess(served.BaseUrl());
        // The click and its dump are added only where a banner is expected, since clicked.json is
        // read for those cases alone.
        const ReaderRun run =
            Drive(std::string(kSettle) + "wait 1\nsettle\nwait 1\ndump " + File("promo.json") +
                  (c.banner ? "\nclick " + std::string(c.click) + "\nframes 2\ndump " +
                                  File("clicked.json")
                            : std::string()));
        ASSERT_EQ(run.code, 0) << c.what << run.log;
        const auto targets = served.PromoTargets();
        // Asked for once per launch, even when the document turns out to be unusable.
        ASSERT_EQ(targets.size(), 1u) << c.what;
        EXPECT_EQ(targets[0], "/api/v1/formats/unified//?lang=en&platform=0&source=morvane");
        const json d = Dump("promo.json");
        EXPECT_EQ(Shown(d, "CrossPromo"), c.banner) << c.what;
        EXPECT_EQ(run.Logged("WARNING Catch loading crosspromo"), !c.banner) << c.what;
        // Showing the banner sets the count back to 0. The broken document leaves it at 2, the
        // planted 1 plus this launch, so a later start can try again.
        EXPECT_EQ(platform::Prefs::Get().GetInt("promoCount", -1), c.banner ? 0 : 2) << c.what;
        if (!c.banner) continue;
        // The document has the id as a number; the session keeps it as text.
        EXPECT_EQ(Variables::campaignId, "42");
        EXPECT_EQ(Variables::campaignTitle, "Spring");
        EXPECT_EQ(Text(d, "CrossPromoText"), "Try the garden that grows back");
        EXPECT_EQ(Text(d, "CrossPromoCaption"), "From the makers of Morvane");
        EXPECT_EQ(Text(d, "CrossPromoButtonCaption"), "DISCOVER");
        // #3C8C5A as fractions of 255: 60 gives 0.235, 140 gives 0.549 and 90 gives 0.353.
        EXPECT_EQ((*Find(d, "CrossPromoButton"))["image"]["color"],
                  json::parse("[0.235,0.549,0.353,1.0]"));
        EXPECT_EQ(Shown(d, "CrossPromoLogo"), c.logo) << c.what;
        EXPECT_EQ(Picture(d, "CrossPromoBackground"), served.BaseUrl() + "content/background.png");
        const bool link = std::string(c.click) == "CrossPromoBackground";
        // The background opens the campaign's own address, the button the one from the settings.
        // They begin alike, and the newline at the end tells the shorter from the longer.
        EXPECT_EQ(run.Logged("Open URL https://store.example/app/pellaway?from=banner\n"), link);
        EXPECT_EQ(run.Logged("Open URL https://store.example/app/pellaway\n"), !link);
        // Only the button records its use, in this preference and in the click event below.
        EXPECT_EQ(platform::Prefs::Get().GetInt("promo", 0), link ? 0 : 1);
        const auto events = Events();
        EXPECT_EQ(std::count(events.begin(), events.end(), "show_crosspromo"), 1) << c.what;
        EXPECT_EQ(std::count(events.begin(), events.end(), "click_crosspromo"), link ? 0 : 1);
        // Either click closes the banner.
        EXPECT_FALSE(Shown(Dump("clicked.json"), "CrossPromo"));
    }
}

// Dragging the page up brings the header in (opaque from 300 units up); the header takes the
// page back to the top.
TEST_F(LobbyE2E, HeaderFadesInAsThePageScrollsAndTakesItBackToTheTop) {
    auto& server = Shared();
    NewProcess(server.BaseUrl());
    // The first drag is short and ends below 300 units, the second goes well past it. Both are
    // made of several touches before the release, so they count as drags and not as taps.
    const ReaderRun run = Drive(
        std::string(kSettle) + "touch 540 400\ntouch 540 500\n" +
        "touch 540 550\nrelease 540 550\nframes 1\ndump " + File("a bit.json") +
        "\ntouch 540 300\ntouch 540 700\n" + "touch 540 1000\nrelease 540 1000\nwait 1\ndump " +
        File("far.json") + "\nclick Header\nwait 0.6\ndump " + File("top.json"));
    ASSERT_EQ(run.code, 0) << run.log;
    auto state = [&](const char* file) {
        const json d = Dump(file);
        // Returns plain numbers, because the dump ends with the lambda.
        return std::pair{(*Find(d, "MovingPanel"))["anchoredPosition"][1].get<double>(),
                         (*Find(d, "Header"))["image"]["color"][3].get<double>()};
    };
    const auto [y1, alpha1] = state("a bit.json");
    EXPECT_GT(y1, 0);
    EXPECT_LT(y1, 300);
    // The offset itself is not fixed here, only its relation to the header: a page moved up by 150
    // has it half opaque.
    EXPECT_NEAR(alpha1, y1 / 300, 0.01);
    const auto [y2, alpha2] = state("far.json");
    EXPECT_GT(y2, 300);
    // The opacity stops at 1 however far the page goes.
    EXPECT_EQ(alpha2, 1.0);
    EXPECT_EQ(state("top.json"), std::pair(0.0, 0.0));
}

// The download prompt offers episode 1 of season 2 with its size; "no" closes it, "yes" opens
// that episode.
TEST_F(LobbyE2E, DownloadPromptOffersSeasonTwoEpisodeOne) {
    json two = Doc({Se("1", 0, {Ep("11", 0)}), Se("2", 1, {Ep("1", 0)})});
    // 5000000 divided by 1024 twice is about 4.77, which the prompt shows as 4.8.
    two["seasons"][1]["episodes"][0]["total_size_and"] = 5000000;
    FixedApi server(two.dump());
    NewProcess(server.BaseUrl());
    // One run takes both answers: "no" has to leave the offer usable, since it is clicked a second
    // time before "yes".
    const ReaderRun run =
        Drive(std::string(kSettle) + "dump " + File("page.json") + "\nclick DownloadOffer\n" +
              "dump " + File("prompt.json") + "\nclick SizeNo\ndump " + File("no.json") +
              "\nclick DownloadOffer\nclick SizeYes\nwait 2\ndump " + File("yes.json"));
    ASSERT_EQ(run.code, 0) << run.log;
    EXPECT_TRUE(Shown(Dump("page.json"), "DownloadOffer"));
    const json prompt = Dump("prompt.json");
    EXPECT_TRUE(Shown(prompt, "SizePanel"));
    EXPECT_EQ(Text(prompt, "SizeText"),
              "Start season 2, episode 1\n<size=70%>(download size: 4.8)</size>");
    EXPECT_EQ(Text(prompt, "SizeYesCaption"), "YES");
    EXPECT_EQ(Text(prompt, "SizeNoCaption"), "NOT NOW");
    EXPECT_FALSE(Shown(Dump("no.json"), "SizePanel"));
    EXPECT_EQ(Dump("yes.json")["name"], "EpisodeStub");
    EXPECT_EQ(platform::Prefs::Get().GetInt("size", 0), 1);
    // The season and the episode are both checked because ids repeat across the prompt's wording:
    // episode "1" belongs to season 2 here, and season 1 has only "11".
    EXPECT_EQ(Variables::idCurrentSeason, "2");
    EXPECT_EQ(Variables::idCurrentEpisode, "1");
}

// A catalogue that keeps failing is sent again and again; the lobby opens after its time-out
// and the retry takes the catalogue once the server answers.
TEST_F(LobbyE2E, CatalogueThatKeepsFailingOpensTheLobbyAfterTheTimeOut) {
    FixedApi server(Doc({Se("1", 0, {Ep("11", 0), Ep("12", 1)})}).dump());
    server.catalogueStatus = 500;
    NewProcess(server.BaseUrl());
    const fs::path mended = tmp_.path() / "mended";
    // The server is mended only after the dump of the opened lobby exists, so that page is certain
    // to have met nothing but failures.
    std::thread mender([&] {
        while (!fs::exists(File("failing.json")))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The status changes before the file appears, so the retry, which waits for the file,
        // meets a working server.
        server.catalogueStatus = 200;
        platform::WriteFileAtomic(mended, "200");
    });
    // At 20 s the loading panel must still be up and at 32 s it must be gone, which puts the
    // time-out between the two.
    const ReaderRun run = Drive("wait 20\ndump " + File("waiting.json") + "\nwait 12\ndump " +
                                File("failing.json") + "\nawait " + mended.string() +
                                "\nclick RetryButton\n" + kSettle + "dump " + File("ok.json"));
    mender.join();
    ASSERT_EQ(run.code, 0) << run.log;
    EXPECT_TRUE(Shown(Dump("waiting.json"), "LoadingPanel"));
    // Several attempts, not one long wait, fill the time before the lobby opens.
    EXPECT_GE(run.Count("INFO GetSerie Error"), 3) << run.log;
    const json failing = Dump("failing.json");
    EXPECT_FALSE(Shown(failing, "LoadingPanel"));
    EXPECT_TRUE(Shown(failing, "CatalogueNotice"));
    EXPECT_EQ(Cards(Dump("ok.json")),
              (std::vector<std::string>{"Episode_11 Ep.1", "Episode_12 Ep.2"}));
    EXPECT_FALSE(Shown(Dump("ok.json"), "CatalogueNotice"));
}

// A profile that cannot be read: the lobby opens from a fresh profile with the catalogue and
// says, in the reader's language, where the damaged file is kept; its button dismisses it. The
// next start, after the fresh profile was saved, says nothing and the damaged copy is as it was.
TEST_F(LobbyE2E, DamagedProfileIsKeptAsideAndToldOnce) {
    auto& server = Shared();
    std::string whole;
    // A valid saved profile to damage. Cutting it in half gives a file that starts well and ends
    // too early; the other case has no valid part at all.
    ASSERT_TRUE(SaveFormat::Compress(SaveFormat::Serialize(User("en")), whole));
    struct Case {
        const char* name;
        std::string bytes;
        const char* language;
        const char* before;  // the notice up to the file's place
    };
    for (const Case& c :
         {Case{"cut", whole.substr(0, whole.size() / 2), "en",
               "Your profile could not be read, so a new one was started. The damaged file is "
               "kept, untouched, at "},
          Case{"garbage", std::string(600, '\x5a'), "fr",
               "Votre profil n'a pas pu être lu : un nouveau profil a été créé. Le fichier "
               "endommagé est conservé, intact, ici : "}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data_);
        fs::create_directories(data_);
        platform::WriteFileAtomic(data_ / "user.cmp", c.bytes);
        const fs::path kept = data_ / "user.cmp.damaged";

        NewProcess(server.BaseUrl(), c.language);
        // The main button comes last: it opens an episode, which saves the fresh profile over the
        // unreadable one and gives the second start something to read.
        const ReaderRun run = Drive(std::string(kSettle) + "dump " + File("told.json") +
                                    "\nclick SaveNoticeButton\nframes 2\ndump " +
                                    File("dismissed.json") + "\nclick MainButton\nwait 2");
        ASSERT_EQ(run.code, 0) << run.log;
        EXPECT_TRUE(run.Logged("Cannot read the saved profile " + (data_ / "user.cmp").string()));
        // There is no readable profile to take the language from, so the fresh one has the
        // device's.
        EXPECT_EQ(Variables::user->language, c.language);
        const json told = Dump("told.json");
        EXPECT_TRUE(Shown(told, "SaveNotice"));
        EXPECT_EQ(Text(told, "SaveNoticeText"), c.before + kept.string() + ".");
        EXPECT_EQ(Text(told, "SaveNoticeCaption"), "OK");
        EXPECT_EQ(Cards(told), (std::vector<std::string>{"Episode_11 Ep.1", "Episode_12 Ep.2"}));
        EXPECT_FALSE(Shown(Dump("dismissed.json"), "SaveNotice"));
        // Compared byte for byte with what was planted, again after the second start.
        EXPECT_EQ(platform::ReadFile(kept), c.bytes);
        ASSERT_TRUE(Saved());  // the fresh profile, saved as the episode opened

        NewProcess(server.BaseUrl(), c.language);
        const ReaderRun again = Drive(std::string(kSettle) + "dump " + File("again.json"));
        ASSERT_EQ(again.code, 0) << again.log;
        EXPECT_FALSE(again.Logged("Cannot read")) << again.log;
        EXPECT_FALSE(Shown(Dump("again.json"), "SaveNotice"));
        EXPECT_EQ(platform::ReadFile(kept), c.bytes);
        // A second copy would mean that the second start had met a damaged profile again.
        EXPECT_FALSE(fs::exists(data_ / "user.cmp.damaged.2"));
    }
}

// The whole reader on the demo series: from the lobby's main button through the first episode
// to its end by taps alone (the choices are picked by the taps that land on their options),
// then the end panel's next button opens the second episode. Nothing is logged at error level.
TEST_F(LobbyE2E, TheDemosFirstEpisodeFromTheLobbyToItsEndThenTheNext) {
    fs::copy_file(kRes / "layouts" / "episode.json", res_ / "layouts" / "episode.json",
                  fs::copy_options::overwrite_existing);  // the real episode screen this time
    Server demo(fs::path(MORVANE_SOURCE_DIR) / "content/demo");
    NewProcess(demo.BaseUrl());
    std::string steps =
        std::string(kSettle) + "click MainButton\nwait 1\nsettle\nwait 3\n" + "settle\nwait 2\n";
    // 26 taps reach the end panel; the last ones land beside it, where the panel has nothing.
    for (int tap = 0; tap < 30; ++tap) steps += "tap 80 600\nwait 0.7\nsettle\n";
    steps += "wait 2\ndump " + File("end.json") + "\nclick NextButton\nwait 1.5\nsettle\nwait 3\n" +
             "settle\nwait 2\ndump " + File("next.json");
    const ReaderRun run = Drive(steps);
    ASSERT_EQ(run.code, 0) << run.log;
    EXPECT_FALSE(run.Logged("\nERROR ")) << run.log;
    EXPECT_TRUE(run.Logged("Opening episode 1 of season 1\n"));
    EXPECT_TRUE(Shown(Dump("end.json"), "NextButton"));
    EXPECT_TRUE(run.Logged("INFO Next episode 2 of season 1\n"));
    EXPECT_EQ(Text(Dump("next.json"), "LoadingEpisodeTitle"), "The Keeper's Log");
    EXPECT_EQ(Variables::idCurrentEpisode, "2");
    auto saved = Saved();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->D_SerieInfo.at("1").FindEpisode("1", "1")->state, State::Finish);
    EXPECT_EQ(saved->D_SerieInfo.at("1").FindEpisode("1", "2")->state, State::Continu);

    // A restart keeps the progress: the first episode finished, the second open.
    NewProcess(demo.BaseUrl());
    const ReaderRun again = Drive(std::string(kSettle) + "dump " + File("again.json"));
    ASSERT_EQ(again.code, 0) << again.log;
    const json d = Dump("again.json");
    EXPECT_EQ(Text(d, "MainButtonCaption"), "CONTINUE");
    EXPECT_EQ((*Find(d, "Episode_1"))["children"][0]["image"]["picture"], "icon_reset");
    EXPECT_EQ((*Find(d, "Episode_2"))["children"][0]["image"]["picture"], "icon_continue");

    // Regression: "Next episode" moved the reading position in memory only, so after a
    // restart the main button opened the first episode again.
    EXPECT_EQ(saved->D_SerieInfo.at("1").currentEpisode, std::optional<std::string>("2"));
    NewProcess(demo.BaseUrl());
    const ReaderRun resumed = Drive(std::string(kSettle) + "click MainButton\nwait 1\n");
    ASSERT_EQ(resumed.code, 0) << resumed.log;
    EXPECT_TRUE(resumed.Logged("Opening episode 2 of season 1\n")) << resumed.log;
}

// Reading progress that cannot be read is met as the episode opens, which then starts from its
// beginning; the lobby says so, and where the damaged file is kept, when the reader comes back
// to it. The next reading, from the fresh progress saved meanwhile, says nothing.
TEST_F(LobbyE2E, DamagedReadingProgressIsKeptAsideAndToldBackInTheLobby) {
    fs::copy_file(kRes / "layouts" / "episode.json", res_ / "layouts" / "episode.json",
                  fs::copy_options::overwrite_existing);
    Server demo(fs::path(MORVANE_SOURCE_DIR) / "content/demo");
    std::string whole;
    ASSERT_TRUE(SaveFormat::Compress(SaveFormat::Serialize(Serie("1")), whole));
    // Only the last three bytes are missing, so the file is damaged although almost all of it is
    // intact.
    const std::string damaged = whole.substr(0, whole.size() - 3);
    fs::create_directories(data_ / "1");
    platform::WriteFileAtomic(data_ / "1" / "serie.cmp", damaged);
    const fs::path kept = data_ / "1" / "serie.cmp.damaged";
    // One whole visit: open the episode, let it load, then go home. Used for both starts, since
    // the damage is met only when an episode opens and told only back in the lobby.
    const std::string readAndBack = std::string(kSettle) +
                                    "click MainButton\nwait 1\nsettle\nwait 3\nsettle\nwait 2\n" +
                                    "click Home\nwait 1\nsettle\nwait 2\n";

    NewProcess(demo.BaseUrl());
    const ReaderRun run =
        Drive(readAndBack + "dump " + File("told.json") +
              "\nclick SaveNoticeButton\nframes 2\ndump " + File("dismissed.json"));
    ASSERT_EQ(run.code, 0) << run.log;
    EXPECT_TRUE(run.Logged("Cannot read the saved series 1 " + (data_ / "1/serie.cmp").string()));
    // The unreadable progress is treated as none, so the episode takes the path of a first
    // reading.
    EXPECT_TRUE(run.Logged("INFO NO SAVED GAME"));
    const json told = Dump("told.json");
    EXPECT_TRUE(Shown(told, "SaveNotice"));
    EXPECT_EQ(Text(told, "SaveNoticeText"),
              "Your reading progress could not be read, so the episode started from its "
              "beginning. The damaged file is kept, untouched, at " +
                  kept.string() + ".");
    EXPECT_FALSE(Shown(Dump("dismissed.json"), "SaveNotice"));
    // Compared after the episode has saved its fresh progress under the original name, which must
    // not have touched the copy.
    EXPECT_EQ(platform::ReadFile(kept), damaged);
    EXPECT_TRUE(fs::exists(data_ / "1" / "serie.cmp"));  // the fresh progress

    NewProcess(demo.BaseUrl());
    // The same visit again, now reading the fresh progress: no complaint, no notice and no second
    // copy.
    const ReaderRun again = Drive(readAndBack + "dump " + File("again.json"));
    ASSERT_EQ(again.code, 0) << again.log;
    EXPECT_FALSE(again.Logged("Cannot read")) << again.log;
    EXPECT_FALSE(Shown(Dump("again.json"), "SaveNotice"));
    EXPECT_EQ(platform::ReadFile(kept), damaged);
    EXPECT_FALSE(fs::exists(data_ / "1" / "serie.cmp.damaged.2"));
}

}  // namespace

namespace {

// A band across a panel, above or below its texts, shows one colour when the panel is opaque;
// the cover and the cards behind a see-through one show through it.
int Spread(const platform::Picture& shot, const json& rect, double fromTop) {
    const int H = shot.height;
    const double x = rect["x"], y = rect["y"], w = rect["width"], h = rect["height"];
    const int row = static_cast<int>(H - y - h + fromTop * h);
    int low = 255, high = 0;
    for (int px = static_cast<int>(x + 0.25 * w); px < static_cast<int>(x + 0.95 * w); ++px) {
        const auto* p = &shot.pixels[(std::size_t(row) * shot.width + px) * 4];
        const int v = p[0] + p[1] + p[2];
        low = std::min(low, v), high = std::max(high, v);
    }
    return high - low;
}

// Regression: the locked and the catalogue notices let the cover and the cards show through,
// and the catalogue notice could not be put away.
TEST_F(LobbyE2E, NoticesAreOpaqueAndTheCatalogueNoticeCloses) {
    auto& server = Shared();
    NewProcess(server.BaseUrl());
    ASSERT_EQ(Drive(std::string(kSettle) + "click Episode_12\nwait 0.6\nshot " +
                    File("locked.png") + "\ndump " + File("locked.json"), "", 540, 960)
                  .code,
              0);
    const auto shotOf = [&](const std::string& name) {
        return platform::DecodePicture(*platform::ReadFile(tmp_.path() / name), name).picture;
    };
    const auto locked = shotOf("locked.png");
    ASSERT_TRUE(locked);
    const json lockedDump = Dump("locked.json");
    const json* notice = Find(lockedDump, "LockedNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_LE(Spread(*locked, (*notice)["screenRect"], 0.15), 3);

    NewProcess("http://127.0.0.1:" + std::to_string(testing_support::FreeLoopbackPort()) + "/");
    const ReaderRun down = Drive("wait 5\nshot " + File("down.png") + "\ndump " +
                                     File("down.json") + "\nclick NoticeClose\nframes 2\ndump " +
                                     File("closed.json"),
                                 "", 540, 960);
    ASSERT_EQ(down.code, 0) << down.log;
    const json d = Dump("down.json");
    ASSERT_TRUE(Shown(d, "CatalogueNotice"));
    const auto shot = shotOf("down.png");
    ASSERT_TRUE(shot);
    const json* catalogue = Find(d, "CatalogueNotice");
    ASSERT_NE(catalogue, nullptr);
    EXPECT_LE(Spread(*shot, (*catalogue)["screenRect"], 0.05), 3);
    EXPECT_EQ(Text(d, "NoticeCloseCaption"), "×");
    EXPECT_FALSE(Shown(Dump("closed.json"), "CatalogueNotice"));
}

// Escape closes the top-most panel (here the options, then the locked notice); with nothing
// open the lobby stays as it is. The options panel tells the tester switch.
TEST_F(LobbyE2E, EscapeClosesTheTopPanelAndTheOptionsShowTheTesterSwitch) {
    auto& server = Shared();
    NewProcess(server.BaseUrl());
    std::string steps = std::string(kSettle) + "click OptionsButton\nwait 0.6\ndump " +
                        File("plain.json") + "\n";
    for (int i = 0; i < 5; ++i) steps += "click OptionsAbout\nframes 1\n";
    steps += "dump " + File("tester.json") + "\nshot " + File("tester.png") +
             "\nkey escape\nwait 0.7\ndump " + File("closed.json") +
             "\nclick Episode_12\nwait 0.6\nkey escape\nwait 0.6\ndump " + File("unlocked.json") +
             "\nkey escape\nframes 2\ndump " + File("nothing.json");
    const ReaderRun run = Drive(steps, "", 540, 960);
    ASSERT_EQ(run.code, 0) << run.log;
    const std::string version = Text(Dump("plain.json"), "OptionsVersion");
    EXPECT_EQ(version.find("tester"), std::string::npos);
    const json tester = Dump("tester.json");
    EXPECT_EQ(Text(tester, "OptionsVersion"), version + " · tester mode");
    const auto shot = platform::DecodePicture(*platform::ReadFile(tmp_.path() / "tester.png"),
                                              "tester").picture;
    ASSERT_TRUE(shot);
    const auto texts = e2e::MeasureTexts(*Find(tester, "OptionsVersion"), *shot);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_GE(texts[0].ratio, 4.5);
    // Escape: the options go, then the locked notice slides away, then nothing happens.
    EXPECT_FALSE(Shown(Dump("closed.json"), "OptionsPanel"));
    const double out = (*Find(Dump("unlocked.json"), "LockedNotice"))["anchoredPosition"][0];
    EXPECT_EQ(out, -1080);
    const json nothing = Dump("nothing.json");
    for (const char* panel : {"OptionsPanel", "CatalogueNotice", "SaveNotice", "SizePanel"}) {
        EXPECT_FALSE(Shown(nothing, panel)) << panel;
    }
    EXPECT_EQ((*Find(nothing, "LockedNotice"))["anchoredPosition"][0], -1080);
    EXPECT_FALSE(run.Logged("Screen Episode"));
}

}  // namespace
