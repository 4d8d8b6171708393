/*
 * Answers which screen is active: the name set for tests if there is one, else the stage's current
 * screen.
 */
#include "story/active_screen.hpp"

#include "platform/ui/screens.hpp"
#include "story/screen_ids.hpp"

namespace morvane {
namespace {
// Returned by reference so that reader and setter share one value; an empty string set here still
// overrides the stage.
std::optional<std::string>& TestScreen() {
    static std::optional<std::string> name;
    return name;
}
}  // namespace

std::string ActiveScreenName() {
    if (TestScreen()) return *TestScreen();
    const platform::Screens* screens = platform::Screens::Current();
    const platform::Screen* screen = screens ? screens->current() : nullptr;
    return screen ? screen->name() : std::string();
}

bool OnPreviewScreen() {
    return ActiveScreenName() == ScreenIds::kPreview;
}

void SetActiveScreenForTests(std::optional<std::string> name) {
    TestScreen() = std::move(name);
}

}  // namespace morvane
