#pragma once
#include <functional>
#include <string>

#include "platform/core/routine.hpp"
#include "platform/ui/behaviour.hpp"
#include "platform/ui/button.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/handle.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/label.hpp"
#include "platform/ui/single_instance.hpp"

namespace morvane {

// The cross-promotion banner's campaign: asked for once per process, it sets the banner's
// colour, headline, pictures and link, and has the lobby show the banner when it is due. Layout
// settings name its elements: {"image_Background": ..., "image_Button": ..., "image_Logo": ...,
// "button_Link": ..., "label_CrossPromo": ...}.
class Manager_CrossPromo : public platform::Behaviour,
                           public platform::SingleInstance<Manager_CrossPromo> {
public:
    // What the banner asks of the screen that shows it; that screen binds it (Bind).
    struct Lobby {
        std::function<void()> Show_CrossPromo;
        std::function<void()> Remove_CrossPromo;
    };
    Lobby lobby;
    void Bind(Lobby screen) { lobby = std::move(screen); }

    platform::Handle<platform::Image> image_Background, image_Button, image_Logo;
    platform::Handle<platform::Button> button_Link;
    platform::Handle<platform::Label> label_CrossPromo;

    void Load(const nlohmann::json& settings) override;
    void Start() override;
    void OnDestroy() override { Release(*this); }
    std::string TypeName() const override { return "Manager_CrossPromo"; }
    static void Register();

    // Sends the request for the reader's language; the screen binds the answer to
    // CallBack_DownloadCrossPromo.
    void Init();
    void CallBack_DownloadCrossPromo(const std::string& json);
    // Six hexadecimal digits, "#" signs ignored, opaque; throws std::invalid_argument otherwise.
    static platform::Color HexToColor(const std::string& hexString);
    platform::Routine WaitForCrossPromo();
    // The lobby has built its page and set `showCrossPromo`: a campaign that came before it is
    // shown now (0.5 s later), as one that comes after it would be.
    void ShowIfDue();

private:
    bool prepared_ = false;  // a campaign was read whole
    std::string names_[5];
};

}  // namespace morvane
