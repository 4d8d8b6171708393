// Cost of one frame of the real episode screen while a focus tween scrolls the column from slot
// to slot: input, fixed steps with the trigger check of every armed slot behaviour, tweens,
// layout and drawing through the software renderer. The column holds N animated slots built by
// the walk; the view goes through the same first slots for every N, so what differs is only the
// length of the column below the screen. N = 50 is the reference of N = 5000.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/episode_screen.hpp"
#include "common/median_reporter.hpp"
#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/render/scene_renderer.hpp"
#include "platform/render/software_frame.hpp"
#include "platform/tween/element_tweens.hpp"
#include "platform/tween/tweens.hpp"
#include "platform/ui/screens.hpp"
#include "platform/ui/stage.hpp"
#include "session/episode_screen.hpp"
#include "slots/focus.hpp"
#include "slots/manager_slot.hpp"
#include "story/episode.hpp"
#include "story/manager_episode.hpp"
#include "story/screen_ids.hpp"
#include "story/serie.hpp"
#include "story/variables.hpp"

using namespace morvane;

namespace {

constexpr int kWidth = 1080, kHeight = 1920;
constexpr int kVisited = 40;        // slots the view goes through, then back to the first
constexpr int kFramesPerSlot = 30;  // a 0.5 s focus tween at 60 frames a second

// A stretch of n narration passages, each a background, two characters and a bubble, animated
// with a move, a fade beside it, an endless sway, a scale and a picture swap.
void Stretch(int n) {
    Variables::idCurrentSerie = "1";
    Variables::idCurrentSeason = "1";
    Variables::idCurrentEpisode = "1";
    Variables::currentSerie = std::make_unique<Serie>("1");
    auto& e = Variables::currentSerie->D_Episode.try_emplace("1", "1", "1").first->second;
    using Op = Variables::Op;
    for (int i = 0; i < n; ++i) {
        const std::string id = "p" + std::to_string(i);
        Passage& p = e.D_Passage.try_emplace(id).first->second;
        p.type = Variables::PassageType::Narration;
        p.id = id;
        p.idNext = i + 1 < n ? "p" + std::to_string(i + 1) : "end";
        p.slotHeight = 960;
        p.scale = {1, 1, 1};
        p.background = Background("harbour_dusk", {0, 0, 0}, {4, 4, 0});
        p.L_Entities = {Entity("maelle", "maelle", {-250, 0, 0}, {}, {5, 5, 0}, 1),
                        Entity("letter", "letter", {250, 0, 0}, {}, {4, 4, 0}, 1)};
        p.L_Textes = {std::make_shared<Quorvel::Text>(
            "bubble", "The lamp room smelt of oil and salt. Passage " + std::to_string(i),
            Variables::TextVerticalAlign::Top, Margin(40, -40, 30, 30), Padding(20, 20, 30, 30),
            "")};
        p.L_Animations = {
            AnimPatches(Op::Append, "background,position,x", 60.0f, "outQuad", 1, 0, "", 0),
            AnimPatches(Op::Insert, "entities,maelle,opacity", 0.4f, "inOutSine", 0.6f, 2, "yoyo",
                        0),
            AnimPatches(Op::Insert, "entities,letter,rotation,z", 8.0f, "inOutSine", 0.8f, -1,
                        "yoyo", 0),
            AnimPatches(Op::Append, "entities,maelle,scale,x", 5.5f, "outBack", 0.4f, 0, "", 0),
            AnimPatches(Op::Append, "entities,letter,sprite", std::string("note"), "", 0, 0, "",
                        0)};
    }
    Passage& end = e.D_Passage.try_emplace("end").first->second;
    end.type = Variables::PassageType::DeadEnd;
    end.id = "end";
    end.slotHeight = 960;
    e.idFirstPassage = "p0";
}

struct Scrolling : bench_support::EpisodeScreen {
    std::unique_ptr<platform::SoftwareFrame> frame =
        std::make_unique<platform::SoftwareFrame>(kWidth, kHeight);
    platform::SceneRenderer renderer;
    int frames = 0;
    int target = 0;

    explicit Scrolling(int n) : EpisodeScreen(kWidth, kHeight) {
        Variables::canvasScale = stage->canvasScale();
        Stretch(n);
        manager->ShowSlot("p0");
        // The first layout; the slot behaviours start and arm.
        for (int i = 0; i < 3; ++i) platform::Loop::Main().Frame(1.0 / 60);
    }
    ~Scrolling() { platform::tween::Tweens::Main().KillAll(); }
    platform::Element& Column() { return *manager->parent_MovingPanel; }
    // The tap navigation's move: a 0.5 s tween of the column to the next slot; after the last
    // visited slot the view jumps back to the first.
    void Frame(bool draw) {
        if (frames++ % kFramesPerSlot == 0) {
            platform::tween::Tweens::Main().Kill("Focus");
            target = (target + 1) % kVisited;
            platform::Element* slot = Column().Find("Slot_p" + std::to_string(target));
            const platform::Vec2 to =
                CentredColumnPosition(Column(), *slot, kHeight, Variables::canvasScale);
            if (target == 0) {
                Column().SetAnchoredPosition(to);
            } else {
                platform::tween::TweenAnchoredPosition(Column(), to, 0.5f).SetId("Focus");
            }
        }
        platform::Loop::Main().Frame(1.0 / 60);
        if (draw) renderer.Draw(frame->painter(), *stage);
    }
};

void Run(benchmark::State& state, bool draw) {
    const int n = static_cast<int>(state.range(0));
    Scrolling screen(n);
    // One pass through the visited slots first: their sequences have played, the rest stay armed.
    for (int i = 0; i < kVisited * kFramesPerSlot; ++i) screen.Frame(draw);
    for (auto _ : state) screen.Frame(draw);
    int armed = 0;
    for (std::size_t i = 0; i < screen.Column().childCount(); ++i) {
        auto* b = screen.Column().Child(i)->Get<Manager_Slot>();
        if (b && b->state() == Manager_Slot::State::Armed) ++armed;
    }
    state.counters["slots"] = n;
    state.counters["armed"] = armed;
    state.counters["tweens"] = static_cast<double>(platform::tween::Tweens::Main().PlayingCount());
}

void BM_EpisodeFrame(benchmark::State& state) {
    Run(state, true);
}
// The same frames without drawing: the share of the loop's phases in the figure.
void BM_EpisodeFrameNoDraw(benchmark::State& state) {
    Run(state, false);
}

BENCHMARK(BM_EpisodeFrame)
    ->Arg(50)
    ->Arg(5000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_EpisodeFrameNoDraw)
    ->Arg(50)
    ->Arg(5000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Prints each figure at N = 5000 next to its N = 50 reference from the same run.
class RatioReporter : public bench::MedianReporter {
public:
    RatioReporter() : MedianReporter("slots") {}
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [family, sizes] : Figures()) {
            const Figure* ref = Find(family, 50);
            const Figure* v = Find(family, 5000);
            if (!ref || !v) continue;
            const double ratio = v->real / ref->real;
            const double target = family == "BM_EpisodeFrame" ? 1.1 : 1.2;
            std::printf(
                "%s: per frame N=5000 %.1f us / N=50 %.1f us = %.3f (CPU time %.3f) (target <= "
                "%.1f) %s\n",
                family.c_str(), v->real, ref->real, ratio, v->cpu / ref->cpu, target,
                ratio <= target ? "ok" : "OVER");
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Repetitions of both sizes interleaved: the machine is shared, and a drift of its load between
    // the N = 50 and the N = 5000 runs would show as a ratio.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    argc = static_cast<int>(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
