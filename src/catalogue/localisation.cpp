/*
 * Looks up interface texts in a JSON table held in the session state; a look-up never loads the
 * table itself, so one of the two readers has to run first.
 */
#include "catalogue/localisation.hpp"

#include <nlohmann/json.hpp>

#include "catalogue/user.hpp"
#include "platform/core/device.hpp"
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "platform/core/settings.hpp"
#include "story/variables.hpp"

namespace morvane {

std::string ReaderLanguage() {
    return Variables::user ? Variables::user->language
                           : Variables::ChooseLanguage(platform::Device::Language());
}

std::string Localised(std::string_view section, std::string_view key,
                      const std::string& language) {
    const nlohmann::json& table = Variables::localisation;
    // A table still null after a failed read ends here, so the caller gets an empty text.
    if (!table.is_object()) return {};
    const auto l = table.find(language);
    if (l == table.end() || !l->is_object()) return {};
    const auto s = l->find(section);
    if (s == l->end() || !s->is_object()) return {};
    const auto k = s->find(key);
    return k != s->end() && k->is_string() ? k->get<std::string>() : std::string();
}

void ReadLocalisation(const std::filesystem::path& file) {
    const auto text = platform::ReadFile(file);
    // The false turns parse exceptions off: malformed text gives a discarded value and an
    // unreadable file gives null, and the check below catches both.
    Variables::localisation =
        text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
    if (Variables::localisation.is_discarded() || !Variables::localisation.is_object()) {
        // EnsureLocalisation takes null as not loaded, so its next call tries the file again.
        Variables::localisation = nullptr;
        platform::Log::Warning("Localisation " + file.string() + " not read");
    }
}

void EnsureLocalisation() {
    if (Variables::localisation.is_null()) {
        ReadLocalisation(platform::Settings::Get().ResDir() / "localisation.json");
    }
}

}  // namespace morvane
