/*
 * Applies a script's update and condition expressions to an episode's variables and moves
 * variables between stores. Both kinds of expression take the same path: spaces are removed, Split
 * cuts the text into operator, name and value, Lookup finds the variable, and its type decides how
 * the value is read. Text that cannot be split or names an unknown variable is logged; the update
 * then changes nothing and the condition is false. CopyVar and CarryOverGlobals work on whole
 * stores without parsing.
 */
#include "story/variable_ops.hpp"

#include <array>
#include <cstdint>
#include <optional>

#include "platform/core/log.hpp"
#include "story/episode.hpp"
#include "story/number_format.hpp"

namespace morvane {
namespace {
using VT = Variables::VariableType;

std::string WithoutSpaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != ' ') out += c;
    }
    return out;
}

// Name and value around the first operator of `ops` that the text contains, splitting at every
// occurrence and dropping empty pieces. Empty when the text is outside the grammar.
struct Parts {
    // Views, not copies: name and value point into the text given to Split, which must outlive
    // them.
    std::string_view op, name, value;
};
template <std::size_t N>
std::optional<Parts> Split(std::string_view text, const std::array<std::string_view, N>& ops) {
    // The list order decides, not the position in the text: the first listed operator found
    // anywhere is used, and no other is tried even when its split fails.
    for (std::string_view op : ops) {
        if (text.find(op) == std::string_view::npos) continue;
        std::string_view pieces[2];
        int count = 0;
        std::size_t start = 0;
        // Stops after two pieces, so "a==b==c" gives a and b and ignores c. For "a=" the second
        // round starts at 2, the text's length, where substr still returns an empty view; one
        // piece is left and the split fails, so a returned value is never empty.
        while (count < 2 && start <= text.size()) {
            std::size_t at = text.find(op, start);
            std::string_view piece = text.substr(
                start, at == std::string_view::npos ? std::string_view::npos : at - start);
            if (!piece.empty()) pieces[count++] = piece;
            if (at == std::string_view::npos) break;
            start = at + op.size();
        }
        if (count < 2) return std::nullopt;
        return Parts{op, pieces[0], pieces[1]};
    }
    return std::nullopt;
}

std::optional<bool> ParseBool(std::string_view text) {
    auto equalsNoCase = [&](std::string_view word) {
        if (text.size() != word.size()) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != word[i]) return false;
        }
        return true;
    };
    if (equalsNoCase("true")) return true;
    if (equalsNoCase("false")) return false;
    return std::nullopt;
}

// Whole 32-bit numbers only; anything else counts as 0.
int32_t IntValue(std::string_view text) {
    return ParseInteger(text).value_or(0);
}

// Two's-complement wrap without signed overflow.
int32_t Wrap(uint32_t v) {
    // The conversion is modulo 2^32: 2147483647 + 1 is 2147483648 unsigned and comes back as
    // -2147483648.
    return static_cast<int32_t>(v);
}

// Serves const and writable stores alike. A global hides a local of the same name, and the result
// is null when neither store has it.
template <class Store, class VarT>
VarT* Lookup(Store& global, Store& local, const std::string& name) {
    if (auto* v = global.get(name)) return v;
    return local.get(name);
}

// An operator must come before those it contains. With "=" first, "score+=2" would split into
// "score+" and "2"; with ">" before ">=", "a>=5" would give the value "=5".
constexpr std::array<std::string_view, 3> kUpdateOps = {"+=", "-=", "="};
constexpr std::array<std::string_view, 6> kCompareOps = {"==", ">=", ">", "<=", "<", "!="};

}  // namespace

void CopyVar(const VarMap& source, VarMap& copy) {
    // With the same store on both sides, the clear below would empty the source before it is read.
    if (&source == &copy) return;
    copy.clear();
    copy.reserve(source.size());
    for (const auto& [key, v] : source) {
        Var fresh;
        fresh.name = v.name;
        fresh.type = v.type;
        fresh.valueString = v.valueString;
        fresh.valueInt = v.valueInt;
        fresh.valueBool = v.valueBool;
        copy.try_emplace(key, std::move(fresh));
    }
}

void CarryOverGlobals(const VarMap& previousFinish, VarMap& init) {
    for (const auto& [key, previous] : previousFinish) {
        if (Var* declared = init.get(key)) {
            // The previous type picks the field and the declared type stays. When they differ, say
            // a declared Int 3 and a previous Bool true, only valueBool changes and the variable
            // still reads as 3.
            switch (previous.type) {
                case VT::Int:
                    declared->valueInt = previous.valueInt;
                    break;
                case VT::Bool:
                    declared->valueBool = previous.valueBool;
                    break;
                case VT::String:
                    declared->valueString = previous.valueString;
                    break;
            }
        } else {
            Var added;
            added.name = previous.name;
            added.type = previous.type;
            added.valueString = previous.valueString;
            added.valueInt = previous.valueInt;
            added.valueBool = previous.valueBool;
            init.try_emplace(key, std::move(added));
        }
    }
}

