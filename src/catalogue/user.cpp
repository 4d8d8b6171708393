/*
 * Looks up the session's ids from Variables in its profile afresh on each call, so a changed slug
 * or id shows in the next result.
 */
#include "catalogue/user.hpp"

#include "story/variables.hpp"

namespace morvane {

SerieInfo* User::CurrentSerie() {
    return Variables::user ? Variables::user->Serie(Variables::serieSlug) : nullptr;
}

EpisodeInfo* User::CurrentEpisode() {
    return Variables::user ? Variables::user->Episode(Variables::serieSlug,
                                                      Variables::idCurrentSeason,
                                                      Variables::idCurrentEpisode)
                           : nullptr;
}

// Returned by value, so the text stays valid even after the profile is replaced.
std::string User::CurrentLanguage() {
    return Variables::user ? Variables::user->language : std::string();
}

}  // namespace morvane
