#pragma once
#include <filesystem>

#include "platform/ui/screens.hpp"

namespace morvane {

// The reader's screens: 0 splash, 1 lobby, 2 episode, and the preview "WIP_Socket", each a layout
// in the resource folder's layouts/.
void RegisterScreens(platform::Screens& screens, const std::filesystem::path& resDir);

}  // namespace morvane
