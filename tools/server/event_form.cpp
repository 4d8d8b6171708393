#include "event_form.hpp"

#include <map>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace server {
namespace {

constexpr std::size_t kMaxIdLength = 128;
constexpr std::size_t kMaxValueLength = 4096;

bool IsPlainName(const std::string& text) {
    if (text.empty() || text.size() > 64) return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool IsPrintable(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

// The reader writes the three ids as bare numbers; a quoted digit string is accepted too.
bool ReadId(const nlohmann::json& value, const char* key, std::string* out, std::string* error) {
    auto it = value.find(key);
    if (it != value.end() && it->is_number_unsigned()) {
        *out = std::to_string(it->get<unsigned long long>());
        return true;
    }
    if (it != value.end() && it->is_string()) {
        const auto text = it->get<std::string>();
        if (!text.empty() && text.size() <= 18 &&
            text.find_first_not_of("0123456789") == std::string::npos) {
            *out = text;
            return true;
        }
    }
    *error = std::string("value: \"") + key + "\" must be a non-negative whole number";
    return false;
}

}  // namespace

std::optional<Event> ParseEventForm(const std::string& body, std::string* error) {
    // Split by hand: httplib's own parser silently drops a repeated identical field.
    std::vector<std::pair<std::string, std::string>> params;
    std::size_t start = 0;
    while (start < body.size()) {
        auto end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string piece = body.substr(start, end - start);
        const auto equals = piece.find('=');
        params.emplace_back(httplib::detail::decode_url(piece.substr(0, equals), true),
                            equals == std::string::npos
                                ? std::string()
                                : httplib::detail::decode_url(piece.substr(equals + 1), true));
        start = end + 1;
    }
    std::map<std::string, std::string> fields;
    for (const auto& [key, value] : params) {
        if (key != "user_pseudo_id" && key != "name" && key != "value") {
            *error = "unknown field \"" + key + "\"";
            return std::nullopt;
        }
        if (!fields.emplace(key, value).second) {
            *error = "field \"" + key + "\" given twice";
            return std::nullopt;
        }
    }
    for (const char* key : {"user_pseudo_id", "name", "value"}) {
        if (!fields.count(key)) {
            *error = std::string("field \"") + key + "\" is missing";
            return std::nullopt;
        }
    }
    Event event;
    event.userPseudoId = fields["user_pseudo_id"];
    event.name = fields["name"];
    event.value = fields["value"];
    if (event.userPseudoId.empty() || event.userPseudoId.size() > kMaxIdLength ||
        !IsPrintable(event.userPseudoId)) {
        *error = "user_pseudo_id must be 1 to 128 printable characters";
        return std::nullopt;
    }
    if (!IsPlainName(event.name)) {
        *error = "name must be 1 to 64 letters, digits, '_' or '-'";
        return std::nullopt;
    }
    if (event.value.size() > kMaxValueLength) {
        *error = "value is longer than 4096 bytes";
        return std::nullopt;
    }
    const auto value = nlohmann::json::parse(event.value, nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        *error = "value must be a JSON object";
        return std::nullopt;
    }
    if (event.name != "choice") return event;

    event.isChoice = true;
    if (!ReadId(value, "serie_id", &event.serieId, error) ||
        !ReadId(value, "season_id", &event.seasonId, error) ||
        !ReadId(value, "episode_id", &event.episodeId, error)) {
        return std::nullopt;
    }
    auto choice = value.find("choice_id");
    if (choice == value.end() || !choice->is_string() || choice->get<std::string>().empty() ||
        choice->get<std::string>().size() > kMaxIdLength) {
        *error = "value: \"choice_id\" must be a text of 1 to 128 characters";
        return std::nullopt;
    }
    event.choiceId = choice->get<std::string>();
    auto index = value.find("choice_index");
    if (index == value.end() || !index->is_number_unsigned() ||
        index->get<unsigned long long>() > 1000) {
        *error = "value: \"choice_index\" must be a whole number from 0 to 1000";
        return std::nullopt;
    }
    event.choiceIndex = static_cast<long long>(index->get<unsigned long long>());
    return event;
}

}  // namespace server
