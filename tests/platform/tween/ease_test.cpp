/*
 * Checks the easing curves point by point against a table of precomputed values, along with the
 * mapping between curves and their names. One loop takes each table row through a name lookup in
 * both directions, the two exact end values and five samples in between. Progress outside 0 to 1
 * and names that do not match letter for letter are covered separately.
 */
#include "platform/tween/ease.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace platform::tween {
namespace {

struct EaseCase {
    Ease ease;
    const char* name;
    // Paired by index with the samples array in the test, so a change to the order or number of
    // one needs the same change in the other.
    std::array<double, 5> expected;  // at t = 0.13, 0.37, 0.5, 0.62, 0.88
};

// Values of Penner's published equations in their (t, b, c, d) form, sampled on a 2-second
// tween from 10 to 40 and normalised; back overshoot 1.70158.
// clang-format off
const EaseCase kCases[] = {
        {Ease::InSine, "inSine", {0.0207771893782, 0.164192638632, 0.292893218813, 0.437916622148, 0.812618685414}},
        {Ease::OutSine, "outSine", {0.202787295357, 0.549022817998, 0.707106781187, 0.827080574275, 0.982287250729}},
        {Ease::InOutSine, "inOutSine", {0.041122687158, 0.301426054683, 0.5, 0.684062276342, 0.964888242944}},
        {Ease::InQuad, "inQuad", {0.0169, 0.1369, 0.25, 0.3844, 0.7744}},
        {Ease::OutQuad, "outQuad", {0.2431, 0.6031, 0.75, 0.8556, 0.9856}},
        {Ease::InOutQuad, "inOutQuad", {0.0338, 0.2738, 0.5, 0.7112, 0.9712}},
        {Ease::InCubic, "inCubic", {0.002197, 0.050653, 0.125, 0.238328, 0.681472}},
        {Ease::OutCubic, "outCubic", {0.341497, 0.749953, 0.875, 0.945128, 0.998272}},
        {Ease::InOutCubic, "inOutCubic", {0.008788, 0.202612, 0.5, 0.780512, 0.993088}},
        {Ease::InQuart, "inQuart", {0.00028561, 0.01874161, 0.0625, 0.14776336, 0.59969536}},
        {Ease::OutQuart, "outQuart", {0.42710239, 0.84247039, 0.9375, 0.97914864, 0.99979264}},
        {Ease::InOutQuart, "inOutQuart", {0.00228488, 0.14993288, 0.5, 0.83318912, 0.99834112}},
        {Ease::InQuint, "inQuint", {3.71293e-05, 0.0069343957, 0.03125, 0.0916132832, 0.5277319168}},
        {Ease::OutQuint, "outQuint", {0.5015790793, 0.9007563457, 0.96875, 0.9920764832, 0.9999751168}},
        {Ease::InOutQuint, "inOutQuint", {0.0005940688, 0.1109503312, 0.5, 0.8732237312, 0.9996018688}},
        {Ease::InExpo, "inExpo", {0.00240457893231, 0.0126914436931, 0.03125, 0.0717936471873, 0.435275281648}},
        {Ease::OutExpo, "outExpo", {0.593873801822, 0.923053474166, 0.96875, 0.986397647448, 0.997756448525}},
        {Ease::InOutExpo, "inOutExpo", {0.00296038391897, 0.0824692444233, 0.5, 0.905267714593, 0.997422836112}},
        {Ease::InCirc, "inCirc", {0.00848600615019, 0.0709682459679, 0.133974596216, 0.215398190163, 0.525026316518}},
        {Ease::OutCirc, "outCirc", {0.493051721425, 0.776595132614, 0.866025403784, 0.924986486388, 0.992773891679}},
        {Ease::InOutCirc, "inOutCirc", {0.0171956918171, 0.163696565584, 0.5, 0.824961536185, 0.98538644398}},
        {Ease::InElastic, "inElastic", {0.00194534522056, 0.0102675936308, -0.015625, -0.00750447961287, -0.352145100085}},
        {Ease::OutElastic, "outElastic", {1.37101474358, 0.991956897901, 1.015625, 0.987573632613, 0.997950413741}},
        {Ease::InOutElastic, "inOutElastic", {-0.00182259433108, -0.0728160208485, 0.5, 1.09266215768, 1.00096542258}},
        {Ease::InBack, "inBack", {-0.02282133074, -0.09610317026, -0.0876975, -0.01022519376, 0.52334757376}},
        {Ease::OutBack, "outBack", {0.50892736726, 0.99983512774, 1.0876975, 1.09746705424, 1.01983442176}},
        {Ease::InOutBack, "inOutBack", {-0.056115876414, 0.017885582514, 0.5, 0.960370367264, 1.04988537914}},
        {Ease::InBounce, "inBounce", {0.04219375, 0.19594375, 0.234375, 0.042975, 0.8911}},
        {Ease::OutBounce, "outBounce", {0.12780625, 0.98280625, 0.765625, 0.792025, 0.9664}},
        {Ease::InOutBounce, "inOutBounce", {0.0081375, 0.2443875, 0.5, 0.7178, 0.98155}},
};
// clang-format on

TEST(EaseTest, EveryCurveMatchesThePublishedEquations) {
    const std::array<double, 5> samples = {0.13, 0.37, 0.5, 0.62, 0.88};
    for (const EaseCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // The lookup returns an optional, so an unknown name fails this comparison instead of
        // matching some default curve.
        EXPECT_EQ(EaseFromName(c.name), c.ease);
        EXPECT_EQ(EaseName(c.ease), c.name);
        // The ends must be exact, not merely close: the exponential formula alone gives 2^-10,
        // about 0.00098, at t = 0, and a tween using it would start with a small jump.
        EXPECT_EQ(Evaluate(c.ease, 0), 0);
        EXPECT_EQ(Evaluate(c.ease, 1), 1);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // For example, InOutQuad at 0.62 is 1 - 2 x 0.38 x 0.38 = 0.7112. The tolerance of
            // 1e-9 leaves room for table values rounded to about twelve digits.
            EXPECT_NEAR(Evaluate(c.ease, samples[i]), c.expected[i], 1e-9) << "t=" << samples[i];
        }
    }
}

TEST(EaseTest, LinearAndOutOfRangeProgress) {
    EXPECT_EQ(EaseFromName("linear"), Ease::Linear);
    EXPECT_DOUBLE_EQ(Evaluate(Ease::Linear, 0.3), 0.3);
    // Progress outside 0..1 (and NaN) is clamped, so overshooting curves stay bounded there.
    EXPECT_EQ(Evaluate(Ease::OutBack, 1.5), 1);
    EXPECT_EQ(Evaluate(Ease::InBack, -0.5), 0);
    // NaN counts as the start of the tween, so a bad progress value gives 0 instead of spreading
    // into the tweened property.
    EXPECT_EQ(Evaluate(Ease::OutElastic, std::nan("")), 0);
}

TEST(EaseTest, NamesAreExactAndCaseSensitive) {
    // Folding case or trimming spaces would let some of these through: the first three and the
    // last differ from a real name in case alone, and one has just a leading space.
    for (const char* name : {"InSine", "insine", "outback", "", " outBack", "Linear"}) {
        EXPECT_FALSE(EaseFromName(name).has_value()) << name;
    }
}

}  // namespace
}  // namespace platform::tween
