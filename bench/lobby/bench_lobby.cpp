// The lobby from the catalogue answer's arrival to its cards on the page (merge, tabs, the
// current season's cards and the layout frame), for a catalogue of 1 season x 20 episodes and
// one of 50 seasons x 40 episodes, per catalogue episode; and a change of season tab. The
// reference in the same run is a bare JSON parse of the same answer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "catalogue/user.hpp"
#include "common/median_reporter.hpp"
#include "platform/core/json_text.hpp"
#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/core/prefs.hpp"
#include "platform/core/settings.hpp"
#include "platform/render/resource_pictures.hpp"
#include "platform/ui/screens.hpp"
#include "platform/ui/stage.hpp"
#include "session/app_start.hpp"
#include "session/manager_lobby.hpp"
#include "story/variables.hpp"

using namespace morvane;
namespace fs = std::filesystem;

namespace {

const fs::path kRes = MORVANE_SOURCE_DIR "/res";

// Builds the answer as JSON text with the given number of seasons, each holding the same number of
// episodes. The size grows with their product, which is the figure the results are divided by.
std::string CatalogueText(int seasons, int episodes) {
    nlohmann::json doc = {{"id", "1"},
                          {"name", "Bench"},
                          {"description", "A long series"},
                          {"seasons", nlohmann::json::array()}};
    for (int s = 0; s < seasons; ++s) {
        nlohmann::json season = {{"id", std::to_string(s + 1)},
                                 {"number", s},
                                 {"name", "Season " + std::to_string(s + 1)},
                                 {"description", "About this season"},
                                 {"episodes", nlohmann::json::array()}};
        for (int e = 0; e < episodes; ++e) {
            // Ids stay unique while a season has at most 1000 episodes: the first of season 2 is
            // 1001, and the last of 50 x 40 is 49 * 1000 + 39 + 1 = 49040. Of the two packages
            // below, the first is the same for all episodes and the second carries this id.
            const std::string id = std::to_string(s * 1000 + e + 1);
            season["episodes"].push_back(
                {{"id", id},
                 {"number", e},
                 {"name", "Episode " + id},
                 {"description", "What happens in episode " + id},
                 {"resources",
                  {{{"content", "http://127.0.0.1/content/common.pkg"}},
                   {{"content", "http://127.0.0.1/content/" + id + ".pkg"}}}},
                 {"total_size_and", 1234567 + e},
                 {"languages",
                  {{{"language", {{"iso_code", "en"}}},
                    {"source", "http://127.0.0.1/content/" + id + "/en.xml"}}}}});
        }
        doc["seasons"].push_back(std::move(season));
    }
    return platform::JsonText(doc);
}

// The real lobby layout on a stage, opened without a catalogue (the API base answers nothing).
struct Lobby {
    // The screens are built on the stage, so the stage is declared first and, in the destructor,
    // released last.
    std::unique_ptr<platform::Stage> stage;
    std::unique_ptr<platform::Screens> screens;
    fs::path data = fs::temp_directory_path() / "morvane-bench-lobby";

