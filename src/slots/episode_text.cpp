/*
 * Resolves one string by descending the shared localisation table from language to "episode" to
 * key. Each level is type-checked before it is used, so a partial or malformed table gives an
 * empty string and not an exception.
 */
#include "slots/episode_text.hpp"

#include <nlohmann/json.hpp>

#include "catalogue/user.hpp"
#include "platform/core/device.hpp"
#include "story/variables.hpp"

namespace morvane {

std::string ReaderLanguage() {
    return Variables::user ? Variables::user->language : platform::Device::Language();
}

std::string EpisodeText(const std::string& key, const std::string& language) {
    const nlohmann::json& table = Variables::localisation;
    if (!table.is_object()) return {};
    const auto lang = table.find(language);
    if (lang == table.end() || !lang->is_object()) return {};
    const auto section = lang->find("episode");
    if (section == lang->end() || !section->is_object()) return {};
    const auto text = section->find(key);
    return text != section->end() && text->is_string() ? text->get<std::string>() : std::string();
}

}  // namespace morvane
