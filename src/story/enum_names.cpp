/*
 * Turns enumeration values into text by using each value as an index into a fixed table. The
 * tables rely on values that count up from zero in the order of the names, so a change to an
 * enumeration needs the same change here. The returned views point at string literals and stay
 * valid for the whole run.
 */
#include "story/enum_names.hpp"

#include <array>
#include <cstddef>

namespace morvane {
namespace {
// Bounds the index: with three names, 2 gives the last one, while 3 or -1 gives "Unknown".
template <std::size_t N>
std::string_view Pick(const std::array<std::string_view, N>& names, int32_t v) {
    return v >= 0 && static_cast<std::size_t>(v) < N ? names[static_cast<std::size_t>(v)]
                                                     : std::string_view("Unknown");
}
}  // namespace

std::string_view NameOf(Variables::PassageType v) {
    // The size is written by hand: raising it without adding a name would yield an empty view, not
    // "Unknown".
    static constexpr std::array<std::string_view, 10> names = {
        "Narration", "Dialog", "Choice",  "Info",        "Condition",
        "Variable",  "End",    "DeadEnd", "Achievement", "Jump"};
    return Pick(names, static_cast<int32_t>(v));
}
std::string_view NameOf(Variables::TextVerticalAlign v) {
    static constexpr std::array<std::string_view, 3> names = {"Top", "Center", "Bottom"};
    return Pick(names, static_cast<int32_t>(v));
}
std::string_view NameOf(Variables::Split v) {
    static constexpr std::array<std::string_view, 3> names = {"None", "Horizontal", "Vertical"};
    return Pick(names, static_cast<int32_t>(v));
}
std::string_view NameOf(Variables::Op v) {
    static constexpr std::array<std::string_view, 2> names = {"Append", "Insert"};
    return Pick(names, static_cast<int32_t>(v));
}
std::string_view NameOf(Variables::VariableType v) {
    static constexpr std::array<std::string_view, 3> names = {"Int", "Bool", "String"};
    return Pick(names, static_cast<int32_t>(v));
}
std::string_view NameOf(Variables::EpisodeState v) {
    static constexpr std::array<std::string_view, 3> names = {"Close", "Continu", "Finish"};
    return Pick(names, static_cast<int32_t>(v));
}
std::string_view NameOf(Variables::aspectRatio v) {
    static constexpr std::array<std::string_view, 3> names = {"iPad", "Regular", "Tall"};
    return Pick(names, static_cast<int32_t>(v));
}

}  // namespace morvane
