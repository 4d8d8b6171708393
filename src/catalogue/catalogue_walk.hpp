#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace morvane {

class User;

// Download size in the largest fitting unit of 1024, rounded to one decimal (halves to even),
// without a unit: 1023 -> "1023", 1536 -> "1.5", 5000000 -> "4.8", 0 -> "0".
std::string BytesToString(int32_t byteCount, char decimalSeparator = '.');

// The series-level fields of catalogue `J` merged into the profile under `idSerie`.
void AddSerie(User& user, const nlohmann::json& J, const std::string& idSerie);

// What a merge of a catalogue document into the profile did.
struct CatalogueMerge {
    std::string serieId;              // the catalogue's "id"
    std::vector<std::string> faults;  // empty when the whole catalogue was taken
};

// Merges catalogue `J` into the profile: the series, then each season and its episodes in
// reading order, linking neighbours; a first merge sets the reading position to season 0,
// episode 0. A catalogue the walk cannot take (a season without episodes, no season or episode
// numbered 0, two of them) is merged as far as it goes and its faults are named.
CatalogueMerge MergeCatalogue(User& user, const nlohmann::json& J, char decimalSeparator = '.');

}  // namespace morvane
