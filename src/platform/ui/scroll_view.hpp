#pragma once
#include "platform/ui/behaviour.hpp"
#include "platform/ui/element.hpp"
#include "platform/ui/geometry.hpp"

namespace platform {

// Moves its content's anchored position when dragged, goes on with decaying speed after the
// drag, and keeps the content over the viewport while it moves so. Moves made by code (a focus
// tween) are not clamped.
class ScrollView : public Behaviour {
public:
    Handle<Element> content;
    Handle<Element> viewport;  // empty: the scroll view's own element
    bool vertical = true;
    bool horizontal = false;
    bool inertia = true;
    bool clamp = true;
    float decelerationRate = 0.135f;  // share of the speed kept after one second
    // The window's mouse wheel drags it; off where the screen reads the wheel itself.
    bool takesWheel = true;

    bool on() const { return enabled; }
    void SetOn(bool on);
    void StopMovement() { velocity_ = {}; }
    Vec2 velocity() const { return velocity_; }
    bool dragging() const { return dragging_; }

    // Pointer positions in pixels from the bottom-left of the screen.
    void BeginDrag(Vec2 screen);
    void Drag(Vec2 screen);
    void EndDrag();

    void Update() override;
    std::string TypeName() const override { return "ScrollView"; }
    std::unique_ptr<Component> Clone() const override;
    void Remap(const CloneMap& map) override;
    bool HasReferences() const override { return true; }

private:
    Vec2 Clamped(Vec2 position) const;
    Vec2 last_{};
    Vec2 velocity_{};
    double lastTime_ = 0;
    bool dragging_ = false;
};

}  // namespace platform
