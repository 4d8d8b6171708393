/*
 * Maps behaviour names to C++ types. Each string equals that type's TypeName(), so the two have to
 * be changed together.
 */
#include "slots/slot_behaviours.hpp"

#include "slots/manager_choice.hpp"
#include "slots/manager_slider.hpp"
#include "slots/manager_slot.hpp"

namespace morvane {

void RegisterSlotBehaviours() {
    platform::BehaviourRegistry::Register<Manager_Slot>("Manager_Slot");
    platform::BehaviourRegistry::Register<Manager_Choice>("Manager_Choice");
    platform::BehaviourRegistry::Register<Manager_Slider>("Manager_Slider");
}

}  // namespace morvane
