/*
 * Decides whether a button can be clicked, from its own flag, its element's visibility and the
 * opacity groups, and runs its handlers.
 */
#include "platform/ui/button.hpp"

#include <exception>

#include "platform/core/guard.hpp"
#include "platform/core/log.hpp"
#include "platform/ui/element.hpp"
#include "platform/ui/opacity_group.hpp"

namespace platform {

std::unique_ptr<Component> Button::Clone() const {
    // Click handlers are not carried over to the copy.
    auto copy = std::make_unique<Button>();
    copy->interactable = interactable;
    copy->takesTaps = takesTaps;
    return copy;
}

bool Button::CanClick() const {
    if (!interactable || !element().ShownInHierarchy()) return false;
    return OpacityGroup::InteractableAt(element());
}

bool Button::Click() {
    if (!CanClick()) return false;
    auto handlers = handlers_;  // a handler may add or remove handlers, or destroy the button
    for (auto& h : handlers) {
        // Each handler is guarded separately, so one that throws does not stop the rest.
        if (h) Guarded([&] { return "Click handler of " + element().name(); }, h);
    }
    return true;
}

}  // namespace platform
