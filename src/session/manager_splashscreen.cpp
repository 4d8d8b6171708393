/*
 * Puts the loading caption on the splash screen and moves its bar while the lobby screen loads.
 * Load takes the element names from the settings and Start looks them up, so Load has to run first
 * for those names to count. Start ends by launching LoadLobby, whose progress callback passes each
 * value through BarFill.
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
#include "session/loading_bar.hpp"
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
    co_await LoadScreenFilling(
        ScreenIds::kLobby,
        [this](float progress) {
            // The handle is resolved on each progress report, so without a bar the load still runs
            // and only the fill is skipped.
            if (auto* bar = image_LoadingFiller.Get()) bar->fillAmount = BarFill(progress);
        },
        "lobby");
}

std::string Manager_Splashscreen::LoadingText(std::string_view language) {
    return language == "fr" ? "CHARGEMENT..." : "LOADING...";
}

float Manager_Splashscreen::BarFill(float progress) {
    // std::clamp would let a NaN through, so non-finite progress counts as 0. Otherwise 0.5 gives
    // 0.125, and 1.7 gives 0.25.
    if (!std::isfinite(progress)) progress = 0;
    return std::clamp(progress, 0.0f, 1.0f) * kBarShare;
}

}  // namespace morvane
