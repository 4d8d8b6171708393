#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class Element;
}

namespace morvane {

// How the column's elements are named, for the builders that name them and for the focus and
// the taps that find them again: a passage's slot is "Slot_" + the passage id; a choice slot's
// header and footer are "ChoiceTop" and "ChoiceBot".
inline constexpr std::string_view kSlotPrefix = "Slot_";
inline constexpr const char* kChoiceTop = "ChoiceTop";
inline constexpr const char* kChoiceBottom = "ChoiceBot";

std::string SlotName(std::string_view passageId);
// The passage id of a slot's element; nullopt for any other element.
std::optional<std::string> PassageIdOf(const platform::Element& element);

}  // namespace morvane
