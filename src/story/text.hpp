#pragma once
#include <string>

#include "story/insets.hpp"
#include "story/variables.hpp"

namespace morvane::Quorvel {

// One text block of a slot.
struct Text {
    std::string background;  // bubble picture; "" for a transparent block
    std::string text;
    Variables::TextVerticalAlign vAlign = Variables::TextVerticalAlign::Top;
    Margin margin;
    Padding padding;
    std::string speaker;  // stored only

    Text() = default;
    Text(std::string background, std::string text, Variables::TextVerticalAlign vAlign,
         Margin margin, Padding padding, std::string speaker)
        : background(std::move(background)),
          text(std::move(text)),
          vAlign(vAlign),
          margin(margin),
          padding(padding),
          speaker(std::move(speaker)) {}
    friend bool operator==(const Text&, const Text&) = default;
};

}  // namespace morvane::Quorvel
