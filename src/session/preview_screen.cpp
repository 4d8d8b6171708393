#include "session/preview_screen.hpp"

#include <nlohmann/json.hpp>

#include "catalogue/localisation.hpp"
#include "catalogue/manager_request.hpp"
#include "platform/core/device.hpp"
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/core/settings.hpp"
#include "platform/tween/tweens.hpp"
#include "platform/ui/input_field.hpp"
#include "platform/ui/layout_groups.hpp"
#include "platform/ui/screens.hpp"
#include "platform/ui/scroll_view.hpp"
#include "session/episode_screen.hpp"
#include "session/first_start.hpp"
#include "session/manager_socket.hpp"
#include "story/episode.hpp"
#include "story/manager_episode.hpp"
#include "story/script_reader.hpp"
#include "story/serie.hpp"
#include "story/variables.hpp"

namespace morvane {
namespace {
using platform::Log;

platform::Screen* CurrentScreen() {
    platform::Screens* screens = platform::Screens::Current();
    return screens ? screens->current() : nullptr;
}

}  // namespace

bool PreviewPictures::Request(const std::string& name, platform::Image& image,
                              platform::Element* sized) {
    Manager_Socket* socket = Manager_Socket::instance();
    Manager_Request* requests = Manager_Request::instance();
    if (!socket || !requests) return false;
    requests->GetImage(
        socket->PictureAddress(name), platform::Handle<platform::Image>(&image),
        sized ? platform::Handle<platform::Element>(sized) : platform::Handle<platform::Element>());
    return true;
}

void PreviewScreen::Load(const nlohmann::json& settings) {
    dev = settings.value("dev", dev);
    localisation_ = settings.value("localisation", localisation_);
    if (const auto file = settings.value("xml_Dev", std::string()); !file.empty()) {
        xml_Dev = platform::ReadFile(platform::Settings::Get().ResDir() / file).value_or("");
    }
}

void PreviewScreen::Start() {
    if (!Claim(*this)) return;
    if (Manager_Episode* episode = Manager_Episode::instance()) {
        episode->dev = dev;
    } else {
        Log::Error("Preview screen: no Manager_Episode on the screen");
    }
    // The episode layout underneath opens on its loading panel; nothing is loaded here, and the
    // panel would hide the pushed column and take its taps.
    if (platform::Screen* screen = CurrentScreen()) {
        for (const char* panel : {"element_LoadingPanelEpisode", "element_LoadingPanel"}) {
            if (platform::Element* e = screen->Reference(panel)) e->SetShown(false);
        }
    }

    platform::Loop::Main().targetFrameRate = 60;
    // The reading position and the one reading state of the preview; nothing is loaded.
    // Literals go through std::string: assigning them directly trips GCC 12's false -Wrestrict.
    Variables::idCurrentSerie = std::string("1");
    Variables::idCurrentSeason = std::string("1");
    Variables::idCurrentEpisode = std::string("1");
    Variables::currentSerie = std::make_unique<Serie>("1");
    Variables::currentSerie->D_Episode.try_emplace("1", "1", "1");
    Variables::choicesPercent = nullptr;
    // The lobby never ran here: the screen brings the interface texts itself.
    ReadLocalisation(platform::Settings::Get().ResDir() / localisation_);
    LoadXml(std::nullopt);
}

void PreviewScreen::OnDestroy() {
    Release(*this);
}

bool PreviewScreen::LoadXml(std::optional<std::string_view> xmlToLoad) {
    Manager_Episode* episode = Manager_Episode::instance();
    if (!episode) return false;
    if (!dev && !xmlToLoad) return true;  // waits for the preview connection
    if (!dev) {
        // Read whole before anything goes: a script the reader rejects must not empty the
        // column. Passages are read anew, so that one whose kind the author changed takes the
        // new kind (reading into the kept record would keep the old one and show a story not
        // in the file).
        if (!episode->ReadWholeScript(*xmlToLoad)) return false;

        platform::tween::Tweens::Main().KillAll();
        if (platform::Screen* screen = CurrentScreen()) {
            if (auto* scroll = screen->Ref<platform::ScrollView>("scrollView_View")) {
                scroll->SetOn(false);
            }
            if (auto* fitter = screen->Ref<platform::ContentSizeFitter>("sizeFitter_MovingPanel")) {
                fitter->SetEnabled(false);
            }
        }
        if (auto* column = episode->parent_MovingPanel.Get()) column->DestroyChildren();
        episode->needToCenter = true;
    } else if (Episode* record = episode->CurrentEpisode()) {
        record->D_Passage.clear();
    }
    // Two scripts in one frame: only the later is walked (both would build into one column).
    reading_.Stop();
    reading_ = dev ? episode->ParseXml(xml_Dev) : episode->PlayReadScript();
    return true;
}

void RegisterPreview() {
    Manager_Request::Register();
    platform::InputField::Register();
    platform::BehaviourRegistry::Register<Manager_Socket>("Manager_Socket");
    platform::BehaviourRegistry::Register<PreviewScreen>("PreviewScreen");
}

}  // namespace morvane
