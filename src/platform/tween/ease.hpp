#pragma once
#include <optional>
#include <string_view>

namespace platform::tween {

// Robert Penner's easing curves (back overshoot 1.70158; elastic amplitude 1 and period 0.3,
// 0.45 for in-out), plus linear.
enum class Ease : int {
    Linear,
    InSine,
    OutSine,
    InOutSine,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InQuart,
    OutQuart,
    InOutQuart,
    InQuint,
    OutQuint,
    InOutQuint,
    InExpo,
    OutExpo,
    InOutExpo,
    InCirc,
    OutCirc,
    InOutCirc,
    InElastic,
    OutElastic,
    InOutElastic,
    InBack,
    OutBack,
    InOutBack,
    InBounce,
    OutBounce,
    InOutBounce,
};

// The eased progress at `t` (clamped to 0..1). Every curve gives 0 at 0 and 1 at 1.
double Evaluate(Ease ease, double t);

// Script names: "linear", "inSine" ... "inOutBounce" (exact, case-sensitive).
std::optional<Ease> EaseFromName(std::string_view name);
std::string_view EaseName(Ease ease);

}  // namespace platform::tween
