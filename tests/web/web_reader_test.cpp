// The web reader (make web) served by morvane-server --web, in Debian's headless Chromium as a
// phone: the lobby drawn, an episode read by touch through a choice to its end, the choice at the
// server, the progress kept across a reload and without the server.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/browser.hpp"
#include "common/run_program.hpp"
#include "common/server_process.hpp"
#include "common/stored_events.hpp"
#include "common/temp_dir.hpp"
#include "reader_page.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using testing_support::Browser;
using web_test::kWeb;

const fs::path kDemo = fs::path(MORVANE_SOURCE_DIR) / "content" / "demo";

// A phone: 412 x 915 CSS pixels at 2.625 device pixels each, with touch.
constexpr int kWidth = 412, kHeight = 915;
constexpr double kRatio = 2.625;

// The reader's element tree as the headless driver dumps it, read from the page.
json Dump(Browser& browser) {
    const auto text = browser.Eval(
        "typeof Module === 'object' && Module._morvane_dump && Module.calledRun ? "
        "Module.UTF8ToString(Module._morvane_dump()) : ''");
    if (!text.is_string() || text.get<std::string>().empty()) return nullptr;
    return json::parse(text.get<std::string>(), nullptr, false);
}

// The first element of that name, depth first, and whether it and all above it are shown.
struct Found {
    json element;
    bool shown = false;
};
std::optional<Found> Find(const json& e, const std::string& name, bool shownAbove = true) {
    if (!e.is_object()) return std::nullopt;
    const bool shown = shownAbove && e.value("shown", false);
    if (e.value("name", "") == name) return Found{e, shown};
    for (const auto& child : e.value("children", json::array())) {
        if (auto f = Find(child, name, shown)) return f;
    }
    return std::nullopt;
}
bool Shown(const json& dump, const std::string& name) {
    auto f = dump.is_object() ? Find(dump["root"], name) : std::nullopt;
    return f && f->shown;
}
std::string Text(const json& dump, const std::string& name) {
    auto f = dump.is_object() ? Find(dump["root"], name) : std::nullopt;
    return f && f->element.contains("label") ? f->element["label"].value("text", "") : "";
}

// Waits until the dump satisfies `ok` (at most `timeout`, less once the page stops answering);
// the last dump.
template <typename Ok>
json WaitForDump(Browser& browser, Ok ok, std::chrono::milliseconds timeout = 30s) {
    json dump;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end && browser.Error().empty()) {
        dump = Dump(browser);
        if (ok(dump)) break;
        std::this_thread::sleep_for(50ms);
    }
    return dump;
}

std::string Passage(const json& dump);

// The first shown element, depth first, whose label reads `text`.
std::optional<json> WithText(const json& e, const std::string& text, bool shownAbove = true) {
    if (!e.is_object()) return std::nullopt;
    const bool shown = shownAbove && e.value("shown", false);
    if (!shown) return std::nullopt;
    if (e.contains("label") && e["label"].value("text", "") == text) return e;
    for (const auto& child : e.value("children", json::array())) {
        if (auto f = WithText(child, text, shown)) return f;
    }
    return std::nullopt;
}

// The centre of an element in CSS pixels from the top left (its screen rectangle is in device
// pixels from the bottom left, as touches read them).
std::pair<double, double> Centre(const json& dump, const json& element) {
    const auto& r = element["screenRect"];
    const double height = dump["screen"]["height"].get<double>();
    const double x = r["x"].get<double>() + r["width"].get<double>() / 2;
    const double y = r["y"].get<double>() + r["height"].get<double>() / 2;
    return {x / kRatio, (height - y) / kRatio};
}
std::pair<double, double> CentreOf(const json& dump, const std::string& name) {
    return Centre(dump, Find(dump["root"], name)->element);
}
// Whether the element stands wholly on the screen.
bool OnScreen(const json& dump, const json& element) {
    const auto& r = element["screenRect"];
    return r["y"].get<double>() >= 0 && r["x"].get<double>() >= 0 &&
           r["y"].get<double>() + r["height"].get<double>() <=
               dump["screen"]["height"].get<double>();
}

