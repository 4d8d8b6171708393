#include "platform/core/routine.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <string>

#include "platform/core/guard.hpp"
#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"

namespace platform {

// Once this returns, the coroutine reaches its final suspend point and counts as done, so a
// waiting parent goes on as after a normal end.
void Routine::promise_type::unhandled_exception() {
    LogCurrentException("Routine");
}

// The frame number and phase let Ready tell a wait set just now from an older one. It also clears
// the condition, so WaitUntil must store its own after this call.
void Routine::promise_type::Mark(WaitKind kind) {
    auto& loop = Loop::Main();
    wait = kind;
    setFrame = loop.frameCount();
    setAtEndOfFrame = loop.inFrame() && loop.phase() == Phase::EndOfFrame;
    until = nullptr;
}

Routine::promise_type::WaitAwaiter Routine::promise_type::await_transform(NextFrame) {
    Mark(WaitKind::NextFrame);
    return {};
}
Routine::promise_type::WaitAwaiter Routine::promise_type::await_transform(EndOfFrame) {
    Mark(WaitKind::EndOfFrame);
    return {};
}
Routine::promise_type::WaitAwaiter Routine::promise_type::await_transform(Seconds s) {
    Mark(WaitKind::Seconds);
    // The deadline is fixed on the scaled clock: at time 2.0, a wait of 0.5 ends at 2.5.
    deadline = Loop::Main().time() + s.seconds;
    return {};
}
Routine::promise_type::WaitAwaiter Routine::promise_type::await_transform(SecondsRealtime s) {
    Mark(WaitKind::Realtime);
    deadline = Loop::Main().unscaledTime() + s.seconds;
    return {};
}
Routine::promise_type::WaitAwaiter Routine::promise_type::await_transform(WaitUntil w) {
    Mark(WaitKind::Until);
    until = std::move(w.condition);
    return {};
}

bool Routine::promise_type::ChildAwaiter::await_suspend(Handle parent) {
    // The child was created suspended, so this resume starts it and runs it to its first wait or
    // its end.
    child.handle().resume();
    if (child.Done()) return false;  // ended without waiting: the parent goes straight on
    parent.promise().wait = WaitKind::Child;
    parent.promise().child = child.handle();
    return true;
}

bool RoutineHandle::Running() const {
    auto e = entry_.lock();
    return e && !e->Finished();
}

void RoutineHandle::Stop() {
    if (auto e = entry_.lock()) RoutineScheduler::Stop(*e);
}

void RoutineScheduler::Stop(detail::RoutineEntry& entry) {
    if (entry.stopped) return;
    // Set before the frame is destroyed, so a destructor in it that calls Stop again returns at
    // once. Destroying the outer frame also destroys any child it is awaiting, since the awaiter
    // in that frame owns the child.
    entry.stopped = true;
    // A routine that stops itself is destroyed once its resume returns.
    if (!entry.running) entry.routine = Routine{};
}

std::shared_ptr<detail::RoutineEntry> RoutineScheduler::Start(Routine routine) {
    auto entry = std::make_shared<detail::RoutineEntry>();
    entry->routine = std::move(routine);
    entries_.push_back(entry);
    if (entry->routine.Valid()) {
        entry->routine.handle().promise().wait = Routine::WaitKind::None;
        Drive(*entry);
    }
    return entry;
}

bool RoutineScheduler::Ready(const Routine::promise_type& p, bool endOfFrame) const {
    using K = Routine::WaitKind;
    const auto frame = loop_.frameCount();
    if (endOfFrame) {
        if (p.wait != K::EndOfFrame) return false;
        // A wait set earlier in frame 10 ends at the end of frame 10; one set during that
        // end-of-frame phase waits for frame 11.
        return p.setFrame < frame || !p.setAtEndOfFrame;
    }
    // No wait ends in the frame that set it, so even zero seconds lasts until a later frame.
    if (p.setFrame >= frame) return false;
    switch (p.wait) {
        case K::NextFrame:
            return true;
        case K::Seconds:
            // The small tolerance absorbs rounding in the summed frame times: 2.49999995 meets a
            // deadline of 2.5 instead of costing another frame.
            return loop_.time() + 1e-7 >= p.deadline;
        case K::Realtime:
            return loop_.unscaledTime() + 1e-7 >= p.deadline;
        case K::Until:
            // An empty condition counts as met, because calling an empty std::function throws.
            return !p.until || p.until();
        default:
            return false;
    }
}

// Resumes the innermost routine of the chain, then every parent whose child has ended.
void RoutineScheduler::Drive(detail::RoutineEntry& entry) {
    entry.running = true;
    // If A awaits B and B awaits C, the chain is A, B, C and C resumes first. When C ends, B
    // resumes in the same call; if B then waits, the loop stops and A stays suspended.
    std::vector<Routine::Handle> chain{entry.routine.handle()};
    while (chain.back().promise().wait == Routine::WaitKind::Child && chain.back().promise().child)
        chain.push_back(chain.back().promise().child);
    while (!chain.empty() && !entry.stopped) {
        auto h = chain.back();
        // Cleared before the resume, which may record a new wait. The child handle would dangle
        // once the parent goes on and destroys the ended child.
        h.promise().wait = Routine::WaitKind::None;
        h.promise().child = {};
        h.resume();
        if (!h.done()) break;
        chain.pop_back();
    }
    entry.running = false;
    if (entry.stopped) entry.routine = Routine{};
}

void RoutineScheduler::RunFrameWaits() {
    RunWaits(false);
}
void RoutineScheduler::RunEndOfFrameWaits() {
    RunWaits(true);
}

void RoutineScheduler::RunWaits(bool endOfFrame) {
    // Routines started during this pass run up to their first wait in Start, not here.
    const std::size_t count = entries_.size();
    for (std::size_t i = 0; i < count; ++i) {
        // The copied pointer keeps the entry alive and valid if the resumed routine starts others
        // and the vector reallocates.
        auto entry = entries_[i];
        if (entry->Finished()) continue;
        auto h = entry->routine.handle();
        while (h.promise().wait == Routine::WaitKind::Child && h.promise().child)
            h = h.promise().child;
        if (Ready(h.promise(), endOfFrame)) Drive(*entry);
    }
}

// Must not be called from inside a RunWaits pass, which indexes the list up to a count taken at
// its start. Running entries are kept because Drive still uses them.
void RoutineScheduler::Collect() {
    std::erase_if(entries_, [](const auto& e) {
        if (!e->Finished() || e->running) return false;
        e->routine = Routine{};
        return true;
    });
}

void RoutineScheduler::Clear() {
    for (auto& e : entries_) Stop(*e);
    entries_.clear();
}

double RoutineScheduler::SecondsToNextTimer() const {
    using K = Routine::WaitKind;
    double soonest = std::numeric_limits<double>::infinity();
    for (const auto& entry : entries_) {
        if (entry->Finished()) continue;
        auto h = entry->routine.handle();
        while (h.promise().wait == K::Child && h.promise().child) h = h.promise().child;
        const auto& p = h.promise();
        if (p.wait == K::Realtime) {
            soonest = std::min(soonest, p.deadline - loop_.unscaledTime());
        } else if (p.wait == K::Seconds && loop_.timeScale() > 0) {
            soonest = std::min(soonest, (p.deadline - loop_.time()) / loop_.timeScale());
        }
    }
    return std::max(soonest, 0.0);
}

std::size_t RoutineScheduler::Count() const {
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                  [](const auto& e) { return !e->Finished(); }));
}

RoutineHandle Routines::Start(Routine routine) {
    // Dropping ended routines here keeps the list from growing with each start.
    std::erase_if(entries_, [](const auto& w) {
        auto e = w.lock();
        return !e || e->Finished();
    });
    auto entry = Loop::Main().routines().Start(std::move(routine));
    entries_.push_back(entry);
    return RoutineHandle(entry);
}

void Routines::StopAll() {
    for (auto& w : entries_)
        if (auto e = w.lock()) RoutineScheduler::Stop(*e);
    entries_.clear();
}

std::size_t Routines::Running() const {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const auto& w) {
            auto e = w.lock();
            return e && !e->Finished();
        }));
}

}  // namespace platform
