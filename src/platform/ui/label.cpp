/*
 * Holds a label's text settings and works out the font size in use. A changed text or size setting
 * resets the cached fitted size to -1, and the next layout or CurrentFontSize call computes it
 * again.
 */
#include "platform/ui/label.hpp"

#include "platform/ui/element.hpp"

namespace platform {

void Label::SetText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    fittedSize_ = -1;
    MarkLayoutDirty();
}

void Label::SetFontSize(float size) {
    if (size == fontSize_) return;
    fontSize_ = size;
    fittedSize_ = -1;
    MarkLayoutDirty();
}

void Label::SetAlignment(text::HAlign h, text::VAlign v) {
    hAlign_ = h;
    vAlign_ = v;
    MarkLayoutDirty();
}

void Label::SetAutoSize(bool on) {
    autoSize_ = on;
    fittedSize_ = -1;
    MarkLayoutDirty();
}

void Label::SetFontSizeRange(float min, float max) {
    minFontSize_ = min;
    // A maximum below the minimum is raised to it, so (20, 12) gives the range 20..20.
    maxFontSize_ = max < min ? min : max;
    fittedSize_ = -1;
    MarkLayoutDirty();
}

text::TextStyle Label::Style(float size) const {
    text::TextStyle s;
    s.fontSize = size;
    s.hAlign = hAlign_;
    s.vAlign = vAlign_;
    s.wrap = wrap;
    auto channel = [](float v) {
        return static_cast<std::uint32_t>((v < 0 ? 0 : v > 1 ? 1 : v) * 255.0f + 0.5f);
    };
    // Packed as 0xRRGGBBAA; channels are clamped to 0..1 and rounded, so 0.5 becomes 128.
    s.color =
        channel(color.r) << 24 | channel(color.g) << 16 | channel(color.b) << 8 | channel(color.a);
    return s;
}

text::Size Label::PreferredSize(std::string_view text, float widthLimit) const {
    // Automatic size measures at the maximum, not the fitted size, so the result does not depend
    // on the current rectangle.
    return text::PreferredSize(text, Style(autoSize_ ? maxFontSize_ : fontSize_), widthLimit);
}

void Label::ForceLayout() {
    if (!autoSize_) {
        fittedSize_ = fontSize_;
        return;
    }
    const Vec2 size = element().Size();
    fittedSize_ =
        text::FitFontSize(text_, Style(maxFontSize_), minFontSize_, maxFontSize_, size.x, size.y);
}

float Label::CurrentFontSize() const {
    if (!autoSize_) return fontSize_;
    if (fittedSize_ < 0) const_cast<Label*>(this)->ForceLayout();
    return fittedSize_;
}

}  // namespace platform
