#pragma once
#include <string>

#include "app/headless_driver.hpp"

namespace morvane {

// Runs the screens in a window on the measured clock until it closes (or after `frames` frames
// when that is above 0), then writes the last frame to `shot` when one is named. 0 on a normal
// close, 1 when the shot cannot be written, 3 when no window can open (the log says why).
int RunWindow(const HeadlessOptions& options, int frames = 0, const std::string& shot = "");

}  // namespace morvane
