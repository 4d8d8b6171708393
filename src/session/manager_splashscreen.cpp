/*
 * Shows a loading caption and fills a bar while the lobby screen loads. Start finds both elements,
 * sets the caption through LoadingText and starts LoadLobby, a routine that checks the load once a
 * frame and passes its progress through BarFill. A missing caption or bar is logged and the load
 * goes ahead without it.
 */
#include "session/manager_splashscreen.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/core/device.hpp"
#include "platform/core/log.hpp"
#include "platform/ui/element.hpp"
#include "platform/ui/screens.hpp"
#include "session/app_start.hpp"
#include "story/screen_ids.hpp"

namespace morvane {

void Manager_Splashscreen::Load(const nlohmann::json& settings) {
    labelName_ = settings.value("label_Loading", labelName_);
    fillerName_ = settings.value("image_LoadingFiller", fillerName_);
}

void Manager_Splashscreen::Start() {
    if (!Claim(*this)) return;
    label_Loading = FindOnScreen<platform::Label>(element(), labelName_);
    image_LoadingFiller = FindOnScreen<platform::Image>(element(), fillerName_);
    if (auto* label = label_Loading.Get()) {
        label->SetText(LoadingText(platform::Device::Language()));
    } else {
        platform::Log::Warning("Manager_Splashscreen: no label " + labelName_);
    }
    if (!image_LoadingFiller) {
        platform::Log::Warning("Manager_Splashscreen: no loading bar " + fillerName_);
    }
    routines.Start(LoadLobby());
}

platform::Routine Manager_Splashscreen::LoadLobby() {
    platform::Screens* screens = platform::Screens::Current();
    if (!screens) {
        platform::Log::Error("Manager_Splashscreen: no screens to load the lobby from");
        co_return;
    }
    auto load = screens->Load(ScreenIds::kLobby);
    while (!load->done) {
        // The handle is resolved anew on each pass, because the element is not guaranteed to exist
        // across frames.
        if (auto* bar = image_LoadingFiller.Get()) bar->fillAmount = BarFill(load->progress);
        co_await platform::NextFrame{};
    }
    // Once done, the lobby has replaced this screen (and this behaviour goes with it).
    if (load->failed) platform::Log::Error("The lobby did not load: " + load->error);
}

std::string Manager_Splashscreen::LoadingText(std::string_view language) {
    return language == "fr" ? "CHARGEMENT..." : "LOADING...";
}

float Manager_Splashscreen::BarFill(float progress) {
    // NaN would pass through std::clamp unchanged, so non-finite progress counts as 0, infinity
    // included. Otherwise 0.5 gives 0.125, and 1.7 is clamped to 1 and gives 0.25.
    if (!std::isfinite(progress)) progress = 0;
    return std::clamp(progress, 0.0f, 1.0f) * kBarShare;
}

}  // namespace morvane
