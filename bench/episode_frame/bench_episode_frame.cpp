// Cost of one frame of the episode screen while the view scrolls from slot to slot: input, fixed
// steps with the trigger check of every armed slot behaviour, tweens, layout and drawing through
// the software renderer. The column holds N animated slots; the view goes through the same first
// slots for every N, so what differs is only the length of the column below the screen. N = 50 is
// the reference of N = 5000.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "platform/core/loop.hpp"
#include "platform/render/scene_renderer.hpp"
#include "platform/render/software_frame.hpp"
#include "platform/tween/element_tweens.hpp"
#include "platform/tween/tweens.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/input.hpp"
#include "platform/ui/label.hpp"
#include "platform/ui/layout_groups.hpp"
#include "platform/ui/scroll_view.hpp"
#include "platform/ui/stage.hpp"
#include "slots/focus.hpp"
#include "slots/manager_slot.hpp"
#include "story/variables.hpp"

using namespace platform;
using morvane::AnimPatches;
using morvane::Manager_Slot;
using morvane::Variables;

namespace {

constexpr int kWidth = 1080, kHeight = 1920;
constexpr int kVisited = 40;          // slots the view goes through, then back to the first
constexpr int kFramesPerSlot = 30;    // a 0.5 s focus tween at 60 frames a second
constexpr float kSlotHeight = 800;

// A slot as the episode template has it: the content (clipping its pictures) with a background
// and two characters, two text bubbles, and the slot behaviour with the passage's animations.
void BuildSlot(Element& column, int i, const PicturePtr& picture) {
    const std::string id = "p" + std::to_string(i);
    Element& slot = column.CreateChild("Slot_" + id);
    slot.SetPivot({0.5f, 1});
    slot.SetSizeDelta({1080, kSlotHeight});
    slot.clipsChildren = true;  // nothing of a slot is drawn outside it: off screen, one test
    Element& content = slot.CreateChild("content");
    content.SetAnchors({0, 0}, {1, 1});
    content.SetSizeDelta({0, 0});
    content.clipsChildren = true;
    Element& background = content.CreateChild("background - " + id);
    background.SetSizeDelta({1080, 800});
    background.Add<Image>().picture = picture;
    for (const char* who : {"maelle", "yannick"}) {
        Element& e = content.CreateChild(std::string(who) + " - " + id);
        e.SetSizeDelta({300, 600});
        e.Add<Image>().picture = picture;
    }
    for (int b = 0; b < 2; ++b) {
        Element& bubble = slot.CreateChild("bubble");
        bubble.SetAnchors({0, 0}, {1, 1});
        bubble.SetAnchoredPosition({0, b == 0 ? -190.0f : 190.0f});
        bubble.SetSizeDelta({-60, -420});
        bubble.Add<Image>().color = {1, 1, 1, 0.9f};
        Element& inner = bubble.CreateChild("inner");
        inner.SetAnchors({0, 0}, {1, 1});
        inner.SetSizeDelta({-40, -40});
        Label& label = inner.Add<Label>();
        label.SetFontSizeRange(20, 48);
        label.SetAutoSize(true);
        label.SetText(b == 0 ? "The lamp room smelt of oil and salt, passage " + std::to_string(i)
                             : "<b>Maelle</b>: Someone has been here.");
    }
    auto& behaviour = slot.Add<Manager_Slot>();
    behaviour.SetSlotId(id);
    using Op = Variables::Op;
    behaviour.AddAnimation(AnimPatches(Op::Append, "background,position,x", 60.0f, "outQuad", 1,
                                       0, "", 0));
    behaviour.AddAnimation(AnimPatches(Op::Insert, "entities,maelle,opacity", 0.4f, "inOutSine",
                                       0.6f, 2, "yoyo", 0));
    behaviour.AddAnimation(AnimPatches(Op::Insert, "entities,yannick,rotation,z", 8.0f,
                                       "inOutSine", 0.8f, -1, "yoyo", 0));
    behaviour.AddAnimation(AnimPatches(Op::Append, "entities,maelle,scale,x", 1.1f, "outBack",
                                       0.4f, 0, "", 0));
}

struct EpisodeScreen {
    std::unique_ptr<Stage> stage;
    Element* column = nullptr;
    std::unique_ptr<SoftwareFrame> frame = std::make_unique<SoftwareFrame>(kWidth, kHeight);
    SceneRenderer renderer;
    int frames = 0;
    int target = 0;

