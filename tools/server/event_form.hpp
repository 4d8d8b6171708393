#pragma once
#include <optional>
#include <string>

namespace morvane::tools::server {

// One posted event. Choice events also carry their parsed value so the statistics can be
// computed with plain SQL.
struct Event {
    std::string userPseudoId;
    std::string name;
    std::string value;  // the JSON object as posted
    bool isChoice = false;
    std::string serieId, seasonId, episodeId;  // empty unless the value names an episode
    std::string choiceId;
    long long choiceIndex = 0;
};

// Reads an application/x-www-form-urlencoded body with the fields "user_pseudo_id", "name" and
// "value"; nullopt with the reason in `error` for anything malformed.
std::optional<Event> ParseEventForm(const std::string& body, std::string* error);

}  // namespace morvane::tools::server
