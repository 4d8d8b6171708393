#pragma once

namespace morvane {

// The reader's screens: three loaded by index, the preview by name. Each is a layout of the
// resource folder's layouts/ under its registered name.
struct ScreenIds {
    static constexpr int kSplashscreen = 0;
    static constexpr int kLobby = 1;
    static constexpr int kEpisode = 2;
    static constexpr const char* kPreview = "WIP_Socket";
};

}  // namespace morvane
