/*
 * Waits for the frame to end, centres the moving column on a passage's slot in one jump without a
 * tween, then gives the column back to its size fitter and the reader's scrolling.
 */
#include "slots/focus.hpp"

#include "platform/core/log.hpp"
#include "platform/ui/stage.hpp"
#include "story/slot_names.hpp"
#include "story/variables.hpp"

namespace morvane {

platform::Routine FocusOnSlot(FocusView view, std::string _passageId) {
    co_await platform::EndOfFrame{};
    platform::Log::Info("Focus to slot : " + _passageId);
    platform::Stage* stage = platform::Stage::Current();
    // Looked up only after the wait, so an element destroyed meanwhile reads as null.
    platform::Element* column = view.parent_MovingPanel.Get();
    platform::Element* slot = stage ? stage->Find(SlotName(_passageId)) : nullptr;
    if (slot && column) {
        stage->UpdateLayout();  // slots built during this end of frame are placed too
        column->SetAnchoredPosition(
            CentredColumnPosition(*column, *slot, stage->height(), Variables::canvasScale));
    } else {
        platform::Log::Info("Didn't find the focused slot");
    }
    // Reached on both branches, so a focus that found no slot still leaves the column scrollable.
    if (auto* fitter = view.sizeFitter_MovingPanel.Get()) fitter->SetEnabled(true);
    if (auto* scroll = view.scrollView_View.Get()) scroll->SetOn(true);
}

}  // namespace morvane
