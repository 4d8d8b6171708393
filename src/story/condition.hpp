#pragma once
#include <optional>
#include <string>

namespace morvane {

// One branch of a condition passage; an absent or empty expression always holds.
struct Condition {
    std::optional<std::string> expression;
    std::string target;

    Condition() = default;
    Condition(std::string target, std::optional<std::string> expression)
        : expression(std::move(expression)), target(std::move(target)) {}
    friend bool operator==(const Condition&, const Condition&) = default;
};

}  // namespace morvane
