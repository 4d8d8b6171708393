/*
 * Gathers the screen rectangles of shown, non-empty labels, and has the arithmetic to shift
 * rectangles and test them for overlap.
 */
#include "session/screen_space.hpp"

#include "platform/ui/label.hpp"
#include "platform/ui/opacity_group.hpp"

namespace morvane {

namespace {
void Collect(const platform::Element& e, std::vector<platform::RectF>& out) {
    if (!e.shown()) return;
    // Returning here skips the whole subtree, so a label below a fully transparent group is left
    // out too.
    if (auto* group = e.Get<platform::OpacityGroup>(); group && group->alpha <= 0) return;
    if (auto* label = e.Get<platform::Label>(); label && !label->text().empty()) {
        out.push_back(e.ScreenRect());
    }
    for (std::size_t i = 0; i < e.childCount(); ++i) Collect(*e.Child(i), out);
}
}  // namespace

bool Overlap(const platform::RectF& a, const platform::RectF& b) {
    // The comparisons are strict, so rectangles that only share an edge, such as x 0 width 10 and
    // x 10, do not overlap.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

std::vector<platform::RectF> ShownTextRects(const platform::Element& root) {
    std::vector<platform::RectF> out;
    Collect(root, out);
    return out;
}

platform::RectF Moved(platform::RectF rect, platform::Vec2 by, float canvasScale) {
    // `by` is in canvas units: 10 at a scale of 2 moves the rectangle by 20.
    rect.x += by.x * canvasScale;
    rect.y += by.y * canvasScale;
    return rect;
}

}  // namespace morvane
