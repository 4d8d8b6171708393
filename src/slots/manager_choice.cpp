#include "slots/manager_choice.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "story/manager_episode.hpp"
#include "story/variables.hpp"

namespace morvane {

void Manager_Choice::AddChoice(platform::Element& choice, platform::Element& percent) {
    L_Choices.emplace_back(&choice);
    L_Percent.emplace_back(&percent);
}

void Manager_Choice::HighlightChoice(int choiceIndex, const std::string& target) {
    Manager_Episode* episode = Manager_Episode::instance();
    if (!episode) return;
    const bool again = choiceIndex == previousIndex;
    episode->PickOption(id, choiceIndex, again ? choiceIndex : -1, target);
    if (again) return;
    previousIndex = choiceIndex;
    alreadyChoice = true;
}

std::string Manager_Choice::ShareText(const std::string& passageId, int index, bool preview,
                                      const std::string& suffix) {
    const nlohmann::json& stats = Variables::choicesPercent;
    if (preview || stats.is_null()) return "50" + suffix;
    if (!stats.is_object() || !stats.contains(passageId)) return "0" + suffix;
    const nlohmann::json& entry = stats[passageId];
    if (!entry.is_array() || index < 0 || static_cast<std::size_t>(index) >= entry.size() ||
        !entry[index].is_number()) {
        return "0" + suffix;
    }
    // Single-precision multiply, then the nearest integer with ties to the even one.
    const float share = entry[index].get<float>() * 100.0f;
    const double r = std::nearbyint(static_cast<double>(share));
    return std::to_string(static_cast<long long>(r)) + suffix;
}

void Manager_Choice::Describe(nlohmann::ordered_json& entry) const {
    entry["id"] = id;
    entry["previousIndex"] = previousIndex;
}

}  // namespace morvane
