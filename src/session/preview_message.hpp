#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// One text message of the preview connection: {"type", "data"[, "focus"]}.
struct PreviewMessage {
    enum class Type { Xml, Focus, Other };
    Type type = Type::Other;
    std::string data;                  // the script, or the passage id to centre
    std::optional<std::string> focus;  // "xml" only: the passage to centre once built

    // The longest text message the preview screen takes: scripts run to a few MiB at most.
    static constexpr std::size_t kMaxBytes = 8 * 1024 * 1024;

    // Nullopt with `error` when the text is not a JSON object whose "type" and "data" are
    // strings (and "focus", when present, too). An unknown "type" is not an error: Type::Other.
    static std::optional<PreviewMessage> Parse(std::string_view text, std::string* error);
};

}  // namespace morvane
