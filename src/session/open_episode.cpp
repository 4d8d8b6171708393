#include "session/open_episode.hpp"

#include <nlohmann/json.hpp>

#include "catalogue/catalogue_walk.hpp"
#include "catalogue/localisation.hpp"
#include "catalogue/manager_request.hpp"
#include "catalogue/serie_info.hpp"
#include "catalogue/user.hpp"
#include "platform/core/device.hpp"
#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/core/settings.hpp"
#include "platform/ui/screens.hpp"
#include "services/manager_analytics.hpp"
#include "session/first_start.hpp"
#include "session/manager_lobby.hpp"
#include "story/screen_ids.hpp"
#include "story/variables.hpp"

namespace morvane {
namespace {

using platform::Log;

EpisodeInfo* Known(const OpenEpisodeRequest& r) {
    return Variables::user ? Variables::user->Episode(r.serie, r.season, r.episode) : nullptr;
}

// The lobby's opening of an episode: the reading position, then the profile saved.
void WritePosition(const OpenEpisodeRequest& r) {
    Variables::serieSlug = r.serie;
    Manager_Lobby::WriteReadingPosition(*Variables::user->Serie(r.serie), r.serie,
                                        r.season, r.episode, false);
    Manager_Analytics::Log_Loading_Start("episode", r.serie, r.season, r.episode);
    Variables::startLoading = platform::Time::time();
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

void OpenRequestedEpisode(const OpenEpisodeRequest& request, Manager_Request::Receivers& receivers,
                          std::function<void()> then,
                          std::function<void(const std::string&)> failed) {
    // The lobby's first start, as far as opening an episode needs it: the services as the
    // settings have them (tests that must send nothing say so in theirs).
    FirstStart::StartServices();
    FirstStart::ReadBetaMode();
    EnsureLocalisation();
    FirstStart::LoadOrCreateProfile();
    FirstStart::MeasureScreen();
    if (Known(request)) {
        WritePosition(request);
        then();
        return;
    }
    // A first start, or a profile from before this episode: the catalogue first.
    Variables::serieSlug = request.serie;
    Manager_Request::StartCacheMaintenance();
    auto* r = Manager_Request::instance();
    if (!r) {
        failed("no API client to ask for the catalogue");
        return;
    }
    // No catalogue to be had: the lobby, which shows what the profile holds with its notice and
    // the way to try again, rather than a bar that never fills.
    receivers.getSerieFailed = [] {
        Log::Warning("The catalogue could not be downloaded: the episode opens the lobby");
        if (auto* screens = platform::Screens::Current()) screens->Load(ScreenIds::kLobby);
    };
    receivers.getSerie = [request, then, failed](const std::string& body) {
        if (!FirstStart::MergeCatalogueAnswer(body)) {
            failed("the catalogue is not a JSON object");
            return;
        }
        Variables::isAlreadyLaunch = true;
        if (!Known(request)) {
            failed("the catalogue has no episode " + request.serie + "/" + request.season + "/" +
                   request.episode);
            return;
        }
        WritePosition(request);
        then();
    };
    r->GetSerie();
}

}  // namespace morvane
