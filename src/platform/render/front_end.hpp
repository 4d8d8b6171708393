#pragma once
#include <memory>
#include <string>

namespace platform {

class Stage;

struct FrontEndOptions {
    int width = 540;
    int height = 960;
    std::string title = "Morvane";
    bool audio = true;
};

// The window front end, the only place that sees SDL's window, events, renderer and audio (the
// engine's picture decoding, ui/picture.cpp, and font measures, text/font_metrics.cpp, use SDL's
// image and font libraries behind their own interfaces): the window, its events fed to
// platform::Input, the stage drawn in the loop's Render phase, the audio device, and `xdg-open`
// as the device's opener of addresses. The headless driver is the blind counterpart (no window,
// no sound, addresses only logged, the same screens).
class FrontEnd {
public:
    FrontEnd();
    ~FrontEnd();
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    // Opens the window (a clear message in `error` without a display) and the audio device
    // (silent without one); draws Stage::Current() in every frame's Render phase from now on.
    bool Init(const FrontEndOptions& options, std::string* error);
    void Shutdown();
    // Seconds since the last call (the first call gives one frame at the target rate).
    double NewFrame();
    // Feeds the pending window events to the input and the stage; false once the window closes.
    bool ProcessEvents();
    // Draws the current stage and shows it.
    void Render();
    // Keeps a copy of each frame drawn, so that SaveLastFrame can write it as a PNG.
    void KeepFrames();
    bool SaveLastFrame(const std::string& file, std::string* error);

    int width() const;  // drawable pixels
    int height() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
