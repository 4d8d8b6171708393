#pragma once
#include <string>

#include "catalogue/localisation.hpp"

namespace morvane {

// The localisation text "episode"/`key` in `language`; empty when the table lacks it.
std::string EpisodeText(const std::string& key, const std::string& language = ReaderLanguage());

}  // namespace morvane
