#pragma once
#include <string>

namespace morvane {

// The reader's language: the profile's, or the device's before a profile exists (preview).
std::string ReaderLanguage();
// The localisation text "episode"/`key` in `language`; empty when the table lacks it.
std::string EpisodeText(const std::string& key, const std::string& language = ReaderLanguage());

}  // namespace morvane
