#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/ordered_map.hpp"
#include "story/variables.hpp"

namespace morvane {

// One story variable. Only the value field named by `type` carries meaning; the others keep
// their defaults and are copied along.
struct Var {
    std::string name;
    Variables::VariableType type = Variables::VariableType::Int;
    std::optional<std::string> valueString;
    int32_t valueInt = 0;
    bool valueBool = false;

    Var() = default;
    Var(std::string name, std::string value)
        : name(std::move(name)),
          type(Variables::VariableType::String),
          valueString(std::move(value)) {}
    // Without it a string literal would pick the bool constructor.
    Var(std::string name, const char* value) : Var(std::move(name), std::string(value)) {}
    Var(std::string name, int32_t value)
        : name(std::move(name)), type(Variables::VariableType::Int), valueInt(value) {}
    Var(std::string name, bool value)
        : name(std::move(name)), type(Variables::VariableType::Bool), valueBool(value) {}

    friend bool operator==(const Var&, const Var&) = default;
};

// A variable store: variable name to variable, in declaration order.
using VarMap = platform::OrderedMap<std::string, Var>;

}  // namespace morvane
