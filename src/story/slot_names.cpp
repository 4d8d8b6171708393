/*
 * Prefixes a passage id to name its slot, and strips the prefix back off.
 */
#include "story/slot_names.hpp"

#include "platform/ui/element.hpp"

namespace morvane {

std::string SlotName(std::string_view passageId) {
    std::string name(kSlotPrefix);
    name += passageId;
    return name;
}

std::optional<std::string> PassageIdOf(const platform::Element& element) {
    const std::string& name = element.name();
    // Searching back from position 0 tests only the start of the name.
    if (name.rfind(kSlotPrefix, 0) != 0) return std::nullopt;
    return name.substr(kSlotPrefix.size());
}

}  // namespace morvane
