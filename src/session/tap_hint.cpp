#include "session/tap_hint.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/core/loop.hpp"
#include "platform/ui/animator.hpp"
#include "platform/ui/element.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/stage.hpp"
#include "session/screen_space.hpp"

namespace morvane {

namespace {
// Places the hint may take, as offsets in canvas units from where the layout puts it: the
// bottom's middle first, then its sides, then a step higher.
constexpr platform::Vec2 kPlaces[] = {{0, 0},   {-360, 0},   {360, 0},   {0, 190},
                                      {-360, 190}, {360, 190}, {0, 380}, {-360, 380},
                                      {360, 380}};
}  // namespace

void TapHint::Place() {
    platform::Stage* stage = platform::Stage::Current();
    if (!stage) return;
    stage->UpdateLayout();
    if (!placed_) {
        home_ = element().anchoredPosition();
        placed_ = true;
    }
    const std::vector<platform::RectF> texts = ShownTextRects(stage->canvas());
    const platform::RectF here = element().ScreenRect();
    const platform::Vec2 at = element().anchoredPosition();
    for (const platform::Vec2& place : kPlaces) {
        const platform::Vec2 to{home_.x + place.x, home_.y + place.y};
        const platform::RectF r = Moved(here, {to.x - at.x, to.y - at.y}, stage->canvasScale());
        const bool free = std::none_of(texts.begin(), texts.end(),
                                       [&](const platform::RectF& t) { return Overlap(r, t); });
        if (free) {
            element().SetAnchoredPosition(to);
            return;
        }
    }
    element().SetAnchoredPosition(home_);  // text everywhere: the layout's own place
}

void TapHint::Update() {
    auto* animator = element().Get<platform::Animator>();
    auto* image = element().Get<platform::Image>();
    if (!animator || !image) return;
    const bool on = animator->GetBool("TapOn");
    // Each time it comes on it takes a place that covers no text.
    if (on && !wasOn_ && alpha_ <= 0) Place();
    wasOn_ = on;
    // Fades in and out over a quarter of a second; pulses once a second while on.
    const float step = platform::Time::deltaTime() * 4;
    alpha_ = std::clamp(alpha_ + (on ? step : -step), 0.0f, 1.0f);
    const float pulse = 0.75f + 0.25f * std::sin(platform::Time::time() * 2 * 3.14159265f);
    image->color.a = alpha_ * pulse;
    const float s = 0.92f + 0.08f * pulse;
    element().SetLocalScale({s, s, 1});
}

}  // namespace morvane
