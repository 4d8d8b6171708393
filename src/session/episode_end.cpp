/*
 * Takes the reader from an ended episode to the next one or to the lobby, and runs the prompts and
 * the banner around that end. Bind comes first: it claims the single instance and routes the
 * buttons to whichever instance is current. An open prompt blocks touches on the episode and frees
 * them as it closes; the rating prompt can also hold the next episode back until it goes. Both
 * ways out pass through Leave, which fades a loading panel in before a coroutine loads the screen.
 * The banner is retried from Update until it finds a place.
 */
#include "session/episode_end.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "catalogue/localisation.hpp"
#include "catalogue/serie_info.hpp"
#include "catalogue/user.hpp"
#include "platform/core/device.hpp"
#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/core/prefs.hpp"
#include "platform/core/settings.hpp"
#include "platform/services/messaging.hpp"
#include "platform/tween/ease.hpp"
#include "platform/tween/element_tweens.hpp"
#include "platform/tween/tween.hpp"
#include "platform/ui/button.hpp"
#include "platform/ui/screens.hpp"
#include "platform/ui/stage.hpp"
#include "services/manager_analytics.hpp"
#include "session/episode_loading.hpp"
#include "session/loading_bar.hpp"
#include "session/screen_space.hpp"
#include "story/centring.hpp"
#include "story/manager_episode.hpp"
#include "story/screen_ids.hpp"
#include "story/variables.hpp"

