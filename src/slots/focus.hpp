#pragma once
#include <string>

#include "platform/core/routine.hpp"
#include "platform/ui/element.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/handle.hpp"
#include "platform/ui/layout_groups.hpp"
#include "platform/ui/scroll_view.hpp"
#include "story/centring.hpp"

namespace morvane {

// The episode screen's parts that a focus moves and switches back on.
struct FocusView {
    platform::Handle<platform::Element> parent_MovingPanel;
    platform::Handle<platform::ScrollView> scrollView_View;
    platform::Handle<platform::ContentSizeFitter> sizeFitter_MovingPanel;
};

// At the end of this frame, jumps the column to the first slot of passage `_passageId` (if it
// is there), then switches the column's size fitter and the scroll view on.
platform::Routine FocusOnSlot(FocusView view, std::string _passageId);

}  // namespace morvane
