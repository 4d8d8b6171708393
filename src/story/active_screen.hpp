#pragma once
#include <optional>
#include <string>

namespace morvane {

// The name of the screen on the stage, "" when there is none. Analytics, the saves and the walk
// ask it whether the preview screen ("WIP_Socket") is up, which sends, saves and loads nothing.
std::string ActiveScreenName();
bool OnPreviewScreen();

// Tests name the active screen here instead of loading one; nullopt hands the answer back to the
// stage.
void SetActiveScreenForTests(std::optional<std::string> name);

}  // namespace morvane
