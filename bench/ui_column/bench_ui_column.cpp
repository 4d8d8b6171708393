// Cost of an episode-like column of N slots (a background, two characters, two text bubbles
// each): a frame where nothing moves, and building slots from a template. N = 50 is the
// reference the N = 5000 figures are compared with.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "common/median_reporter.hpp"
#include "platform/core/loop.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/label.hpp"
#include "platform/ui/layout_groups.hpp"
#include "platform/ui/stage.hpp"

using namespace platform;

namespace {

// The order of children matters: "content" is child 0 and the bubbles are 1 and 2, each with
// "inner" as its child 0. Column::Build reaches them by these indices.
std::unique_ptr<Element> SlotTemplate() {
    auto slot = std::make_unique<Element>("Slot");
    slot->SetPivot({0.5f, 1});
    slot->SetSizeDelta({1080, 800});
    slot->Add<Image>();
    Element& content = slot->CreateChild("content");
    content.SetAnchors({0, 0}, {1, 1});
    content.SetSizeDelta({0, 0});
    // One picture serves all three images, so building the template creates it once.
    const auto picture = SolidPicture("bg", 4, 4, 0x808080FF);
    for (const char* name : {"background", "left", "right"}) {
        Element& e = content.CreateChild(name);
        e.SetSizeDelta({600, 700});
        e.Add<Image>().picture = picture;
    }
    for (int i = 0; i < 2; ++i) {
        Element& bubble = slot->CreateChild("bubble");
        bubble.SetAnchors({0, 0}, {1, 1});
        bubble.Add<Image>();
        Element& inner = bubble.CreateChild("inner");
        inner.SetAnchors({0, 0}, {1, 1});
        // The anchors span the bubble, so the negative delta makes the text area 40 smaller than
        // the bubble in each direction.
        inner.SetSizeDelta({-40, -40});
        Label& l = inner.Add<Label>();
        l.SetFontSizeRange(20, 48);
        l.SetAutoSize(true);
    }
    return slot;
}

// Owns the stage and the slot template; column only points into the stage's canvas. Building and
// destroying it resets the shared main loop, so two of these must not be alive at once.
struct Column {
    std::unique_ptr<Stage> stage;
    std::unique_ptr<Element> templ = SlotTemplate();
    Element* column = nullptr;

    Column() {
        Loop::Main().Reset();
        stage = std::make_unique<Stage>(1080, 1920);
        column = &stage->canvas().CreateChild("column");
        column->SetAnchors({0.5f, 1}, {0.5f, 1});
        column->SetPivot({0.5f, 1});
        column->SetSizeDelta({1080, 0});
        column->Add<VerticalLayoutGroup>().spacing = 20;
        column->Add<ContentSizeFitter>();
    }
    ~Column() {
        // The stage goes before the loop is reset, so its elements are gone by then. The template
        // is destroyed last, after this body.
        stage.reset();
        Loop::Main().Reset();
    }
    // As the slot builder does: copy, name, size, inset the bubbles, set their texts.
    void Build(int n) {
        for (int i = 0; i < n; ++i) {
            // The template itself is never changed, so each slot starts from the same copy.
            Element& slot = column->AddChild(templ->Clone());
            slot.SetName("Slot_" + std::to_string(i));
            // Heights cycle through 600, 650, 700, 750 and 800, so the column isn't uniform: slot
            // 7 gets 700.
            slot.SetSize({1080, 600.0f + static_cast<float>(i % 5) * 50});
            Element* b0 = slot.Child(1);
            Element* b1 = slot.Child(2);
            // The height loses 420, the sum of a 20 and a 400 inset, and the shift of 190 is half
            // their difference. In a slot of 600 the bubble is 180 high, 20 from one edge and 400
            // from the other; the second bubble mirrors it.
            b0->SetAnchoredPosition({0, 0.5f * (20 - 400)});
            b0->SetSizeDelta({-60, -420});
            b1->SetAnchoredPosition({0, 0.5f * (400 - 20)});
            b1->SetSizeDelta({-60, -420});
            // The narration differs per slot, while the second bubble repeats one line with
            // markup.
            b0->Child(0)->Get<Label>()->SetText("Narration of the passage " + std::to_string(i));
            b1->Child(0)->Get<Label>()->SetText("<b>Someone</b> says a line");
        }
    }
};

void BM_IdleFrame(benchmark::State& state) {
    Column c;
    c.Build(static_cast<int>(state.range(0)));
    // Run outside the timing, since otherwise the first timed frame would carry the layout of the
    // whole column.
    Loop::Main().Frame(1.0 / 60);  // first layout
    for (auto _ : state) Loop::Main().Frame(1.0 / 60);
    state.counters["slots"] = static_cast<double>(state.range(0));
}

// Creating and destroying the column are left out of the time; copying the slots and their first
// frame are in it.
void BM_BuildSlots(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto c = std::make_unique<Column>();
        state.ResumeTiming();
        c->Build(n);
        Loop::Main().Frame(1.0 / 60);  // their layout is part of building
        state.PauseTiming();
        c.reset();
        // Timing has to be running again when the iteration ends, even though nothing is left to
        // measure.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["slots"] = n;
}

// Building alone, without the first layout (to tell the two costs apart).
void BM_BuildOnly(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto c = std::make_unique<Column>();
        state.ResumeTiming();
        c->Build(n);
        state.PauseTiming();
        // The first layout still happens, but untimed, before the column is destroyed.
        Loop::Main().Frame(1.0 / 60);
        c.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BuildOnly)
    ->Arg(50)
    ->Arg(5000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_IdleFrame)
    ->Arg(50)
    ->Arg(5000)
    ->Unit(benchmark::kNanosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_BuildSlots)
    ->Arg(50)
    ->Arg(5000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Prints each figure at N = 5000 next to its N = 50 reference from the same run.
class RatioReporter : public bench::MedianReporter {
public:
    RatioReporter() : MedianReporter("slots") {}
    // The ratios wait until the end because both sizes of a family must have been reported.
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [family, sizes] : Figures()) {
            const Figure* ref = Find(family, 50);
            const Figure* v = Find(family, 5000);
            // A filter on the command line can leave out one of the sizes; that family then gets
            // no ratio.
            if (!ref || !v) continue;
            // Slot building per slot, frames per frame.
            const bool perSlot = family == "BM_BuildSlots";
            // Building is expected to grow with N, so it is compared per slot: 1000 us for 50
            // slots is 20 each, 110000 us for 5000 is 22, a ratio of 1.1. An idle frame should
            // cost the same at any N, so its times are divided directly.
            const double ratio =
                perSlot ? PerUnit(family, 5000) / PerUnit(family, 50) : v->real / ref->real;
            const double target = family == "BM_IdleFrame" ? 1.2 : 1.3;
            std::printf("%s: N=5000 / N=50 = %.3f (target <= %.1f%s) %s\n", family.c_str(), ratio,
                        target, perSlot ? ", per slot" : ", per frame",
                        ratio <= target ? "ok" : "OVER");
        }
    }
};

}  // namespace

// Written out instead of BENCHMARK_MAIN so that the ratio reporter can be passed in. A ratio over
// its target is only printed; the exit code stays 0.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