namespace morvane {
namespace {

using platform::Log;
using platform::Prefs;
namespace tw = platform::tween;

// Only the presence of this preference counts: once it exists, the rating prompt is not shown
// again.
constexpr const char* kNotation = "Notation";
// The same key that CrossPromoBanner::LogBannerClick writes, so the two must stay equal.
constexpr const char* kPromo = "promo";
constexpr float kPromoMargin = 40;  // canvas units between the banner and the screen's bottom
// Only the end of this episode asks for a rating.
constexpr const char* kRatedEpisode = "21";

void SetText(const platform::Handle<platform::Label>& label, const std::string& text) {
    if (auto* l = label.Get()) l->SetText(text);
}

void Hide(const platform::Handle<platform::Element>& e) {
    if (auto* element = e.Get()) element->SetShown(false);
}

// `what` serves only the warning logged when the settings hold no address.
void Open(const std::string& url, const char* what) {
    if (url.empty()) {
        Log::Warning(std::string("No address set for ") + what);
        return;
    }
    platform::Device::OpenUrl(url);
}

// Runs `fn` on the current EpisodeEnd, if any: buttons outlive nothing, but a click may come
// in the frame the screen is left.
template <class F>
std::function<void()> OnEnd(F fn) {
    // The instance is looked up at the click, not captured at binding, so a handler that outlives
    // its EpisodeEnd does nothing.
    return [fn] {
        if (auto* end = EpisodeEnd::instance()) fn(*end);
    };
}

}  // namespace

// If the claim fails, nothing is bound: the handles stay empty and no click handler is added.
void EpisodeEnd::Bind(const platform::Screen& screen) {
    if (!Claim(*this)) return;
    // The layout must follow this naming: the suffix "NoNext_On" asks for "element_NoNext_On",
    // "rect_NoNext_On", "label_NoNext_On", "label_NoNext_On_Yes" and "label_NoNext_On_No".
    const auto bindPrompt = [&screen](Prompt& p, const std::string& suffix) {
        p.element = screen.Reference("element_" + suffix);
        p.rect = screen.Reference("rect_" + suffix);
        p.label = screen.Ref<platform::Label>("label_" + suffix);
        p.yes = screen.Ref<platform::Label>("label_" + suffix + "_Yes");
        p.no = screen.Ref<platform::Label>("label_" + suffix + "_No");
    };
    bindPrompt(notation, "Notation");
    bindPrompt(notification, "Notification");
    bindPrompt(noNextOff, "NoNext_Off");
    bindPrompt(noNextOn, "NoNext_On");
    BindBanner(screen);

    const std::pair<const char*, std::function<void()>> buttons[] = {
        {"button_Notation_Yes", OnEnd([](EpisodeEnd& e) { e.Yes_Notation(); })},
        {"button_Notation_No", OnEnd([](EpisodeEnd& e) { e.No_Notation(); })},
        {"button_Notation_Close", OnEnd([](EpisodeEnd& e) { e.RemoveNotation(false); })},
        {"button_Notification_Yes", OnEnd([](EpisodeEnd& e) { e.OnClick_Notif_Yes(); })},
        {"button_Notification_No", OnEnd([](EpisodeEnd& e) { e.OnClick_Notif_No(); })},
        {"button_NoNext_Off_Yes", OnEnd([](EpisodeEnd& e) { e.RemoveNoNext_Off(true); })},
        {"button_NoNext_Off_No", OnEnd([](EpisodeEnd& e) { e.RemoveNoNext_Off(false); })},
        {"button_NoNext_On_Yes", OnEnd([](EpisodeEnd& e) { e.RemoveNoNext_On(true); })},
        {"button_NoNext_On_No", OnEnd([](EpisodeEnd& e) { e.RemoveNoNext_On(false); })},
        {"button_CrossPromo", OnEnd([](EpisodeEnd& e) { e.OnClick_CrossPromo(); })},
        {"button_CrossPromo_Close", OnEnd([](EpisodeEnd& e) { e.Remove_CrossPromo(); })},
        {"button_Bell", OnEnd([](EpisodeEnd& e) { e.OnClick_Bell(); })},
    };
    for (const auto& [name, fn] : buttons) {
        if (auto* b = screen.Ref<platform::Button>(name)) b->AddClickHandler(fn);
    }
}

// ---- Next episode and the lobby -------------------------------------------------------------

void EpisodeEnd::CheckPopupBeforeNext(const std::string& nextEpisodeId) {
    // Finishing episode "21" for the first time stores the next id and asks for a rating;
    // Callback_RemoveNotation then resumes the load. With the key already written, the same ending
    // loads the next episode at once.
    if (Variables::idCurrentEpisode == kRatedEpisode && !Prefs::Get().HasKey(kNotation)) {
        saved_NextEpisodeId = nextEpisodeId;
        ShowNotation();
    } else {
        LoadNextEpisode(nextEpisodeId);
    }
}

// Finds the season that holds the episode, moves the reader's place in Variables there, then
// leaves. The place changes only after the catalogue lookup has succeeded, so a failed lookup goes
// to the lobby with season and episode as they were.
void EpisodeEnd::LoadNextEpisode(const std::string& nextEpisodeId) {
    if (leaving_) return;
    SerieInfo* serie = User::CurrentSerie();
    SeasonInfo* season = serie ? serie->D_SeasonInfo.get(Variables::idCurrentSeason) : nullptr;
    std::string seasonId = Variables::idCurrentSeason;
    // The season changes only if the current one lacks the episode and the following one holds the
    // episode that the current episode names as its next. For example, if season "1" ends with
    // episode "10", whose idNext is "11", and season "2" holds "11", then seasonId becomes "2".
    if (season && !season->D_EpisodeInfo.get(nextEpisodeId) && season->idNext) {
        const EpisodeInfo* current = season->D_EpisodeInfo.get(Variables::idCurrentEpisode);
        const SeasonInfo* following = serie->D_SeasonInfo.get(*season->idNext);
        if (current && current->idNext && following &&
            following->D_EpisodeInfo.get(*current->idNext)) {
            seasonId = *season->idNext;
        }
    }
    const EpisodeInfo* next = serie ? serie->FindEpisode(seasonId, nextEpisodeId) : nullptr;
    if (!next) {
        // A next episode the catalogue does not place: the lobby shows what there is to read.
        Log::Error("The next episode " + nextEpisodeId + " is in no season of the series " +
                   Variables::serieSlug + ": back to the lobby");
        OnClick_Home();
        return;
    }
    if (seasonId != Variables::idCurrentSeason) {
        Log::Info("Next episode " + nextEpisodeId + " opens season " + seasonId);
    }
    Variables::idCurrentSeason = seasonId;
    // Must come after the season search above, which still needs the finished episode's id to read
    // its idNext.
    Variables::idCurrentEpisode = nextEpisodeId;
    Log::Info("Next episode " + nextEpisodeId + " of season " + seasonId);
    if (auto* bar = loading_.image_LoadingFillerEpisode.Get()) bar->fillAmount = 0;
    loading_.FillEpisodePanel(*next);
    Leave(false);
}

void EpisodeEnd::OnClick_Home() {
    if (leaving_) return;
    if (auto* bar = loading_.image_LoadingFiller.Get()) bar->fillAmount = 0;
    Leave(true);
}

// Both callers test leaving_ first, and nothing here sets it back to false, so a second click
// during the fade or the load cannot start another screen change.
void EpisodeEnd::Leave(bool toLobby) {
    leaving_ = true;
    const auto& panel =
        toLobby ? loading_.element_LoadingPanel : loading_.element_LoadingPanelEpisode;
    const auto& fade =
        toLobby ? loading_.fadeGroup_LoadingPanel : loading_.fadeGroup_LoadingPanelEpisode;
    if (auto* p = panel.Get()) {
        p->SetShown(true);
        // Last among its siblings, the panel is drawn over the rest; without a parent the index is
        // 0.
        p->SetSiblingIndex(p->parent() ? p->parent()->childCount() - 1 : 0);
    }
    // Runs half a second later when there is a fade, by which time this object may be gone; hence
    // the lookup through instance() and the capture of the flag alone.
    const auto then = [toLobby] {
        if (auto* e = instance()) {
            e->routines.Start(toLobby ? e->Callback_LoadLobby() : e->Callback_LoadNextEpisode());
        }
    };
    if (auto* f = fade.Get()) {
        tw::TweenAlpha(*f, 1, 0.5f).OnComplete(then);
    } else {
        then();
    }
}

platform::Routine EpisodeEnd::Callback_LoadNextEpisode() {
    Variables::isAReplay = true;
    Manager_Analytics::Log_Loading_Start("episode", Variables::serieSlug,
                                         Variables::idCurrentSeason, Variables::idCurrentEpisode);
    // Taken before the pause, so a duration counted from it includes the half second.
    Variables::startLoading = platform::Time::time();
    co_await platform::Seconds{0.5f};
    loading_.UnloadAssetPackage();
    co_await LoadScreenFilling(
        ScreenIds::kEpisode, [this](float progress) { loading_.SetLoader(progress * 0.25f); },
        "episode screen");
}

platform::Routine EpisodeEnd::Callback_LoadLobby() {
    Manager_Analytics::Log_Loading_Start("lobby");
    Variables::startLoading = platform::Time::time();
    co_await platform::Seconds{0.5f};
    loading_.UnloadAssetPackage();
    co_await LoadScreenFilling(
        ScreenIds::kLobby, [this](float progress) { loading_.SetLoader(progress * 0.5f); },
        "lobby");
}

// ---- Prompts ----------------------------------------------------------------------------------

void EpisodeEnd::PopIn(const Prompt& prompt) {
    if (auto* e = prompt.element.Get()) {
        e->SetShown(true);
        e->SetSiblingIndex(e->parent() ? e->parent()->childCount() - 1 : 0);
    }
    if (auto* r = prompt.rect.Get()) {
        tw::TweenScale(*r, {1, 1, 1}, 0.5f).SetEase(platform::tween::Ease::OutBack);
    }
}

void EpisodeEnd::ShowNotation() {
    if (Prefs::Get().HasKey(kNotation)) return;
    // Touches on the episode stay blocked while the prompt is up, so each way of closing it has to
    // set this back to true.
    episode_.touchAvailable = false;
    SetText(notation.label, Localised("notation", "stepOne"));
    SetText(notation.yes, Localised("notation", "yes"));
    SetText(notation.no, Localised("notation", "no"));
    PopIn(notation);
    // Written on showing, not on answering: a prompt closed without an answer still counts as
    // asked.
    Prefs::Get().SetInt(kNotation, 1);
}

// stepNotation is 0 at the first question, 1 after a yes and 2 after a no. Yes then yes opens the
// store page; no then yes reaches the default case and opens the social page. The report comes
// before the step changes, so it carries the step being answered.
void EpisodeEnd::Yes_Notation() {
    Manager_Analytics::Log_Notation_Accept(stepNotation);
    switch (stepNotation) {
        case 0:
            SetText(notation.label, Localised("notation", "stepTwo"));
            stepNotation = 1;
            return;
        case 1:
            episode_.touchAvailable = true;
            Callback_RemoveNotation(true);
            return;
        default:
            Open(platform::Settings::Get().socialUrl, "the social page");
            episode_.touchAvailable = true;
            Callback_RemoveNotation(false);
            return;
    }
}

// A no to the first question leads to another question; a no to either second question closes the
// prompt and opens no page.
void EpisodeEnd::No_Notation() {
    Manager_Analytics::Log_Notation_Decline(stepNotation);
    if (stepNotation == 0) {
        SetText(notation.label, Localised("notation", "stepThree"));
        stepNotation = 2;
        return;
    }
    episode_.touchAvailable = true;
    Callback_RemoveNotation(false);
}

void EpisodeEnd::NotationStore() {
    episode_.touchAvailable = true;
    Callback_RemoveNotation(true);
}

void EpisodeEnd::RemoveNotation(bool isAYes) {
    episode_.touchAvailable = true;
    Callback_RemoveNotation(isAYes);
}

// Common end of the rating prompt. A next episode is saved only by CheckPopupBeforeNext; without
// one, the prompt just closes. The saved id is not cleared, but a repeated call loads nothing
// more, since leaving_ is set by then.
void EpisodeEnd::Callback_RemoveNotation(bool isAYes) {
    Hide(notation.element);
    if (isAYes) Open(platform::Settings::Get().storeUrl, "the store page");
    if (saved_NextEpisodeId && !saved_NextEpisodeId->empty()) LoadNextEpisode(*saved_NextEpisodeId);
}

void EpisodeEnd::ShowNotification() {
    episode_.touchAvailable = false;
    SetText(notification.label, Localised("notification", "step"));
    SetText(notification.yes, Localised("notification", "yes"));
    SetText(notification.no, Localised("notification", "no"));
    PopIn(notification);
}

void EpisodeEnd::OnClick_Notif_Yes() {
    episode_.touchAvailable = true;
    CallBack_RemoveNotification(true);
}

// Only this path reports a refusal; RemoveNotification(false) closes the prompt without a report.
void EpisodeEnd::OnClick_Notif_No() {
    episode_.touchAvailable = true;
    CallBack_RemoveNotification(false);
    Manager_Analytics::Log_Notification_System_Decline(
        Variables::idCurrentSerie, Variables::idCurrentSeason, Variables::idCurrentEpisode);
}

void EpisodeEnd::RemoveNotification(bool isAYes) {
    episode_.touchAvailable = true;
    CallBack_RemoveNotification(isAYes);
}

void EpisodeEnd::CallBack_RemoveNotification(bool isAYes) {
    Hide(notification.element);
    if (!isAYes) return;
    Manager_Analytics::Log_Notification_System_Accept(
        Variables::idCurrentSerie, Variables::idCurrentSeason, Variables::idCurrentEpisode);
    // The acceptance is reported above in any case, but messages are subscribed to only when
    // canUseAnalytics is true.
    if (Variables::canUseAnalytics) SubscribeMessaging();
}

// Both handlers are static members, so the subscription holds no pointer to this object, which
// goes with its screen.
void EpisodeEnd::SubscribeMessaging() {
    platform::Messaging::OnTokenReceived(OnTokenReceived);
    platform::Messaging::OnMessageReceived(OnMessageReceived);
}

void EpisodeEnd::OnTokenReceived(const std::string&) {
    Log::Info("Received a registration token");
}

void EpisodeEnd::OnMessageReceived(const std::string& sender) {
    Log::Info("Received a new message from: " + sender);
}

void EpisodeEnd::ShowNoNext_Off() {
    episode_.touchAvailable = false;
    SetText(noNextOff.label, Localised("other", "noNextOff"));
    SetText(noNextOff.yes, Localised("notation", "yes"));
    SetText(noNextOff.no, Localised("notation", "no"));
    PopIn(noNextOff);
}

void EpisodeEnd::CallBack_RemoveNoNext_Off(bool isAYes) {
    Hide(noNextOff.element);
    episode_.touchAvailable = true;
    if (!isAYes) return;
    Manager_Analytics::Log_OtherSerie(Variables::idCurrentSerie, Variables::idCurrentSeason,
                                      Variables::idCurrentEpisode, true);
    Open(platform::Settings::Get().makerStoreUrl, "the maker's page");
}

// Offers notifications the first time; later calls on this object show the other prompt instead,
// which leads to the maker's page. The flag is set on showing, whatever the answer.
void EpisodeEnd::ShowNoNext_On() {
    if (alreadyClickEndOn) {
        ShowNoNext_Off();
        return;
    }
    episode_.touchAvailable = false;
    SetText(noNextOn.label, Localised("other", "noNextOn"));
    SetText(noNextOn.yes, Localised("notation", "yes"));
    SetText(noNextOn.no, Localised("notation", "no"));
    PopIn(noNextOn);
    alreadyClickEndOn = true;
}

void EpisodeEnd::CallBack_RemoveNoNext_On(bool isAYes) {
    Hide(noNextOn.element);
    episode_.touchAvailable = true;
    if (!isAYes) return;
    Manager_Analytics::Log_Notification_System_Accept(
        Variables::idCurrentSerie, Variables::idCurrentSeason, Variables::idCurrentEpisode);
    SubscribeMessaging();
}

void EpisodeEnd::OnClick_Other() {
    Manager_Analytics::Log_OtherSerie(Variables::idCurrentSerie, Variables::idCurrentSeason,
                                      Variables::idCurrentEpisode, false);
    // Same page as a yes in the no-next prompt; the report's last argument, false here and true
    // there, tells the two apart.
    Open(platform::Settings::Get().makerStoreUrl, "the maker's page");
}

void EpisodeEnd::OnClick_Bell() {
    // The hook is tested for being bound before it is called; if it is unbound, the bell shows the
    // ordinary notification prompt.
    const bool endedWithoutNext =
        episode_.thisIsAnEnd && episode_.hooks.nextEpisodeId && !episode_.hooks.nextEpisodeId();
    if (endedWithoutNext) {
        ShowNoNext_On();
    } else {
        ShowNotification();
    }
}

bool EpisodeEnd::CloseTopPrompt() {
    auto open = [](const Prompt& p) {
        const platform::Element* e = p.element.Get();
        return e && e->shown();
    };
    // In the layout's drawing order, the last drawn on top.
    if (open(noNextOn)) {
        RemoveNoNext_On(false);
    } else if (open(noNextOff)) {
        RemoveNoNext_Off(false);
    } else if (open(notification)) {
        // Goes through the "no" handler, so Escape is reported as a refusal as well.
        OnClick_Notif_No();
    } else if (open(notation)) {
        // Closing the rating prompt also starts the saved next episode, if there is one.
        RemoveNotation(false);
    } else if (const platform::Element* banner = element_CrossPromo.Get();
               banner && banner->shown()) {
        Remove_CrossPromo();
    } else {
        return false;
    }
    return true;
}

// ---- Cross-promotion ------------------------------------------------------------------------

void EpisodeEnd::Show_CrossPromo() {
    if (Prefs::Get().HasKey(kPromo)) return;
    promoDue_ = true;
    PlaceCrossPromo();
}

void EpisodeEnd::Update() {
    const platform::Element* banner = element_CrossPromo.Get();
    // A banner already on show is followed too, so that it can be hidden when the panel leaves the
    // screen.
    if (promoDue_ || (banner && banner->shown())) PlaceCrossPromo();
}

// One attempt at placing, hiding or bringing back the banner, repeatable at no cost to its state:
// when the conditions are not met, promoDue_ stays set and a later Update tries again.
void EpisodeEnd::PlaceCrossPromo() {
    platform::Element* banner = element_CrossPromo.Get();
    platform::Element* column = episode_.parent_MovingPanel.Get();
    platform::Stage* stage = platform::Stage::Current();
    if (!banner || !column || !stage) return;
    // The rectangles and positions read below must reflect the current layout, not the one before
    // the latest change.
    stage->UpdateLayout();
    platform::Element* next = column->Find("NextButton");
    platform::Element* panel = next ? next->parent() : nullptr;
    const auto H = static_cast<float>(stage->height());
    const platform::RectF p = panel ? panel->ScreenRect() : platform::RectF{};
    // One pixel of tolerance at each edge absorbs rounding: with H at 1920, a panel from -0.5 to
    // 1920.5 still counts as wholly visible. The panel must also be the slot that has the focus.
    const bool panelInSight = panel && p.y >= -1 && p.y + p.height <= H + 1 &&
                              episode_.currentCenteredSlot == panel->name();
    // Placed once the column has come to rest where the focus on the panel takes it.
    const int index = panel ? panel->siblingIndex() : 0;
    const platform::Element* above = index > 0 ? column->Child(index - 1) : nullptr;
    // A panel with no element above it has no resting position to compare with and counts as
    // moving, so the banner is not placed. Otherwise, the column is at rest within 0.5 of its
    // target.
    const bool moving =
        !above || std::abs(column->anchoredPosition().y -
                           EndPanelColumnPosition(*column, *above, *panel, stage->height(),
                                                  stage->canvasScale())
                               .y) > 0.5f;
    if (!panelInSight) {
        if (banner->shown()) {
            banner->SetShown(false);
            promoDue_ = true;  // back with the panel
        }
        return;
    }
    // A banner on show keeps its place. Beyond this point the panel is known to exist, since
    // panelInSight requires it.
    if (banner->shown() || moving) return;
    // Everything the banner must leave readable and tappable: texts and the panel's buttons.
    std::vector<platform::RectF> keep = ShownTextRects(stage->canvas());
    for (const char* name : {"NextButton", "OtherButton"}) {
        if (platform::Element* b = panel->Find(name); b && b->ShownInHierarchy()) {
            keep.push_back(b->ScreenRect());
        }
    }
    const float scale = stage->canvasScale();
    // Remembered once, before the first move; read again later, it could give the bottom place
    // instead of the layout's own.
    if (!promoHome_) promoHome_ = banner->anchoredPosition();
    const platform::RectF here = banner->ScreenRect();
    const platform::Vec2 at = banner->anchoredPosition();
    // In canvas units, negative going down from the top. With H at 1920, a scale of 2 and a banner
    // 200 high, it is -(960 - 200 - 40) = -720, which leaves 40 units under the banner.
    const float bottom = -(H / scale - banner->Size().y - kPromoMargin);
    // Under the panel first, on the closing spacer, where it hides nothing of the story.
    for (const float y : {bottom, promoHome_->y}) {
        // The place is tested before anything moves: the banner's present rectangle is shifted by
        // the difference in canvas units, so from -20 to -720 the shift is -700.
        const platform::RectF r = Moved(here, {0, y - at.y}, scale);
        if (std::any_of(keep.begin(), keep.end(),
                        [&](const platform::RectF& k) { return Overlap(r, k); })) {
            continue;
        }
        // Reached only for a place that overlaps nothing in `keep`. If both places are taken, the
        // loop ends with promoDue_ still true.
        banner->SetAnchoredPosition({at.x, y});
        promoDue_ = false;
        if (promoLogged_) {
            banner->SetShown(true);  // back with the panel
        } else {
            ShowBanner();  // reported and captioned once
            promoLogged_ = true;
        }
        return;
    }
}

void EpisodeEnd::Remove_CrossPromo() {
    // Cleared as well as hiding the banner; otherwise the next Update could bring back a banner
    // the reader has closed.
    promoDue_ = false;
    CrossPromoBanner::Remove_CrossPromo();
}

void EpisodeEnd::OnClick_CrossPromo() {
    // Comes before the link so that the preference is written even when no address is set; later
    // calls to Show_CrossPromo then return at once.
    LogBannerClick();
    OpenBannerLink();
}

}  // namespace morvane
