/*
 * Places an element's shown children in a vertical stack or a grid of fixed cells, and works out
 * how high the element must be to hold them. Both groups measure with PreferredHeight, turn the
 * alignment into shares of the spare room and place each child through PlaceTopLeft.
 * ContentSizeFitter uses the same measurement to resize the element; its layout order of 0 lets it
 * run before the groups read that size. Hidden children take up neither room nor a cell.
 */
#include "platform/ui/layout_groups.hpp"

#include <algorithm>

#include "platform/ui/element.hpp"
#include "platform/ui/label.hpp"

namespace platform {

namespace {
// Relies on ChildAlignment listing three columns per row, so its order must not change.
// MiddleRight is 5: 5 % 3 = 2 gives 1.0 here, and 5 / 3 = 1 gives 0.5 in VerticalFactor.
float HorizontalFactor(ChildAlignment a) {
    return static_cast<float>(static_cast<int>(a) % 3) * 0.5f;
}
float VerticalFactor(ChildAlignment a) {
    return static_cast<float>(static_cast<int>(a) / 3) * 0.5f;
}

// Puts a child's top-left corner at (x, y below the top) of the parent's rectangle.
void PlaceTopLeft(Element& child, float x, float y, Vec2 size) {
    child.SetAnchors({0, 1}, {0, 1});
    const Vec2 p = child.pivot();
    // The anchored position is that of the pivot, and y grows upwards. A 100 x 40 child with pivot
    // (0.5, 0.5) placed at (10, 20) gets (60, -40).
    child.SetAnchoredPosition({x + p.x * size.x, -(y + (1 - p.y) * size.y)});
}
}  // namespace

float VerticalLayoutGroup::PreferredHeight() const {
    float h = padding.top + padding.bottom;
    int shown = 0;
    const Element& e = element();
    for (std::size_t i = 0; i < e.childCount(); ++i) {
        const Element* c = e.Child(i);
        if (!c->shown()) continue;
        h += c->Size().y;
        ++shown;
    }
    if (shown > 1) h += spacing * static_cast<float>(shown - 1);
    return h;
}

void VerticalLayoutGroup::OnLayout() {
    Element& e = element();
    const Vec2 size = e.Size();
    const float innerWidth = size.x - padding.left - padding.right;
    const float free = size.y - PreferredHeight();
    // Children higher than the element make `free` negative; it then counts as 0, so the stack
    // starts at the top padding and runs over the bottom.
    float y = padding.top + std::max(0.0f, free) * VerticalFactor(childAlignment);
    for (std::size_t i = 0; i < e.childCount(); ++i) {
        Element& c = *e.Child(i);
        if (!c.shown()) continue;
        if (controlChildWidth) {
            c.SetAnchors({0, 1}, {0, 1});
            c.SetSizeDelta({innerWidth, c.Size().y});
        }
        const Vec2 cs = c.Size();
        // Not held at 0, unlike the height: a centred child of 140 in an inner width of 100 starts
        // 20 left of the padding.
        const float x = padding.left + (innerWidth - cs.x) * HorizontalFactor(childAlignment);
        PlaceTopLeft(c, x, y, cs);
        y += cs.y + spacing;
    }
}

float GridLayoutGroup::PreferredHeight() const {
    int shown = 0;
    const Element& e = element();
    for (std::size_t i = 0; i < e.childCount(); ++i) shown += e.Child(i)->shown() ? 1 : 0;
    const int cols = std::max(1, columnCount);
    // Rounds up: 7 shown children in 3 columns give (7 + 2) / 3 = 3 rows, and none give 0.
    const int rows = (shown + cols - 1) / cols;
    float h = padding.top + padding.bottom + static_cast<float>(rows) * cellSize.y;
    if (rows > 1) h += spacing.y * static_cast<float>(rows - 1);
    return h;
}

void GridLayoutGroup::OnLayout() {
    Element& e = element();
    const Vec2 size = e.Size();
    const int cols = std::max(1, columnCount);
    int shown = 0;
    for (std::size_t i = 0; i < e.childCount(); ++i) shown += e.Child(i)->shown() ? 1 : 0;
    // A single, partly filled row is aligned by the cells it uses: 2 children in 4 columns count
    // as 2 wide.
    const int usedCols = std::min(cols, std::max(1, shown));
    const float usedWidth =
        static_cast<float>(usedCols) * cellSize.x + static_cast<float>(usedCols - 1) * spacing.x;
    const float innerWidth = size.x - padding.left - padding.right;
    const float x0 = padding.left + (innerWidth - usedWidth) * HorizontalFactor(childAlignment);
    const float free = size.y - PreferredHeight();
    const float y0 = padding.top + std::max(0.0f, free) * VerticalFactor(childAlignment);
    int n = 0;
    for (std::size_t i = 0; i < e.childCount(); ++i) {
        Element& c = *e.Child(i);
        if (!c.shown()) continue;
        c.SetAnchors({0, 1}, {0, 1});
        c.SetSizeDelta(cellSize);
        const int col = n % cols, row = n / cols;
        PlaceTopLeft(c, x0 + static_cast<float>(col) * (cellSize.x + spacing.x),
                     y0 + static_cast<float>(row) * (cellSize.y + spacing.y), cellSize);
        ++n;
    }
}

void ContentSizeFitter::OnLayout() {
    if (!enabled_ || !verticalPreferred) return;
    Element& e = element();
    float h;
    // The first component found decides, in this order. A label is measured at the element's
    // present width, so that width has to be settled before.
    if (auto* v = e.Get<VerticalLayoutGroup>()) {
        h = v->PreferredHeight();
    } else if (auto* g = e.Get<GridLayoutGroup>()) {
        h = g->PreferredHeight();
    } else if (auto* l = e.Get<Label>()) {
        h = l->PreferredSize(l->text(), e.Size().x).height;
    } else {
        return;
    }
    e.SetSize({e.Size().x, h});
}

}  // namespace platform
