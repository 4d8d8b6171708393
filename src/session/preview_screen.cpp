#include "session/preview_screen.hpp"

#include <nlohmann/json.hpp>

#include "catalogue/manager_request.hpp"
#include "platform/core/device.hpp"
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "platform/core/settings.hpp"
#include "platform/tween/tweens.hpp"
#include "platform/ui/input_field.hpp"
#include "platform/ui/stage.hpp"
#include "session/app_start.hpp"
#include "session/episode_screen.hpp"
#include "session/manager_socket.hpp"
#include "slots/focus.hpp"
#include "story/episode.hpp"
#include "story/manager_episode.hpp"
#include "story/script_reader.hpp"
#include "story/serie.hpp"
#include "story/variables.hpp"

namespace morvane {
namespace {
using platform::Log;
}  // namespace

void PreviewScreen::Load(const nlohmann::json& settings) {
    columnName_ = settings.value("parent_MovingPanel", columnName_);
    scrollName_ = settings.value("scrollView_View", scrollName_);
    dev = settings.value("dev", dev);
    if (const auto file = settings.value("xml_Dev", std::string()); !file.empty()) {
        xml_Dev = platform::ReadFile(platform::Settings::Get().ResDir() / file).value_or("");
    }
}

void PreviewScreen::Start() {
    if (!Claim(*this)) return;
    if (Manager_Episode* episode = Manager_Episode::instance()) {
        episode->dev = dev;
        episode->hooks.focus = [this](const std::string& id) { routines.Start(FocusOnSlot(id)); };
    } else {
        Log::Error("Preview screen: no Manager_Episode on the screen");
    }

    platform::Element* root = &element();
    while (root->parent()) root = root->parent();
    parent_MovingPanel = root->Find(columnName_);
    scrollView_View = FindOnScreen<platform::ScrollView>(element(), scrollName_);
    if (auto* column = parent_MovingPanel.Get()) {
        sizeFitter_MovingPanel = column->Get<platform::ContentSizeFitter>();
    } else {
        Log::Warning("Preview screen: no column " + columnName_);
    }

    // The reading position and the one reading state of the preview; nothing is loaded.
    Variables::idCurrentSerie = "1";
    Variables::idCurrentSeason = "1";
    Variables::idCurrentEpisode = "1";
    Variables::currentSerie = std::make_unique<Serie>("1");
    Variables::currentSerie->D_Episode.try_emplace("1", "1", "1");
    Variables::choicesPercent = nullptr;
    if (auto* stage = platform::Stage::Current()) Variables::canvasScale = stage->canvasScale();
    LoadXml(std::nullopt);
}

void PreviewScreen::OnDestroy() {
    Release(*this);
}

bool PreviewScreen::LoadXml(const std::optional<std::string>& xmlToLoad) {
    Manager_Episode* episode = Manager_Episode::instance();
    if (!episode) return false;
    std::string script;
    if (dev) {
        script = xml_Dev;
    } else if (!xmlToLoad) {
        return true;  // waits for the preview connection
    } else {
        // Read once aside first: a script the reader rejects must not empty the column.
        ScriptReader::Options options;
        options.decimalSeparator = platform::Device::DecimalSeparator();
        ScriptReader check(options);
        Episode scratch("1", "1");
        if (!check.Read(*xmlToLoad, scratch)) return false;
        script = *xmlToLoad;

        platform::tween::Tweens::Main().KillAll();
        if (auto* scroll = scrollView_View.Get()) scroll->SetOn(false);
        if (auto* fitter = sizeFitter_MovingPanel.Get()) fitter->SetEnabled(false);
        if (auto* column = parent_MovingPanel.Get()) column->DestroyChildren();
    }
    // Passages are read anew, so that one whose kind the author changed takes the new kind
    // (reading into the kept record would keep the old one and show a story not in the file).
    if (Episode* record = episode->CurrentEpisode()) record->D_Passage.clear();
    // Two scripts in one frame: only the later is read (both would build into one column).
    reading_.Stop();
    reading_ = episode->ParseXml(std::move(script));
    return true;
}

platform::Routine PreviewScreen::FocusOnSlot(std::string passageId) {
    return morvane::FocusOnSlot({parent_MovingPanel, scrollView_View, sizeFitter_MovingPanel},
                                std::move(passageId));
}

void RegisterPreview() {
    RegisterEpisodeScreen();  // the preview layout holds the episode screen's controller
    Manager_Request::Register();
    platform::InputField::Register();
    platform::BehaviourRegistry::Register<Manager_Socket>("Manager_Socket");
    platform::BehaviourRegistry::Register<PreviewScreen>("PreviewScreen");
}

}  // namespace morvane
