/*
 * Moves the content's anchored position with the pointer and lets it glide on after release.
 * BeginDrag, Drag and EndDrag share the last position, time and speed, and Update takes over once
 * dragging_ is false. Both ways of moving pass their target through Clamped, which works from
 * where the content is now. Pointer pixels are divided by the canvas scale, so positions and speed
 * are in canvas units.
 */
#include "platform/ui/scroll_view.hpp"

#include <algorithm>
#include <cmath>

#include "platform/core/loop.hpp"

namespace platform {

void ScrollView::SetOn(bool on) {
    enabled = on;
    if (!on) {
        dragging_ = false;
        StopMovement();
    }
}

std::unique_ptr<Component> ScrollView::Clone() const {
    // Copies the settings but no drag or speed, so a copy starts at rest. Its handles still name
    // the original's elements until Remap.
    auto copy = std::make_unique<ScrollView>();
    copy->content = content;
    copy->viewport = viewport;
    copy->vertical = vertical;
    copy->horizontal = horizontal;
    copy->inertia = inertia;
    copy->clamp = clamp;
    copy->decelerationRate = decelerationRate;
    copy->takesWheel = takesWheel;
    copy->enabled = enabled;
    return copy;
}

void ScrollView::Remap(const CloneMap& map) {
    // A target missing from the map lies outside the copied tree and is kept as it is.
    if (auto it = map.find(content.Get()); it != map.end()) content = it->second;
    if (auto it = map.find(viewport.Get()); it != map.end()) viewport = it->second;
}

void ScrollView::BeginDrag(Vec2 screen) {
    if (!enabled || !content) return;
    dragging_ = true;
    last_ = screen;
    velocity_ = {};
    lastTime_ = Loop::Main().unscaledTime();
}

void ScrollView::Drag(Vec2 screen) {
    if (!dragging_ || !content) return;
    const float scale = element().CanvasScale();
    // At a canvas scale of 1.5, a move of 30 pixels shifts the content by 20 units.
    Vec2 d{horizontal ? (screen.x - last_.x) / scale : 0,
           vertical ? (screen.y - last_.y) / scale : 0};
    last_ = screen;
    const Vec2 p = content->anchoredPosition();
    const Vec2 target = Clamped({p.x + d.x, p.y + d.y});
    content->SetAnchoredPosition(target);
    const double now = Loop::Main().unscaledTime();
    const double dt = now - lastTime_;
    // Two moves at the same time stamp would divide by zero; the content still moves, only the
    // speed sample is skipped.
    if (dt > 1e-6) {
        // Smoothed like a finger's speed: the newest sample counts for half.
        const float vx = static_cast<float>((target.x - p.x) / dt);
        const float vy = static_cast<float>((target.y - p.y) / dt);
        // Samples use the clamped target, so pushing against an edge lets the speed fall. From
        // rest, two samples of 400 give 200, then 300.
        velocity_ = {0.5f * velocity_.x + 0.5f * vx, 0.5f * velocity_.y + 0.5f * vy};
    }
    lastTime_ = now;
}

void ScrollView::EndDrag() {
    dragging_ = false;
    if (!inertia) StopMovement();
}

void ScrollView::Update() {
    if (dragging_ || !content) return;
    if (velocity_.x == 0 && velocity_.y == 0) return;
    const float dt = Time::unscaledDeltaTime();
    const Vec2 p = content->anchoredPosition();
    const Vec2 moved{p.x + velocity_.x * dt, p.y + velocity_.y * dt};
    const Vec2 target = Clamped(moved);
    content->SetAnchoredPosition(target);
    // The power makes the decay independent of the frame rate: 0.135 over half a second keeps
    // about 0.37 of the speed.
    const float keep = std::pow(decelerationRate, dt);
    // An axis that the clamp cut short stops at once; the other glides on.
    velocity_ = {target.x == moved.x ? velocity_.x * keep : 0,
                 target.y == moved.y ? velocity_.y * keep : 0};
    // Decay alone would creep on for long, so less than 1 unit per second counts as rest.
    if (std::abs(velocity_.x) < 1) velocity_.x = 0;
    if (std::abs(velocity_.y) < 1) velocity_.y = 0;
}

Vec2 ScrollView::Clamped(Vec2 position) const {
    if (!clamp || !content) return position;
    const Element& view = viewport ? *viewport : element();
    const Vec2 current = content->anchoredPosition();
    const RectF cr = content->WorldRect();
    const RectF vr = view.WorldRect();
    // Allowed moves keep the content over the viewport (or the viewport over a smaller content).
    auto axis = [](float pos, float cur, float cMin, float cLen, float vMin, float vLen) {
        // Content already out of bounds may stay or move back, never further out.
        const float a = vMin + vLen - (cMin + cLen), b = vMin - cMin;
        // Content of 300 aligned at the start of a viewport of 100 gives a = -200 and b = 0, so it
        // may move back by 200 but not forward. Including 0 keeps the current position allowed and
        // lo <= hi, which std::clamp requires.
        const float lo = cur + std::min(0.0f, std::min(a, b));
        const float hi = cur + std::max(0.0f, std::max(a, b));
        return std::clamp(pos, lo, hi);
    };
    return {axis(position.x, current.x, cr.x, cr.width, vr.x, vr.width),
            axis(position.y, current.y, cr.y, cr.height, vr.y, vr.height)};
}

}  // namespace platform