void UpdateVariable(Episode& episode, std::string_view expression) {
    const std::string text = WithoutSpaces(expression);
    auto parts = Split(text, kUpdateOps);
    if (!parts) {
        platform::Log::Warning("Update \"" + std::string(expression) +
                               "\" is not of the form name=value, name+=value or name-=value;"
                               " nothing changed");
        return;
    }
    const std::string name(parts->name);
    Var* v = Lookup<VarMap, Var>(episode.D_Global_Current, episode.D_Local_Current, name);
    if (!v) {
        platform::Log::Error("ERROR : Variable name " + name + " not in global or local variable");
        return;
    }
    const std::string_view op = parts->op;
    switch (v->type) {
        // Unsigned arithmetic makes overflow wrap: 3 with "v-=5" gives 4294967294, which Wrap
        // turns into -2. Text that is no integer counts as 0, so "v=abc" sets 0 and "v+=abc"
        // changes nothing.
        case VT::Int: {
            const auto operand = static_cast<uint32_t>(IntValue(parts->value));
            const auto current = static_cast<uint32_t>(v->valueInt);
            if (op == "=")
                v->valueInt = Wrap(operand);
            else if (op == "+=")
                v->valueInt = Wrap(current + operand);
            else
                v->valueInt = Wrap(current - operand);
            break;
        }
        case VT::Bool: {
            // Only plain assignment applies to a boolean; += and -= are dropped without a log
            // line.
            if (op != "=") break;
            if (auto b = ParseBool(parts->value)) {
                v->valueBool = *b;
            } else {
                platform::Log::Warning(
                    "Update \"" + std::string(expression) +
                    "\" gives a boolean neither true nor false; nothing changed");
            }
            break;
        }
        case VT::String:
            if (op == "=") v->valueString = std::string(parts->value);
            break;
    }
}

bool ResultCondition(const Episode& episode, std::string_view condition) {
    const std::string text = WithoutSpaces(condition);
    auto parts = Split(text, kCompareOps);
    if (!parts) {
        platform::Log::Warning("Condition \"" + std::string(condition) +
                               "\" is not a comparison name OP value (OP one of == >= > <= < !=);"
                               " it does not hold");
        return false;
    }
    const std::string name(parts->name);
    const Var* v =
        Lookup<const VarMap, const Var>(episode.D_Global_Current, episode.D_Local_Current, name);
    // An unknown name makes the condition false for every operator, != included.
    if (!v) {
        platform::Log::Error("ERROR : Variable name not in global or local variable");
        return false;
    }
    const std::string_view op = parts->op;
    switch (v->type) {
        case VT::Int: {
            const int32_t left = v->valueInt;
            const int32_t right = IntValue(parts->value);
            if (op == "==") return left == right;
            if (op == "!=") return left != right;
            if (op == ">") return left > right;
            if (op == ">=") return left >= right;
            if (op == "<") return left < right;
            return left <= right;
        }
        case VT::Bool: {
            if (op != "==" && op != "!=") return false;
            auto b = ParseBool(parts->value);
            if (!b) {
                platform::Log::Warning("Condition \"" + std::string(condition) +
                                       "\" compares a boolean with neither true nor false;"
                                       " it does not hold");
                return false;
            }
            return op == "==" ? *b == v->valueBool : *b != v->valueBool;
        }
        case VT::String: {
            // An unset string counts as empty. As Split never yields an empty value, == is then
            // false and != true.
            const std::string_view value =
                v->valueString ? std::string_view(*v->valueString) : std::string_view();
            if (op == "==") return value == parts->value;
            if (op == "!=") return value != parts->value;
            return false;
        }
    }
    return false;
}

std::string ResolveCondition(const Episode& episode, const std::vector<Condition>& conditions) {
    // Order matters, as the first match wins. A branch without an expression always holds and
    // hides those after it: with score 3, "score>5" fails and a following empty branch supplies
    // the target.
    for (const auto& branch : conditions) {
        if (!branch.expression || branch.expression->empty() ||
            ResultCondition(episode, *branch.expression)) {
            return branch.target;
        }
    }
    return "Error";
}

}  // namespace morvane
