/*
 * Dumps sorted-key and insertion-ordered documents with the same settings: indentation by spaces
 * and non-ASCII characters left unescaped.
 */
#include "platform/core/json_text.hpp"

namespace platform {

std::string JsonText(const nlohmann::json& doc, int indent) {
    return doc.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string JsonText(const nlohmann::ordered_json& doc, int indent) {
    return doc.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace platform