    Lobby() {
        platform::Log::SetConsole(false);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        // Clears what an interrupted run may have left, so that the preferences opened below start
        // from an empty directory.
        fs::remove_all(data);
        fs::create_directories(data);
        // The settings are global and are filled in before the preferences, the registrations and
        // the screen load that follow. The language is the one the generated catalogue offers and
        // the one each User is made with.
        auto& settings = platform::Settings::Get();
        settings.resDir = kRes.string();
        settings.dataDir = data.string();
        settings.apiBase = "http://127.0.0.1:9/";
        settings.language = "en";
        Variables::Reset();
        platform::Prefs::Get().Open(data);
        RegisterAppStart();
        Manager_Lobby::Register();
        platform::UseResourcePictures(kRes / "pictures");
        stage = std::make_unique<platform::Stage>(1080, 1920);
        screens = std::make_unique<platform::Screens>(*stage);
        screens->Register(1, "Lobby", kRes / "layouts" / "lobby.json");
        auto load = screens->Load(1);
        // Loading needs frames to make progress, so they are run until the screen is loaded and
        // the start flag is set. The cap of 2000 frames, about 33 seconds of loop time, keeps a
        // failed start from hanging; the benchmarks then find out by testing the instance for
        // null.
        for (int i = 0; i < 2000 && (!load->done || !Variables::isAlreadyLaunch); ++i) Frame();
    }
    // The screens go before the stage they refer to, then the loop is reset, and the data
    // directory is removed last, once nothing built here is using it.
    ~Lobby() {
        screens.reset();
        stage.reset();
        platform::Loop::Main().Reset();
        fs::remove_all(data);
    }
    // The loop is told that a sixtieth of a second has passed, however long the frame really took,
    // so runs do not depend on the machine's speed.
    static void Frame() { platform::Loop::Main().Frame(1.0 / 60); }
    // One lobby serves all benchmarks and is made by the first that asks. What one of them leaves
    // in Variables is still there for the next, so each sets its own user.
    static Lobby& Get() {
        static Lobby lobby;
        return lobby;
    }
};

void BM_AnswerToCards(benchmark::State& state) {
    // Called for its effect: the lobby must have been started before its instance is asked for
    // below.
    Lobby::Get();
    const int seasons = static_cast<int>(state.range(0));
    const int episodes = static_cast<int>(state.range(1));
    const std::string body = CatalogueText(seasons, episodes);
    Manager_Lobby* lobby = Manager_Lobby::instance();
    if (!lobby) {
        state.SkipWithError("the lobby did not start");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // The old user and its up to 2000 episodes are destroyed here as well, which the paused
        // timer keeps out of the figure.
        Variables::user = std::make_unique<User>("en");  // a first merge each time
        state.ResumeTiming();
        // The text is handed straight to the callback, so no network time is included. The frame
        // after it does the layout.
        lobby->Callback_GetSerie(body);
        Lobby::Frame();
    }
    // 1 x 20 gives 20 and 50 x 40 gives 2000, the two values by which the reporter finds these
    // runs.
    state.counters["episodes"] = seasons * episodes;
    // Only the current season gets cards. At 20 episodes there is one card per episode, at 2000
    // only one per 50, so the cost of the cards weighs far less in the larger per-episode figure.
    state.counters["cards"] = episodes;
}
BENCHMARK(BM_AnswerToCards)
    ->Args({1, 20})
    ->Args({50, 40})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ParseAnswer(benchmark::State& state) {
    const int seasons = static_cast<int>(state.range(0));
    const int episodes = static_cast<int>(state.range(1));
    const std::string body = CatalogueText(seasons, episodes);
    // The parsed document is not used, so DoNotOptimize keeps the parse from being removed. Its
    // destruction is timed with it.
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(body));
    state.counters["episodes"] = seasons * episodes;
}
BENCHMARK(BM_ParseAnswer)
    ->Args({1, 20})
    ->Args({50, 40})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A tap on another season's tab and the frame that lays its 40 cards out.
void BM_TabSwitch(benchmark::State& state) {
    Lobby::Get();
    Manager_Lobby* lobby = Manager_Lobby::instance();
    if (!lobby) {
        state.SkipWithError("the lobby did not start");
        return;
    }
    // Replaces whatever catalogue an earlier benchmark left, so the tabs belong to the 50 x 40
    // one. Merging it and laying it out for the first time happen before the loop and are not
    // timed.
    Variables::user = std::make_unique<User>("en");
    lobby->Callback_GetSerie(CatalogueText(50, 40));
    Lobby::Frame();
    int tab = 0;
    for (auto _ : state) {
        // Goes 1, 0, 1, 0, so each tap names a different tab from the one before.
        tab = tab == 0 ? 1 : 0;
        lobby->OnClick_Season(tab);
        Lobby::Frame();
    }
    // No "episodes" counter is set here; the reporter looks this run up with 0 instead.
    state.counters["cards"] = 40;
}
BENCHMARK(BM_TabSwitch)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Prints the per-episode figure at 2000 episodes over the one at 20, and the parse floor.
class RatioReporter : public bench::MedianReporter {
public:
    RatioReporter() : MedianReporter("episodes") {}
    // The benchmarks report in microseconds, so the figures are printed without scaling. 6 us over
    // 5 us is 1.2 and still "ok", since the limit itself is allowed.
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double cards20 = PerUnit("BM_AnswerToCards", 20);
        const double cards = PerUnit("BM_AnswerToCards", 2000);
        const double parse20 = PerUnit("BM_ParseAnswer", 20);
        const double parse = PerUnit("BM_ParseAnswer", 2000);
        if (cards20 > 0 && cards > 0) {
            const double ratio = cards / cards20;
            std::printf(
                "answer to cards per episode: 2000 %.2f us / 20 %.2f us = %.3f (target <= 1.2) "
                "%s\n",
                cards, cards20, ratio, ratio <= 1.2 ? "ok" : "OVER");
        }
        // The same ratio for the bare parse, without a target: it shows how much of the change
        // with size comes from reading JSON alone.
        if (parse20 > 0 && parse > 0) {
            std::printf("reference, JSON parse per episode: 2000 %.2f us / 20 %.2f us = %.3f\n",
                        parse, parse20, parse / parse20);
            if (cards > 0)
                std::printf("answer to cards over its parse at 2000 episodes: %.2f\n",
                            cards / parse);
        }
        // A null result means there is no such run to report, for instance because a filter left
        // it out.
        if (const Figure* tab = Find("BM_TabSwitch", 0)) {
            std::printf("tab switch (40 cards): %.1f us\n", tab->real);
        }
    }
};

}  // namespace

// Console logging is switched off by the Lobby constructor, not here. The lobby is a function
// static, so it is taken down only after main has returned.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
