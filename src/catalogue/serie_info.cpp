/*
 * Merges catalogue data into one series of the reader's profile and moves its episodes between
 * Close, Continu and Finish. Merging goes from the outside in: a season must exist before its
 * episodes, and outside beta mode a predecessor must be known before the episode that follows it,
 * because the newcomer's state is derived from it. Entries already known have their catalogue
 * texts replaced while their state is kept, except in beta mode. After that, progress moves
 * through FinishEpisode and ReadAgain, which change states in place inside D_SeasonInfo.
 */
#include "catalogue/serie_info.hpp"

#include <algorithm>

#include "platform/core/log.hpp"
#include "platform/core/prefs.hpp"

namespace morvane {
namespace {
using State = Variables::EpisodeState;

// Only the presence of the key counts, not its value. It is looked up again for each merged
// episode, so a change takes effect without a restart.
bool BetaMode() {
    return platform::Prefs::Get().HasKey("beta");
}
}  // namespace

EpisodeInfo::EpisodeInfo(std::string id, std::optional<std::string> idPrevious, int32_t position,
                         std::string name, std::string description, std::string language,
                         std::string xml, const std::vector<std::string>& listAssetPackage,
                         Variables::EpisodeState state, std::string sizeEpisode)
    : id(std::move(id)),
      idPrevious(std::move(idPrevious)),
      position(position),
      name(std::move(name)),
      description(std::move(description)),
      language(std::move(language)),
      xml(std::move(xml)),
      state(state),
      sizeEpisode(std::move(sizeEpisode)) {
    // The list goes through SetAssetPackages rather than the initialisers, so that new and updated
    // episodes drop duplicates in the same way.
    SetAssetPackages(listAssetPackage);
}

// Replaces the list, keeping the first occurrence of each address in its original order: a, b, a
// becomes a, b. The argument must not be this episode's own L_assetPackages, which is emptied
// before the loop reads it.
void EpisodeInfo::SetAssetPackages(const std::vector<std::string>& listAssetPackage) {
    L_assetPackages.clear();
    for (const auto& address : listAssetPackage) {
        if (std::find(L_assetPackages.begin(), L_assetPackages.end(), address) ==
            L_assetPackages.end()) {
            L_assetPackages.push_back(address);
        }
    }
}

SerieInfo::SerieInfo(std::string id, std::string name, std::string description,
                     int32_t numberOfSeason, std::string banner, std::string thumbnail,
                     const std::vector<std::string>& tags)
    : id(std::move(id)),
      name(std::move(name)),
      description(std::move(description)),
      numberOfSeason(numberOfSeason),
      banner(std::move(banner)),
      thumbnail(std::move(thumbnail)),
      L_Tags(tags.begin(), tags.end()) {}

// Leaves id, the seasons and the current season and episode alone, so refreshing the catalogue
// texts does not touch progress.
void SerieInfo::UpdateSerie(std::string newName, std::string newDescription,
                            int32_t newNumberOfSeason, std::string newBanner,
                            std::string newThumbnail, const std::vector<std::string>& tags) {
    name = std::move(newName);
    description = std::move(newDescription);
    numberOfSeason = newNumberOfSeason;
    banner = std::move(newBanner);
    thumbnail = std::move(newThumbnail);
    L_Tags.assign(tags.begin(), tags.end());
}

void SerieInfo::UpdateSeason(const std::string& seasonId,
                             const std::optional<std::string>& idPrevious, int32_t position,
                             std::string newName, std::string newDescription) {
    // A known season gets new texts only. It is edited in place because its D_EpisodeInfo holds
    // the reader's episode states, which a replacement would discard.
    if (SeasonInfo* known = D_SeasonInfo.get(seasonId)) {
        known->name = std::move(newName);
        known->description = std::move(newDescription);
        return;
    }
    // The id appears twice because the first is the map key and the second is the first argument
    // of the SeasonInfo constructor.
    D_SeasonInfo.try_emplace(seasonId, seasonId, std::move(idPrevious), position,
                             std::move(newName), std::move(newDescription));
}

void SerieInfo::UpdateEpisode(const std::string& idSeason, const std::string& episodeId,
                              std::optional<std::string> idPrevious, int32_t position,
                              std::string newName, std::string newDescription, std::string language,
                              std::string xml, const std::vector<std::string>& listAssetPackage,
                              std::string sizeEpisode) {
    SeasonInfo* season = D_SeasonInfo.get(idSeason);
    if (!season) {
        platform::Log::Error("UpdateEpisode: season \"" + idSeason + "\" of episode \"" +
                             episodeId + "\" is not in series \"" + id +
                             "\"; merge the season first");
        return;
    }
    auto& episodes = season->D_EpisodeInfo;
    const bool beta = BetaMode();

    // A known episode takes the new catalogue data but keeps its state, so a finished episode
    // stays finished after a download.
    if (EpisodeInfo* known = episodes.get(episodeId)) {
        known->name = std::move(newName);
        known->description = std::move(newDescription);
        known->language = std::move(language);
        known->idPrevious = std::move(idPrevious);
        known->xml = std::move(xml);
        known->sizeEpisode = std::move(sizeEpisode);
        known->SetAssetPackages(listAssetPackage);
        // In beta mode a merge sets Continu whatever the state was, Finish included.
        if (beta) known->state = State::Continu;
        return;
    }

    // A new episode is open when nothing precedes it or its predecessor is finished.
    State state;
    if (beta || !idPrevious) {
        // No lookup happens here, so in beta mode an episode is added even when its predecessor is
        // unknown.
        state = State::Continu;
    } else if (const EpisodeInfo* before = episodes.get(*idPrevious)) {
        // For example, if e2 follows e1, e2 starts as Continu when e1 is in Finish and as Close
        // when e1 is in Close or Continu.
        state = before->state == State::Finish ? State::Continu : State::Close;
    } else {
        // The predecessor may be the last episode of the season before. Only the season that
        // idPrevious names is searched, not earlier ones.
        const SeasonInfo* previousSeason =
            season->idPrevious ? D_SeasonInfo.get(*season->idPrevious) : nullptr;
        const EpisodeInfo* earlier =
            previousSeason ? previousSeason->D_EpisodeInfo.get(*idPrevious) : nullptr;
        if (!earlier) return;  // its predecessor is not known yet: a later merge adds it
        state = earlier->state == State::Finish ? State::Continu : State::Close;
    }
    // idPrevious is moved only here, after the lookups above have finished reading it.
    episodes.try_emplace(episodeId, episodeId, std::move(idPrevious), position, std::move(newName),
                         std::move(newDescription), std::move(language), std::move(xml),
                         listAssetPackage, state, std::move(sizeEpisode));
}

// Returns a pointer into D_SeasonInfo, so writing through it changes the profile. It is null when
// either the season or the episode is missing.
EpisodeInfo* SerieInfo::FindEpisode(const std::string& idSeason, const std::string& idEpisode) {
    SeasonInfo* season = D_SeasonInfo.get(idSeason);
    return season ? season->D_EpisodeInfo.get(idEpisode) : nullptr;
}

void SerieInfo::FinishEpisode(const std::string& idSeason, const std::string& idEpisode) {
    // The season is kept as well as the episode, because the search for the next episode starts
    // there and then follows its idNext.
    SeasonInfo* season = D_SeasonInfo.get(idSeason);
    EpisodeInfo* episode = season ? season->D_EpisodeInfo.get(idEpisode) : nullptr;
    if (!episode) {
        platform::Log::Error("FinishEpisode: episode \"" + idEpisode + "\" of season \"" +
                             idSeason + "\" is not in the profile");
        return;
    }
    // Set before the next episode is looked for, so an episode counts as finished even when
    // nothing follows it.
    episode->state = State::Finish;
    if (!episode->idNext || episode->idNext->empty()) {
        platform::Log::Info("next not found");
        return;
    }
    const std::string next = *episode->idNext;
    if (EpisodeInfo* following = season->D_EpisodeInfo.get(next)) {
        platform::Log::Info("open next episode");
        // The next episode becomes Continu whatever its state was.
        following->state = State::Continu;
        return;
    }
    platform::Log::Info("next episode not found in this season check the next one");
    // Only one season ahead is tried. If that season or the episode in it is missing, nothing more
    // changes.
    SeasonInfo* nextSeason = season->idNext ? D_SeasonInfo.get(*season->idNext) : nullptr;
    if (EpisodeInfo* following = nextSeason ? nextSeason->D_EpisodeInfo.get(next) : nullptr) {
        platform::Log::Info("open next episode in next season");
        following->state = State::Continu;
    }
}

void SerieInfo::ReadAgain(const std::string& idSeason, const std::string& idEpisode) {
    // Only this episode changes; the states of those after it stay as they are.
    if (EpisodeInfo* episode = FindEpisode(idSeason, idEpisode)) {
        episode->state = State::Continu;
    } else {
        platform::Log::Error("ReadAgain: episode \"" + idEpisode + "\" of season \"" + idSeason +
                             "\" is not in the profile");
    }
}

}  // namespace morvane
