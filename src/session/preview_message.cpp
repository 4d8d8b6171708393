/*
 * Turns one text of the preview connection into a PreviewMessage. Parse first tries ReadStrings, a
 * single pass over a flat object of strings; when that gives up, the same text goes from its start
 * through the JSON library, which takes other valid forms and tells the faults apart. Both paths
 * apply the same rules to type, data and focus, so a change to one has to be made in the other.
 */
#include "session/preview_message.hpp"

#include <nlohmann/json.hpp>

#include "platform/core/json_text.hpp"

namespace morvane {
namespace {

// The form the authoring tool sends, an object of strings only, read in one pass with each
// string decoded once into a buffer of its size. False for anything else, left to the full
// parser (which also names the fault); a key given twice keeps its last value, as there.
struct Fields {
    std::optional<std::string> type, data, focus;
};

bool ReadStrings(std::string_view text, Fields& fields) {
    std::size_t at = 0;
    auto space = [&] {
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
            ++at;
    };
    auto take = [&](char c) {
        space();
        if (at >= text.size() || text[at] != c) return false;
        ++at;
        return true;
    };
    if (!take('{')) return false;
    space();
    std::string key, other;
    if (at < text.size() && text[at] == '}') {
        ++at;
    } else {
        for (;;) {
            space();
            if (!platform::ReadJsonString(text, at, key) || !take(':')) return false;
            space();
            std::optional<std::string>* field = key == "type"    ? &fields.type
                                                : key == "data"  ? &fields.data
                                                : key == "focus" ? &fields.focus
                                                                 : nullptr;
            // emplace starts a fresh string, so a repeated key drops its earlier value. The value
            // of an unknown key goes to `other`, read only to move `at` past it.
            std::string& value = field ? field->emplace() : other;
            if (!platform::ReadJsonString(text, at, value)) return false;
            if (take('}')) break;
            if (!take(',')) return false;
        }
    }
    space();
    // Anything but white space after the closing brace fails the pass: `{} x` stops with `at` on
    // the x.
    return at == text.size();
}

}  // namespace

std::optional<PreviewMessage> PreviewMessage::Parse(std::string_view text, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<PreviewMessage> {
        if (error) *error = "Preview message ignored: " + std::move(why);
        return std::nullopt;
    };
    auto typeOf = [](const std::string& name) {
        return name == "xml" ? Type::Xml : name == "focus" ? Type::Focus : Type::Other;
    };
    PreviewMessage message;
    if (Fields fields; ReadStrings(text, fields)) {
        if (!fields.type) return fail("no \"type\" string");
        if (!fields.data) return fail("no \"data\" string");
        message.type = typeOf(*fields.type);
        message.data = std::move(*fields.data);
        // For the other types a focus is dropped, as on the full parser's path below.
        if (message.type == Type::Xml) message.focus = std::move(fields.focus);
        return message;
    }
    // The last argument turns exceptions off, so a syntax fault comes back as a discarded value.
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) return fail("not JSON");
    if (!doc.is_object()) return fail("not a JSON object");
    const auto type = doc.find("type");
    const auto data = doc.find("data");
    if (type == doc.end() || !type->is_string()) return fail("no \"type\" string");
    if (data == doc.end() || !data->is_string()) return fail("no \"data\" string");
    message.type = typeOf(type->get_ref<const std::string&>());
    message.data = data->get<std::string>();
    // Focus is checked for xml alone: {"type":"focus","data":"p1","focus":3} fails ReadStrings at
    // the 3, yet is accepted here with the 3 ignored.
    if (message.type == Type::Xml) {
        if (const auto focus = doc.find("focus"); focus != doc.end()) {
            if (!focus->is_string()) return fail("\"focus\" is not a string");
            message.focus = focus->get<std::string>();
        }
    }
    return message;
}

}  // namespace morvane
