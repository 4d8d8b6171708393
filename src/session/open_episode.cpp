/*
 * Opens an episode named by three ids without going through the lobby. OpenRequestedEpisode makes
 * sure the interface texts and a user profile exist, then asks Known whether the profile holds the
 * episode. If it does, WritePosition runs and `then` is called before the function returns. If
 * not, the catalogue is requested, and the receiver merges it into the profile, asks Known again
 * and finishes the same way or calls `failed`.
 */
#include "session/open_episode.hpp"

#include <nlohmann/json.hpp>

#include "catalogue/catalogue_walk.hpp"
#include "catalogue/manager_request.hpp"
#include "catalogue/serie_info.hpp"
#include "catalogue/user.hpp"
#include "platform/core/device.hpp"
#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/core/settings.hpp"
#include "services/manager_analytics.hpp"
#include "session/episode_screen.hpp"
#include "session/manager_lobby.hpp"
#include "story/variables.hpp"

namespace morvane {
namespace {

using platform::Log;

EpisodeInfo* Known(const OpenEpisodeRequest& r) {
    if (!Variables::user) return nullptr;
    SerieInfo* serie = Variables::user->D_SerieInfo.get(r.serie);
    return serie ? serie->FindEpisode(r.season, r.episode) : nullptr;
}

// The lobby's opening of an episode: the reading position, then the profile saved.
void WritePosition(const OpenEpisodeRequest& r) {
    Variables::serieSlug = r.serie;
    Manager_Lobby::WriteReadingPosition(*Variables::user->D_SerieInfo.get(r.serie), r.serie,
                                        r.season, r.episode, false);
    Manager_Analytics::Log_Loading_Start("episode", r.serie, r.season, r.episode);
    Variables::startLoading = platform::Time::time();
    // Saving comes after the reading position is written, so the saved profile includes it.
    Manager_Request::SaveUser();
}

}  // namespace

std::optional<OpenEpisodeRequest> OpenEpisodeRequest::Parse(const std::string& text) {
    const auto a = text.find('/');
    const auto b = a == std::string::npos ? a : text.find('/', a + 1);
    // The test for npos must come first, since b + 1 would wrap round to 0. "12/3/4" has its
    // slashes at 2 and 4 and splits into "12", "3" and "4"; "1/1" and "1/1/1/1" are both rejected.
    if (b == std::string::npos || text.find('/', b + 1) != std::string::npos) return std::nullopt;
    OpenEpisodeRequest r{text.substr(0, a), text.substr(a + 1, b - a - 1), text.substr(b + 1)};
    if (r.serie.empty() || r.season.empty() || r.episode.empty()) return std::nullopt;
    return r;
}

void OpenRequestedEpisode(const OpenEpisodeRequest& request, std::function<void()> then,
                          std::function<void(const std::string&)> failed) {
    if (Variables::localisation.is_null()) {
        ReadLocalisation(platform::Settings::Get().ResDir() / "localisation.json");
    }
    // A new profile is created only when none is in memory and none can be loaded, so an existing
    // one is not overwritten.
    if (!Variables::user && !Manager_Request::LoadUser()) {
        Variables::user =
            std::make_unique<User>(Variables::ChooseLanguage(platform::Device::Language()));
    }
    if (Known(request)) {
        WritePosition(request);
        then();
        return;
    }
    // A first start, or a profile from before this episode: the catalogue first.
    Variables::serieSlug = request.serie;
    Manager_Request::StartCacheMaintenance();
    // The receiver captures copies because it may run after this call has returned, and it is
    // installed before GetSerie so that the answer finds it.
    Manager_Request::receivers.getSerie = [request, then, failed](const std::string& body) {
        auto doc = nlohmann::json::parse(body, nullptr, false);
        if (doc.is_discarded() || !doc.is_object()) {
            failed("the catalogue is not a JSON object");
            return;
        }
        User& user = *Variables::user;
        // The document moves into the profile first, and the merge then reads it from there; `doc`
        // must not be used afterwards.
        user.json_Series = std::move(doc);
        const CatalogueMerge merge =
            MergeCatalogue(user, user.json_Series, platform::Settings::Get().DecimalSeparator());
        // Merge faults do not stop the opening; what decides is whether the requested episode can
        // now be found.
        for (const auto& fault : merge.faults) Log::Error("Catalogue: " + fault);
        Variables::isAlreadyLaunch = true;
        if (!Known(request)) {
            failed("the catalogue has no episode " + request.serie + "/" + request.season + "/" +
                   request.episode);
            return;
        }
        WritePosition(request);
        then();
    };
    if (auto* r = Manager_Request::instance()) {
        r->GetSerie();
    } else {
        failed("no API client to ask for the catalogue");
    }
}

}  // namespace morvane
