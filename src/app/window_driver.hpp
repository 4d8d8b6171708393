#pragma once
#include "app/headless_driver.hpp"

namespace morvane {

// Runs the screens in a window on the measured clock until it closes (or after `frames` frames
// when that is above 0). 0 on a normal close, 3 when no window can open (the message says why).
int RunWindow(const HeadlessOptions& options, int frames = 0);

}  // namespace morvane
