#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

class RoutineScheduler;

// The phases of one frame, in the order they run.
enum class Phase : int {
    Input,        // touches, keys, window events
    Network,      // curl multi and asio polls; their callbacks run here
    FixedUpdate,  // 0.02 s steps, as many as the elapsed scaled time needs
    Update,       // per-frame behaviour updates
    Routines,     // routines waiting for the next frame, for seconds or a condition
    Tweens,
    Layout,
    Render,
    EndOfFrame,  // routines waiting for the end of the frame, then these hooks
    Cleanup,     // deferred destruction of elements
    Count
};

// A registered phase hook; unregisters itself when destroyed.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::shared_ptr<bool> alive) : alive_(std::move(alive)) {}
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept {
        Reset();
        alive_ = std::move(other.alive_);
        return *this;
    }
    ~Subscription() { Reset(); }
    // False once reset, or once the loop dropped its hooks (Loop::Reset).
    bool active() const { return alive_ && *alive_; }
    void Reset() {
        if (alive_) *alive_ = false;
        alive_.reset();
    }

private:
    std::shared_ptr<bool> alive_;
};

// The one main loop. The clock is driven from outside: the window front end passes measured
// time, tests and the headless driver pass virtual time, so every wait is deterministic there.
class Loop {
public:
    static constexpr double kFixedDelta = 0.02;
    static constexpr double kMaxDelta = 1.0 / 3.0;  // longest frame the fixed steps catch up on

    static Loop& Main();

    Loop();
    ~Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    Subscription On(Phase phase, std::function<void()> hook);

    // Runs one frame whose unscaled length is `unscaledDelta` seconds.
    void Frame(double unscaledDelta);
    // Runs frames of `frameDelta` until `seconds` of unscaled time have passed.
    void Advance(double seconds, double frameDelta = 1.0 / 60.0);

    // Back to the state of a fresh process: no hooks, no routines, time 0, speed 1.
    void Reset();

    double time() const { return time_; }
    double unscaledTime() const { return unscaledTime_; }
    double deltaTime() const { return delta_; }
    double unscaledDeltaTime() const { return unscaledDelta_; }
    double fixedTime() const { return fixedTime_; }
    double timeScale() const { return timeScale_; }
    void SetTimeScale(double scale) { timeScale_ = scale < 0 ? 0 : scale; }
    std::int64_t frameCount() const { return frame_; }
    Phase phase() const { return phase_; }
    bool inFrame() const { return inFrame_; }

    int targetFrameRate = 60;

    // A part that needs the next frame soon whatever the screen shows (a transfer on the wire)
    // says so during a frame; a front end that sleeps through still frames reads it after.
    void StayAwake() { stayAwake_ = true; }
    bool stayAwake() const { return stayAwake_; }
    // Unscaled seconds until the soonest routine timer ends (infinity: none waits on one).
    double SecondsToNextTimer() const;

    RoutineScheduler& routines() { return *routines_; }

private:
    struct Hook {
        std::shared_ptr<bool> alive;
        std::function<void()> fn;
    };
    void RunHooks(Phase phase);

    std::vector<Hook> hooks_[static_cast<int>(Phase::Count)];
    std::unique_ptr<RoutineScheduler> routines_;
    double time_ = 0, unscaledTime_ = 0, delta_ = 0, unscaledDelta_ = 0;
    double fixedTime_ = 0, fixedAccumulator_ = 0, timeScale_ = 1;
    std::int64_t frame_ = 0;
    Phase phase_ = Phase::Input;
    bool inFrame_ = false;
    bool stayAwake_ = false;
};

// The frame clock as behaviours read it (seconds since start).
struct Time {
    static constexpr float fixedDeltaTime = static_cast<float>(Loop::kFixedDelta);
    static float time() { return static_cast<float>(Loop::Main().time()); }
    static float unscaledTime() { return static_cast<float>(Loop::Main().unscaledTime()); }
    static float deltaTime() { return static_cast<float>(Loop::Main().deltaTime()); }
    static float unscaledDeltaTime() {
        return static_cast<float>(Loop::Main().unscaledDeltaTime());
    }
    static float timeScale() { return static_cast<float>(Loop::Main().timeScale()); }
    static void SetTimeScale(float scale) { Loop::Main().SetTimeScale(scale); }
    static std::int64_t frameCount() { return Loop::Main().frameCount(); }
};

}  // namespace platform
