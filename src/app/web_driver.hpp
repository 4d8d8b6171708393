#pragma once
#include "app/headless_driver.hpp"

namespace morvane {

// Runs the screens in the page's canvas, one frame per browser frame, for as long as the page
// is open; it never returns. The canvas's CSS size is the screen, in device pixels.
int RunWeb(const HeadlessOptions& options);

}  // namespace morvane
