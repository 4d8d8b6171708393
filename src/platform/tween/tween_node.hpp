#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/tween/ease.hpp"

namespace platform::tween {

enum class LoopType : int { Restart, Yoyo };

namespace detail {

// Time differences below this count as equal, so float durations summed in double still land
// exactly on a step's end.
constexpr double kTimeEpsilon = 1e-6;

// One tween or sequence: a timeline of `PassDuration()` seconds played `loops` times. Rendering is
// a pure function of the position, so a large time step lands exactly where small ones would.
class Node {
public:
    virtual ~Node() = default;

    Ease ease = Ease::OutQuad;
    int loops = 1;  // < 0: for ever
    LoopType loopType = LoopType::Restart;
    double delay = 0;
    std::string id;
    std::weak_ptr<void> link;
    bool linked = false;
    bool ignoreTimeScale = false;
    std::function<void()> onComplete;
    std::function<void()> onUpdate;

    // State kept by the engine and the parent sequence.
    bool playing = false;
    bool started = false;
    bool complete = false;
    bool killed = false;
    Node* parent = nullptr;  // the sequence holding it, if nested
    double elapsed = 0;      // 0..FullDuration(), loops included, delay excluded
    double delayLeft = 0;
    std::int64_t startFrame = -1;  // frame in which it was last started or resumed
    int rootIndex = -1;            // position in the engine's list of top-level tweens
    bool inRunning = false;        // listed among the engine's running tweens

    virtual double PassDuration() const = 0;
    virtual bool IsSequence() const { return false; }
    double FullDuration() const;
    bool LinkGone() const { return linked && link.expired(); }
    bool Dead() const { return killed || LinkGone(); }

    // Moves to `total` seconds (0..FullDuration()), crossing loop boundaries on the way.
    void GotoTotal(double total);

protected:
    // First render: capture start values.
    virtual void Begin() {}
    // Renders the position `local` (0..PassDuration()) of one pass.
    virtual void Render(double local) = 0;
    // A restart loop begins: go back to the start of the timeline without side effects.
    virtual void Rewind() {}

private:
    std::int64_t PassOf(double total) const;
    double LocalOf(double total, std::int64_t pass) const;
    double PassEnd(std::int64_t pass) const;
    double PassStart(std::int64_t pass) const;
    void EnterPass();
};

}  // namespace detail
}  // namespace platform::tween
