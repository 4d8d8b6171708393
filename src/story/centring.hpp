#pragma once
#include "platform/ui/element.hpp"
#include "platform/ui/geometry.hpp"

namespace morvane {

// The column's anchored position that centres `slot` on a screen `screenHeight` pixels high,
// the column hanging from the top of the viewport by its top edge and every slot from its own:
// shared by the tap navigation's tween and the focus on a slot.
platform::Vec2 CentredColumnPosition(const platform::Element& column, const platform::Element& slot,
                                     int screenHeight, float canvasScale);

// The position that shows the end panel with the slot `above` it: the two centred together when
// they fit on the screen, else the panel on the screen's bottom edge under what fits of the slot.
platform::Vec2 EndPanelColumnPosition(const platform::Element& column,
                                      const platform::Element& above, const platform::Element& panel,
                                      int screenHeight, float canvasScale);

}  // namespace morvane
