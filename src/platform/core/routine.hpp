#pragma once
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace platform {

class Loop;

// What a routine can wait for.
struct NextFrame {};   // the next frame's routine phase
struct EndOfFrame {};  // the end of this frame (after rendering), or of the next one
struct Seconds {       // scaled seconds; never ends while the time speed is 0
    float seconds;
};
struct SecondsRealtime {  // unscaled seconds
    float seconds;
};
struct WaitUntil {  // checked once a frame in the routine phase
    std::function<bool()> condition;
};

// A resumable routine: a C++20 coroutine started by a `Routines` owner. Awaiting another
// Routine runs it as a child until it ends, then goes on.
class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    enum class WaitKind { None, NextFrame, EndOfFrame, Seconds, Realtime, Until, Child };

    struct promise_type {
        WaitKind wait = WaitKind::None;
        double deadline = 0;
        std::int64_t setFrame = 0;
        bool setAtEndOfFrame = false;
        std::function<bool()> until;
        Handle child;

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();

        struct WaitAwaiter {
            bool await_ready() const noexcept { return false; }
            void await_suspend(Handle) const noexcept {}
            void await_resume() const noexcept {}
        };
        WaitAwaiter await_transform(NextFrame);
        WaitAwaiter await_transform(EndOfFrame);
        WaitAwaiter await_transform(Seconds s);
        WaitAwaiter await_transform(SecondsRealtime s);
        WaitAwaiter await_transform(WaitUntil w);

        struct ChildAwaiter;
        ChildAwaiter await_transform(Routine&& child);

    private:
        void Mark(WaitKind kind);
    };

    Routine() = default;
    explicit Routine(Handle h) : h_(h) {}
    Routine(Routine&& other) noexcept : h_(std::exchange(other.h_, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            Destroy();
            h_ = std::exchange(other.h_, {});
        }
        return *this;
    }
    ~Routine() { Destroy(); }

    bool Valid() const { return static_cast<bool>(h_); }
    bool Done() const { return !h_ || h_.done(); }
    Handle handle() const { return h_; }

private:
    void Destroy() {
        if (h_) h_.destroy();
        h_ = {};
    }
    Handle h_;
};

struct Routine::promise_type::ChildAwaiter {
    Routine child;
    bool await_ready() const noexcept { return child.Done(); }
    bool await_suspend(Handle parent);
    void await_resume() const noexcept {}
};

inline Routine::promise_type::ChildAwaiter Routine::promise_type::await_transform(Routine&& child) {
    return ChildAwaiter{std::move(child)};
}

namespace detail {
struct RoutineEntry {
    Routine routine;
    bool running = false;  // inside a resume right now
    bool stopped = false;
    bool Finished() const { return stopped || routine.Done(); }
};
}  // namespace detail

// A weak reference to a started routine.
class RoutineHandle {
public:
    RoutineHandle() = default;
    explicit RoutineHandle(std::weak_ptr<detail::RoutineEntry> e) : entry_(std::move(e)) {}
    bool Running() const;
    // Stops the routine if it still runs; safe on an empty or ended handle.
    void Stop();

private:
    friend class Routines;
    std::weak_ptr<detail::RoutineEntry> entry_;
};

// Resumes routines at their waits; owned by the loop.
class RoutineScheduler {
public:
    explicit RoutineScheduler(Loop& loop) : loop_(loop) {}
    std::shared_ptr<detail::RoutineEntry> Start(Routine routine);
    void RunFrameWaits();
    void RunEndOfFrameWaits();
    void Collect();
    void Clear();
    std::size_t Count() const;
    // Unscaled seconds until the soonest timed wait (Seconds, SecondsRealtime) ends; infinity
    // when no routine waits on a timer.
    double SecondsToNextTimer() const;
    static void Stop(detail::RoutineEntry& entry);

private:
    void RunWaits(bool endOfFrame);
    void Drive(detail::RoutineEntry& entry);
    bool Ready(const Routine::promise_type& p, bool endOfFrame) const;
    Loop& loop_;
    std::vector<std::shared_ptr<detail::RoutineEntry>> entries_;
};

// The routines a behaviour or screen owns: all stop when it goes.
class Routines {
public:
    Routines() = default;
    ~Routines() { StopAll(); }
    Routines(const Routines&) = delete;
    Routines& operator=(const Routines&) = delete;

    // Runs the routine at once up to its first wait.
    RoutineHandle Start(Routine routine);
    void StopAll();
    std::size_t Running() const;

private:
    std::vector<std::weak_ptr<detail::RoutineEntry>> entries_;
};

}  // namespace platform
