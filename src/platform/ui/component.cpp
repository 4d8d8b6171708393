/*
 * Passes a layout request on to the owning element; a component not yet attached ignores it.
 */
#include "platform/ui/component.hpp"

#include "platform/ui/element.hpp"

namespace platform {

void Component::MarkLayoutDirty() {
    if (element_) element_->MarkLayoutDirty();
}

}  // namespace platform
