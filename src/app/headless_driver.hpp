#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/episode_screen.hpp"

namespace morvane {

// One line of an input script (format in docs/ui.md).
struct HeadlessStep {
    enum class Kind {
        Frames,
        Wait,
        UntilLog,
        Tap,
        Touch,
        Release,
        Click,
        Type,
        Key,
        Wheel,
        Dump,
        Log,
        Shot,
        Await,
        Settle
    };
    Kind kind = Kind::Frames;
    double number = 0;  // frames, seconds, wheel notches, a platform::Key
    float x = 0, y = 0;
    std::string text;   // element name or file
    std::string typed;  // `type`: the text entered
    int line = 0;
};

struct HeadlessOptions {
    int width = 1080;
    int height = 1920;
    std::filesystem::path input;
    std::filesystem::path layout;  // a layout file to open instead of the first screen
    std::string screen;            // a screen to open: an index or a name ("WIP_Socket")
    std::filesystem::path resDir;
    EpisodeOpening opening;  // --episode-script, --open-episode
};

// Nullopt with `error` naming the line for a malformed script.
std::optional<std::vector<HeadlessStep>> ParseHeadlessSteps(std::string_view text,
                                                            std::string* error);

// Runs the screens on a virtual clock through the steps; 0 when every step succeeded, 1 when a
// step failed (logged), 2 when the script cannot be read.
int RunHeadless(const HeadlessOptions& options);

}  // namespace morvane
