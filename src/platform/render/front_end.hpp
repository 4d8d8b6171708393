#pragma once
#include <memory>
#include <string>

namespace platform {

class Loop;
class Stage;

struct FrontEndOptions {
    int width = 540;
    int height = 960;
    std::string title = "Morvane";
    bool audio = true;
    // The smallest window the user may resize it to (0: no limit).
    int minWidth = 0;
    int minHeight = 0;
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
    // Draws the current stage and shows it, unless it would show what is there already.
    void Render();
    // After a frame: when it changed nothing on the screen (and no transfer, no pending input
    // and no timer due needs the next one), waits for an event or the soonest timer, a tenth of
    // a second at most; otherwise keeps frames to the display's rate.
    void Pace(const Loop& loop);
    // Keeps a copy of each frame drawn, so that SaveLastFrame can write it as a PNG.
    void KeepFrames();
    bool SaveLastFrame(const std::string& file, std::string* error);

    // The canvas's pixels: the window's, or the widest portrait shape (3 : 4) centred in a
    // wider window, with bars beside it.
    int width() const;
    int height() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
