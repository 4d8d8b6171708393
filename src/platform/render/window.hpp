#pragma once
#include <optional>
#include <string>
#include <string_view>

struct SDL_Window;
struct SDL_Renderer;

namespace platform {

struct WindowSize {
    int width = 540;
    int height = 960;
    bool operator==(const WindowSize&) const = default;
};

// "540x960" (or "540X960"); nullopt unless both sides are whole numbers in 1..16384.
std::optional<WindowSize> ParseWindowSize(std::string_view text);

// The reader's resizable window and its renderer. A missing display is a clear message, not a
// crash; the caller falls back or stops.
class Window {
public:
    Window() = default;
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool Open(WindowSize size, const std::string& title, std::string* error);
    void Close();
    bool open() const { return window_ != nullptr; }

    // Drawable size in pixels (it differs from the window size on high-density screens).
    WindowSize PixelSize() const;
    SDL_Window* sdlWindow() const { return window_; }
    SDL_Renderer* renderer() const { return renderer_; }

private:
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    bool videoStarted_ = false;
};

}  // namespace platform
