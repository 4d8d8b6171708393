#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/manager_request.hpp"
#include "platform/core/routine.hpp"
#include "platform/ui/behaviour.hpp"
#include "platform/ui/button.hpp"
#include "platform/ui/handle.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/label.hpp"
#include "platform/ui/layout_groups.hpp"
#include "platform/ui/opacity_group.hpp"
#include "platform/ui/picture.hpp"
#include "platform/ui/scroll_view.hpp"
#include "platform/ui/single_instance.hpp"
#include "session/cross_promo_banner.hpp"
#include "session/loading_bar.hpp"
#include "session/lobby_keeping.hpp"
#include "session/lobby_options.hpp"

namespace morvane {

struct SerieInfo;

// The lobby screen's controller: first start of the process, the catalogue merged into the
// profile, the season tabs and episode cards, and opening an episode. Its loading bar, its
// cross-promotion banner and its options panel are pieces of their own (loading_bar.hpp,
// cross_promo_banner.hpp, lobby_options.hpp). Its elements, pictures
// and colours are the layout's references of the same names (res/layouts/lobby.json).
class Manager_Lobby : public platform::Behaviour,
                      public platform::SingleInstance<Manager_Lobby>,
                      public LoadingBar,
                      public CrossPromoBanner,
                      public LobbyOptions {
public:
    // Seconds the lobby waits for a catalogue answer before it opens from the saved profile
    // (a request in the error state stops the wait at once).
    static constexpr float kCatalogueTimeout = 30;

    platform::Handle<platform::Element> element_LoadingPanel, element_LoadingPanelEpisode;
    platform::Handle<platform::OpacityGroup> fadeGroup_LoadingPanel, fadeGroup_LoadingPanelEpisode;
    platform::Handle<platform::Image> image_LoadingFiller, image_LoadingFillerEpisode;
    platform::Handle<platform::Label> label_Loading, label_LoadingEpisode,
        label_LoadingEpisodeTitle, label_LoadingEpisodeOut;

    platform::Handle<platform::Element> parent_Season, parent_Episode;
    platform::Handle<platform::GridLayoutGroup> gridLayout_Episode;  // also layoutGroup_Episode
    platform::Handle<platform::VerticalLayoutGroup> vertLayout_Core;
    platform::Handle<platform::Element> rect_MovingPanel;
    platform::Handle<platform::ScrollView> scrollView_Core;
    platform::Handle<platform::Image> image_Header, image_Cover;
    std::vector<platform::Handle<platform::Element>> rect_Seasons;
    platform::PicturePtr sprite_Season_Full, sprite_Season_Empty;
    platform::Color color_Season_On_Label, color_Season_On_Background, color_Season_Off_Label,
        color_Season_Off_Background;
    int32_t currentShownSeasonIndex = 0;

    platform::Handle<platform::Label> label_SerieName, label_SerieDescription, label_Btn_Continu,
        label_Locked, label_Version, label_Download;
    platform::Handle<platform::Element> rect_Panel_Top, rect_Image_Chara;
    platform::Handle<platform::Button> button_CrossPromo;


    platform::PicturePtr sprite_Episode_Locked, sprite_Episode_Continu, sprite_Episode_Reset,
        sprite_Episode_Background_Locked;
    platform::Handle<platform::Element> rect_Locked, element_SizePanel;
    platform::Handle<platform::Label> label_Size, label_Size_Yes, label_Size_No;
    bool isLockedOn = false;

    // The notice of a catalogue that could not be refreshed, with its retry button.
    platform::Handle<platform::Element> element_Notice;
    platform::Handle<platform::Label> label_Notice, label_Retry;
    // The notice of saves that could not be read and were kept aside, with its dismiss button.
    platform::Handle<platform::Element> element_SaveNotice;
    platform::Handle<platform::Label> label_SaveNotice, label_SaveNotice_Button;

    // Makes the lobby layout's behaviours known: Manager_Lobby, Manager_Request,
    // Manager_Analytics, Manager_CrossPromo.
    static void Register();

    void Start() override;
    void OnDestroy() override { Release(*this); }
    // Escape closes the top-most panel or notice; with nothing open it does nothing.
    void Update() override;
    bool CloseTopPanel();

    // Start and catalogue building.
    platform::Routine RealStart();
    void Callback_GetSerie(const std::optional<std::string>& result);
    void AddSerie(const std::string& idSerie);
    static std::string BytesToString(int32_t byteCount);
    void EndOfLoading();
    void SetLabel();
    void SetToIpad();
    static std::string GetUserLanguage();
    // The reading position of an episode about to open, in the session state and the series.
    static void WriteReadingPosition(SerieInfo& serie, const std::string& serieId,
                                     const std::string& seasonId, const std::string& episodeId,
                                     bool replay);
    // Both panels' bars at once (the build of the page fills the loading panel's: UpdateLoader).
    void SetLoader(float fillAmount);
    void Callback_DisableLoading();
    // No catalogue to be had (error state, time-out): the page opens from the saved profile with
    // a notice; the retry asks for it again.
    void CatalogueUnavailable();
    void OnClick_Retry();
    // Tells the reader of each save met damaged since the last time (the profile at the start,
    // a series when its episode opened), once; the button dismisses it.
    void ShowDamagedSaves();
    void OnClick_SaveNotice();

    // Seasons and episodes.
    platform::Routine RefreshEpisode(std::string seasonId, bool afterLoading);
    void OnClick_Season(int32_t seasonIndex);
    void RefreshSeason(int32_t seasonIndex);
    void OnClick_MainButton();
    void OnClick_Continu(const std::string& seasonId, const std::string& episodeId);
    void OnClick_Reset(const std::string& seasonId, const std::string& episodeId);
    platform::Routine LoadEpisode();
    void OnClick_Locked();
    void OnClick_Home();
    void Show_Size();
    void Remove_Size();
    void OnClick_Size_Yes();
    void OnClick_Size_No();

    // The cross-promotion banner.
    void Show_CrossPromo();
    void OnClick_CrossPromo();
    void OnClick_CrossPromoLog();

    // The interface text (catalogue/localisation.hpp), empty when missing.
    static std::string Text(std::string_view section, std::string_view key);
    // The profile's series (user.D_SerieInfo[serieSlug]); null when there is none.
    static SerieInfo* Serie();

private:
    void Bind();
    void WireButtons();
    void ClearTabs();
    void BuildTabs(SerieInfo& serie);
    void PaintTab(platform::Element& tab, bool on);
    void BuildCard(SerieInfo& serie, const std::string& seasonId, const std::string& episodeId,
                   int rank);
    void OpenFromList(const std::string& seasonId, const std::string& episodeId, bool replay);
    void ShowNotice(bool haveProfile);
    void RequestCatalogue();
    // The screen's request object, answering to this lobby.
    Manager_Request* BoundRequest();
    platform::Routine WaitForCatalogue(int request);
    platform::Routine HideLocked();
    platform::Routine FollowHeader();

    // The main button and the download offer, shown only when they have an episode to open.
    platform::Handle<platform::Element> mainButton_, downloadOffer_;
    LobbyKeeping keeping_;  // the offline line, and episodes kept for the road
    bool pageBuilt_ = false;
    bool waitingForCatalogue_ = false;
    bool loadingEpisode_ = false;
    int catalogueRequest_ = 0;
    platform::Vec2 lastPanelPosition_{-1e9f, -1e9f};
    // The answers of the screen's request object.
    std::shared_ptr<Manager_Request::Receivers> receivers_;
};

}  // namespace morvane
