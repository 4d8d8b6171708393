#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "content_index.hpp"
#include "event_store.hpp"
#include "http_server.hpp"

namespace morvane::tools::server {

// The shares of each option of each choice passage, as the reader shows them: one number per
// option the script has, for passages with at least one vote.
nlohmann::ordered_json ChoiceShares(const ChoiceVoteMap& votes, const EpisodeEntry* episode);

// Whether the request carries the admin token, as "Authorization: Bearer TOKEN" or as the
// password of Basic authentication (what a browser sends after asking). Compared in constant
// time, so the answer's timing tells nothing about how much of a guess was right.
bool HasAdminToken(const Request& request, std::string_view token);

// The publisher's dashboard: per series, season and episode the readers who started and
// finished, per choice passage the share of each option as bars, and events per day. One
// self-contained HTML page with inline SVG; empty with the reason in `error` on a store fault.
std::string DashboardPage(const ContentIndex& content, EventStore& events, std::string* error);

}  // namespace morvane::tools::server
