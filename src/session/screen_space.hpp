#pragma once
#include <vector>

#include "platform/ui/element.hpp"
#include "platform/ui/geometry.hpp"

namespace morvane {

// Where things stand on the screen, for the parts that place themselves where they cover
// nothing (the tap hint, the cross-promotion banner): rectangles in pixels from the bottom-left.
bool Overlap(const platform::RectF& a, const platform::RectF& b);
// The rectangles of the labels with text shown under `root` (not faded out).
std::vector<platform::RectF> ShownTextRects(const platform::Element& root);
// `rect` moved by `by` canvas units.
platform::RectF Moved(platform::RectF rect, platform::Vec2 by, float canvasScale);

}  // namespace morvane
