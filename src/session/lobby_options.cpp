/*
 * Runs the options panel of the lobby: it slides in and out, switches the sound, opens the support
 * and document links and toggles beta mode. BindOptions finds the elements and attaches the taps,
 * and SetOptionsLabels then fills in the captions. Sound and beta mode are written to the
 * preferences at the tap, and from there the next start of the process reads them. The panel's
 * state is in isOptionsOpen, which changes at the start of a slide, not at its end.
 */
#include "session/lobby_options.hpp"

#include <functional>
#include <string>

#include "catalogue/localisation.hpp"
#include "platform/core/device.hpp"
#include "platform/core/log.hpp"
#include "platform/core/prefs.hpp"
#include "platform/core/settings.hpp"
#include "platform/tween/ease.hpp"
#include "platform/tween/element_tweens.hpp"
#include "platform/tween/tween.hpp"
#include "platform/ui/button.hpp"
#include "platform/ui/screens.hpp"
#include "services/options_links.hpp"
#include "session/audio_singleton.hpp"

namespace morvane {
namespace {

using platform::Prefs;
namespace tw = platform::tween;

// A handle gives null when its element was not found or no longer exists; the change is then
// skipped.
void Show(const platform::Handle<platform::Element>& e, bool shown) {
    if (auto* x = e.Get()) x->SetShown(shown);
}

void SetText(const platform::Handle<platform::Label>& label, const std::string& text) {
    if (auto* l = label.Get()) l->SetText(text);
}

}  // namespace

// A missing reference is logged and leaves its handle empty, so a template without one of these
// parts still opens.
void LobbyOptions::BindOptions(platform::Screen& screen) {
    auto element = [&](platform::Handle<platform::Element>& h, const char* name) {
        h = screen.Reference(name);
        if (!h) platform::Log::Warning(std::string("Manager_Lobby: no reference ") + name);
    };
    auto label = [&](platform::Handle<platform::Label>& h, const char* name) {
        h = screen.Ref<platform::Label>(name);
        if (!h) platform::Log::Warning(std::string("Manager_Lobby: no reference ") + name);
    };
    // Colours are set on the template as hidden swatches carrying them.
    auto colour = [&](platform::Color& c, const char* name) {
        // A missing swatch is not logged; the colour keeps the value it had.
        if (auto* image = screen.Ref<platform::Image>(name)) c = image->color;
    };
    element(element_Panel_Options, "element_Panel_Options");
    element(rect_Panel_Options, "rect_Panel_Options");
    image_Background_ToggleAudio = screen.Ref<platform::Image>("image_Background_ToggleAudio");
    if (!image_Background_ToggleAudio) {
        platform::Log::Warning("Manager_Lobby: no reference image_Background_ToggleAudio");
    }
    element(rect_ToogleAudio, "rect_ToogleAudio");
    colour(color_ToogleAudio_Green, "color_ToogleAudio_Green");
    colour(color_ToogleAudio_Grey, "color_ToogleAudio_Grey");
    element(element_Beta, "element_Beta");
    label(label_Options_Version, "label_Options_Version");
    label(label_Options_Title, "label_Options_Title");
    label(label_Options_Audio_Title, "label_Options_Audio_Title");
    label(label_Options_Support_Title, "label_Options_Support_Title");
    label(label_Options_Support_Mail, "label_Options_Support_Mail");
    label(label_Options_Support_Facebook, "label_Options_Support_Facebook");
    label(label_Options_About_Title, "label_Options_About_Title");
    label(label_Options_About_Condition, "label_Options_About_Condition");
    label(label_Options_About_Policy, "label_Options_About_Policy");

    // Handlers are added, not replaced. Binding the same screen twice would make one tap call
    // OnClick_Options twice, opening the panel and closing it again.
    auto wire = [&](const char* name, std::function<void()> fn) {
        if (auto* b = screen.Ref<platform::Button>(name)) {
            b->AddClickHandler(std::move(fn));
        } else {
            platform::Log::Warning(std::string("Manager_Lobby: no button ") + name);
        }
    };
    wire("button_Options", [this] { OnClick_Options(); });
    // The close button shares the handler of the opening one, which goes by isOptionsOpen.
    wire("button_Options_Close", [this] { OnClick_Options(); });
    wire("button_Options_Audio", [this] { OnClick_Options_Audio(); });
    wire("button_Options_Mail", [this] { OnClick_Options_Mail(); });
    wire("button_Options_Facebook", [this] { OnClick_Options_Facebook(); });
    wire("button_Options_Condition", [this] { OnClick_Options_Condition(); });
    wire("button_Options_Policy", [this] { OnClick_Options_Policy(); });
    wire("button_Options_Beta", [this] { OnClick_Options_Beta(); });
}

void LobbyOptions::SetOptionsLabels() const {
    SetText(label_Options_Title, Localised("lobby", "option_Title"));
    SetText(label_Options_Audio_Title, Localised("lobby", "audio_Title"));
    SetText(label_Options_Support_Title, Localised("lobby", "support_Title"));
    SetText(label_Options_Support_Mail, Localised("lobby", "support_Mail"));
    SetText(label_Options_Support_Facebook, Localised("lobby", "support_Facebook"));
    SetText(label_Options_About_Title, Localised("lobby", "about_Title"));
    SetText(label_Options_About_Condition, Localised("lobby", "about_Condition"));
    SetText(label_Options_About_Policy, Localised("lobby", "about_Policy"));
    // Reads the preference and not the session flag, so the marker agrees with what the last
    // toggle stored.
    ShowBeta(Prefs::Get().HasKey("beta"));
}

void LobbyOptions::OnClick_Options() {
    auto* panel = rect_Panel_Options.Get();
    if (!panel) return;
    if (!isOptionsOpen) {
        // Shown before the slide, or the movement would not be seen. On closing, the order is
        // reversed: the panel is hidden when the slide has ended.
        Show(element_Panel_Options, true);
        tw::TweenAnchoredX(*panel, 0, 0.5f).SetEase(tw::Ease::OutCubic);
        isOptionsOpen = true;
    } else {
        // Cleared before the slide ends, so that Escape goes on to the next open panel while this
        // one is still leaving.
        isOptionsOpen = false;
        tw::TweenAnchoredX(*panel, 1080, 0.5f).SetEase(tw::Ease::OutCubic).OnComplete([this] {
            Callback_DisableOptions();
        });
    }
}

void LobbyOptions::OnClick_Options_Audio() {
    isAudioOn = !isAudioOn;
    SetAudio();
}

// Applies isAudioOn to the sound, the stored preference and the switch. Callers set the flag
// first: a tap flips it, and the first start clears it when the stored value is 0.
void LobbyOptions::SetAudio() {
    if (auto* audio = AudioSingleton::instance()) audio->SetAudio(isAudioOn);
    // Stored as 1 or 0. At the first start a missing key means on, so the 0 has to be written out.
    Prefs::Get().SetInt("Audio", isAudioOn ? 1 : 0);
    if (auto* background = image_Background_ToggleAudio.Get())
        background->color = isAudioOn ? color_ToogleAudio_Green : color_ToogleAudio_Grey;
    if (auto* knob = rect_ToogleAudio.Get()) tw::TweenAnchoredX(*knob, isAudioOn ? 46 : -46, 0.5f);
}

void LobbyOptions::OnClick_Options_Facebook() {
    platform::Device::OpenUrl(platform::Settings::Get().socialUrl);
}

void LobbyOptions::OnClick_Options_Mail() {
    // The support address comes from the settings, and OptionsLinks makes the mail link from it.
    platform::Device::OpenUrl(OptionsLinks::Mail(platform::Settings::Get().supportMail));
}

void LobbyOptions::OnClick_Options_Condition() {
    platform::Device::OpenUrl(
        OptionsLinks::Document(platform::Settings::Get().webHost, OptionsLinks::kConditions));
}

void LobbyOptions::OnClick_Options_Policy() {
    platform::Device::OpenUrl(
        OptionsLinks::Document(platform::Settings::Get().webHost, OptionsLinks::kPolicy));
}

// Every fifth tap since the last toggle turns beta mode on or off; only the key's presence
// counts. The session flag follows at the next lobby start.
void LobbyOptions::OnClick_Options_Beta() {
    // The count goes up before the test: taps one to four stop here with 1 to 4, and the fifth
    // goes on and ends by setting the count back to 0.
    if (++numberOfClickBeta < 5) return;
    if (Prefs::Get().HasKey("beta")) {
        Prefs::Get().DeleteKey("beta");
        ShowBeta(false);
    } else {
        Prefs::Get().SetInt("beta", 0);
        ShowBeta(true);
    }
    numberOfClickBeta = 0;
}

void LobbyOptions::ShowBeta(bool on) const {
    Show(element_Beta, on);
    const std::string version = platform::Device::AppVersion();
    // With beta mode on, a version "1.2" is followed by " · " and the localised beta text;
    // otherwise it stands alone.
    SetText(label_Options_Version, on ? version + " · " + Localised("lobby", "beta_On") : version);
}

void LobbyOptions::Callback_DisableOptions() {
    // Runs when the closing slide completes; doing it earlier would cut the slide short.
    Show(element_Panel_Options, false);
}

}  // namespace morvane
