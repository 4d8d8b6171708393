/*
 * Holds the compile-time tables that tie each saved class to its name in the stream and its fields
 * to theirs. A table is a tuple of name and pointer-to-member pairs, and ForEachSavedMember hands
 * these one by one to a visitor, which applies the pointer to an object to reach the field. Map
 * values with a table of their own can be walked the same way, so a visitor that starts at User
 * gets to SerieInfo, SeasonInfo and EpisodeInfo. Names and order are part of the file format:
 * changing either changes what a save contains.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "catalogue/user.hpp"
#include "platform/core/ordered_map.hpp"
#include "story/serie.hpp"

namespace morvane {

// The members of every saved class, in saved order, each with the field it comes from. The
// save writer, the save reader, morvane-save's JSON and the linter's dump all walk these
// tables, so no member can be written without being read.
template <class C, class M>
struct SavedMember {
    std::string_view name;
    // This points into the class, not into an object: object.*field reads the value, or assigns it
    // when the object is not const.
    M C::*field;
};
// Deduces both types from the pointer, so a table entry need not spell them out: Member("ticket",
// &User::ticket) gives a SavedMember<User, int32_t>.
template <class C, class M>
constexpr SavedMember<C, M> Member(std::string_view name, M C::*field) {
    return {name, field};
}

// Saved<T>::name is the class name in the stream, Saved<T>::members its member table.
template <class T>
struct Saved;
// An enumeration's class name in the stream and its number of named values.
template <class E>
struct SavedEnum;

template <>
struct SavedEnum<Variables::EpisodeState> {
    // The plus sign joins an enclosing type to a nested one, as in .NET type names; it stands
    // where C++ writes Variables::EpisodeState.
    static constexpr std::string_view name = "Variables+EpisodeState";
    // Nothing ties this number to the enumeration itself, so a new enumerator means raising it by
    // hand.
    static constexpr int count = 3;
};
template <>
struct SavedEnum<Variables::PassageType> {
    static constexpr std::string_view name = "Variables+PassageType";
    static constexpr int count = 10;
};
template <>
struct SavedEnum<Variables::VariableType> {
    static constexpr std::string_view name = "Variables+VariableType";
    static constexpr int count = 3;
};

template <>
struct Saved<Var> {
    static constexpr std::string_view name = "Var";
    // The entries differ in type, since M follows the field, so they need a tuple rather than an
    // array.
    static constexpr auto members =
        std::make_tuple(Member("name", &Var::name), Member("type", &Var::type),
                        Member("valueString", &Var::valueString),
                        Member("valueInt", &Var::valueInt), Member("valueBool", &Var::valueBool));
};

// Only these members of a passage are saved; its content is rebuilt from the script.
template <>
struct Saved<Passage> {
    static constexpr std::string_view name = "Passage";
    static constexpr auto members = std::make_tuple(
        Member("type", &Passage::type), Member("id", &Passage::id),
        Member("idPrevious", &Passage::idPrevious), Member("D_Global", &Passage::D_Global),
        Member("D_Local", &Passage::D_Local));
};

template <>
struct Saved<Episode> {
    static constexpr std::string_view name = "Episode";
    static constexpr auto members =
        std::make_tuple(Member("id", &Episode::id), Member("idSeason", &Episode::idSeason),
                        Member("idFirstPassage", &Episode::idFirstPassage),
                        Member("idCurrentPassage", &Episode::idCurrentPassage),
                        Member("isaReplay", &Episode::isaReplay),
                        Member("currentChoiceIndex", &Episode::currentChoiceIndex),
                        Member("D_Passage", &Episode::D_Passage),
                        Member("D_Global_Current", &Episode::D_Global_Current),
                        Member("D_Local_Current", &Episode::D_Local_Current),
                        Member("D_Global_Finish", &Episode::D_Global_Finish));
};

template <>
struct Saved<Serie> {
    static constexpr std::string_view name = "Serie";
    static constexpr auto members =
        std::make_tuple(Member("id", &Serie::id), Member("idFirstEpisode", &Serie::idFirstEpisode),
                        Member("D_Episode", &Serie::D_Episode));
};

template <>
struct Saved<EpisodeInfo> {
    static constexpr std::string_view name = "EpisodeInfo";
    // The state entry carries the reader's progress. SerieInfo decides from it whether a following
    // episode opens, so progress would not survive a restart without it.
    static constexpr auto members = std::make_tuple(
        Member("id", &EpisodeInfo::id), Member("idPrevious", &EpisodeInfo::idPrevious),
        Member("idNext", &EpisodeInfo::idNext), Member("position", &EpisodeInfo::position),
        Member("name", &EpisodeInfo::name), Member("description", &EpisodeInfo::description),
        Member("author", &EpisodeInfo::author), Member("language", &EpisodeInfo::language),
        Member("L_assetPackages", &EpisodeInfo::L_assetPackages), Member("xml", &EpisodeInfo::xml),
        Member("state", &EpisodeInfo::state), Member("isFinished", &EpisodeInfo::isFinished),
        Member("sizeEpisode", &EpisodeInfo::sizeEpisode));
};

template <>
struct Saved<SeasonInfo> {
    static constexpr std::string_view name = "SeasonInfo";
    static constexpr auto members = std::make_tuple(
        Member("id", &SeasonInfo::id), Member("idPrevious", &SeasonInfo::idPrevious),
        Member("idNext", &SeasonInfo::idNext), Member("name", &SeasonInfo::name),
        Member("description", &SeasonInfo::description), Member("position", &SeasonInfo::position),
        Member("D_EpisodeInfo", &SeasonInfo::D_EpisodeInfo));
};

template <>
struct Saved<SerieInfo> {
    static constexpr std::string_view name = "SerieInfo";
    static constexpr auto members = std::make_tuple(
        Member("id", &SerieInfo::id), Member("name", &SerieInfo::name),
        Member("description", &SerieInfo::description),
        Member("numberOfSeason", &SerieInfo::numberOfSeason), Member("banner", &SerieInfo::banner),
        Member("thumbnail", &SerieInfo::thumbnail), Member("L_Tags", &SerieInfo::L_Tags),
        Member("D_SeasonInfo", &SerieInfo::D_SeasonInfo),
        Member("currentSeason", &SerieInfo::currentSeason),
        Member("currentEpisode", &SerieInfo::currentEpisode));
};

template <>
struct Saved<User> {
    static constexpr std::string_view name = "User";
    // A field without an entry is neither written nor read, as with json_Series. A new User field
    // stays out of the save until it is listed here.
    static constexpr auto members = std::make_tuple(
        Member("id", &User::id), Member("language", &User::language),
        Member("ticket", &User::ticket), Member("RGPD", &User::RGPD),
        Member("gameTime", &User::gameTime), Member("D_SerieInfo", &User::D_SerieInfo),
        Member("lastSerieId", &User::lastSerieId));
};

// Calls fn(member) for each saved member of T, in saved order.
template <class T, class F>
constexpr void ForEachSavedMember(F&& fn) {
    // The comma fold runs strictly left to right, which is what keeps the saved order. It has no
    // early exit and drops the results of fn, so a visitor that can fail must remember the failure
    // itself. Since M varies, fn has to accept every member type of T.
    std::apply([&](const auto&... m) { (fn(m), ...); }, Saved<T>::members);
}

// The shapes a saved field takes; everything else is refused at compile time.
template <class M>
struct SavedMap : std::false_type {};
// Matches only ordered maps with string keys and exposes the mapped type as Value; for other types
// Value does not exist, so test the trait before naming it.
template <class V>
struct SavedMap<platform::OrderedMap<std::string, V>> : std::true_type {
    using Value = V;
};
// Accepts plain and optional strings alike, so code that branches on this must still tell them
// apart: only the optional form can be null.
template <class M>
constexpr bool kSavedString =
    std::is_same_v<M, std::string> || std::is_same_v<M, std::optional<std::string>>;
// The match is exact: a vector of optional strings, for example, is not a list here.
template <class M>
constexpr bool kSavedList = std::is_same_v<M, std::vector<std::string>>;

}  // namespace morvane
