// Feeds arbitrary bytes to the rich-text layout as markup. The first bytes choose the style and
// the box (zero, negative and huge sizes included); the checks are what a label relies on.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/core/log.hpp"
#include "platform/text/text_layout.hpp"

namespace {

using platform::text::HAlign;
using platform::text::TextStyle;
using platform::text::VAlign;

// One byte for alignment and flags, one for font size and spacing, two for the box and two for the
// fitting range. Shorter inputs are skipped; the rest is the markup.
constexpr int kHeaderBytes = 6;

// Boxes and sizes a script or a screen can produce, from the ordinary to the absurd.
constexpr float kLengths[] = {0,   -1,  -1e30f, 0.001f, 1,    7.5f,  36,
                              100, 300, 1080,   1e4f,   1e6f, 1e15f, 1e30f};
constexpr float kFontSizes[] = {0, -12, 0.01f, 1, 12, 36, 100, 1e4f, 1e8f, 1e20f};
constexpr float kSpacings[] = {1, 0, -1, 0.5f, 2, 1e6f};

// The modulo makes every byte a valid index: 23 in the ten font sizes picks entry 3, which is 1.
template <std::size_t N>
float Pick(const float (&table)[N], std::uint8_t byte) {
    return table[byte % N];
}

// Aborting is what makes the fuzzer keep the input as a crash.
void Fail(const char* what, float value) {
    std::fprintf(stderr, "rich text invariant broken: %s (%g)\n", what, value);
    std::abort();
}

// The finiteness test is needed besides the sign test, because NaN < 0 is false.
void CheckSize(const char* what, float v) {
    if (!std::isfinite(v) || v < 0) Fail(what, v);
}

// For positions, which may rightly be negative when the text is taller than its box.
void CheckFinite(const char* what, float v) {
    if (!std::isfinite(v)) Fail(what, v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        platform::Log::SetConsole(false);
        return true;
    }();
    (void)quiet;
    if (size < kHeaderBytes) return 0;
    TextStyle style;
    // Bits 0-1 hold the horizontal alignment, 2-3 the vertical one, 4 to 6 the flags. 0x16 gives
    // horizontal 2, vertical 1 and wrapping on.
    style.hAlign = static_cast<HAlign>(data[0] & 3);
    style.vAlign = static_cast<VAlign>((data[0] >> 2) & 3);
    style.wrap = (data[0] & 0x10) != 0;
    style.bold = (data[0] & 0x20) != 0;
    style.italic = (data[0] & 0x40) != 0;
    style.fontSize = Pick(kFontSizes, data[1]);
    // Reuses the high half of the font size byte, so the two choices are linked: 0x35 gives size 1
    // (53 % 10 = 3) and spacing 0.5 (3 % 6 = 3).
    style.lineSpacing = Pick(kSpacings, data[1] >> 4);
    const float boxWidth = Pick(kLengths, data[2]);
    const float boxHeight = Pick(kLengths, data[3]);
    const float minSize = Pick(kFontSizes, data[4]);
    const float maxSize = Pick(kFontSizes, data[5]);
    const std::string_view rich(reinterpret_cast<const char*>(data) + kHeaderBytes,
                                size - kHeaderBytes);

    (void)platform::text::PlainText(rich);

    const auto layout = platform::text::Layout(rich, style, boxWidth, boxHeight);
    CheckSize("layout width", layout.width);
    CheckSize("layout height", layout.height);
    if (layout.lineCount < 0) Fail("line count", static_cast<float>(layout.lineCount));
    if (!layout.runs.empty() && layout.lineCount == 0) Fail("runs without lines", 0);
    // Where the first line should start for the chosen alignment. A text 300 high centred in a box
    // of 100 starts at -100. For Midline no top is worked out, so only the span check below
    // applies to it.
    float top = 0;
    bool knownTop = true;
    switch (style.vAlign) {
        case VAlign::Top:
            break;
        case VAlign::Middle:
            top = (boxHeight - layout.height) / 2;
            break;
        case VAlign::Bottom:
            top = boxHeight - layout.height;
            break;
        case VAlign::Midline:
            knownTop = false;
            break;
    }
    // Rounding: lines are stacked by adding their heights to the box's top, so a position far
    // from 0 (a huge or tall box) carries its magnitude's float error once per line.
    const float lines = static_cast<float>(layout.lineCount);
    // For a height of 200, 10 lines and a top at 1e6 this allows 0.2 + 10 = 10.2.
    const float slack = 1e-3f * std::max(1.f, layout.height) + 1e-6f * lines * std::fabs(top);
    float minY = INFINITY, maxBottom = -INFINITY;
    for (const auto& run : layout.runs) {
        CheckFinite("run x", run.x);
        CheckFinite("run y", run.y);
        CheckSize("run width", run.width);
        CheckSize("run height", run.height);
        CheckSize("run baseline", run.baseline);
        CheckSize("run font size", run.fontSize);
        if (run.text.empty()) Fail("empty run", 0);
        minY = std::min(minY, run.y);
        maxBottom = std::max(maxBottom, run.y + run.height);
        if (knownTop && (run.y < top - slack || run.y + run.height > top + layout.height + slack))
            Fail("run outside the laid-out height", run.y);
    }
    // Needs no expected top, so it covers Midline as well. The rounding term uses minY because top
    // stays 0 there.
    if (!layout.runs.empty() &&
        maxBottom - minY > layout.height + slack + 1e-6f * lines * std::fabs(minY))
        Fail("runs span more than the laid-out height", maxBottom - minY);

    const auto preferred = platform::text::PreferredSize(rich, style, boxWidth);
    CheckSize("preferred width", preferred.width);
    CheckSize("preferred height", preferred.height);
    // Compared exactly, with no slack: both calls must arrive at the same floats, and the box
    // height, which only Layout receives, must not affect the size.
    if (preferred.width != layout.width || preferred.height != layout.height)
        Fail("preferred size differs from the layout", preferred.height - layout.height);

    const float fitted =
        platform::text::FitFontSize(rich, style, minSize, maxSize, boxWidth, boxHeight);
    CheckSize("fitted size", fitted);
    // The bounds are checked only for a range that makes sense. With a minimum of 100 and a
    // maximum of 12, the result just has to be finite and not negative.
    if (minSize >= 0 && minSize <= maxSize && (fitted < minSize || fitted > maxSize))
        Fail("fitted size outside [min, max]", fitted);
    return 0;
}
