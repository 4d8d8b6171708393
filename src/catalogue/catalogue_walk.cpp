/*
 * Merges one series document into the user's records and links its seasons and episodes into a
 * chain in document order. MergeCatalogue first has AddSerie create or refresh the series, then
 * walks the seasons, passing each record its predecessor's id and writing the new id into that
 * predecessor's idNext. The reading helpers turn missing or mistyped keys into defaults, so odd
 * documents give empty values, and problems of structure are collected as faults in the result.
 */
#include "catalogue/catalogue_walk.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>

#include <nlohmann/json.hpp>

#include "catalogue/user.hpp"
#include "platform/core/json_text.hpp"
#include "platform/core/log.hpp"

namespace morvane {
namespace {

using nlohmann::json;

// The document's keys read leniently: a missing key is an empty text, an empty array or 0.
const json& Member(const json& j, const char* key) {
    // Static, so that the returned reference stays valid. Lookups can be chained, since a null is
    // not an object and yields null again.
    static const json null;
    if (!j.is_object()) return null;
    auto it = j.find(key);
    return it == j.end() ? null : *it;
}

std::string Text(const json& j, const char* key) {
    const json& v = Member(j, key);
    if (v.is_string()) return v.get<std::string>();
    // An id written as 42 and one written as "42" give the same text, and so the same record key.
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    if (v.is_number() || v.is_boolean()) return platform::JsonText(v);
    return {};
}

int32_t Int(const json& j, const char* key) {
    const json& v = Member(j, key);
    if (v.is_number_integer()) {
        const long long n = v.get<long long>();
        // Numbers outside the 32-bit range become 0, as do fractions and numbers written as text:
        // 3000000000 reads as 0.
        if (n >= INT32_MIN && n <= INT32_MAX) return static_cast<int32_t>(n);
    }
    return 0;
}

const json& Array(const json& j, const char* key) {
    static const json empty = json::array();
    const json& v = Member(j, key);
    return v.is_array() ? v : empty;
}

std::vector<std::string> AssetList(const json& episode) {
    std::vector<std::string> list;
    for (const json& r : Array(episode, "resources")) {
        std::string address = Text(r, "content");
        // Keeps the first occurrence of each address, in document order.
        if (std::find(list.begin(), list.end(), address) == list.end()) list.push_back(address);
    }
    return list;
}

// The one season (or episode) numbered 0; the first in order, with a fault, when there is none
// or more than one, so the lobby still has a position to open.
template <class Map>
const std::string* PositionZero(const Map& map, const std::string& what,
                                std::vector<std::string>& faults) {
    // Points at a key inside the map, so the result is good only while that entry exists.
    const std::string* found = nullptr;
    int count = 0;
    for (const auto& [id, record] : map) {
        if (record.position != 0) continue;
        if (!found) found = &id;
        ++count;
    }
    if (count == 1) return found;
    if (count == 0) {
        faults.push_back("no " + what + " is numbered 0");
        return map.empty() ? nullptr : &map.begin()->first;
    }
    faults.push_back(std::to_string(count) + " " + what + "s are numbered 0");
    return found;
}

}  // namespace

// Scales by 1024 to at most one decimal and adds no unit: 1536 gives 1.5, 2048 gives 2, and 1280
// gives 1.2, as 12.5 tenths round to 12. The unit is chosen before rounding, so 1048575 comes out
// as 1024 rather than 1.
std::string BytesToString(int32_t byteCount, char decimalSeparator) {
    if (byteCount == 0) return "0";
    // Converted before fabs, since the lowest 32-bit value has no positive counterpart as an
    // integer.
    const double m = std::fabs(static_cast<double>(byteCount));
    double unit = 1;
    while (m >= unit * 1024) unit *= 1024;
    // nearbyint rounds halves to even in the default rounding mode.
    const double tenths = std::nearbyint(m / unit * 10) * (byteCount < 0 ? -1 : 1);
    char text[32];
    if (std::fmod(tenths, 10) == 0) {
        std::snprintf(text, sizeof text, "%.0f", tenths / 10);
    } else {
        std::snprintf(text, sizeof text, "%.1f", tenths / 10);
    }
    std::string s = text;
    if (auto dot = s.find('.'); dot != std::string::npos) s[dot] = decimalSeparator;
    return s;
}

void AddSerie(User& user, const json& J, const std::string& idSerie) {
    std::vector<std::string> tags;
    for (const json& t : Array(J, "tags")) tags.push_back(Text(t, "name"));
    const auto seasons = static_cast<int32_t>(Array(J, "Seasons").size());
    // A known series is updated in place instead of being replaced by a new record.
    if (SerieInfo* known = user.D_SerieInfo.get(idSerie)) {
        known->UpdateSerie(Text(J, "name"), Text(J, "description"), seasons, Text(J, "banner"),
                           Text(J, "thumbnail"), tags);
        return;
    }
    user.D_SerieInfo.try_emplace(idSerie, idSerie, Text(J, "name"), Text(J, "description"), seasons,
                                 Text(J, "banner"), Text(J, "thumbnail"), tags);
}

CatalogueMerge MergeCatalogue(User& user, const json& J, char decimalSeparator) {
    CatalogueMerge merge;
    merge.serieId = Text(J, "id");
    AddSerie(user, J, merge.serieId);
    SerieInfo& serie = user.D_SerieInfo.at(merge.serieId);

    const json& seasons = Array(J, "seasons");
    for (std::size_t i = 0; i < seasons.size(); ++i) {
        const json& season = seasons[i];
        const std::string seasonId = Text(season, "id");
        std::optional<std::string> previousSeason;
        if (i > 0) previousSeason = Text(seasons[i - 1], "id");
        serie.UpdateSeason(seasonId, previousSeason, Int(season, "number"), Text(season, "name"),
                           Text(season, "description"));
        if (previousSeason) {
            if (SeasonInfo* before = serie.D_SeasonInfo.get(*previousSeason)) {
                before->idNext = seasonId;
            }
        }
        const json& episodes = Array(season, "episodes");
        platform::Log::Info("NUOMBRE " + std::to_string(episodes.size()));
        if (episodes.empty()) {
            // The next season's first episode would have no predecessor to follow.
            merge.faults.push_back("season " + seasonId + " has no episodes");
            // Ends the whole walk, not just this season, which has already been added and linked.
            // It also guarantees that every season passed earlier has an episode, which the back()
            // call below relies on.
            break;
        }
        SeasonInfo& here = serie.D_SeasonInfo.at(seasonId);
        for (std::size_t j = 0; j < episodes.size(); ++j) {
            const json& episode = episodes[j];
            const std::string episodeId = Text(episode, "id");
            std::optional<std::string> previous;
            // The chain crosses seasons: with A holding e1 and e2, and B holding e3, the
            // predecessor of e3 is e2, and the link back is written in A's records.
            if (j > 0) {
                previous = Text(episodes[j - 1], "id");
            } else if (i > 0) {
                previous = Text(Array(seasons[i - 1], "episodes").back(), "id");
            }
            const json& languages = Array(episode, "languages");
            // Only the first language is used. With none, Member returns its shared null, as an
            // array is not an object, and the language texts come out empty.
            const json& language = languages.empty() ? Member(languages, "") : languages[0];
            serie.UpdateEpisode(seasonId, episodeId, previous, Int(episode, "number"),
                                Text(episode, "name"), Text(episode, "description"),
                                Text(Member(language, "language"), "iso_code"),
                                Text(language, "source"), AssetList(episode),
                                BytesToString(Int(episode, "total_size_and"), decimalSeparator));
            if (!previous) continue;
            // The predecessor may have been left out (its own predecessor unknown).
            SeasonInfo* previousHome =
                j > 0 ? &here
                      : (here.idPrevious ? serie.D_SeasonInfo.get(*here.idPrevious) : nullptr);
            if (!previousHome) continue;
            if (EpisodeInfo* before = previousHome->D_EpisodeInfo.get(*previous)) {
                before->idNext = episodeId;
            }
        }
    }

    // A position the user already has is kept, and the numbering is then not checked, so no fault
    // about it is reported. The episode is chosen only within the season just picked.
    if (!serie.currentSeason) {
        if (const std::string* season = PositionZero(serie.D_SeasonInfo, "season", merge.faults)) {
            serie.currentSeason = *season;
            const auto& episodes = serie.D_SeasonInfo.at(*season).D_EpisodeInfo;
            if (const std::string* episode = PositionZero(episodes, "episode", merge.faults)) {
                serie.currentEpisode = *episode;
            }
        }
    }
    return merge;
}

}  // namespace morvane
