/*
 * Runs the lobby: it starts the session, asks for the catalogue, builds the season tabs and
 * episode cards, and opens the chosen episode. Start binds the screen's references, then RealStart
 * either shows the profile already in memory or goes through the first start and requests the
 * catalogue. An answer, a failure and a timeout lead to EndOfLoading, which builds the page and
 * has RefreshEpisode fill in the cards. Taps on the cards, the main button and the download prompt
 * record the episode in Variables, from which LoadEpisode opens it. The flags
 * waitingForCatalogue_, pageBuilt_ and loadingEpisode_ keep late answers and repeated taps from
 * doing the work twice.
 */
#include "session/manager_lobby.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "catalogue/catalogue_walk.hpp"
#include "catalogue/local_saves.hpp"
#include "catalogue/localisation.hpp"
#include "catalogue/manager_request.hpp"
#include "catalogue/user.hpp"
#include "platform/core/device.hpp"
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/core/prefs.hpp"
#include "platform/core/settings.hpp"
#include "platform/tween/ease.hpp"
#include "platform/tween/element_tweens.hpp"
#include "platform/tween/tween.hpp"
#include "platform/ui/input.hpp"
#include "platform/ui/screens.hpp"
#include "platform/ui/stage.hpp"
#include "services/manager_analytics.hpp"
#include "services/manager_crosspromo.hpp"
#include "session/audio_singleton.hpp"
#include "session/first_start.hpp"
#include "session/loading_bar.hpp"
#include "session/lobby_options.hpp"
#include "session/manager_splashscreen.hpp"
#include "story/screen_ids.hpp"
#include "story/variables.hpp"

