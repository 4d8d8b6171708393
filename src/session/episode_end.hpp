#pragma once
#include <optional>
#include <string>

#include "platform/core/routine.hpp"
#include "platform/ui/behaviour.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/handle.hpp"
#include "platform/ui/label.hpp"
#include "platform/ui/single_instance.hpp"
#include "session/cross_promo_banner.hpp"

namespace platform {
class Screen;
}

namespace morvane {

class Manager_Episode;
class EpisodeLoading;

// What the episode screen does after an ending: the next episode (across seasons), the way
// back to the lobby, and the prompts around the end (rating, notifications, no next episode,
// the maker's other series, the cross-promotion banner). The controller's end side, on its
// element next to EpisodeLoading, whose panels and bars it reuses on the way out.
class EpisodeEnd : public platform::Behaviour,
                   public platform::SingleInstance<EpisodeEnd>,
                   public CrossPromoBanner {
public:
    EpisodeEnd(Manager_Episode& episode, EpisodeLoading& loading)
        : episode_(episode), loading_(loading) {}
    ~EpisodeEnd() override { Release(*this); }
    std::string TypeName() const override { return "EpisodeEnd"; }

    // One prompt of the screen: its element, the card that pops in, its text and captions.
    struct Prompt {
        platform::Handle<platform::Element> element, rect;
        platform::Handle<platform::Label> label, yes, no;
    };
    Prompt notation, notification, noNextOff, noNextOn;

    std::optional<std::string> saved_NextEpisodeId;
    int stepNotation = 0;
    bool alreadyClickEndOn = false;

    // The prompts' elements and buttons (the episode screen wires the controller's hooks).
    void Bind(const platform::Screen& screen);

    void CheckPopupBeforeNext(const std::string& nextEpisodeId);
    void LoadNextEpisode(const std::string& nextEpisodeId);
    void OnClick_Home();

    void ShowNotation();
    void Yes_Notation();
    void No_Notation();
    void NotationStore();
    void RemoveNotation(bool isAYes);
    void Callback_RemoveNotation(bool isAYes);

    void ShowNotification();
    void OnClick_Notif_Yes();
    void OnClick_Notif_No();
    void RemoveNotification(bool isAYes);
    void CallBack_RemoveNotification(bool isAYes);

    void ShowNoNext_Off();
    void RemoveNoNext_Off(bool isAYes) { CallBack_RemoveNoNext_Off(isAYes); }
    void CallBack_RemoveNoNext_Off(bool isAYes);
    void ShowNoNext_On();
    void RemoveNoNext_On(bool isAYes) { CallBack_RemoveNoNext_On(isAYes); }
    void CallBack_RemoveNoNext_On(bool isAYes);

    void OnClick_Other();
    // Escape: the top-most open prompt goes as its "no" or close control would take it away,
    // else the banner; false when nothing was open.
    bool CloseTopPrompt();

    // The banner comes once the end panel has the focus and stands still wholly on the screen,
    // where it covers no text and no button (the screen's bottom or its top); it goes while the
    // panel is out of sight.
    void Show_CrossPromo();
    void Remove_CrossPromo();
    void Update() override;
    void OnClick_CrossPromo();

    static void OnTokenReceived(const std::string& token);
    static void OnMessageReceived(const std::string& sender);

    // The bell of the screen: the notification prompt, or after an ending without a next
    // episode the no-next prompt offering notifications.
    void OnClick_Bell();

private:
    platform::Routine Callback_LoadNextEpisode();
    platform::Routine Callback_LoadLobby();
    // Fades the panel in, then runs `then` (unless the screen is left already).
    void Leave(bool toLobby);
    void PopIn(const Prompt& prompt);
    void SubscribeMessaging();

    Manager_Episode& episode_;
    EpisodeLoading& loading_;
    bool leaving_ = false;  // one screen change at a time
    bool promoDue_ = false;  // the banner waits for the end panel and a free place
    bool promoLogged_ = false;
    std::optional<platform::Vec2> promoHome_;  // the layout's place, at the top
    void PlaceCrossPromo();
};

}  // namespace morvane
