// Frame cost of the tween engine: N paused slot sequences waiting to play must cost a frame
// nothing (reference: the same frame with no tweens), and running tweens cost per tween.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/core/loop.hpp"
#include "platform/tween/sequence.hpp"
#include "platform/tween/tweens.hpp"
#include "platform/tween/value_tween.hpp"

namespace {

using namespace platform;
using namespace platform::tween;

// The main loop is shared by the benchmarks of this process, so each one resets it before
// measuring.
void BM_EmptyFrame(benchmark::State& state) {
    Loop::Main().Reset();
    for (auto _ : state) Loop::Main().Frame(1.0 / 60);
}
BENCHMARK(BM_EmptyFrame);

void BM_FrameWithPausedSequences(benchmark::State& state) {
    Loop::Main().Reset();
    // Sized once and never grown: the tweens' getters and setters hold references to these
    // elements, and a reallocation would leave them dangling.
    std::vector<float> values(static_cast<std::size_t>(state.range(0)));
    std::vector<Sequence> slots;
    for (float& v : values) {
        Sequence s = NewSequence();
        s.Append(To<float>([&v] { return v; }, [&v](float x) { v = x; }, 100, 1));
        // Inserting at 0 makes this tween run alongside the first, where Append would have put it
        // after.
        s.Insert(0, To<float>([&v] { return v; }, [&v](float x) { v = x; }, 50, 0.5f));
        s.AppendCallback([] {});
        slots.push_back(s);
    }
    for (auto _ : state) Loop::Main().Frame(1.0 / 60);
    // The tweens refer to the local values, so they must be killed before the function returns.
    Tweens::Main().KillAll();
}
BENCHMARK(BM_FrameWithPausedSequences)->Arg(50)->Arg(5000)->ArgName("slots");

void BM_FrameWithRunningTweens(benchmark::State& state) {
    Loop::Main().Reset();
    std::vector<float> values(static_cast<std::size_t>(state.range(0)));
    for (float& v : values) {
        // Endless loops keep every tween running however many frames are timed; a finite one would
        // end and make later frames cheaper.
        To<float>([&v] { return v; }, [&v](float x) { v = x; }, 100, 1)
            .SetLoops(-1, LoopType::Yoyo)
            .SetEase(Ease::InOutSine);
    }
    for (auto _ : state) Loop::Main().Frame(1.0 / 60);
    // One item is one tween in one frame, which makes the two sizes comparable per tween.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    Tweens::Main().KillAll();
}
BENCHMARK(BM_FrameWithRunningTweens)->Arg(50)->Arg(5000)->ArgName("tweens");

}  // namespace

BENCHMARK_MAIN();