// The names of the episode column's slots, top to bottom.
std::vector<std::string> Column(const json& dump) {
    std::vector<std::string> names;
    const auto panel = dump.is_object() ? Find(dump["root"], "MovingPanel") : std::nullopt;
    if (panel) {
        for (const auto& c : panel->element.value("children", json::array()))
            names.push_back(c["name"]);
    }
    return names;
}
bool Holds(const std::vector<std::string>& column, const std::string& slot) {
    return std::find(column.begin(), column.end(), slot) != column.end();
}
// Finds the element of that name when it is shown.
auto ShownNamed(const std::string& name) {
    return [name](const json& d) -> std::optional<json> {
        const auto found = Find(d["root"], name);
        return found && found->shown ? std::optional<json>(found->element) : std::nullopt;
    };
}

// Waits until the element `at` finds has stood still between two dumps, and touches its centre
// (a reader touches what has come to rest). False when it never did.
template <typename At>
bool TouchAtRest(Browser& browser, At at, std::chrono::milliseconds timeout = 5s) {
    json last;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end && browser.Error().empty()) {
        const json dump = Dump(browser);
        const std::optional<json> element = dump.is_object() ? at(dump) : std::nullopt;
        if (element && !last.is_null() && (*element)["screenRect"] == last) {
            const auto [x, y] = Centre(dump, *element);
            browser.Touch(x, y);
            return true;
        }
        last = element ? (*element)["screenRect"] : json();
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// One tap of a reader, where the desktop end-to-end test taps (540, 600 of 1080 x 1920 from
// the bottom left): it lands on a choice's option when one is up. Paced as a reader does, the
// next tap once the column has moved or after 0.7 s.
void TapOn(Browser& browser) {
    const std::string before = Passage(Dump(browser));
    browser.Touch(kWidth / 2.0, kHeight * (1 - 600.0 / 1920));
    WaitForDump(
        browser, [&](const json& d) { return Passage(d) != before; }, 700ms);
}

// One pixel of a PNG, as 0xRRGGBB; -1 when it does not decode.
long PixelAt(const std::string& png, int x, int y) {
    SDL_RWops* rw = SDL_RWFromConstMem(png.data(), static_cast<int>(png.size()));
    SDL_Surface* loaded = rw ? IMG_Load_RW(rw, 1) : nullptr;
    if (!loaded) return -1;
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(loaded);
    if (!rgb || x < 0 || y < 0 || x >= rgb->w || y >= rgb->h) {
        if (rgb) SDL_FreeSurface(rgb);
        return -1;
    }
    const auto* p = static_cast<const unsigned char*>(rgb->pixels) + y * rgb->pitch + x * 3;
    const long value = (long{p[0]} << 16) | (long{p[1]} << 8) | p[2];
    SDL_FreeSurface(rgb);
    return value;
}

bool LobbyReady(const json& d) {
    return Shown(d, "MainButton") && !Text(d, "SerieName").empty() && !Shown(d, "LoadingPanel");
}

std::string Passage(const json& dump) {
    // The text of the passage on screen: the episode's labels in order.
    std::string text;
    std::function<void(const json&, bool)> walk = [&](const json& e, bool shown) {
        shown = shown && e.value("shown", false);
        if (shown && e.contains("label")) text += e["label"].value("text", "") + "|";
        for (const auto& c : e.value("children", json::array())) walk(c, shown);
    };
    if (dump.is_object()) walk(dump["root"], true);
    return text;
}

// The reader's saved series as the save tool prints it, read from the page's data directory.
json SavedSeries(Browser& browser, const fs::path& dir) {
    const json text = browser.Eval(
        "(() => { try { const b = FS.readFile('/data/1/serie.cmp'); let s = '';"
        " for (const c of b) s += String.fromCharCode(c); return btoa(s); } catch (e) { return "
        "null; } })()");
    if (!text.is_string()) return nullptr;
    const fs::path file = dir / "serie.cmp";
    std::ofstream(file, std::ios::binary) << Browser::Base64Decode(text.get<std::string>());
    const auto run = testing_support::RunProgram("morvane-save", "dump " + file.string());
    return run.status == 0 ? json::parse(run.out, nullptr, false) : json();
}

TEST(WebReader, PhoneReadsAnEpisodeByTouchKeepsItsProgressAndOpensWithoutTheServer) {
    if (!web_test::Built()) GTEST_SKIP() << "the web reader is not built (make web)";
    testing_support::TempDir dir;
    const fs::path db = dir.path() / "server.db";
    const auto server = std::make_unique<testing_support::ServerProcess>(
        kDemo, db.string(), dir.path() / "server.log", "127.0.0.1:0",
        std::vector<std::string>{"--web", kWeb.string()});
    ASSERT_GT(server->Port(), 0) << server->FirstLine();
    const std::string page = server->BaseUrl() + "read/";

    Browser browser;
    ASSERT_TRUE(browser.Ready()) << browser.Output();
    browser.KeepConsole();
    browser.EmulatePhone(kWidth, kHeight, kRatio);
    browser.Navigate(page);
    json lobby = WaitForDump(browser, LobbyReady, 60s);
    ASSERT_TRUE(LobbyReady(lobby)) << "no lobby\n" << browser.Diagnosis();
    // The canvas is the whole phone screen in device pixels (sharp text).
    EXPECT_EQ(lobby["screen"]["width"], 1081);
    EXPECT_EQ(lobby["screen"]["height"], 2401);
    EXPECT_EQ(Text(lobby, "SerieName"), "The Kerrow Light");

    // Drawn, not only laid out: the main button's amber in the page's pixels (once it has faded
    // in).
    const auto [bx, by] = CentreOf(lobby, "MainButton");
    const auto amber = [](long c) {
        return c >= 0 && ((c >> 16) & 0xFF) > 160 && ((c >> 8) & 0xFF) > 100 && (c & 0xFF) < 110;
    };
    long button = -1;
    for (const auto end = std::chrono::steady_clock::now() + 15s;
         !amber(button) && std::chrono::steady_clock::now() < end && browser.Error().empty();) {
        button = PixelAt(browser.Screenshot(), static_cast<int>(bx * kRatio),
                         static_cast<int>(by * kRatio));
        if (!amber(button)) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(amber(button)) << "the main button is not drawn: " << std::hex << button << "\n"
                               << browser.Diagnosis();

    // Episode 1 by touch: taps along the column until its first choice stands on the screen,
    // then a touch on its first option.
    ASSERT_TRUE(TouchAtRest(browser, ShownNamed("MainButton"))) << browser.Diagnosis();
    json episode =
        WaitForDump(browser, [](const json& d) { return Holds(Column(d), "Slot_e1_c1"); });
    ASSERT_TRUE(Holds(Column(episode), "Slot_e1_c1")) << "episode 1 did not open\n"
                                                      << browser.Diagnosis();
    const std::string option = "Open the letter with Yannick";
    const auto optionReady = [&](const json& d) {
        const auto o = d.is_object() ? WithText(d["root"], option) : std::nullopt;
        return o && OnScreen(d, *o);
    };
    for (int tap = 0; tap < 12 && !optionReady(episode); ++tap) {
        TapOn(browser);
        episode = Dump(browser);
    }
    ASSERT_TRUE(optionReady(episode))
        << "the first choice never came on screen: " << Passage(episode) << "\n"
        << browser.Diagnosis();
    ASSERT_TRUE(TouchAtRest(browser, [&](const json& d) { return WithText(d["root"], option); }))
        << "the option never came to rest\n"
        << browser.Diagnosis();
    // The pick reads on: the letter, up to the next choice.
    episode = WaitForDump(browser, [](const json& d) { return Holds(Column(d), "Slot_e1_c2"); });
    ASSERT_TRUE(Holds(Column(episode), "Slot_e1_letter"))
        << "the pick did not lead to the letter: " << Passage(episode) << "\n"
        << browser.Diagnosis();

    // The server stores the choice the reader posts.
    bool stored = false;
    for (const auto end = std::chrono::steady_clock::now() + 15s;
         !stored && std::chrono::steady_clock::now() < end;) {
        for (const auto& [user, name, value] : testing_support::StoredEvents(db)) {
            if (name == "choice" && value.find("\"episode_id\":1") != std::string::npos)
                stored = true;
        }
        if (!stored) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(stored) << "no choice stored";

    // The series is saved with the pick's variables, and stored in IndexedDB.
    const auto trusting = [](const json& save) {
        return save.is_object() &&
               save["Serie"]["D_Episode"]["1"]["D_Global_Current"]["trust_yannick"].value(
                   "valueBool", false);
    };
    json save;
    for (const auto end = std::chrono::steady_clock::now() + 15s;
         !trusting(save) && std::chrono::steady_clock::now() < end;) {
        save = SavedSeries(browser, dir.path());
        if (!trusting(save)) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(trusting(save)) << save.dump().substr(0, 1500) << "\n" << browser.Diagnosis();
    // At the option's target, a passage of variables before the letter.
    EXPECT_EQ(save["Serie"]["D_Episode"]["1"]["idCurrentPassage"], "e1_trust");
    ASSERT_EQ(browser.WaitFor("Module.morvaneStorage.pending", 0, 15s), 0) << "progress not stored";
    // Nothing failed on the way, and no thread was asked for (the page has none; a save that
    // waited for one hung the page).
    for (const auto& line : browser.Console()) {
        EXPECT_EQ(line.find("[error]"), std::string::npos) << line;
        EXPECT_EQ(line.find("thread"), std::string::npos) << line;
    }

    // A reload opens the lobby again, and episode 1 resumes at its saved passage.
    browser.Reload();
    lobby = WaitForDump(browser, LobbyReady, 60s);
    ASSERT_TRUE(LobbyReady(lobby)) << "no lobby after the reload\n" << browser.Diagnosis();
    ASSERT_TRUE(TouchAtRest(browser, ShownNamed("MainButton"))) << browser.Diagnosis();
    episode = WaitForDump(browser, [](const json& d) { return Holds(Column(d), "Slot_e1_c2"); });
    EXPECT_EQ(Column(episode), (std::vector<std::string>{"emptySlotStart", "Slot_e1_letter",
                                                         "Slot_e1_island", "Slot_e1_c2"}))
        << "episode 1 did not resume at its saved passage: " << Passage(episode) << "\n"
        << browser.Diagnosis();

    // Read on through the second choice to the end panel, on the screen.
    const auto atEnd = [](const json& d) {
        const auto next = d.is_object() ? Find(d["root"], "NextButton") : std::nullopt;
        return next && next->shown && OnScreen(d, next->element);
    };
    for (int tap = 0; tap < 40 && !atEnd(episode); ++tap) {
        TapOn(browser);
        episode = Dump(browser);
    }
    ASSERT_TRUE(atEnd(episode)) << Passage(episode) << "\n" << browser.Diagnosis();
    // Its variables came through the reload: episode 2 opens on Yannick's help, which only the
    // first option's trust leads to.
    ASSERT_TRUE(TouchAtRest(browser,
                            [](const json& d) -> std::optional<json> {
                                const auto button = Find(d["root"], "NextButton");
                                return button && button->shown
                                           ? std::optional<json>(button->element)
                                           : std::nullopt;
                            }))
        << "the end panel never came to rest\n"
        << browser.Diagnosis();
    episode = WaitForDump(browser, [](const json& d) {
        return Holds(Column(d), "Slot_e2_help") || Holds(Column(d), "Slot_e2_alone");
    });
    EXPECT_TRUE(Holds(Column(episode), "Slot_e2_help"))
        << "the pick's variables were lost: " << Passage(episode) << "\n"
        << browser.Diagnosis();

    // Without the server the page and the saved profile still open.
    ASSERT_EQ(browser.WaitFor("Module.morvaneStorage.pending", 0, 15s), 0) << "progress not stored";
    server->Stop(SIGTERM);
    browser.Reload();
    lobby = WaitForDump(
        browser, [](const json& d) { return Shown(d, "CatalogueNotice"); }, 60s);
    EXPECT_EQ(Text(lobby, "NoticeText"),
              "The catalogue could not be refreshed. Your saved progress is shown.")
        << lobby.dump().substr(0, 1000) << "\n"
        << browser.Diagnosis();
    EXPECT_TRUE(Shown(lobby, "MainButtonRow"));
}

}  // namespace
