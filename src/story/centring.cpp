/*
 * Works out where the column must hang to centre a slot or show the end panel, from positions
 * already laid out, with y falling downwards.
 */
#include "story/centring.hpp"

namespace morvane {

platform::Vec2 CentredColumnPosition(const platform::Element& column, const platform::Element& slot,
                                     int screenHeight, float canvasScale) {
    const float screen = static_cast<float>(screenHeight) / canvasScale;
    // With a screen of 1000 units and a slot of 600 at y = -300, this gives -200 + 300 = 100,
    // leaving the slot's top 200 below the screen's.
    return {column.anchoredPosition().x, -0.5f * (screen - slot.Size().y) - slot.localPosition().y};
}

platform::Vec2 EndPanelColumnPosition(const platform::Element& column,
                                      const platform::Element& above, const platform::Element& panel,
                                      int screenHeight, float canvasScale) {
    const float screen = static_cast<float>(screenHeight) / canvasScale;
    const float top = above.localPosition().y;
    const float block = top - panel.localPosition().y + panel.Size().y;
    if (block <= screen) return {column.anchoredPosition().x, -0.5f * (screen - block) - top};
    // The panel stands on the screen's bottom edge, as much of the slot above it as fits.
    return {column.anchoredPosition().x, -(screen - panel.Size().y) - panel.localPosition().y};
}

}  // namespace morvane
