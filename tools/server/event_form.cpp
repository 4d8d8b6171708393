/*
 * Turns the body of a posted form into an Event, or into a reason for refusing it. ParseEventForm
 * works in stages: it splits and decodes the fields, requires each of the three names exactly
 * once, checks lengths and characters, then parses the value as JSON and copies the ids out of it.
 * Later stages lean on earlier ones, so characters are counted only in text that has passed the
 * UTF-8 check. The helpers share no state, and the first failed check ends the parse.
 */
#include "event_form.hpp"

#include <map>
#include <string_view>

#include <nlohmann/json.hpp>

#include "url.hpp"

namespace morvane::tools::server {
namespace {

// Counted in characters, while the limit for the value counts bytes: an id of 128 two-byte letters
// passes although it takes 256 bytes.
constexpr std::size_t kMaxIdLength = 128;
constexpr std::size_t kMaxValueLength = 4096;

// Compares ASCII ranges instead of calling isalnum, so the result does not depend on the locale
// and bytes from 0x80 up are refused.
bool IsPlainName(const std::string& text) {
    if (text.empty() || text.size() > 64) return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Where plain char is signed, 0xC3 would be negative and pass for ASCII in the comparison
        // below.
        const auto c = static_cast<unsigned char>(text[i]);
        int extra = 0;
        unsigned min = 0, code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        // The sequence needs its lead byte and `extra` more, so exactly `extra` bytes left is
        // already too few: E2 82 at the end of the text has 2 left and needs 3. This keeps the
        // loop below inside the text.
        if (text.size() - i <= static_cast<std::size_t>(extra)) return false;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // The smallest code for each length catches overlong forms: C0 AF decodes to 0x2F, which
        // is under 0x80 and belongs in one byte. C3 A9 gives 0xE9 and passes.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// Characters of a text already known to be UTF-8: every byte that does not continue one.
std::size_t CountCharacters(std::string_view text) {
    std::size_t count = 0;
    // Continuation bytes look like 10xxxxxx and add 0, so C3 A9 counts as one character.
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

// Refuses the ASCII control characters and DEL only. Bytes from 0x80 up pass, so letters outside
// ASCII are allowed.
bool IsPrintable(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

// The reader writes the three ids as bare numbers; a quoted digit string is accepted too.
bool ReadId(const nlohmann::json& value, const char* key, std::string* out, std::string* error) {
    auto it = value.find(key);
    // The JSON parser stores a whole number without a minus sign as unsigned, so -1 and 2.0 both
    // fail this test.
    if (it != value.end() && it->is_number_unsigned()) {
        *out = std::to_string(it->get<unsigned long long>());
        return true;
    }
    if (it != value.end() && it->is_string()) {
        const auto text = it->get<std::string>();
        // Eighteen digits stay below 2^63, so such a text fits a signed 64-bit integer.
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
    // Strict, unlike the query of a GET: a repeated field, a stray '&' or a malformed escape
    // would otherwise store something the reader did not mean.
    if (body.empty()) {
        *error = "the form is empty";
        return std::nullopt;
    }
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    // The bound includes body.size() so that a trailing '&' is seen: "a=1&" leaves start at 4, the
    // size, and yields an empty last piece. Without it, "a=1" moves start to 4, past its size of
    // 3, and the loop ends.
    while (start <= body.size()) {
        auto end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string_view piece = std::string_view(body).substr(start, end - start);
        start = end + 1;
        const auto equals = piece.find('=');
        if (piece.empty() || equals == std::string_view::npos) {
            *error = piece.empty()
                         ? "empty field in the form (a stray '&')"
                         : "field \"" + std::string(piece.substr(0, 64)) + "\" has no '='";
            return std::nullopt;
        }
        std::string key, value;
        if (!DecodePercent(piece.substr(0, equals), true, &key) || !IsUtf8(key)) {
            *error = "malformed field name";
            return std::nullopt;
        }
        // Checked on the decoded name, so an escaped spelling of a known field is accepted, and
        // the map never holds more than three entries.
        if (key != "user_pseudo_id" && key != "name" && key != "value") {
            *error = "unknown field \"" + key.substr(0, 64) + "\"";
            return std::nullopt;
        }
        if (!DecodePercent(piece.substr(equals + 1), true, &value)) {
            *error = "field \"" + key + "\": malformed %-escape";
            return std::nullopt;
        }
        if (!IsUtf8(value)) {
            *error = "field \"" + key + "\" is not valid UTF-8";
            return std::nullopt;
        }
        // emplace does not replace an existing entry, so its flag reveals the repeat.
        if (!fields.emplace(key, std::move(value)).second) {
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
    const auto userLength = CountCharacters(event.userPseudoId);
    if (userLength == 0 || userLength > kMaxIdLength || !IsPrintable(event.userPseudoId)) {
        *error = "user_pseudo_id must be 1 to 128 printable characters";
        return std::nullopt;
    }
    if (!IsPlainName(event.name)) {
        *error = "name must be 1 to 64 letters, digits, '_' or '-'";
        return std::nullopt;
    }
    // Measured before parsing, which also bounds the work given to the JSON parser.
    if (event.value.size() > kMaxValueLength) {
        *error = "value is longer than 4096 bytes once decoded";
        return std::nullopt;
    }
    // The JSON parser stops at a NUL byte, so bytes after one would be stored unread.
    const auto value = event.value.find('\0') == std::string::npos
                           ? nlohmann::json::parse(event.value, nullptr, false)
                           : nlohmann::json(nlohmann::json::value_t::discarded);
    // With exceptions turned off, a syntax error comes back as a discarded value, and so does text
    // following the object. Arrays, strings and numbers parse but are refused here.
    if (value.is_discarded() || !value.is_object()) {
        *error = "value must be exactly one JSON object";
        return std::nullopt;
    }
    if (event.name != "choice") {
        // Other events that name an episode (a reader starting or finishing it) keep its ids
        // in their columns too, for the dashboard; ids are optional for them.
        std::string ignored;
        // ReadId writes straight into its target, so the ids go into a copy. If serie_id and
        // season_id are good but episode_id is missing, the untouched event is returned with all
        // three empty, never with some of them.
        Event withIds = event;
        if (ReadId(value, "serie_id", &withIds.serieId, &ignored) &&
            ReadId(value, "season_id", &withIds.seasonId, &ignored) &&
            ReadId(value, "episode_id", &withIds.episodeId, &ignored)) {
            return withIds;
        }
        return event;
    }

    // From here on the ids are required: a choice that lacks one is refused with ReadId's message.
    event.isChoice = true;
    if (!ReadId(value, "serie_id", &event.serieId, error) ||
        !ReadId(value, "season_id", &event.seasonId, error) ||
        !ReadId(value, "episode_id", &event.episodeId, error)) {
        return std::nullopt;
    }
    auto choice = value.find("choice_id");
    if (choice == value.end() || !choice->is_string() ||
        CountCharacters(choice->get<std::string>()) == 0 ||
        CountCharacters(choice->get<std::string>()) > kMaxIdLength) {
        *error = "value: \"choice_id\" must be a text of 1 to 128 characters";
        return std::nullopt;
    }
    event.choiceId = choice->get<std::string>();
    auto index = value.find("choice_index");
    // The upper limit is tested on the unsigned value, before the conversion to a signed type.
    if (index == value.end() || !index->is_number_unsigned() ||
        index->get<unsigned long long>() > 1000) {
        *error = "value: \"choice_index\" must be a whole number from 0 to 1000";
        return std::nullopt;
    }
    event.choiceIndex = static_cast<long long>(index->get<unsigned long long>());
    return event;
}

}  // namespace morvane::tools::server
