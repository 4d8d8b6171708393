/*
 * Maps linear progress to eased progress and translates curves to and from their script names.
 * Evaluate settles both ends first and then switches on the curve; bounce and elastic shapes come
 * from helpers, and in-out curves join two half-height halves at t = 0.5. No state is kept between
 * calls. The name table is indexed by the numeric value of Ease, so the two lists must stay in the
 * same order.
 */
#include "platform/tween/ease.hpp"

#include <array>
#include <cmath>
#include <numbers>

namespace platform::tween {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kBack = 1.70158;

// Four parabolas of equal steepness; 7.5625 is 2.75 squared, so the first reaches 1 at t = 1/2.75.
// Each later one is centred on its interval and raised to meet 1 at its edges: 0.75 + 7.5625 *
// (0.5/2.75)^2 = 0.75 + 0.25.
double OutBounce(double t) {
    if (t < 1 / 2.75) return 7.5625 * t * t;
    if (t < 2 / 2.75) {
        t -= 1.5 / 2.75;
        return 7.5625 * t * t + 0.75;
    }
    if (t < 2.5 / 2.75) {
        t -= 2.25 / 2.75;
        return 7.5625 * t * t + 0.9375;
    }
    t -= 2.625 / 2.75;
    return 7.5625 * t * t + 0.984375;
}

double InBounce(double t) {
    return 1 - OutBounce(1 - t);
}

// Elastic curves with amplitude 1, so the phase shift is a quarter period.
double InElastic(double t, double period) {
    // A quarter period puts the sine at -1 when the shifted t is 0, so the curve ends on -(1 * -1)
    // = 1.
    const double s = period / 4;
    t -= 1;
    return -(std::pow(2, 10 * t) * std::sin((t - s) * 2 * kPi / period));
}

double OutElastic(double t, double period) {
    const double s = period / 4;
    return std::pow(2, -10 * t) * std::sin((t - s) * 2 * kPi / period) + 1;
}

constexpr std::array<std::string_view, 31> kNames = {
    "linear",       "inSine",  "outSine",  "inOutSine",  "inQuad",    "outQuad",
    "inOutQuad",    "inCubic", "outCubic", "inOutCubic", "inQuart",   "outQuart",
    "inOutQuart",   "inQuint", "outQuint", "inOutQuint", "inExpo",    "outExpo",
    "inOutExpo",    "inCirc",  "outCirc",  "inOutCirc",  "inElastic", "outElastic",
    "inOutElastic", "inBack",  "outBack",  "inOutBack",  "inBounce",  "outBounce",
    "inOutBounce",
};

}  // namespace

double Evaluate(Ease ease, double t) {
    // The ends are returned directly because some formulas only come close: inExpo would give
    // 2^-10 at 0, and outExpo 1 - 2^-10 at 1.
    if (!(t > 0)) return 0;  // also NaN
    if (t >= 1) return 1;
    switch (ease) {
        case Ease::Linear:
            return t;
        case Ease::InSine:
            return 1 - std::cos(t * kPi / 2);
        case Ease::OutSine:
            return std::sin(t * kPi / 2);
        case Ease::InOutSine:
            return -(std::cos(kPi * t) - 1) / 2;
        case Ease::InQuad:
            return t * t;
        case Ease::OutQuad:
            return -t * (t - 2);
        case Ease::InOutQuad:
            // Doubling t lets each half run over a unit range, and the second half is then
            // shifted. For t = 0.75 this gives 1.5, then 0.5, then -0.5 * (0.5 * -1.5 - 1) =
            // 0.875.
            t *= 2;
            if (t < 1) return 0.5 * t * t;
            t -= 1;
            return -0.5 * (t * (t - 2) - 1);
        case Ease::InCubic:
            return t * t * t;
        case Ease::OutCubic:
            t -= 1;
            return t * t * t + 1;
        case Ease::InOutCubic:
            t *= 2;
            if (t < 1) return 0.5 * t * t * t;
            t -= 2;
            return 0.5 * (t * t * t + 2);
        case Ease::InQuart:
            return t * t * t * t;
        case Ease::OutQuart:
            t -= 1;
            // An even power loses the sign of t - 1, hence the negation; the odd powers in cubic
            // and quint keep it and just add 1.
            return -(t * t * t * t - 1);
        case Ease::InOutQuart:
            t *= 2;
            if (t < 1) return 0.5 * t * t * t * t;
            t -= 2;
            return -0.5 * (t * t * t * t - 2);
        case Ease::InQuint:
            return t * t * t * t * t;
        case Ease::OutQuint:
            t -= 1;
            return t * t * t * t * t + 1;
        case Ease::InOutQuint:
            t *= 2;
            if (t < 1) return 0.5 * t * t * t * t * t;
            t -= 2;
            return 0.5 * (t * t * t * t * t + 2);
        case Ease::InExpo:
            return std::pow(2, 10 * (t - 1));
        case Ease::OutExpo:
            return 1 - std::pow(2, -10 * t);
        case Ease::InOutExpo:
            t *= 2;
            if (t < 1) return 0.5 * std::pow(2, 10 * (t - 1));
            return 0.5 * (2 - std::pow(2, -10 * (t - 1)));
        case Ease::InCirc:
            return -(std::sqrt(1 - t * t) - 1);
        case Ease::OutCirc:
            t -= 1;
            return std::sqrt(1 - t * t);
        case Ease::InOutCirc:
            t *= 2;
            if (t < 1) return -0.5 * (std::sqrt(1 - t * t) - 1);
            t -= 2;
            return 0.5 * (std::sqrt(1 - t * t) + 1);
        case Ease::InElastic:
            return InElastic(t, 0.3);
        case Ease::OutElastic:
            return OutElastic(t, 0.3);
        case Ease::InOutElastic:
            t *= 2;
            if (t < 1) return 0.5 * InElastic(t, 0.45);
            return 0.5 * (OutElastic(t - 1, 0.45) - 1) + 1;
        case Ease::InBack:
            return t * t * ((kBack + 1) * t - kBack);
        case Ease::OutBack:
            t -= 1;
            return t * t * ((kBack + 1) * t + kBack) + 1;
        case Ease::InOutBack: {
            // Both halves are scaled by 0.5, so the overshoot factor is enlarged to keep the swing
            // outside 0..1 at about 0.1, as in the plain back curves.
            const double s = kBack * 1.525;
            t *= 2;
            if (t < 1) return 0.5 * (t * t * ((s + 1) * t - s));
            t -= 2;
            return 0.5 * (t * t * ((s + 1) * t + s) + 2);
        }
        case Ease::InBounce:
            return InBounce(t);
        case Ease::OutBounce:
            return OutBounce(t);
        case Ease::InOutBounce:
            if (t < 0.5) return InBounce(t * 2) * 0.5;
            return OutBounce(t * 2 - 1) * 0.5 + 0.5;
    }
    // Reached only by a value outside the enum, which then counts as linear, matching the fallback
    // in EaseName.
    return t;
}

std::optional<Ease> EaseFromName(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == name) return static_cast<Ease>(i);
    }
    return std::nullopt;
}

std::string_view EaseName(Ease ease) {
    // A negative value turns into a huge index here, so the single upper bound check covers it
    // too.
    const auto i = static_cast<std::size_t>(ease);
    return i < kNames.size() ? kNames[i] : std::string_view("linear");
}

}  // namespace platform::tween
