#pragma once
#include <string>
#include <string_view>

#include "platform/text/text_layout.hpp"
#include "platform/ui/component.hpp"
#include "platform/ui/geometry.hpp"

namespace platform {

// A rich-text label laid out in its element's rectangle, measured through platform::text.
class Label : public Component {
public:
    const std::string& text() const { return text_; }
    void SetText(std::string text);
    float fontSize() const { return fontSize_; }
    void SetFontSize(float size);
    text::HAlign hAlign() const { return hAlign_; }
    text::VAlign vAlign() const { return vAlign_; }
    void SetAlignment(text::HAlign h, text::VAlign v);

    // Automatic size: the largest size in [min, max] at which the text fits the rectangle.
    bool autoSize() const { return autoSize_; }
    void SetAutoSize(bool on);
    float minFontSize() const { return minFontSize_; }
    float maxFontSize() const { return maxFontSize_; }
    void SetFontSizeRange(float min, float max);
    void SetMaxFontSize(float max) { SetFontSizeRange(minFontSize_, max); }

    Color color;
    bool wrap = true;
    bool takesHits = false;

    // The size `text` wants in this label's style when wrapped at `widthLimit` (<= 0: none).
    text::Size PreferredSize(std::string_view text, float widthLimit) const;
    // Recomputes the layout (and the automatic size) now, from the current rectangle.
    void ForceLayout();
    float CurrentFontSize() const;
    text::TextStyle Style(float fontSize) const;

    std::string TypeName() const override { return "Label"; }
    std::unique_ptr<Component> Clone() const override { return std::make_unique<Label>(*this); }
    void OnLayout() override { ForceLayout(); }

private:
    std::string text_;
    float fontSize_ = 36;
    text::HAlign hAlign_ = text::HAlign::Left;
    text::VAlign vAlign_ = text::VAlign::Top;
    bool autoSize_ = false;
    float minFontSize_ = 10;
    float maxFontSize_ = 72;
    float fittedSize_ = -1;  // < 0: not computed since the last change
};

}  // namespace platform
