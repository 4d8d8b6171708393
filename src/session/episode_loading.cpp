/*
 * Opens an episode as a chain in which each stage starts the next: the reading state, the asset
 * packages, the script, then its parsing by the controller. Bind must come before Begin, because
 * it fills the handles and gives the request object the functions that receive its answers. The
 * downloads come back through the two Callback methods, which move the bar and go on to the next
 * stage. ShowLoadingError sets a flag that makes later answers drop out. Beside the chain, Update
 * watches for downloads that keep failing and shows or hides the connection notice.
 */
#include "session/episode_loading.hpp"

#include <chrono>
#include <cstdio>

#include "catalogue/local_saves.hpp"
#include "catalogue/manager_request.hpp"
#include "catalogue/localisation.hpp"
#include "catalogue/serie_info.hpp"
#include "catalogue/user.hpp"
#include "platform/assets/asset_package.hpp"
#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/tween/element_tweens.hpp"
#include "platform/tween/tween.hpp"
#include "platform/ui/button.hpp"
#include "platform/ui/screens.hpp"
#include "services/manager_analytics.hpp"
#include "slots/slot_builder.hpp"
#include "story/episode.hpp"
#include "story/manager_episode.hpp"
#include "story/serie.hpp"
#include "story/variables.hpp"

namespace morvane {
namespace {

using platform::Log;
namespace tw = platform::tween;

void SetText(const platform::Handle<platform::Label>& label, const std::string& text) {
    // A handle may be empty when the layout lacks the label; the text is then dropped.
    if (auto* l = label.Get()) l->SetText(text);
}

int SecondsSinceLoadingStart() {
    // The cast truncates, so 3.9 seconds are reported as 3.
    return static_cast<int>(platform::Time::time() - Variables::startLoading);
}

void ReportStep(const char* step) {
    // The ids are read from the session at the moment of the call, so they must already name the
    // episode being opened.
    Manager_Analytics::Log_Loading_Step("episode", step, SecondsSinceLoadingStart(),
                                        Variables::serieSlug, Variables::idCurrentSeason,
                                        Variables::idCurrentEpisode);
}

}  // namespace

EpisodeInfo* EpisodeLoading::CatalogueEntry() {
    return User::CurrentEpisode();
}

void EpisodeLoading::Bind(const platform::Screen& screen) {
    // When the claim is refused nothing is bound: the handles stay empty, the receivers get no
    // functions, and ShowLoadingError can only log because screen_ stays null.
    if (!Claim(*this)) return;
    // Kept as a plain pointer for ShowLoadingError, so the screen must outlive this object.
    screen_ = &screen;
    element_LoadingPanelEpisode = screen.Reference("element_LoadingPanelEpisode");
    fadeGroup_LoadingPanelEpisode =
        screen.Ref<platform::OpacityGroup>("fadeGroup_LoadingPanelEpisode");
    image_LoadingFillerEpisode = screen.Ref<platform::Image>("image_LoadingFillerEpisode");
    label_LoadingEpisode = screen.Ref<platform::Label>("label_LoadingEpisode");
    label_LoadingEpisodeTitle = screen.Ref<platform::Label>("label_LoadingEpisodeTitle");
    label_LoadingEpisodeOut = screen.Ref<platform::Label>("label_LoadingEpisodeOut");
    element_LoadingPanel = screen.Reference("element_LoadingPanel");
    fadeGroup_LoadingPanel = screen.Ref<platform::OpacityGroup>("fadeGroup_LoadingPanel");
    image_LoadingFiller = screen.Ref<platform::Image>("image_LoadingFiller");
    // Built from the two image handles as they are now, so it has to follow both lookups.
    fillers = {image_LoadingFiller, image_LoadingFillerEpisode};
    element_NoConnection = screen.Reference("element_NoConnection");
    const std::pair<const char*, void (EpisodeLoading::*)()> buttons[] = {
        {"button_NoConnectionRetry", &EpisodeLoading::OnClick_TryAgain},
        {"button_NoConnectionBack", &EpisodeLoading::OnClick_Back}};
    for (const auto& [name, click] : buttons) {
        if (auto* b = screen.Ref<platform::Button>(name)) {
            // The init capture copies the member pointer out of the loop's binding, which is gone
            // by the time of a click.
            b->AddClickHandler([this, click = click] { (this->*click)(); });
        }
    }

    // The receivers are shared with the request object and may outlive this one. Going through a
    // handle instead of this turns a late answer into a no-op.
    const platform::Handle<EpisodeLoading> self(this);
    receivers_->loadedAssetPackage = [self](std::string bytes, int number) {
        if (auto* l = self.Get()) l->Callback_LoadedAssetPackage(std::move(bytes), number);
    };
    receivers_->loadXml = [self](const std::string& xml) {
        if (auto* l = self.Get()) l->Callback_LoadXml(xml);
    };
    if (auto* request = Manager_Request::instance()) request->Bind(receivers_);
}

void EpisodeLoading::Begin() {
    // The same value the constructor gives totalFillAmount, so the first step continues from what
    // is shown.
    if (auto* bar = image_LoadingFiller.Get()) bar->fillAmount = 0.25f;
    if (SerieInfo* serie = User::CurrentSerie()) {
        serie->currentSeason = Variables::idCurrentSeason;
        serie->currentEpisode = Variables::idCurrentEpisode;
        // Saved at once, however the episode was opened (a card, the main button, the end
        // panel's next episode): the main button and a restart come back to it.
        LocalSaves::SaveUser();
    }
    if (Variables::canUseAnalytics && !Variables::isBeta) {
        Manager_Analytics::SetUserProperty("last_episode_achieved", Variables::idCurrentEpisode);
    }
    // A missing entry only leaves the texts unset here. The opening goes on, and LoadAssetPackage
    // reports it.
    if (const EpisodeInfo* info = CatalogueEntry()) FillEpisodePanel(*info);
    LoadSerie();  // the screen's wiring has taken the canvas scale already
}

void EpisodeLoading::FillEpisodePanel(const EpisodeInfo& info) {
    // Positions count from zero: position 0 is shown as "EPISODE 1".
    SetText(label_LoadingEpisode, "EPISODE " + std::to_string(info.position + 1));
    SetText(label_LoadingEpisodeTitle, info.name);
    SetText(label_LoadingEpisodeOut, Localised("loading", "loadingEpisode"));
}

void EpisodeLoading::LoadSerie() {
    const std::string& id = Variables::idCurrentEpisode;
    if (Manager_Request::LoadSerie(Variables::idCurrentSerie) && Variables::currentSerie) {
        // The first id is the key, the other two arguments build the Episode. If the save already
        // has one it is left as it is and added is false.
        auto [it, added] =
            Variables::currentSerie->D_Episode.try_emplace(id, id, Variables::idCurrentSeason);
        Episode& saved = it->second;
        if (!added) {
            // The passages come again from the script; their saved variables at the resume
            // passage are kept first, so that resuming applies the stretch's updates once.
            episode_.KeepResumeSnapshot(saved);
            saved.D_Passage.clear();
            saved.D_Global_Init.clear();
            saved.D_Local_Init.clear();
        }
        // A missing id and an empty one count the same. With a current passage "p7" and a first
        // passage "p1" the log says the reading comes from a save; with "p1" for both it says
        // there is none. Nothing but the log depends on this test.
        const std::string current = saved.idCurrentPassage.value_or("");
        if (!current.empty() && current != saved.idFirstPassage.value_or("")) {
            Log::Info(current + " && " + saved.idFirstPassage.value_or(""));
            Log::Info("COME FROM SAVE");
        } else {
            Log::Info("NO SAVED GAME");
        }
    } else {
        // Assigning frees the series held before, so references into it end here; the episode is
        // looked up again below.
        Variables::currentSerie = std::make_unique<Serie>(Variables::idCurrentSerie);
        Variables::currentSerie->D_Episode.try_emplace(id, id, Variables::idCurrentSeason);
        Log::Info("NO SAVED GAME");  // a first reading
    }
    // No save here: until the script is read, a save would write the reading state without its
    // passages, and an opening that fails (or a process killed meanwhile) would lose the resume
    // variables. The reader saves once the script is in (Manager_Episode::ParseXml).
    Episode& episode = Variables::currentSerie->D_Episode.at(id);
    // Replay is sticky: a session that is not a replay does not clear the mark of an episode that
    // has it.
    if (!episode.isaReplay) episode.isaReplay = Variables::isAReplay;
    Manager_Analytics::Log_Start_Episode(Variables::idCurrentSerie, Variables::idCurrentSeason, id,
                                         episode.isaReplay);
    // Cleared before the request, so that figures of a previously opened episode are not taken for
    // this one's. Without a request object they stay null and this step raises no error.
    Variables::choicesPercent = nullptr;
    if (auto* request = Manager_Request::instance()) {
        request->GetUserChoices(Variables::urlChoices, id);
    }
    LoadAssetPackage();
}

void EpisodeLoading::LoadAssetPackage() {
    ReportStep("assetBundle");
    numberOfAssetPackageCurrentlyLoaded = 0;
    const EpisodeInfo* info = CatalogueEntry();
    if (!info) {
        ShowLoadingError("The catalogue has no episode " + Variables::idCurrentEpisode +
                         " in season " + Variables::idCurrentSeason);
        return;
    }
    numberOfAssetPackage = static_cast<int>(info->L_assetPackages.size());
    // Clearing first matters: resize alone would keep packages already in the vector, and
    // Callback_LoadedAssetPackage takes a filled slot for a duplicate.
    episode_.loadedAssetPackage.clear();
    episode_.loadedAssetPackage.resize(info->L_assetPackages.size());
    // Without a package there is nothing to wait for: their share of the bar at once.
    if (numberOfAssetPackage == 0) {
        UpdateLoader(0.5f);
        LoadXml();
        return;
    }
    auto* request = Manager_Request::instance();
    if (!request) {
        ShowLoadingError("No API client on the episode screen");
        return;
    }
    // The index k comes back with the answer and selects the slot, so packages may arrive in any
    // order. The count and the slots are set before the first request because the callback checks
    // against both.
    for (int k = 0; k < numberOfAssetPackage; ++k) {
        request->GetAssetPackage(info->L_assetPackages[static_cast<std::size_t>(k)], k);
    }
}

void EpisodeLoading::Callback_LoadedAssetPackage(std::string responseData, int assetPackageNumber) {
    // After one failure the remaining answers are ignored, and a number outside the list never
    // reaches the vector.
    if (failed_ || assetPackageNumber < 0 || assetPackageNumber >= numberOfAssetPackage) return;
    auto& slot = episode_.loadedAssetPackage[static_cast<std::size_t>(assetPackageNumber)];
    if (slot) return;  // the same package twice
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    // Open takes over the bytes. A null result leaves the slot empty and the counter below
    // unchanged, so the script is not requested.
    slot = platform::AssetPackage::Open(std::move(responseData), &error);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char line[64];
    std::snprintf(line, sizeof line, "%.6f", seconds);
    Log::Info(std::string("Asset Bundle open time : ") + line + " secondes");
    if (!slot) {
        const EpisodeInfo* info = CatalogueEntry();
        const std::string address =
            info ? info->L_assetPackages[static_cast<std::size_t>(assetPackageNumber)] : "";
        ShowLoadingError("The asset package " + address + " cannot be opened: " + error);
        return;
    }
    // A name present in two packages keeps the number of the one opened first, which follows
    // arrival and not the catalogue's order.
    for (const auto& name : slot->Names()) episode_.D_Assets.try_emplace(name, assetPackageNumber);
    ++numberOfAssetPackageCurrentlyLoaded;
    // The packages share half of the bar: four of them add 0.125 each.
    UpdateLoader(0.5f / static_cast<float>(numberOfAssetPackage));
    // Duplicates returned earlier and are not counted, so the last missing package is the one that
    // starts the script.
    if (numberOfAssetPackageCurrentlyLoaded == numberOfAssetPackage) {
        if (episode_.dev) {
            for (const auto& [name, index] : episode_.D_Assets) {
                Log::Info(name + " in AB number " + std::to_string(index));
            }
        }
        LoadXml();
    }
}

void EpisodeLoading::LoadXml() {
    ReportStep("xml");
    const EpisodeInfo* info = CatalogueEntry();
    auto* request = Manager_Request::instance();
    // An empty address would be sent again for ever.
    if (!info || info->xml.empty() || !request) {
        // One message covers three cases: no catalogue entry, an empty address, or no request
        // object.
        ShowLoadingError("The episode's script has no address");
        return;
    }
    request->GetXml(info->xml);
}

void EpisodeLoading::Callback_LoadXml(const std::string& xml) {
    if (failed_) return;
    UpdateLoader(0.15f);
    // ParseXml runs as a routine over several frames, so its outcome is not known here and a
    // second routine waits for it.
    routines.Start(WatchReading(episode_.ParseXml(xml)));
}

// Polls once a frame and looks at the fault after the reading has ended. It handles failure alone;
// on success the controller's finishLoading hook starts FinishLoading.
platform::Routine EpisodeLoading::WatchReading(platform::RoutineHandle reading) {
    while (reading.Running()) co_await platform::NextFrame{};
    if (const auto& fault = episode_.LastFault()) {
        ShowLoadingError("The episode's script was rejected: " + fault->message);
    }
}

platform::Routine EpisodeLoading::FinishLoading() {
    // Adds whatever share is left: after 0.25 at the start, 0.5 for packages and 0.15 for the
    // script, that is 0.10. The pause below lets the full bar be seen before the fade.
    UpdateLoader(1 - totalFillAmount);
    co_await platform::Seconds{0.25f};
    if (auto* fade = fadeGroup_LoadingPanelEpisode.Get()) {
        // Looks the instance up again when the fade ends, half a second later, since this object
        // may have gone with its screen by then.
        tw::TweenAlpha(*fade, 0, 0.5f).OnComplete([] {
            if (auto* l = instance()) l->Callback_DisableLoading();
        });
    } else {
        Callback_DisableLoading();
    }
}

void EpisodeLoading::Callback_DisableLoading() {
    // Hiding the panel also makes the loading test in Update false, which takes the connection
    // notice away.
    if (auto* panel = element_LoadingPanelEpisode.Get()) panel->SetShown(false);
}

void EpisodeLoading::Update() {
    const auto* panel = element_LoadingPanelEpisode.Get();
    const bool loading = !failed_ && episode_.RemoveLoading && panel && panel->shown();
    const bool failing = Manager_Request::Failing() > 0;
    const double now = platform::Loop::Main().unscaledTime();
    // The wait runs from the later of the first failure and the last retry. With failures since
    // 100 and a retry at 107, the notice comes at 117 instead of 110.
    const double since = std::max(Manager_Request::FailingSince(), triedAgainAt_);
    // Both branches test noConnection_, so the texts are set when the state changes and not on
    // every frame.
    if (!noConnection_ && loading && failing && now - since >= kNoConnectionSeconds) {
        ShowNoConnection(true);
    } else if (noConnection_ && (!loading || !failing)) {
        ShowNoConnection(false);
    }
}

void EpisodeLoading::ShowNoConnection(bool shown) {
    noConnection_ = shown;
    if (shown) Log::Warning("No connection: the episode waits for the server");
    if (auto* e = element_NoConnection.Get()) {
        e->SetShown(shown);
        const std::pair<const char*, const char*> captions[] = {
            {"NoConnectionRetryCaption", "tryAgain"}, {"NoConnectionBackCaption", "back"}};
        for (const auto& [name, key] : captions) {
            platform::Element* c = e->Find(name);
            if (auto* label = c ? c->Get<platform::Label>() : nullptr)
                label->SetText(Localised("loading", key));
        }
    }
    SetText(label_LoadingEpisodeOut,
            Localised("loading", shown ? "noConnection" : "loadingEpisode"));
}

void EpisodeLoading::OnClick_TryAgain() {
    // Stamped so that the wait starts over; otherwise Update would bring the notice back on the
    // next frame while the failures last.
    triedAgainAt_ = platform::Loop::Main().unscaledTime();
    ShowNoConnection(false);
    Manager_Request::ResendNow();
}

void EpisodeLoading::OnClick_Back() {
    // Pending tries are dropped before leaving, so they do not go on for an episode nobody is
    // waiting for.
    Manager_Request::CancelResends();
    if (episode_.hooks.onClickHome) episode_.hooks.onClickHome();
}

void EpisodeLoading::DEV_ShowVariable(const VarMap& variables) {
    Log::Info("DEV : Number of variable : " + std::to_string(variables.size()));
    for (const auto& [name, var] : variables) Log::Info("DEV : variable " + name);
}

void EpisodeLoading::DEV_ShowAssets() const {
    for (const auto& [name, index] : episode_.D_Assets) {
        Log::Info("Asset : " + name + " in AB " + std::to_string(index));
    }
}

void EpisodeLoading::UnloadAssetPackage() {
    platform::AssetPackage::UnloadAll();
    // The index goes with the packages, as its numbers would otherwise point at unloaded ones.
    episode_.D_Assets.clear();
}

void EpisodeLoading::ShowLoadingError(const std::string& message) {
    // Set before anything else and not reset in this class: it stops later answers and keeps
    // Update from showing the connection notice over the error.
    failed_ = true;
    Log::Error("The episode cannot open: " + message);
    if (!screen_) return;
    SlotBuilder::ErrorPanel panel;
    panel.panel = screen_->Reference("element_ErrorPanel");
    panel.label = screen_->Ref<platform::Label>("label_Error");
    panel.button = screen_->Ref<platform::Button>("button_ErrorLobby");
    std::string text = Localised("episode", "CannotOpen");
    // Used when the localisation has no such text, so the panel still says something.
    if (text.empty()) text = "This episode cannot open.";
    panel.Show(text + "\n" + message);
}

}  // namespace morvane
