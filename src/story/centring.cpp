/*
 * Solves for the column's offset: a 960-unit screen and a 400-unit slot at y -1000 give -280 +
 * 1000 = 720.
 */
#include "story/centring.hpp"

namespace morvane {

platform::Vec2 CentredColumnPosition(const platform::Element& column, const platform::Element& slot,
                                     int screenHeight, float canvasScale) {
    const float screen = static_cast<float>(screenHeight) / canvasScale;
    return {column.anchoredPosition().x, -0.5f * (screen - slot.Size().y) - slot.localPosition().y};
}

}  // namespace morvane
