#include "slots/manager_slot.hpp"

#include <nlohmann/json.hpp>

namespace morvane {

void Manager_Slot::AddAnimation(const AnimPatches& animation) {
    animations_.push_back(animation);
}

void Manager_Slot::Describe(nlohmann::ordered_json& entry) const {
    entry["id"] = id;
}

}  // namespace morvane
