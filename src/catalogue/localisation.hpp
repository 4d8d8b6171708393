#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace morvane {

// The interface texts: a table of language, section and key (res/localisation.json), read once
// into the session state (Variables::localisation), with one look-up for every screen.

// The reader's language: the profile's, or before there is one the language a new profile would
// take (Variables::ChooseLanguage of the device's).
std::string ReaderLanguage();

// localisation[language][section][key]; empty when any of them is missing.
std::string Localised(std::string_view section, std::string_view key,
                      const std::string& language = ReaderLanguage());

// The table from `file`: null, with a warning, when the file does not read as a JSON object.
void ReadLocalisation(const std::filesystem::path& file);
// The same from the resource folder's localisation.json, unless a table is there already.
void EnsureLocalisation();

}  // namespace morvane
