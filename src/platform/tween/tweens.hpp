#pragma once
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/loop.hpp"
#include "platform/tween/tween.hpp"

namespace platform::tween {

// The engine: owns every tween until it completes or is killed and advances the playing ones in
// the loop's Tweens phase on scaled time. A tween started during a frame first moves in the next
// one, so it ends `duration` seconds of frame time after it was started.
class Tweens {
public:
    static Tweens& Main();

    // Kills the top-level tweens with this id (nested ones belong to their sequence).
    int Kill(std::string_view id, bool complete = false);
    int KillAll(bool complete = false);
    // Top-level tweens alive (paused ones included) and playing.
    std::size_t ActiveCount() const { return roots_.size(); }
    std::size_t PlayingCount() const;

    // Used by the tween factories and handles.
    Tween Start(std::shared_ptr<detail::Node> node, bool play = true);
    void Play(detail::Node& node);
    void Remove(detail::Node& node);
    // A tween given an id: Kill by id looks among these only, not among every paused sequence.
    void Named(const std::shared_ptr<detail::Node>& node);

private:
    void EnsureHooked();
    void Update();
    void Step(const std::shared_ptr<detail::Node>& node, double dt);
    void SweepLinks();

    std::vector<std::shared_ptr<detail::Node>> roots_;
    std::vector<std::shared_ptr<detail::Node>> running_;
    std::vector<std::weak_ptr<detail::Node>> named_;
    std::weak_ptr<int> hookAlive_;
    Subscription hook_;
    std::size_t sweepCursor_ = 0;
};

// Kill and complete of one tween, for the handles. A tween killed from inside its own callback
// stops as soon as that callback returns.
void KillNode(detail::Node& node, bool complete);
// Jumps a top-level tween to its end and completes it; false for endless or nested tweens.
bool CompleteNode(detail::Node& node);

}  // namespace platform::tween
