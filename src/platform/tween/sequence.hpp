#pragma once
#include <functional>

#include "platform/tween/tween.hpp"

namespace platform::tween {

// A timeline of tweens and callbacks. Positions are seconds from the sequence's start; a step's
// time left over in a frame carries into the next step, so a sequence never drifts. Tweens added
// must not have started; they then belong to the sequence (their ids and Play/Pause no longer
// apply). Settings inherited from Tween (loops, id, link, ...) are set in their own statements.
class Sequence : public Tween {
public:
    Sequence() = default;
    explicit Sequence(std::shared_ptr<detail::Node> node) : Tween(std::move(node)) {}

    // After everything already in the sequence.
    Sequence& Append(const Tween& tween);
    // At `position` seconds, running in parallel with what is already there.
    Sequence& Insert(float position, const Tween& tween);
    // At the position of the last tween or callback added.
    Sequence& Join(const Tween& tween);
    Sequence& AppendInterval(float seconds);
    Sequence& AppendCallback(std::function<void()> fn);
    Sequence& InsertCallback(float position, std::function<void()> fn);
};

// A new, empty, paused sequence; `Play()` starts it. Its default ease is linear.
Sequence NewSequence();

}  // namespace platform::tween
