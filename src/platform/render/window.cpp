/*
 * Parses window sizes and manages an SDL window together with its renderer. Open first closes what
 * was there, then starts video, checks the driver, and creates the window and the renderer in that
 * order. A failure at one of these steps goes through one helper that reports it and calls Close.
 * Close releases only what exists, so it works after a partial Open and can be repeated.
 */
#include "platform/render/window.hpp"

#include <SDL.h>

#include <charconv>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/core/log.hpp"

namespace platform {
namespace {
// The end check rejects trailing text such as "540px"; an empty side, a leading space or a plus
// sign already fails in from_chars.
std::optional<int> Side(std::string_view s) {
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v < 1 || v > 16384) return std::nullopt;
    return v;
}
}  // namespace

std::optional<WindowSize> ParseWindowSize(std::string_view text) {
    // Only the first x splits: "540x960x2" leaves "960x2" for the height, which Side rejects.
    const auto x = text.find_first_of("xX");
    if (x == std::string_view::npos) return std::nullopt;
    auto w = Side(text.substr(0, x));
    auto h = Side(text.substr(x + 1));
    if (!w || !h) return std::nullopt;
    return WindowSize{*w, *h};
}

Window::~Window() {
    Close();
}

bool Window::Open(WindowSize size, const std::string& title, std::string* error) {
#if defined(__SANITIZE_ADDRESS__)
    // The display's drivers (GL, dbus) keep allocations for the process; not leaks of ours.
    __lsan::ScopedDisabler keepDriversOutOfLeakReports;
#endif
    Close();
    // The message is already a string of its own here, so the SDL calls in Close cannot change the
    // error text it carries.
    auto fail = [&](const std::string& message) {
        if (error) *error = message;
        Log::Error(message);
        Close();
        return false;
    };
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return fail(std::string("No display: the window cannot open (") + SDL_GetError() +
                    "). Set DISPLAY, run under xvfb-run, or use --headless.");
    }
    videoStarted_ = true;
    // SDL falls back to its invisible drivers without a display; only take them when asked.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    // The whole variable must equal the driver's name: "dummy" accepts the dummy driver, while an
    // unset variable refuses it.
    if ((driver == "offscreen" || driver == "dummy") && !(asked && driver == asked)) {
        return fail(
            "No display: the window cannot open (no X11 or Wayland display found). "
            "Set DISPLAY, run under xvfb-run, or use --headless.");
    }
    window_ =
        SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                         size.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
        return fail(std::string("The window cannot open: ") + SDL_GetError());
    }
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
    // Without a renderer that can sync to the display, drawing falls back to the CPU.
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
        return fail(std::string("No renderer for the window: ") + SDL_GetError());
    }
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer_, &info);
    const WindowSize px = PixelSize();
    Log::Info("Window " + std::to_string(px.width) + "x" + std::to_string(px.height) + " on the " +
              SDL_GetCurrentVideoDriver() + " display, renderer " + (info.name ? info.name : "?"));
    return true;
}

void Window::Close() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler keepDriversOutOfLeakReports;
#endif
    // The renderer goes before the window it draws to. Cleared pointers make a second call
    // harmless, and the flag pairs one quit with each successful video start, as SDL counts them.
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    renderer_ = nullptr;
    window_ = nullptr;
    if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoStarted_ = false;
}

WindowSize Window::PixelSize() const {
    WindowSize s{0, 0};
    // Without a usable renderer the window's own size stands in, and with no window the result is
    // 0x0.
    if (renderer_ && SDL_GetRendererOutputSize(renderer_, &s.width, &s.height) == 0) return s;
    if (window_) SDL_GetWindowSize(window_, &s.width, &s.height);
    return s;
}

}  // namespace platform
