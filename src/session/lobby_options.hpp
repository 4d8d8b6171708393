#pragma once
#include "platform/ui/geometry.hpp"
#include "platform/ui/handle.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/label.hpp"

namespace platform {
class Screen;
}

namespace morvane {

// The lobby's options panel: it slides in and out, switches the sound (kept in the preferences
// as "Audio"), opens the support and document links, and every fifth tap on the version turns
// beta mode on or off. Its elements are the lobby layout's references of the same names.
struct LobbyOptions {
    // The panel: horizontal anchored position 1080 out of view, 0 shown.
    platform::Handle<platform::Element> element_Panel_Options, rect_Panel_Options;
    bool isOptionsOpen = false;
    bool isAudioOn = true;
    platform::Handle<platform::Image> image_Background_ToggleAudio;
    platform::Handle<platform::Element> rect_ToogleAudio;  // the knob: 46 on, -46 off
    platform::Color color_ToogleAudio_Green, color_ToogleAudio_Grey;
    int numberOfClickBeta = 0;
    platform::Handle<platform::Element> element_Beta;
    platform::Handle<platform::Label> label_Options_Title, label_Options_Audio_Title,
        label_Options_Support_Title, label_Options_Support_Mail, label_Options_Support_Facebook,
        label_Options_About_Title, label_Options_About_Condition, label_Options_About_Policy,
        label_Options_Version;

    // The references on `screen` and the panel's buttons.
    void BindOptions(platform::Screen& screen);
    // The panel's captions in the reader's language, and the version.
    void SetOptionsLabels() const;

    void OnClick_Options();
    void OnClick_Options_Audio();
    void SetAudio();
    void OnClick_Options_Facebook();
    void OnClick_Options_Mail();
    void OnClick_Options_Condition();
    void OnClick_Options_Policy();
    void OnClick_Options_Beta();
    // The header's marker, and in the options panel (which covers the header) the version line.
    void ShowBeta(bool on) const;
    void Callback_DisableOptions();
};

}  // namespace morvane
