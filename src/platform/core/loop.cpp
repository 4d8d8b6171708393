/*
 * Runs a frame as a fixed sequence of phases: Frame first sets the clocks, then calls RunHooks for
 * each phase in turn, resuming waiting routines just before the hooks of the Routines and
 * EndOfFrame phases. Hooks and their subscriptions share an alive flag, which is how either side
 * learns that the other is done. Advance is only repeated calls of Frame.
 */
#include "platform/core/loop.hpp"

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/core/guard.hpp"
#include "platform/core/log.hpp"
#include "platform/core/routine.hpp"

namespace platform {

namespace {
constexpr const char* kPhaseNames[] = {"Input",  "Network", "FixedUpdate", "Update",     "Routines",
                                       "Tweens", "Layout",  "Render",      "EndOfFrame", "Cleanup"};
static_assert(std::size(kPhaseNames) == static_cast<std::size_t>(Phase::Count));
}  // namespace

Loop& Loop::Main() {
    static Loop loop;
    return loop;
}

Loop::Loop() : routines_(std::make_unique<RoutineScheduler>(*this)) {}
Loop::~Loop() = default;

// The caller must keep the returned Subscription: dropping it clears the flag, and the hook never
// runs.
Subscription Loop::On(Phase phase, std::function<void()> hook) {
    auto alive = std::make_shared<bool>(true);
    hooks_[static_cast<int>(phase)].push_back({alive, std::move(hook)});
    return Subscription(alive);
}

void Loop::RunHooks(Phase phase) {
    phase_ = phase;
    auto& list = hooks_[static_cast<int>(phase)];
    // Hooks added while running wait for the next frame; removed ones are skipped.
    const std::size_t count = list.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (!*list[i].alive) continue;
        auto fn = list[i].fn;  // the hook may add hooks and reallocate the list
        Guarded([&] { return std::string(kPhaseNames[static_cast<int>(phase)]) + " hook"; }, fn);
    }
    // Dead hooks are erased only after the loop, so the indexes above stay valid while hooks
    // unsubscribe.
    list.erase(std::remove_if(list.begin(), list.end(), [](const Hook& h) { return !*h.alive; }),
               list.end());
}

double Loop::SecondsToNextTimer() const {
    return routines_->SecondsToNextTimer();
}

void Loop::Frame(double unscaledDelta) {
    if (unscaledDelta < 0) unscaledDelta = 0;
    inFrame_ = true;
    stayAwake_ = false;
    ++frame_;
    unscaledDelta_ = unscaledDelta;
    unscaledTime_ += unscaledDelta;
    // The cap applies before the scale: a 2 s stall at speed 1 moves scaled time by 1/3 s, but
    // unscaled time by the full 2 s.
    delta_ = std::min(unscaledDelta, kMaxDelta) * timeScale_;

    RunHooks(Phase::Input);
    RunHooks(Phase::Network);

    // Fixed steps run on scaled time, behind the frame clock, as many as have become due.
    fixedAccumulator_ += delta_;
    const double frameStart = time_;
    // With nothing carried over, a delta of 0.05 runs two steps and leaves 0.01 for the next
    // frame. The 1e-9 lets a sum that rounding left just under 0.02 still count as a step.
    while (fixedAccumulator_ + 1e-9 >= kFixedDelta) {
        fixedAccumulator_ -= kFixedDelta;
        fixedTime_ += kFixedDelta;
        // Fixed hooks that read time() see the time of their step; the frame's own clock is put
        // back after the loop.
        time_ = fixedTime_;
        RunHooks(Phase::FixedUpdate);
    }
    time_ = frameStart + delta_;

    RunHooks(Phase::Update);
    phase_ = Phase::Routines;
    routines_->RunFrameWaits();
    RunHooks(Phase::Routines);
    RunHooks(Phase::Tweens);
    RunHooks(Phase::Layout);
    RunHooks(Phase::Render);
    phase_ = Phase::EndOfFrame;
    routines_->RunEndOfFrameWaits();
    RunHooks(Phase::EndOfFrame);
    RunHooks(Phase::Cleanup);
    routines_->Collect();
    inFrame_ = false;
    Log::Flush();  // a buffered log writes once a frame
}

void Loop::Advance(double seconds, double frameDelta) {
    // A step of zero or less would never use up `left`, and the loop would not end.
    if (frameDelta <= 0) frameDelta = 1.0 / 60.0;
    double left = seconds;
    while (left > 1e-9) {
        const double step = std::min(frameDelta, left);
        Frame(step);
        left -= step;
    }
}

void Loop::Reset() {
    for (auto& list : hooks_) {
        // Subscriptions outlive the list, so their flags are cleared to make active() return
        // false.
        for (auto& h : list) *h.alive = false;
        list.clear();
    }
    routines_->Clear();
    time_ = unscaledTime_ = delta_ = unscaledDelta_ = 0;
    fixedTime_ = fixedAccumulator_ = 0;
    timeScale_ = 1;
    frame_ = 0;
    phase_ = Phase::Input;
    targetFrameRate = 60;
}

}  // namespace platform
