#include "session/preview_screen.hpp"

#include <nlohmann/json.hpp>

#include "catalogue/manager_request.hpp"
#include "catalogue/serie.hpp"
#include "platform/core/device.hpp"
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "platform/core/settings.hpp"
#include "platform/tween/tweens.hpp"
#include "platform/ui/input_field.hpp"
#include "platform/ui/stage.hpp"
#include "session/app_start.hpp"
#include "session/manager_socket.hpp"
#include "story/manager_episode.hpp"
#include "story/script_reader.hpp"
#include "story/variables.hpp"

namespace morvane {
namespace {
using platform::Log;
}  // namespace

PreviewScreen::PreviewScreen() = default;
PreviewScreen::~PreviewScreen() = default;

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
    episode_ = std::make_unique<Manager_Episode>(kScreenName);
    episode_->dev = dev;
    episode_->hooks.focus = [this](const std::string& id) { routines.Start(FocusOnSlot(id)); };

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
    episode_.reset();
    Release(*this);
}

bool PreviewScreen::LoadXml(const std::optional<std::string>& xmlToLoad) {
    if (!episode_) return false;
    std::string script;
    if (dev) {
        script = xml_Dev;
    } else if (!xmlToLoad) {
        return true;  // waits for the preview connection
    } else {
        // Read once aside first: a script the reader rejects must not empty the column.
        ScriptReader::Options options;
        options.decimalSeparator = platform::Device::DecimalSeparator();
        options.carryOverGlobals = false;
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
    if (Episode* record = episode_->CurrentEpisode()) record->D_Passage.clear();
    episode_->ParseXml(std::move(script));
    return true;
}

platform::Routine PreviewScreen::FocusOnSlot(std::string passageId) {
    co_await platform::EndOfFrame{};
    Log::Info("Focus to slot : " + passageId);
    platform::Element* column = parent_MovingPanel.Get();
    platform::Element* slot = column ? column->Find("Slot_" + passageId) : nullptr;
    if (slot) {
        const auto* stage = platform::Stage::Current();
        const float screenHeight = stage ? static_cast<float>(stage->height()) : 0;
        const float scale = Variables::canvasScale > 0 ? Variables::canvasScale : 1;
        const float y = -0.5f * (screenHeight / scale - slot->Size().y) - slot->localPosition().y;
        column->SetAnchoredPosition({column->anchoredPosition().x, y});
    } else {
        Log::Info("Didn't find the focused slot");
    }
    if (auto* fitter = sizeFitter_MovingPanel.Get()) fitter->SetEnabled(true);
    if (auto* scroll = scrollView_View.Get()) scroll->SetOn(true);
}

void RegisterPreview() {
    Manager_Request::Register();
    platform::InputField::Register();
    platform::BehaviourRegistry::Register<Manager_Socket>("Manager_Socket");
    platform::BehaviourRegistry::Register<PreviewScreen>("PreviewScreen");
}

}  // namespace morvane