    explicit EpisodeScreen(int n) {
        Loop::Main().Reset();
        Input::Reset();
        stage = std::make_unique<Stage>(kWidth, kHeight);
        Variables::canvasScale = stage->canvasScale();
        Element& view = stage->canvas().CreateChild("scrollView_View");
        view.SetAnchors({0, 0}, {1, 1});
        view.SetSizeDelta({0, 0});
        view.Add<Image>().color = {0.08f, 0.1f, 0.14f, 1};
        column = &view.CreateChild("parent_MovingPanel");
        column->SetAnchors({0.5f, 1}, {0.5f, 1});
        column->SetPivot({0.5f, 1});
        column->SetSizeDelta({1080, 0});
        column->Add<VerticalLayoutGroup>().spacing = 20;
        column->Add<ContentSizeFitter>();
        auto& scroll = view.Add<ScrollView>();
        scroll.content = column;
        const auto picture = SolidPicture("bg", 64, 64, 0x6080A0FF);
        Element& spacer = column->CreateChild("emptySlotStart");
        spacer.SetSizeDelta({1080, 0.5f * (kHeight - kSlotHeight) - 20});
        for (int i = 0; i < n; ++i) BuildSlot(*column, i, picture);
        Loop::Main().Frame(1.0 / 60);  // the first layout; the slot behaviours start and arm
        Loop::Main().Frame(1.0 / 60);
    }
    ~EpisodeScreen() {
        tween::Tweens::Main().KillAll();
        stage.reset();
        Loop::Main().Reset();
    }
    // The tap navigation: a 0.5 s tween of the column to the next slot; after the last visited
    // slot the view jumps back to the first.
    void Frame(bool draw) {
        if (frames++ % kFramesPerSlot == 0) {
            tween::Tweens::Main().Kill("Focus");
            target = (target + 1) % kVisited;
            Element* slot = column->Child(static_cast<std::size_t>(target) + 1);
            const Vec2 to = morvane::CentredColumnPosition(*column, *slot, kHeight,
                                                           Variables::canvasScale);
            if (target == 0) {
                column->SetAnchoredPosition(to);
            } else {
                tween::TweenAnchoredPosition(*column, to, 0.5f).SetId("Focus");
            }
        }
        Loop::Main().Frame(1.0 / 60);
        if (draw) renderer.Draw(frame->painter(), *stage);
    }
};

void Run(benchmark::State& state, bool draw) {
    const int n = static_cast<int>(state.range(0));
    EpisodeScreen screen(n);
    // One pass through the visited slots first: their sequences have played, the rest stay armed.
    for (int i = 0; i < kVisited * kFramesPerSlot; ++i) screen.Frame(draw);
    for (auto _ : state) screen.Frame(draw);
    int armed = 0;
    for (std::size_t i = 1; i < screen.column->childCount(); ++i) {
        auto* b = screen.column->Child(i)->Get<Manager_Slot>();
        if (b && b->state() == Manager_Slot::State::Armed) ++armed;
    }
    state.counters["slots"] = n;
    state.counters["armed"] = armed;
    state.counters["tweens"] = static_cast<double>(tween::Tweens::Main().PlayingCount());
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
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Prints each figure at N = 5000 next to its N = 50 reference from the same run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            const std::string name = r.benchmark_name();
            const std::string family = name.substr(0, name.find('/'));
            const double n = r.counters.count("slots") ? double(r.counters.at("slots")) : 0;
            if (n == 50) reference_[family] = r.GetAdjustedRealTime();
            if (n == 5000) measured_[family] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (auto& [family, v] : measured_) {
            if (!reference_.count(family)) continue;
            const double ratio = v / reference_[family];
            std::printf("%s: per frame N=5000 %.1f us / N=50 %.1f us = %.3f%s\n", family.c_str(), v,
                        reference_[family], ratio,
                        family == "BM_EpisodeFrame" ? (ratio <= 1.1 ? " (target <= 1.1) ok"
                                                                    : " (target <= 1.1) OVER")
                                                    : "");
        }
    }

private:
    std::map<std::string, double> reference_, measured_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
