/*
 * Fixes the table's group to "episode", leaving key and language to callers.
 */
#include "slots/episode_text.hpp"

namespace morvane {

std::string EpisodeText(const std::string& key, const std::string& language) {
    return Localised("episode", key, language);
}

}  // namespace morvane
