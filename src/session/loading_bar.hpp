#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/core/routine.hpp"
#include "platform/ui/handle.hpp"
#include "platform/ui/image.hpp"

namespace morvane {

// A screen's loading bar: the fill it has reached (`totalFillAmount`) and the pictures that show
// it (the loading panel's filler, and the episode panel's).
struct LoadingBar {
    float totalFillAmount = 0;
    std::vector<platform::Handle<platform::Image>> fillers;

    // Every filler at `fillAmount` at once; the total stays.
    void SetLoader(float fillAmount) const;
    // The total grows by `fillAmount` and every filler fills to it in 0.25 s; `logged` writes
    // "Loading bar: TOTAL" (three decimals).
    void UpdateLoader(float fillAmount, bool logged = false);
};

// Loads screen `index` in the background and hands its progress (0..1) to `progress` each frame
// until it is in; the screen running this routine then goes, and the routine with it. A load
// that fails logs "The WHAT did not load: ERROR" and calls `failed` (which may be empty).
platform::Routine LoadScreenFilling(int index, std::function<void(float progress)> progress,
                                    std::string what, std::function<void()> failed = {});

}  // namespace morvane
