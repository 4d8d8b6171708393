#pragma once

#include "platform/ui/geometry.hpp"

namespace morvane {

// Margins place a text block or an option label in its slot; paddings place the text in its
// block. Canvas units, in the order top, bottom, left, right.
struct Margin {
    float top = 0, bottom = 0, left = 0, right = 0;
    Margin() = default;
    Margin(float top, float bottom, float left, float right)
        : top(top), bottom(bottom), left(left), right(right) {}
    friend bool operator==(const Margin&, const Margin&) = default;
};

struct Padding {
    float top = 0, bottom = 0, left = 0, right = 0;
    Padding() = default;
    Padding(float top, float bottom, float left, float right)
        : top(top), bottom(bottom), left(left), right(right) {}
    friend bool operator==(const Padding&, const Padding&) = default;
};

// The engine's padding lists its sides left, right, top, bottom: every conversion goes through
// here, side by side name.
inline platform::Padding ToEnginePadding(const Padding& p) {
    return {.left = p.left, .right = p.right, .top = p.top, .bottom = p.bottom};
}

}  // namespace morvane
