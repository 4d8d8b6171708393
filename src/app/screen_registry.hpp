#pragma once
#include "app/headless_driver.hpp"
#include "platform/ui/screens.hpp"

namespace morvane {

// The reader's screens (story/screen_ids.hpp), each a layout in the resource folder's layouts/,
// and the behaviours their layouts create, each screen's registered once.
void RegisterScreens(platform::Screens& screens, const HeadlessOptions& options);

}  // namespace morvane
