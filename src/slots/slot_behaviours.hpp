#pragma once

namespace morvane {

// Registers the slot, choice and slider behaviours under their class names for layouts.
void RegisterSlotBehaviours();

}  // namespace morvane
