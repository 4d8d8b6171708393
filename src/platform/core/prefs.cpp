/*
 * Keeps integer preferences in one process-wide map and mirrors them to a JSON file. Open sets the
 * path and fills the map; after that, a change made by SetInt or DeleteKey goes on to Save, which
 * rewrites the whole file from the map. Changes made before Open stay in memory, and Open discards
 * them.
 */
#include "platform/core/prefs.hpp"

#include <nlohmann/json.hpp>

#include "platform/core/files.hpp"
#include "platform/core/json_text.hpp"
#include "platform/core/log.hpp"

namespace platform {

Prefs& Prefs::Get() {
    static Prefs prefs;
    return prefs;
}

void Prefs::Open(const std::filesystem::path& dir) {
    values_.clear();
    file_ = dir / "prefs.json";
    auto text = ReadFile(file_);
    if (!text) return;
    // With exceptions turned off, bad JSON comes back as a discarded value, which the next check
    // catches.
    auto doc = nlohmann::json::parse(*text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        Log::Warning("Preference store " + file_.string() + " is damaged; starting empty");
        return;
    }
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        // Other value types are skipped, so the next Save leaves them out of the file.
        if (it->is_number_integer()) values_[it.key()] = it->get<int>();
    }
}

bool Prefs::HasKey(std::string_view key) const {
    return values_.find(key) != values_.end();
}

int Prefs::GetInt(std::string_view key, int fallback) const {
    auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

void Prefs::SetInt(std::string_view key, int value) {
    auto it = values_.find(key);
    // An unchanged value costs no file write.
    if (it != values_.end() && it->second == value) return;
    values_[std::string(key)] = value;
    Save();
}

void Prefs::DeleteKey(std::string_view key) {
    auto it = values_.find(key);
    if (it == values_.end()) return;
    values_.erase(it);
    Save();
}

void Prefs::Save() {
    if (file_.empty()) return;  // not opened: kept in memory only
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [k, v] : values_) doc[k] = v;
    std::string error;
    if (!WriteFileAtomic(file_, JsonText(doc, 1), &error))
        Log::Error("Cannot save the preference store: " + error);
}

}  // namespace platform
