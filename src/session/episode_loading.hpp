#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "catalogue/manager_request.hpp"
#include "platform/core/routine.hpp"
#include "platform/ui/behaviour.hpp"
#include "platform/ui/handle.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/label.hpp"
#include "platform/ui/opacity_group.hpp"
#include "platform/ui/single_instance.hpp"
#include "session/loading_bar.hpp"
#include "story/var.hpp"

namespace platform {
class Screen;
}

namespace morvane {

class Manager_Episode;
struct EpisodeInfo;

// How the episode screen comes up: the reading state of the series, the start report, the
// choice statistics, every asset package at once, then the script, under the episode loading
// panel and its bar. It is the episode controller's loading side, kept with the screens because
// it calls the API client, the saves and analytics, which the story does not see. It sits on the
// controller's element and goes with the screen.
class EpisodeLoading : public platform::Behaviour,
                       public platform::SingleInstance<EpisodeLoading>,
                       public LoadingBar {
public:
    explicit EpisodeLoading(Manager_Episode& episode) : episode_(episode) {
        totalFillAmount = 0.25f;
    }
    ~EpisodeLoading() override { Release(*this); }
    std::string TypeName() const override { return "EpisodeLoading"; }

    platform::Handle<platform::Element> element_LoadingPanelEpisode, element_LoadingPanel;
    platform::Handle<platform::OpacityGroup> fadeGroup_LoadingPanelEpisode, fadeGroup_LoadingPanel;
    platform::Handle<platform::Image> image_LoadingFillerEpisode, image_LoadingFiller;
    platform::Handle<platform::Label> label_LoadingEpisode, label_LoadingEpisodeTitle,
        label_LoadingEpisodeOut;
    // Try again and Back, under the bar while the downloads find no server.
    platform::Handle<platform::Element> element_NoConnection;

    // Seconds of failed tries before the panel says "No connection".
    static constexpr double kNoConnectionSeconds = 10;

    int numberOfAssetPackage = 0;
    int numberOfAssetPackageCurrentlyLoaded = 0;

    // The screen's panels and its request object's answers; then (Begin) the set-up of a new
    // screen and the first frame's LoadSerie.
    void Bind(const platform::Screen& screen);
    void Begin();

    void LoadSerie();
    void LoadAssetPackage();
    void Callback_LoadedAssetPackage(std::string responseData, int assetPackageNumber);
    void LoadXml();
    void Callback_LoadXml(const std::string& xml);
    // Both panels' bars; every step is logged.
    void UpdateLoader(float fillAmount) { LoadingBar::UpdateLoader(fillAmount, true); }
    platform::Routine FinishLoading();
    void Callback_DisableLoading();
    // Every asset package of the process, and the controller's index of them.
    void UnloadAssetPackage();

    // Developer listings for the log: a variable store's names, and the asset index.
    static void DEV_ShowVariable(const VarMap& variables);
    void DEV_ShowAssets() const;

    // The episode panel's number, title and loading line for catalogue entry `info`.
    void FillEpisodePanel(const EpisodeInfo& info);
    // Instead of a bar that never ends: what failed, with the way back to the lobby.
    void ShowLoadingError(const std::string& message);
    bool Failed() const { return failed_; }
    // The answers of the screen's request object: this loading's downloads, and what the opening
    // adds to them (the catalogue of --open-episode).
    Manager_Request::Receivers& Receivers() { return *receivers_; }

    // The "No connection" line: shown after kNoConnectionSeconds of failed downloads, gone when
    // they arrive (the tries go on behind it, so the episode opens by itself).
    void Update() override;
    bool NoConnectionShown() const { return noConnection_; }
    void OnClick_TryAgain();
    void OnClick_Back();

    // The profile's entry of the episode the session names; null when it has none.
    static EpisodeInfo* CatalogueEntry();

private:
    platform::Routine WatchReading(platform::RoutineHandle reading);

    Manager_Episode& episode_;
    void ShowNoConnection(bool shown);

    const platform::Screen* screen_ = nullptr;
    bool failed_ = false;
    bool noConnection_ = false;
    double triedAgainAt_ = 0;  // unscaled time of the last Try again
    std::shared_ptr<Manager_Request::Receivers> receivers_ =
        std::make_shared<Manager_Request::Receivers>();
};

}  // namespace morvane
