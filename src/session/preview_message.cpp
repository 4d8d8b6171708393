/*
 * Turns one JSON text into a PreviewMessage, or into nullopt with a reason if the caller passed
 * somewhere to put it.
 */
#include "session/preview_message.hpp"

#include <nlohmann/json.hpp>

namespace morvane {

std::optional<PreviewMessage> PreviewMessage::Parse(std::string_view text, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<PreviewMessage> {
        if (error) *error = "Preview message ignored: " + std::move(why);
        return std::nullopt;
    };
    // With exceptions turned off, malformed text yields a discarded value, which the next line
    // tests.
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) return fail("not JSON");
    if (!doc.is_object()) return fail("not a JSON object");
    const auto type = doc.find("type");
    const auto data = doc.find("data");
    if (type == doc.end() || !type->is_string()) return fail("no \"type\" string");
    if (data == doc.end() || !data->is_string()) return fail("no \"data\" string");
    PreviewMessage message;
    const auto& name = type->get_ref<const std::string&>();
    // An unknown type still needs a "data" string, as both fields were checked above.
    message.type = name == "xml" ? Type::Xml : name == "focus" ? Type::Focus : Type::Other;
    message.data = data->get<std::string>();
    if (message.type == Type::Xml) {
        // Other types ignore "focus" whatever it holds. For a script it may be absent, but a null
        // is refused like any other non-string.
        if (const auto focus = doc.find("focus"); focus != doc.end()) {
            if (!focus->is_string()) return fail("\"focus\" is not a string");
            message.focus = focus->get<std::string>();
        }
    }
    return message;
}

}  // namespace morvane
