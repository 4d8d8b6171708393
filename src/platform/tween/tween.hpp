#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/tween/ease.hpp"
#include "platform/tween/tween_node.hpp"

namespace platform::tween {

// A handle on a tween or a sequence run by the engine (`Tweens`). Copies share the one tween; a
// handle may outlive its tween: calls on a finished or killed tween do nothing.
class Tween {
public:
    Tween() = default;
    explicit Tween(std::shared_ptr<detail::Node> node) : node_(std::move(node)) {}

    Tween& SetEase(Ease ease);
    // count -1 plays for ever; 0 and 1 play once.
    Tween& SetLoops(int count, LoopType type = LoopType::Restart);
    Tween& SetId(std::string id);
    Tween& SetDelay(float seconds);
    // Liveness token of the target: once it has expired the tween stops silently.
    Tween& SetLink(std::weak_ptr<void> target);
    Tween& SetIgnoreTimeScale(bool ignore = true);
    Tween& OnComplete(std::function<void()> fn);
    Tween& OnUpdate(std::function<void()> fn);

    void Play();
    void Pause();
    // Stops at once; with `complete`, first jumps to the end and runs the completion callback.
    void Kill(bool complete = false);
    // Jumps to the end and completes (nothing for endless loops).
    void Complete();

    bool Valid() const { return node_ != nullptr; }
    bool IsActive() const;  // neither completed nor killed
    bool IsPlaying() const;
    bool IsComplete() const;
    double Elapsed() const;  // seconds played, loops included, delay excluded
    double Duration(bool includeLoops = true) const;  // infinity for endless loops
    const std::string& Id() const;

    const std::shared_ptr<detail::Node>& node() const { return node_; }

protected:
    std::shared_ptr<detail::Node> node_;
};

}  // namespace platform::tween
