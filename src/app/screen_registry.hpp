#pragma once
#include <filesystem>

#include "platform/ui/screens.hpp"

namespace morvane {

// The reader's screens (story/screen_ids.hpp), each a layout in the resource folder's layouts/,
// and the behaviours their layouts create.
void RegisterScreens(platform::Screens& screens, const std::filesystem::path& resDir);

}  // namespace morvane