namespace morvane {
namespace {

using platform::Log;
using platform::Prefs;
using State = Variables::EpisodeState;
namespace tw = platform::tween;

// Horizontal position of the "locked" notice when it is out of view; 0 is its place on the screen.
constexpr float kLockedOut = -1080;
// Counted from the tap, so the 0.3 s slide in is part of it.
constexpr float kLockedShownSeconds = 2.5f;
constexpr float kSlideSeconds = 0.3f;
// Scroll distance over which the header picture goes from clear to opaque.
constexpr float kHeaderFadeUnits = 300;
// The canvas height the layout's sizes are drawn for (a 9 : 16 phone).
constexpr float kDesignHeight = 1920;

int SecondsSince(float start) {
    // The fraction is cut off: 3.9 seconds are reported as 3.
    return static_cast<int>(platform::Loop::Main().time() - start);
}

void SetText(const platform::Handle<platform::Label>& label, const std::string& text) {
    if (auto* l = label.Get()) l->SetText(text);
}

void Show(const platform::Handle<platform::Element>& e, bool shown) {
    if (auto* x = e.Get()) x->SetShown(shown);
}

}  // namespace

// ---- Binding -----------------------------------------------------------------------------

void Manager_Lobby::Bind() {
    platform::Screen* screen =
        platform::Screens::Current() ? platform::Screens::Current()->current() : nullptr;
    // Without a screen the handles stay empty. WireButtons then returns as well, and the setters
    // skip what they cannot find.
    if (!screen) {
        Log::Error("Manager_Lobby: no screen to bind its references on");
        return;
    }
    auto element = [&](platform::Handle<platform::Element>& h, const char* name) {
        h = screen->Reference(name);
        if (!h) Log::Warning(std::string("Manager_Lobby: no reference ") + name);
    };
    // One helper serves the typed references: the component type follows from the handle passed
    // in.
    auto ref = [&]<class T>(platform::Handle<T>& h, const char* name) {
        h = screen->Ref<T>(name);
        if (!h) Log::Warning(std::string("Manager_Lobby: no reference ") + name);
    };
    // Pictures and colours are set on the template as hidden swatches carrying them.
    auto sprite = [&](platform::PicturePtr& p, const char* name) {
        // A swatch that is not in the template leaves the picture as it was, without a warning.
        if (auto* image = screen->Ref<platform::Image>(name)) p = image->picture;
    };
    auto colour = [&](platform::Color& c, const char* name) {
        if (auto* image = screen->Ref<platform::Image>(name)) c = image->color;
    };

    element(element_LoadingPanel, "element_LoadingPanel");
    element(element_LoadingPanelEpisode, "element_LoadingPanelEpisode");
    ref(fadeGroup_LoadingPanel, "fadeGroup_LoadingPanel");
    ref(fadeGroup_LoadingPanelEpisode, "fadeGroup_LoadingPanelEpisode");
    ref(image_LoadingFiller, "image_LoadingFiller");
    ref(image_LoadingFillerEpisode, "image_LoadingFillerEpisode");
    fillers = {image_LoadingFiller};  // the page's build; the episode panel's bar is set apart
    ref(label_Loading, "label_Loading");
    ref(label_LoadingEpisode, "label_LoadingEpisode");
    ref(label_LoadingEpisodeTitle, "label_LoadingEpisodeTitle");
    ref(label_LoadingEpisodeOut, "label_LoadingEpisodeOut");
    element(parent_Season, "parent_Season");
    element(parent_Episode, "parent_Episode");
    ref(gridLayout_Episode, "gridLayout_Episode");
    ref(vertLayout_Core, "vertLayout_Core");
    element(rect_MovingPanel, "rect_MovingPanel");
    ref(scrollView_Core, "scrollView_Core");
    ref(image_Header, "image_Header");
    ref(image_Cover, "image_Cover");
    sprite(sprite_Season_Full, "sprite_Season_Full");
    sprite(sprite_Season_Empty, "sprite_Season_Empty");
    colour(color_Season_On_Label, "color_Season_On_Label");
    colour(color_Season_On_Background, "color_Season_On_Background");
    colour(color_Season_Off_Label, "color_Season_Off_Label");
    colour(color_Season_Off_Background, "color_Season_Off_Background");
    ref(label_SerieName, "label_SerieName");
    ref(label_SerieDescription, "label_SerieDescription");
    ref(label_Download, "label_Download");
    ref(label_Btn_Continu, "label_Btn_Continu");
    ref(label_Locked, "label_Locked");
    ref(label_Version, "label_Version");
    element(rect_Panel_Top, "rect_Panel_Top");
    element(rect_Image_Chara, "rect_Image_Chara");
    ref(button_CrossPromo, "button_CrossPromo");
    BindBanner(*screen);
    BindOptions(*screen);
    sprite(sprite_Episode_Locked, "sprite_Episode_Locked");
    sprite(sprite_Episode_Continu, "sprite_Episode_Continu");
    sprite(sprite_Episode_Reset, "sprite_Episode_Reset");
    sprite(sprite_Episode_Background_Locked, "sprite_Episode_Background_Locked");
    element(rect_Locked, "rect_Locked");
    element(element_SizePanel, "element_SizePanel");
    ref(label_Size, "label_Size");
    ref(label_Size_Yes, "label_Size_Yes");
    ref(label_Size_No, "label_Size_No");
    element(element_Notice, "element_Notice");
    element(mainButton_, "element_MainButton");
    element(downloadOffer_, "button_Download");
    ref(label_Notice, "label_Notice");
    ref(label_Retry, "label_Retry");
    element(element_SaveNotice, "element_SaveNotice");
    ref(label_SaveNotice, "label_SaveNotice");
    ref(label_SaveNotice_Button, "label_SaveNotice_Button");
}

// The controls the template leaves to the code, by the references of their buttons.
void Manager_Lobby::WireButtons() {
    platform::Screen* screen =
        platform::Screens::Current() ? platform::Screens::Current()->current() : nullptr;
    if (!screen) return;
    // Adds handlers to whatever the buttons already carry, so it has to run once per screen; a
    // second run would perform each tap twice.
    auto wire = [&](const char* name, std::function<void()> fn) {
        if (auto* b = screen->Ref<platform::Button>(name)) {
            b->AddClickHandler(std::move(fn));
        } else {
            Log::Warning(std::string("Manager_Lobby: no button ") + name);
        }
    };
    wire("button_MainButton", [this] { OnClick_MainButton(); });
    wire("button_Home", [this] { OnClick_Home(); });
    wire("button_Download", [this] { Show_Size(); });
    wire("button_Size_Yes", [this] { OnClick_Size_Yes(); });
    wire("button_Size_No", [this] { OnClick_Size_No(); });
    wire("button_Retry", [this] { OnClick_Retry(); });
    // Closing the notice does not ask for the catalogue again; that is left to the retry button.
    wire("button_Notice_Close", [this] { Show(element_Notice, false); });
    wire("button_SaveNotice", [this] { OnClick_SaveNotice(); });
    // The banner's log comes first: the first start adds OnClick_CrossPromo behind it.
    wire("button_CrossPromo", [this] { OnClick_CrossPromoLog(); });
    wire("button_CrossPromo_Close", [this] { Remove_CrossPromo(); });
}

// ---- Creation and start --------------------------------------------------------------------

void Manager_Lobby::Register() {
    platform::BehaviourRegistry::Register<Manager_Lobby>("Manager_Lobby");
    Manager_Request::Register();
    Manager_Analytics::Register();
    Manager_CrossPromo::Register();
}

void Manager_Lobby::Start() {
    // When the claim is refused, this object binds nothing and starts no routine, so two lobbies
    // do not work on the same screen.
    if (!Claim(*this)) return;
    Bind();
    WireButtons();
    if (const auto* screen = platform::Screens::Current() ? platform::Screens::Current()->current()
                                                          : nullptr) {
        keeping_.Bind(
            *screen, [](std::string_view key) { return Text("lobby", key); },
            [this] {
                // A negative index turns into a very large number here, so the one bound test
                // below rejects it along with an index past the end.
                const auto at = static_cast<std::size_t>(currentShownSeasonIndex);
                auto* tab = at < rect_Seasons.size() ? rect_Seasons[at].Get() : nullptr;
                // The tab's name is its season id. `false` rebuilds the cards without going
                // through the end of loading again.
                if (tab) routines.Start(RefreshEpisode(tab->name(), false));
            });
    }
    // The profile, and with it the reader's language, is loaded later in RealStart, so the first
    // caption follows the device's language.
    if (!Variables::isAlreadyLaunch) {
        SetText(label_Loading, Manager_Splashscreen::LoadingText(platform::Device::Language()));
    }
    SetLoader(0.5f);
    routines.Start(FollowHeader());
    routines.Start(RealStart());
}

// The asynchronous half of the start. On a later visit it builds the page from memory and ends
// early. The first time it starts the services, restores the sound, loads the profile and then
// sends for the campaign and the catalogue.
platform::Routine Manager_Lobby::RealStart() {
    co_await platform::EndOfFrame{};
    // Every behaviour of the screen has started: its request object and banner are there to
    // bind.
    const platform::Handle<Manager_Lobby> self(this);
    // The callbacks below may arrive after the lobby or the banner has gone. They hold handles and
    // look the object up when called, where a plain `this` could dangle.
    const platform::Handle<Manager_CrossPromo> banner(Manager_CrossPromo::instance());
    receivers_ = std::make_shared<Manager_Request::Receivers>();
    receivers_->getSerie = [self](const std::string& body) {
        if (auto* l = self.Get()) l->Callback_GetSerie(body);
    };
    receivers_->getSerieFailed = [self] {
        if (auto* l = self.Get()) l->CatalogueUnavailable();
    };
    receivers_->downloadCrossPromo = [banner](const std::string& json) {
        if (auto* promo = banner.Get()) promo->CallBack_DownloadCrossPromo(json);
    };
    if (auto* promo = banner.Get()) {
        promo->Bind({[self] {
                         if (auto* l = self.Get()) l->Show_CrossPromo();
                     },
                     [self] {
                         if (auto* l = self.Get()) l->Remove_CrossPromo();
                     }});
    }
    // Starting point for the seconds reported with the loading-end event.
    Variables::startLoading = static_cast<float>(platform::Loop::Main().time());
    if (Variables::isAlreadyLaunch) {
        // The screen class was measured at the first start and stays in Variables, so a later
        // visit does not measure again.
        if (Variables::screenRatio == Variables::aspectRatio::iPad) SetToIpad();
        SetLoader(0.5f);
        SetText(label_Loading, Text("loading", "loading"));
    } else {
        FirstStart::StartServices();
        // Has to come before the test below, which reads the class it stores.
        FirstStart::MeasureScreen();
        if (Variables::screenRatio == Variables::aspectRatio::iPad) SetToIpad();
        SetLoader(0.5f);
        SetText(label_Loading, Manager_Splashscreen::LoadingText(platform::Device::Language()));
    }
    if (FirstStart::ReadBetaMode()) ShowBeta(true);
    if (Variables::isAlreadyLaunch) {
        // A later visit does not ask for the catalogue: the profile already in memory is what it
        // shows.
        Manager_Analytics::Log_Loading_End("lobby", SecondsSince(Variables::startLoading));
        EndOfLoading();
        co_return;
    }
    // Counts process starts, since later visits have returned above. EndOfLoading wants more than
    // 1 and showing the banner sets 0, so after a showing the next start gives 1 and is not due,
    // and the one after gives 2 and is.
    Prefs::Get().SetInt("promoCount", Prefs::Get().GetInt("promoCount", 0) + 1);
    // A missing key leaves the sound on, which is the default; only a stored 0 needs to be
    // applied.
    if (Prefs::Get().HasKey("Audio") && Prefs::Get().GetInt("Audio") == 0) {
        isAudioOn = false;
        SetAudio();
    }
    if (auto* audio = AudioSingleton::instance()) {
        if (auto* source = audio->audioSource_Ambiance.Get()) source->Play();
    }
    Manager_Request::StartCacheMaintenance();
    // Loaded before the request, so there is a profile to show if the catalogue does not come.
    FirstStart::LoadOrCreateProfile();
    if (auto* b = button_CrossPromo.Get()) b->AddClickHandler([this] { OnClick_CrossPromo(); });
    co_await platform::NextFrame{};
    co_await platform::Seconds{0.4f};
    if (auto* promo = Manager_CrossPromo::instance()) {
        // The receivers are bound before the campaign is asked for, so that its answer has
        // somewhere to go.
        BoundRequest();
        promo->Init();
    }
    EnsureLocalisation();
    RequestCatalogue();
}

// Sends a request and starts its timer, for the first start and for a retry. The timer carries the
// request's number: if request 1 fails and the reader retries, the number is 2, and the old timer
// wakes with 1 and does nothing.
void Manager_Lobby::RequestCatalogue() {
    waitingForCatalogue_ = true;
    // Started before the request is looked for, so that even without a Manager_Request the timeout
    // still opens the lobby.
    routines.Start(WaitForCatalogue(++catalogueRequest_));
    if (auto* request = BoundRequest()) {
        request->GetSerie();
    } else {
        Log::Error("Manager_Lobby: no Manager_Request to ask for the catalogue");
    }
}

Manager_Request* Manager_Lobby::BoundRequest() {
    auto* request = Manager_Request::instance();
    // Bound at each use, so whichever request object is current has this lobby's receivers.
    if (request) request->Bind(receivers_);
    return request;
}

// Unscaled: the social network's own interface stops the application's time, not the network.
platform::Routine Manager_Lobby::WaitForCatalogue(int request) {
    co_await platform::SecondsRealtime{kCatalogueTimeout};
    // The number shows that no newer request was sent; whether this one was answered is tested in
    // CatalogueUnavailable.
    if (request == catalogueRequest_) CatalogueUnavailable();
}

// A catalogue request in the error state is not sent again, and one that keeps failing may not
// come back for long: the lobby opens from the saved profile and offers to try again.
void Manager_Lobby::CatalogueUnavailable() {
    // A failure and the timeout can both arrive for one request, and the timer also wakes after a
    // good answer. The first to come clears the flag and the rest stop here.
    if (!waitingForCatalogue_) return;
    waitingForCatalogue_ = false;
    Log::Warning("The catalogue could not be downloaded: the lobby shows the saved progress");
    // The start counts as done without a catalogue too. A later visit then goes straight to the
    // page, and an answer after a retry is not reported as the "App" loading.
    Variables::isAlreadyLaunch = true;
    // After a failed retry the page is already up, so it is left as it stands and the notice alone
    // comes back.
    if (!pageBuilt_) EndOfLoading();
    ShowNotice(Serie() != nullptr);
    // The offline line says that saved content is shown, so it stays hidden when there is no
    // series.
    keeping_.ShowOffline(Serie() != nullptr);
}

void Manager_Lobby::OnClick_Retry() {
    // A second tap while a request is out would send another and restart the timer.
    if (waitingForCatalogue_) return;
    Show(element_Notice, false);
    RequestCatalogue();
}

void Manager_Lobby::ShowNotice(bool haveProfile) {
    SetText(label_Notice,
            haveProfile ? Text("lobby", "catalogue_failed") : Text("lobby", "catalogue_none"));
    SetText(label_Retry, Text("lobby", "retry"));
    Show(element_Notice, true);
}

// Puts the damaged saves into one notice, a paragraph for each, and shows nothing when there are
// none.
void Manager_Lobby::ShowDamagedSaves() {
    std::string text;
    for (const auto& damaged : LocalSaves::TakeDamagedSaves()) {
        std::string line =
            Text("lobby", damaged.what == "profile" ? "damaged_profile" : "damaged_series");
        // Where it is now: the name it was kept under, or its own when it could not be moved.
        const auto& where = damaged.keptAs.empty() ? damaged.file : damaged.keptAs;
        constexpr std::string_view kPlace = "{file}";
        // Replaces the first "{file}" in the localised text with the path. A text without the mark
        // is shown as it is.
        if (const auto at = line.find(kPlace); at != std::string::npos)
            line.replace(at, kPlace.size(), where.string());
        if (!text.empty()) text += "\n\n";
        text += line;
    }
    if (text.empty()) return;
    SetText(label_SaveNotice, text);
    SetText(label_SaveNotice_Button, Text("lobby", "damaged_ok"));
    Show(element_SaveNotice, true);
}

void Manager_Lobby::OnClick_SaveNotice() {
    Show(element_SaveNotice, false);
    // Reported when the reader closes the notice, not when it appears. Escape comes through here
    // as well, by way of CloseTopPanel.
    LocalSaves::DamagedSavesTold();
}

// ---- Catalogue answer ----------------------------------------------------------------------

void Manager_Lobby::Callback_GetSerie(const std::optional<std::string>& result) {
    // Must be read before isAlreadyLaunch is set further down, or the first answer could not be
    // told from a later one.
    const bool firstAnswer = !Variables::isAlreadyLaunch;
    // Stops the timer of this request from declaring the catalogue unavailable.
    waitingForCatalogue_ = false;
    UpdateLoader(0.1f);
    // Needed even when the answer turns out to be unusable, because the page is then built from
    // the saved progress.
    FirstStart::LoadOrCreateProfile();
    bool merged = false;
    if (result) {
        merged = FirstStart::MergeCatalogueAnswer(*result);
        if (!merged) {
            Log::Error("The catalogue is not a JSON object: the lobby shows the saved progress");
        }
    } else {
        Log::Info("Failed to download json");
    }
    Variables::isAlreadyLaunch = true;
    // An answer that comes while an episode opens only updates the profile.
    if (loadingEpisode_) return;
    if (merged && Manager_Request::offline) Log::Info("Offline: the lobby shows the saved catalogue");
    keeping_.ShowOffline(merged && Manager_Request::offline);
    // Comes before the choice of notice: without a series EndOfLoading puts up a notice itself,
    // and the lines below settle what stays.
    EndOfLoading();
    // A good merge is not enough to hide the notice: the catalogue may still hold no series for
    // the current slug.
    if (merged && Serie()) {
        Show(element_Notice, false);
    } else {
        ShowNotice(Serie() != nullptr);
    }
    if (firstAnswer)
        Manager_Analytics::Log_Loading_End("App", SecondsSince(Variables::startLoading));
}

void Manager_Lobby::AddSerie(const std::string& idSerie) {
    // The qualified name reaches the free function; unqualified, the name would find this method
    // first.
    if (Variables::user) morvane::AddSerie(*Variables::user, Variables::user->json_Series, idSerie);
}

std::string Manager_Lobby::BytesToString(int32_t byteCount) {
    return morvane::BytesToString(byteCount, platform::Settings::Get().DecimalSeparator());
}

SerieInfo* Manager_Lobby::Serie() {
    return User::CurrentSerie();
}

std::string Manager_Lobby::Text(std::string_view section, std::string_view key) {
    return Localised(section, key);
}

// ---- Building the page ---------------------------------------------------------------------

void Manager_Lobby::EndOfLoading() {
    // The first build also ends the loading panel. Later builds, such as the one after a
    // successful retry, replace the tabs and cards.
    const bool firstBuild = !pageBuilt_;
    pageBuilt_ = true;
    SetLabel();
    ShowDamagedSaves();
    SerieInfo* serie = Serie();
    // Shown under the same conditions that OnClick_MainButton tests, so a visible button has an
    // episode to open.
    Show(mainButton_, serie && serie->currentSeason && serie->currentEpisode &&
                          serie->FindEpisode(*serie->currentSeason, *serie->currentEpisode));
    // The offer is fixed to episode 1 of season 2, the one Show_Size and OnClick_Size_Yes use.
    Show(downloadOffer_, serie && serie->FindEpisode("2", "1"));
    if (!serie) {
        Log::Warning("No catalogue and no saved progress: the lobby has nothing to show");
        ClearTabs();
        ShowNotice(false);
        // There are no cards to build for an empty id, but on the first build this routine is also
        // what takes the loading panel away.
        routines.Start(RefreshEpisode(std::string(), firstBuild));
        return;
    }
    SetText(label_SerieName, serie->name);
    SetText(label_SerieDescription, serie->description);
    if (auto* cover = image_Cover.Get(); cover && !serie->banner.empty()) {
        if (auto* request = Manager_Request::instance())
            request->GetImage(serie->banner, platform::Handle<platform::Image>(cover));
    }
    // Gives names for the log line, with "none" where the position is unset or points to something
    // the catalogue does not hold.
    auto nameOf = [&](const std::optional<std::string>& season,
                      const std::optional<std::string>& episode, bool wantEpisode) {
        const SeasonInfo* s = season ? serie->D_SeasonInfo.get(*season) : nullptr;
        if (!wantEpisode) return s ? s->name : std::string("none");
        const EpisodeInfo* e = s && episode ? s->D_EpisodeInfo.get(*episode) : nullptr;
        return e ? e->name : std::string("none");
    };
    Log::Info("Current episode => Season : " +
              nameOf(serie->currentSeason, serie->currentEpisode, false) +
              " & episode : " + nameOf(serie->currentSeason, serie->currentEpisode, true));
    // Comes before the cards: it sets currentShownSeasonIndex, which a repaint of the cards uses
    // to find the season.
    BuildTabs(*serie);
    // Without a current season the id is empty, and no cards are built until a tab is tapped.
    routines.Start(RefreshEpisode(serie->currentSeason.value_or(""), firstBuild));
    if (firstBuild && Prefs::Get().GetInt("promoCount", 0) > 1) {
        Variables::showCrossPromo = true;
        // The campaign usually comes before the catalogue: without this it would never show.
        if (auto* promo = Manager_CrossPromo::instance()) promo->ShowIfDue();
    }
}

void Manager_Lobby::ClearTabs() {
    for (auto& tab : rect_Seasons) {
        // A tab may already have gone with its screen, in which case its handle gives null.
        if (auto* t = tab.Get()) t->Destroy();
    }
    rect_Seasons.clear();
}

void Manager_Lobby::BuildTabs(SerieInfo& serie) {
    ClearTabs();
    platform::Screen* screen = platform::Screens::Current()->current();
    auto* row = parent_Season.Get();
    if (!row) return;
    int32_t k = 0;
    // `k` is the tab's place in rect_Seasons and the number its tap passes on, so it goes up
    // together with the list. Captions count from 1: index 0 reads "S1".
    for (const auto& [id, season] : serie.D_SeasonInfo) {
        platform::Element* tab = screen->Instantiate("template_Season", *row);
        if (!tab) return;
        // The name carries the season id; OnClick_Season and the repaint read it back from there.
        tab->SetName(id);
        tab->SetShown(true);
        // `k` is captured by value, since a reference would refer to a variable that is gone by
        // the time of the tap.
        if (auto* b = tab->GetInChildren<platform::Button>(true))
            b->AddClickHandler([this, k] { OnClick_Season(k); });
        if (auto* label = tab->GetInChildren<platform::Label>(true)) {
            // Appended: `"S" + std::to_string(...)` trips GCC 12's false -Wrestrict when inlined.
            std::string caption = "S";
            caption += std::to_string(k + 1);
            label->SetText(std::move(caption));
        }
        const bool current = serie.currentSeason && *serie.currentSeason == id;
        if (current) currentShownSeasonIndex = k;
        PaintTab(*tab, current);
        rect_Seasons.emplace_back(tab);
        ++k;
    }
}

void Manager_Lobby::PaintTab(platform::Element& tab, bool on) {
    if (auto* image = tab.Get<platform::Image>()) {
        image->picture = on ? sprite_Season_Full : sprite_Season_Empty;
        image->color = on ? color_Season_On_Background : color_Season_Off_Background;
    }
    if (auto* label = tab.GetInChildren<platform::Label>(true))
        label->color = on ? color_Season_On_Label : color_Season_Off_Label;
}

void Manager_Lobby::SetLabel() {
    SetText(label_Loading, Text("loading", "loading"));
    SetOptionsLabels();
    SetText(label_Version, platform::Device::AppVersion());
    SetText(label_Locked, Text("lobby", "locked"));
    SetText(label_Download, Text("lobby", "download_Offer"));
    // The "Start" key is written when an episode is opened, so a new reader sees "start" and a
    // returning one "continue".
    SetText(label_Btn_Continu, Prefs::Get().HasKey("Start") ? Text("lobby", "btn_Continu")
                                                            : Text("lobby", "btn_Start"));
}

// Adapts the layout to a tablet. It halves the cell size it finds, so it must run once per screen;
// a second call would quarter the cards.
void Manager_Lobby::SetToIpad() {
    Log::Info("SetToIpad");
    if (auto* grid = gridLayout_Episode.Get()) {
        grid->cellSize = {grid->cellSize.x / 2, grid->cellSize.y / 2};
        grid->columnCount = 2;
        // The grid's fields were changed directly, so the layout has to be told to compute again.
        grid->element().MarkLayoutDirty();
    }
    // The tablet's top block (1300 units) and character position (115) are sized for a canvas
    // 1920 units high; a tablet's canvas is shorter (1440 at 3 : 4), where 1300 units would push
    // the main button off the first view. Both follow the canvas height there.
    auto* stage = platform::Stage::Current();
    const float canvasHeight = stage ? stage->canvas().Size().y : kDesignHeight;
    // Limited to 1, so a taller canvas keeps the drawn sizes. At 1440 the scale is 0.75, which
    // gives a top block of 975 and a character position of 86.25.
    const float scale = std::min(1.0f, canvasHeight / kDesignHeight);
    if (auto* top = rect_Panel_Top.Get()) top->SetSize({top->Size().x, 1300 * scale});
    if (auto* chara = rect_Image_Chara.Get())
        chara->SetAnchoredPosition({chara->anchoredPosition().x, 115 * scale});
}

std::string Manager_Lobby::GetUserLanguage() {
    return Variables::ChooseLanguage(platform::Device::Language());
}

void Manager_Lobby::SetLoader(float fillAmount) {
    // The base call sets the page's bar, the one in `fillers`. The episode panel's bar is added
    // here, so UpdateLoader does not move it.
    LoadingBar::SetLoader(fillAmount);
    if (auto* bar = image_LoadingFillerEpisode.Get()) bar->fillAmount = fillAmount;
}

void Manager_Lobby::Callback_DisableLoading() {
    Show(element_LoadingPanel, false);
}

// The header picture comes in as the page scrolls up. It follows in the routine phase, after
// the scroll view has moved the page in its update.
platform::Routine Manager_Lobby::FollowHeader() {
    for (;;) {
        // The wait stands first in the loop, so the `continue` branches below still give up the
        // frame; without it they would spin for ever.
        co_await platform::NextFrame{};
        auto* panel = rect_MovingPanel.Get();
        auto* header = image_Header.Get();
        if (!panel || !header) continue;
        const platform::Vec2 at = panel->anchoredPosition();
        if (at.x == lastPanelPosition_.x && at.y == lastPanelPosition_.y) continue;
        lastPanelPosition_ = at;
        // The alpha grows with the scroll position: 0 gives 0, 150 gives 0.5, and from 300 on it
        // stays at 1. A pull below the top is held at 0.
        header->color = {1, 1, 1, std::clamp(at.y / kHeaderFadeUnits, 0.0f, 1.0f)};
    }
}

// ---- Seasons and episodes ------------------------------------------------------------------

platform::Routine Manager_Lobby::RefreshEpisode(std::string seasonId, bool afterLoading) {
    // Replaces the cards with those of one season and, after loading, fills the bar and fades the
    // panel out. The id is taken by value because the routine can outlive the caller's string.
    auto* cards = parent_Episode.Get();
    if (!afterLoading && cards) {
        // Goes from the last child to the first, so that destroying one does not shift those still
        // to be visited. The "Background" child belongs to the layout and stays.
        for (std::size_t i = cards->childCount(); i-- > 0;) {
            platform::Element* child = cards->Child(i);
            if (child->name() != "Background") child->Destroy();
        }
    }
    SerieInfo* serie = Serie();
    const SeasonInfo* season = serie ? serie->D_SeasonInfo.get(seasonId) : nullptr;
    if (cards && season) {
        int rank = 1;
        for (const auto& [id, episode] : season->D_EpisodeInfo) {
            // The number on a card is its rank in this loop, counted from 1, not its id.
            BuildCard(*serie, seasonId, id, rank++);
        }
    }
    // Runs after the cards, since it drops the sizes they share. It is called without a season
    // too, and then hides the season's button.
    keeping_.Season(serie, seasonId, platform::Settings::Get().DecimalSeparator());
    if (cards && platform::Stage::Current()) platform::Stage::Current()->ForceRebuild(*cards);
    if (!afterLoading) co_return;
    // The bar takes 0.25 s to fill, so the wait of 0.5 s lets the reader see it full before the
    // panel fades.
    UpdateLoader(1);
    co_await platform::Seconds{0.5f};
    if (auto* fade = fadeGroup_LoadingPanel.Get()) {
        tw::TweenAlpha(*fade, 0, 0.5f).OnComplete([this] { Callback_DisableLoading(); });
    } else {
        // Without a fade group there is no tween to wait for, so the panel is hidden at once and
        // does not cover the page.
        Callback_DisableLoading();
    }
}

void Manager_Lobby::BuildCard(SerieInfo& serie, const std::string& seasonId,
                              const std::string& episodeId, int rank) {
    platform::Element* card =
        platform::Screens::Current()->current()->Instantiate("template_Episode", *parent_Episode);
    // The parts are found by position, up to index 5: 0 is the icon, 1 the number, 2 the title, 4
    // the fill and 5 the button. A template with fewer children would be read past its end.
    if (!card || card->childCount() < 6) {
        Log::Error("Manager_Lobby: template_Episode needs six children");
        if (card) card->Destroy();
        return;
    }
    // Dereferenced without a test because the ids come from the loop over this same season;
    // another caller must also pass an episode that exists.
    const EpisodeInfo& episode = *serie.FindEpisode(seasonId, episodeId);
    card->SetName("Episode_" + episodeId);
    card->SetShown(true);
    auto* number = card->Child(1)->Get<platform::Label>();
    auto* title = card->Child(2)->Get<platform::Label>();
    if (number) number->SetText("Ep." + std::to_string(rank));
    if (title) title->SetText(episode.name);
    if (Variables::screenRatio == Variables::aspectRatio::iPad) {
        if (title) title->SetMaxFontSize(26.34f);
        if (number) number->SetFontSize(52);
    }
    auto* icon = card->Child(0)->Get<platform::Image>();
    auto* fill = card->Child(4)->Get<platform::Image>();
    auto* button = card->Child(5)->GetInChildren<platform::Button>(true);
    // The state decides the picture and the tap: a closed episode shows the notice, an open one
    // opens, and a finished one has a full bar and opens as a replay.
    switch (episode.state) {
        case State::Close:
            if (auto* background = card->Get<platform::Image>())
                background->picture = sprite_Episode_Background_Locked;
            if (icon) icon->picture = sprite_Episode_Locked;
            if (fill) fill->fillAmount = 0;
            if (button) button->AddClickHandler([this] { OnClick_Locked(); });
            break;
        case State::Continu:
            if (icon) icon->picture = sprite_Episode_Continu;
            if (fill) fill->fillAmount = 0;
            if (button)
                button->AddClickHandler(
                    [this, seasonId, episodeId] { OnClick_Continu(seasonId, episodeId); });
            break;
        case State::Finish:
            if (icon) icon->picture = sprite_Episode_Reset;
            if (fill) fill->fillAmount = 1;
            if (button)
                button->AddClickHandler(
                    [this, seasonId, episodeId] { OnClick_Reset(seasonId, episodeId); });
            break;
    }
    // Comes last and handles the card's "Keep" button, which is separate from the button that
    // opens the episode.
    keeping_.Card(*card, seasonId, episode, platform::Settings::Get().DecimalSeparator());
}

void Manager_Lobby::OnClick_Season(int32_t seasonIndex) {
    // A tap on the season already shown would rebuild the same cards for nothing.
    if (seasonIndex == currentShownSeasonIndex) return;
    if (seasonIndex < 0 || seasonIndex >= static_cast<int32_t>(rect_Seasons.size())) return;
    auto* tab = rect_Seasons[seasonIndex].Get();
    if (!tab) return;
    // Set before the refresh, so that a download finishing later repaints the season now on view.
    currentShownSeasonIndex = seasonIndex;
    routines.Start(RefreshEpisode(tab->name(), false));
    RefreshSeason(seasonIndex);
}

void Manager_Lobby::RefreshSeason(int32_t seasonIndex) {
    for (std::size_t i = 0; i < rect_Seasons.size(); ++i) {
        if (auto* tab = rect_Seasons[i].Get())
            PaintTab(*tab, static_cast<int32_t>(i) == seasonIndex);
    }
}

void Manager_Lobby::OnClick_MainButton() {
    SerieInfo* serie = Serie();
    // Tested again at the tap, because the profile may have changed since the button was shown.
    if (!serie || !serie->currentSeason || !serie->currentEpisode ||
        !serie->FindEpisode(*serie->currentSeason, *serie->currentEpisode)) {
        Log::Warning("The main button has no current episode to open");
        return;
    }
    if (loadingEpisode_) return;
    Manager_Analytics::Log_Menu_Main_Button();
    Prefs::Get().SetInt("Start", 1);
    // The main button goes on from the reader's saved position, so the profile's current season
    // and episode stay as they are and just the session's values are written.
    Variables::isAReplay = false;
    Variables::idCurrentSerie = Variables::serieSlug;
    Variables::idCurrentSeason = *serie->currentSeason;
    Variables::idCurrentEpisode = *serie->currentEpisode;
    routines.Start(LoadEpisode());
}

void Manager_Lobby::OnClick_Continu(const std::string& seasonId, const std::string& episodeId) {
    OpenFromList(seasonId, episodeId, false);
}

void Manager_Lobby::OnClick_Reset(const std::string& seasonId, const std::string& episodeId) {
    OpenFromList(seasonId, episodeId, true);
}

// A card (or the download prompt) opens its episode: it becomes the reader's position, and a
// finished one is open again before the profile is saved.
void Manager_Lobby::OpenFromList(const std::string& seasonId, const std::string& episodeId,
                                 bool replay) {
    SerieInfo* serie = Serie();
    // Also turns the tap away while another episode is opening, before an event is logged or the
    // position changes.
    if (!serie || !serie->FindEpisode(seasonId, episodeId) || loadingEpisode_) return;
    Manager_Analytics::Log_Menu_Select_Episode(Variables::serieSlug, seasonId, episodeId, replay);
    // Comes before LoadEpisode, which saves the profile, so the reopened state is saved with it.
    if (replay) serie->ReadAgain(seasonId, episodeId);
    WriteReadingPosition(*serie, Variables::serieSlug, seasonId, episodeId, replay);
    routines.Start(LoadEpisode());
}

// Writes the position twice: into Variables, from which LoadEpisode takes the episode to open, and
// into the series, from which the main button continues later. It does not save; LoadEpisode does
// that.
void Manager_Lobby::WriteReadingPosition(SerieInfo& serie, const std::string& serieId,
                                         const std::string& seasonId, const std::string& episodeId,
                                         bool replay) {
    Prefs::Get().SetInt("Start", 1);
    Variables::isAReplay = replay;
    Variables::idCurrentSerie = serieId;
    Variables::idCurrentSeason = seasonId;
    Variables::idCurrentEpisode = episodeId;
    serie.currentSeason = seasonId;
    serie.currentEpisode = episodeId;
}

// Opens the episode named in Variables, so the callers must have written the ids there first.
platform::Routine Manager_Lobby::LoadEpisode() {
    // One episode opens at a time: a second tap while it loads would load the screen twice.
    loadingEpisode_ = true;
    Manager_Analytics::Log_Loading_Start("episode", Variables::serieSlug,
                                         Variables::idCurrentSeason, Variables::idCurrentEpisode);
    Variables::startLoading = static_cast<float>(platform::Loop::Main().time());
    SetLoader(0);
    Show(element_LoadingPanelEpisode, true);
    if (auto* fade = fadeGroup_LoadingPanelEpisode.Get()) tw::TweenAlpha(*fade, 1, 0.5f);
    SerieInfo* serie = Serie();
    const EpisodeInfo* episode =
        serie ? serie->FindEpisode(Variables::idCurrentSeason, Variables::idCurrentEpisode)
              : nullptr;
    if (episode) {
        // Positions count from 0, so position 0 reads "EPISODE 1".
        SetText(label_LoadingEpisode, "EPISODE " + std::to_string(episode->position + 1));
        SetText(label_LoadingEpisodeTitle, episode->name);
    }
    SetText(label_LoadingEpisodeOut, Text("loading", "loadingEpisode"));
    Log::Info("Opening episode " + Variables::idCurrentEpisode + " of season " +
              Variables::idCurrentSeason + (Variables::isAReplay ? " again" : ""));
    // The profile is saved before the screen changes, as the lobby goes away once the episode
    // screen is in.
    Manager_Request::SaveUser();
    // As long as the fade above, so the panel covers the lobby before the load begins.
    co_await platform::Seconds{0.5f};
    co_await LoadScreenFilling(
        ScreenIds::kEpisode, [this](float progress) { SetLoader(progress * 0.25f); },
        "episode screen", [this] { loadingEpisode_ = false; });
}

void Manager_Lobby::OnClick_Locked() {
    // Taps on closed episodes are ignored until HideLocked has finished, so the slides do not
    // overlap.
    if (isLockedOn) return;
    isLockedOn = true;
    auto* notice = rect_Locked.Get();
    if (!notice) return;
    tw::TweenAnchoredX(*notice, 0, kSlideSeconds).SetEase(platform::tween::Ease::InExpo);
    routines.Start(HideLocked());
}

void Manager_Lobby::Update() {
    if (platform::Input::GetKeyDown(platform::Key::Escape)) CloseTopPanel();
}

// Closes one panel per call and tells whether there was one to close.
bool Manager_Lobby::CloseTopPanel() {
    const auto open = [](const platform::Handle<platform::Element>& e) {
        const platform::Element* p = e.Get();
        return p && p->shown();
    };
    // From the top of the drawing order down, as each one's own close or "no" would.
    if (isOptionsOpen) {
        // isOptionsOpen is true here, so the toggle closes the panel.
        OnClick_Options();
    } else if (open(element_SizePanel)) {
        // Escape counts as a "no" and is logged like a tap on that button.
        OnClick_Size_No();
    } else if (open(element_CrossPromo)) {
        Remove_CrossPromo();
    } else if (open(element_SaveNotice)) {
        OnClick_SaveNotice();
    } else if (open(element_Notice)) {
        Show(element_Notice, false);
    } else if (platform::Element* notice = rect_Locked.Get(); isLockedOn && notice) {
        // Sends the notice out early. isLockedOn stays set until HideLocked ends, so its own slide
        // to the same place still follows.
        tw::TweenAnchoredX(*notice, kLockedOut, kSlideSeconds)
            .SetEase(platform::tween::Ease::InExpo)
            .SetId("locked");
    } else {
        return false;
    }
    return true;
}

platform::Routine Manager_Lobby::HideLocked() {
    co_await platform::Seconds{kLockedShownSeconds};
    if (auto* notice = rect_Locked.Get())
        tw::TweenAnchoredX(*notice, kLockedOut, kSlideSeconds)
            .SetEase(platform::tween::Ease::InExpo)
            .SetId("locked");
    // Waits for the slide out before taps count again: 2.5 s and 0.3 s make 2.8 s from the tap.
    co_await platform::Seconds{kSlideSeconds};
    isLockedOn = false;
}

void Manager_Lobby::OnClick_Home() {
    auto* panel = rect_MovingPanel.Get();
    // At the top there is nothing to scroll back, so no tween is started.
    if (!panel || panel->anchoredPosition().y == 0) return;
    // Stops a scroll still in motion, which would otherwise pull against the tween.
    if (auto* scroll = scrollView_Core.Get()) scroll->StopMovement();
    tw::TweenAnchoredY(*panel, 0, 0.5f);
}

// Asks before opening episode 1 of season 2 and states its size. The prompt appears only when the
// catalogue holds that episode.
void Manager_Lobby::Show_Size() {
    SerieInfo* serie = Serie();
    const EpisodeInfo* episode = serie ? serie->FindEpisode("2", "1") : nullptr;
    if (!episode) {
        Log::Warning("No episode 1 of season 2 to offer for download");
        return;
    }
    // The size stands on a second line, in brackets and at 70 % of the text size, between two
    // localised pieces.
    SetText(label_Size, Text("lobby", "launchEpisode") + "1\n<size=70%>(" +
                            Text("loading", "download1") + episode->sizeEpisode +
                            Text("loading", "download2") + ")</size>");
    SetText(label_Size_Yes, Text("lobby", "yes"));
    SetText(label_Size_No, Text("lobby", "no"));
    Show(element_SizePanel, true);
}

void Manager_Lobby::Remove_Size() {
    Show(element_SizePanel, false);
}

void Manager_Lobby::OnClick_Size_Yes() {
    Manager_Analytics::Log_Size_Answer("yes");
    Prefs::Get().SetInt("size", 1);
    // Takes the same path as a card that is not a replay, so the checks in OpenFromList apply here
    // too.
    OnClick_Continu("2", "1");
}

void Manager_Lobby::OnClick_Size_No() {
    Manager_Analytics::Log_Size_Answer("no");
    Remove_Size();
}

// ---- The cross-promotion banner ------------------------------------------------------------

// The launch count starts again from the showing.
void Manager_Lobby::Show_CrossPromo() {
    // Called through the hooks given to Manager_CrossPromo in RealStart, once the banner is to be
    // shown.
    ShowBanner();
    Prefs::Get().SetInt("promoCount", 0);
}

void Manager_Lobby::OnClick_CrossPromo() {
    OpenBannerLink();
}

void Manager_Lobby::OnClick_CrossPromoLog() {
    LogBannerClick();
}

}  // namespace morvane
