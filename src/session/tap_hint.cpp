#include "session/tap_hint.hpp"

#include <algorithm>
#include <cmath>

#include "platform/core/loop.hpp"
#include "platform/ui/animator.hpp"
#include "platform/ui/element.hpp"
#include "platform/ui/image.hpp"

namespace morvane {

void TapHint::Update() {
    auto* animator = element().Get<platform::Animator>();
    auto* image = element().Get<platform::Image>();
    if (!animator || !image) return;
    const bool on = animator->GetBool("TapOn");
    // Fades in and out over a quarter of a second; pulses once a second while on.
    const float step = platform::Time::deltaTime() * 4;
    alpha_ = std::clamp(alpha_ + (on ? step : -step), 0.0f, 1.0f);
    const float pulse = 0.75f + 0.25f * std::sin(platform::Time::time() * 2 * 3.14159265f);
    image->color.a = alpha_ * pulse;
    const float s = 0.92f + 0.08f * pulse;
    element().SetLocalScale({s, s, 1});
}

}  // namespace morvane
