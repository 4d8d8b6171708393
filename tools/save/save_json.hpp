/*
 * Converts save records to and from JSON by walking each type's table of saved members. The record
 * functions handle the table and the value functions one member, by a branch chosen from its type
 * at compile time; for a map they call the record functions again for each entry. Reading builds
 * up the member's path on the way down and throws at the first fault, by when the record may be
 * partly filled.
 */
#pragma once
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "catalogue/saved_members.hpp"
#include "platform/core/json_text.hpp"
#include "story/enum_names.hpp"

namespace morvane::tools {

// A save as JSON: {"User": {...}} or {"Serie": {...}}, every saved member in the order of
// its class, maps as objects in their order, null strings as null, enumerations by name.
nlohmann::ordered_json ToJson(const User& u);
nlohmann::ordered_json ToJson(const Serie& s);
// Throws std::runtime_error naming the member at fault by its path ("User.ticket").
User UserFromJson(const nlohmann::ordered_json& j);
Serie SerieFromJson(const nlohmann::ordered_json& j);

// The saved members of one record, from its member table (the linter's dump uses it too).
template <class T>
nlohmann::ordered_json SavedToJson(const T& record);
// Declared ahead of detail, whose value functions call both templates for map entries; the
// definitions follow it.
template <class T>
void SavedFromJson(const nlohmann::ordered_json& j, const std::string& path, T& record);

namespace detail {
using json = nlohmann::ordered_json;

// Being noreturn, it lets callers carry on below a check as if it had passed. A message reads:
// "User.ticket" is missing.
[[noreturn]] inline void Refuse(const std::string& path, const std::string& what) {
    throw std::runtime_error("\"" + path + "\" " + what);
}

template <class M>
json ValueToJson(const M& v) {
    if constexpr (std::is_same_v<M, std::optional<std::string>>) {
        // An empty optional becomes null while an empty string stays "", so the two remain
        // distinct when read back.
        return v ? json(*v) : json(nullptr);
    } else if constexpr (std::is_enum_v<M>) {
        const auto n = static_cast<std::int32_t>(v);
        // Names are asked for only from 0 to count - 1: with a count of 3, the value 2 gives a
        // name, 3 and -1 give numbers.
        if (n >= 0 && n < SavedEnum<M>::count) return std::string(NameOf(v));
        return n;  // a value outside the enumeration is kept as its number
    } else if constexpr (SavedMap<M>::value) {
        json o = json::object();
        for (const auto& [k, e] : v) o[k] = SavedToJson(e);
        return o;
    } else {
        // What is left, such as strings, numbers, booleans and lists, the JSON library converts
        // itself.
        return json(v);
    }
}

inline std::int32_t Int32From(const json& j, const std::string& path) {
    // Lets in signed and unsigned integers, but not 1.0 or "1".
    if (!j.is_number_integer()) Refuse(path, "is not an integer: " + platform::JsonText(j));
    // Read wide first: a plain 32-bit read would wrap 2147483648 to -2147483648.
    if (j.is_number_unsigned()
            ? j.get<std::uint64_t>() >
                  static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
            : j.get<std::int64_t>() < std::numeric_limits<std::int32_t>::min())
        Refuse(path, "is outside the 32-bit range: " + platform::JsonText(j));
    // The parser stores 5 as unsigned and -5 as signed, hence one limit tested for each.
    // 2147483647 passes and 2147483648 has been refused, so the cast keeps the value.
    return static_cast<std::int32_t>(j.get<std::int64_t>());
}

inline std::string TextFrom(const json& j, const std::string& path) {
    if (!j.is_string()) Refuse(path, "is not a string: " + platform::JsonText(j));
    return j.get<std::string>();
}

template <class M>
void ValueFromJson(const json& j, const std::string& path, M& out) {
    if constexpr (std::is_same_v<M, std::string>) {
        // A plain string cannot hold null, so null is read as empty text.
        out = j.is_null() ? std::string() : TextFrom(j, path);
    } else if constexpr (std::is_same_v<M, std::optional<std::string>>) {
        if (j.is_null())
            out.reset();
        else
            out = TextFrom(j, path);
    } else if constexpr (std::is_same_v<M, std::int32_t>) {
        out = Int32From(j, path);
    } else if constexpr (std::is_same_v<M, bool>) {
        // Checked here because the library's own exception would not name the member's path.
        if (!j.is_boolean()) Refuse(path, "is not a boolean: " + platform::JsonText(j));
        out = j.get<bool>();
    } else if constexpr (std::is_enum_v<M>) {
        if (j.is_string()) {
            for (int i = 0; i < SavedEnum<M>::count; ++i)
                if (NameOf(static_cast<M>(i)) == j.get<std::string>()) {
                    out = static_cast<M>(i);
                    return;
                }
        }
        // A name that matched nothing also ends up here and is refused, as it is no integer.
        // Numbers are accepted even outside the enumeration, since ValueToJson writes such values
        // that way.
        if (!j.is_number_integer()) Refuse(path, "is not a value of its enumeration: " + platform::JsonText(j));
        out = static_cast<M>(Int32From(j, path));
    } else if constexpr (kSavedList<M>) {
        if (!j.is_array()) Refuse(path, "is not a list: " + platform::JsonText(j));
        // Whatever the record's constructor put in the list must not mix with what is read.
        out.clear();
        for (std::size_t i = 0; i < j.size(); ++i) {
            // The index goes into the path, so a fault in the third entry is reported at "[2]".
            const std::string at = path + "[" + std::to_string(i) + "]";
            if (j[i].is_null()) Refuse(at, "is null: a list holds strings only");
            out.push_back(TextFrom(j[i], at));
        }
    } else {
        if (!j.is_object()) Refuse(path, "is not an object: " + platform::JsonText(j));
        out.clear();
        // try_emplace adds a default entry under the key, which is then filled in place; the key
        // is quoted in the path, as in ["k"].
        for (const auto& [k, v] : j.items())
            SavedFromJson(v, path + "[\"" + k + "\"]", out.try_emplace(k).first->second);
    }
}
}  // namespace detail

template <class T>
nlohmann::ordered_json SavedToJson(const T& record) {
    // Made an object from the start, so a record without saved members gives {} and not null.
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    ForEachSavedMember<T>(
        [&](const auto& m) { o[std::string(m.name)] = detail::ValueToJson(record.*m.field); });
    return o;
}

template <class T>
void SavedFromJson(const nlohmann::ordered_json& j, const std::string& path, T& record) {
    if (!j.is_object()) detail::Refuse(path, "is not an object: " + platform::JsonText(j));
    ForEachSavedMember<T>([&](const auto& m) {
        const std::string at = path + "." + std::string(m.name);
        const auto it = j.find(std::string(m.name));
        // Every saved member must be present, so an old default is never kept silently. Members of
        // the JSON that the table does not list are not looked at.
        if (it == j.end()) detail::Refuse(at, "is missing");
        detail::ValueFromJson(*it, at, record.*m.field);
    });
}

}  // namespace morvane::tools
