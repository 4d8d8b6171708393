/*
 * Drives a set of filler pictures, either set at once or animated to a running total, and loads a
 * screen in the background while reporting its progress. The total belongs to UpdateLoader alone;
 * SetLoader leaves it as it was.
 */
#include "session/loading_bar.hpp"

#include <cstdio>

#include "platform/core/log.hpp"
#include "platform/tween/element_tweens.hpp"
#include "platform/tween/tween.hpp"
#include "platform/ui/screens.hpp"

namespace morvane {

void LoadingBar::SetLoader(float fillAmount) const {
    for (const auto& filler : fillers) {
        if (auto* bar = filler.Get()) bar->fillAmount = fillAmount;
    }
}

void LoadingBar::UpdateLoader(float fillAmount, bool logged) {
    // The argument is a step, not a target: calls with 0.25 and 0.5 animate the bar first to 0.25,
    // then to 0.75.
    totalFillAmount += fillAmount;
    if (logged) {
        char line[48];
        std::snprintf(line, sizeof line, "Loading bar: %.3f", totalFillAmount);
        platform::Log::Info(line);
    }
    for (const auto& filler : fillers) {
        if (auto* bar = filler.Get()) platform::tween::TweenFill(*bar, totalFillAmount, 0.25f);
    }
}

// The parameters are taken by value because the routine outlives the call: references to the
// caller's temporaries would dangle after the first wait.
platform::Routine LoadScreenFilling(int index, std::function<void(float progress)> progress,
                                    std::string what, std::function<void()> failed) {
    platform::Screens* screens = platform::Screens::Current();
    if (!screens) {
        platform::Log::Error("No screens to load the " + what + " from");
        if (failed) failed();
        co_return;
    }
    auto load = screens->Load(index);
    // Progress is reported while the load is unfinished, so a load that is done at once reports
    // none.
    while (!load->done) {
        if (progress) progress(load->progress);
        co_await platform::NextFrame{};
    }
    if (load->failed) {
        platform::Log::Error("The " + what + " did not load: " + load->error);
        if (failed) failed();
    }
}

}  // namespace morvane
