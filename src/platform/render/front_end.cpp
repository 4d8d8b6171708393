#include "platform/render/front_end.hpp"

#include <SDL.h>
#include <SDL_image.h>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/core/device.hpp"
#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/render/audio.hpp"
#include "platform/render/painter.hpp"
#include "platform/render/scene_renderer.hpp"
#include "platform/render/window.hpp"
#include "platform/ui/input.hpp"
#include "platform/ui/input_field.hpp"
#include "platform/ui/scroll_view.hpp"
#include "platform/ui/stage.hpp"

namespace platform {
namespace {
constexpr float kWheelPixels = 90;  // one notch of the wheel scrolls this far
// The widest shape the screens are laid out for (a tablet's 3 : 4): a wider window shows the
// canvas at this shape, centred, with bars beside it.
constexpr int kWidest[2] = {3, 4};
// A still screen is looked at again this often at the least (routines waiting on conditions,
// messages of the preview's connection).
constexpr double kLongestSleep = 0.1;

// The front-most scroll view whose element covers the point (pixels from the bottom-left).
ScrollView* ScrollViewAt(Element& e, Vec2 p) {
    // A hidden element rules out its whole subtree.
    if (!e.shown()) return nullptr;
    // Children go from last to first and before the element itself, so a nested view wins over the
    // one around it. The decrement inside the condition lets the unsigned index stop at zero.
    for (std::size_t i = e.childCount(); i-- > 0;) {
        if (auto* s = ScrollViewAt(*e.Child(i), p)) return s;
    }
    auto* s = e.Get<ScrollView>();
    return s && s->enabled && s->takesWheel && e.ScreenRect().Contains(p.x, p.y) ? s : nullptr;
}

// The keys screens read; Escape is the back key too (Input presses both).
std::optional<Key> KeyOf(SDL_Keycode sym) {
    switch (sym) {
        case SDLK_ESCAPE:
            return Key::Escape;
        case SDLK_AC_BACK:
            return Key::Back;
        case SDLK_SPACE:
            return Key::Space;
        case SDLK_UP:
            return Key::Up;
        case SDLK_DOWN:
            return Key::Down;
        case SDLK_LEFT:
            return Key::Left;
        case SDLK_RIGHT:
            return Key::Right;
        case SDLK_PAGEUP:
            return Key::PageUp;
        case SDLK_PAGEDOWN:
            return Key::PageDown;
        default:
            return std::nullopt;
    }
}

#ifdef __EMSCRIPTEN__
// In the browser an address opens in a new tab, away from the reader's page.
EM_JS(void, OpenInNewTab, (const char* url), {
    window.open(UTF8ToString(url), '_blank', 'noopener');
});

void OpenWithDesktop(const std::string& url) {
    OpenInNewTab(url.c_str());
}
#else
extern "C" char** environ;

// The desktop's opener for an address, started without a shell (the address is one argument,
// never a command line); a thread waits for it so that no zombie is left.
void OpenWithDesktop(const std::string& url) {
    char program[] = "xdg-open";
    std::string argument = url;
    char* argv[] = {program, argument.data(), nullptr};
    pid_t pid = 0;
    if (const int err = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ); err != 0) {
        Log::Error("Cannot open " + url + ": xdg-open: " + std::strerror(err));
        return;
    }
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}
#endif
}  // namespace

struct FrontEnd::Impl {
    Window window;
    std::unique_ptr<Painter> painter;
    SceneRenderer scene;
    Subscription renderHook;
    Uint64 last = 0;
    bool mouseDown = false;
    // SDL's finger ids are arbitrary, so each finger held down is given a small id, which is free
    // again after its release.
    std::map<SDL_FingerID, int> fingers;  // SDL finger -> touch id
    bool audioOpened = false;
    SDL_Surface* lastFrame = nullptr;  // kept only when a shot of the window is wanted
    // Shutdown frees the stored frame but leaves this flag set, so a later Init goes on keeping
    // frames.
    bool keepFrames = false;

    SDL_Rect view{0, 0, 0, 0};  // where the canvas stands in the window, in pixels
    std::uint64_t shown = 0;     // signature of the frame on the screen
    bool redraw = true;          // the window lost what it showed (exposed, resized)
    bool still = false;          // the last frame showed what was already there
    double refresh = 60;         // the display's frames per second

    // The canvas's place in a window of `px`: all of it, or the widest shape centred.
    void PlaceView(WindowSize px) {
        int w = px.width;
        const int h = px.height;
        if (w * kWidest[1] > h * kWidest[0]) w = h * kWidest[0] / kWidest[1];
        view = {(px.width - w) / 2, (px.height - h) / 2, std::max(w, 1), std::max(h, 1)};
        redraw = true;
    }
    // A window pixel (origin top-left) as a canvas pixel (origin bottom-left).
    Vec2 FromPixel(float x, float y) const {
        return {x - static_cast<float>(view.x), static_cast<float>(view.y + view.h) - y};
    }
    Vec2 FromWindow(int x, int y) const {
        int ww = 1, wh = 1;
        SDL_GetWindowSize(window.sdlWindow(), &ww, &wh);
        const WindowSize px = window.PixelSize();
        const float sx = static_cast<float>(px.width) / static_cast<float>(std::max(ww, 1));
        const float sy = static_cast<float>(px.height) / static_cast<float>(std::max(wh, 1));
        return FromPixel(static_cast<float>(x) * sx, static_cast<float>(y) * sy);
    }
    Vec2 FromFinger(float x, float y) const {
        const WindowSize px = window.PixelSize();
        return FromPixel(x * static_cast<float>(px.width), y * static_cast<float>(px.height));
    }
    int FingerId(SDL_FingerID id, bool create) {
        if (auto it = fingers.find(id); it != fingers.end()) return it->second;
        if (!create) return -1;
        int next = 0;  // the lowest free id, so a lone finger is touch 0
        auto used = [&](int n) {
            for (auto& [k, v] : fingers) {
                if (v == n) return true;
            }
            return false;
        };
        while (used(next)) ++next;
        fingers[id] = next;
        return next;
    }
};

FrontEnd::FrontEnd() : impl_(std::make_unique<Impl>()) {}
FrontEnd::~FrontEnd() {
    // The render hook captures `this`, so it must be gone before the object is.
    Shutdown();
}

bool FrontEnd::Init(const FrontEndOptions& options, std::string* error) {
    Shutdown();
    if (!impl_->window.Open({options.width, options.height}, options.title, error)) return false;
    if (options.minWidth > 0 && options.minHeight > 0) {
        SDL_SetWindowMinimumSize(impl_->window.sdlWindow(), options.minWidth, options.minHeight);
    }
    impl_->PlaceView(impl_->window.PixelSize());
    SDL_DisplayMode mode{};
    if (SDL_GetWindowDisplayMode(impl_->window.sdlWindow(), &mode) == 0 && mode.refresh_rate > 0) {
        impl_->refresh = mode.refresh_rate;
    }
    impl_->painter = std::make_unique<Painter>(impl_->window.renderer());
    if (options.audio) impl_->audioOpened = AudioDevice::Open();
    impl_->last = SDL_GetPerformanceCounter();
    impl_->renderHook = Loop::Main().On(Phase::Render, [this] { Render(); });
    Device::SetUrlOpener(OpenWithDesktop);
    return true;
}

// The order matters: the hook goes first so that Render cannot run during teardown, and the
// painter goes before the window whose renderer it uses. Calling it again, or before Init, is
// allowed, and audio is closed only if Init opened it.
void FrontEnd::Shutdown() {
    Device::SetUrlOpener(nullptr);
    impl_->renderHook.Reset();
    impl_->painter.reset();
    impl_->window.Close();
    if (impl_->audioOpened) AudioDevice::Close();
    impl_->audioOpened = false;
    impl_->fingers.clear();
    impl_->mouseDown = false;
    if (impl_->lastFrame) SDL_FreeSurface(impl_->lastFrame);
    impl_->lastFrame = nullptr;
}

// Returns seconds since the previous call or Init: 16,000,000 ticks at 1,000,000,000 per second
// give 0.016. Before any Init there is no earlier reading, so one frame at the target rate is
// assumed.
double FrontEnd::NewFrame() {
    const Uint64 now = SDL_GetPerformanceCounter();
    const double dt = impl_->last ? static_cast<double>(now - impl_->last) /
                                        static_cast<double>(SDL_GetPerformanceFrequency())
                                  : 1.0 / Loop::Main().targetFrameRate;
    impl_->last = now;
    return dt;
}

bool FrontEnd::ProcessEvents() {
    Impl& m = *impl_;
    bool open = m.window.open();
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        switch (ev.type) {
            case SDL_QUIT:
                open = false;
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT)
                    break;
                m.mouseDown = true;
                Input::PressTouch(0, m.FromWindow(ev.button.x, ev.button.y));
                break;
            case SDL_MOUSEMOTION:
                if (ev.motion.which == SDL_TOUCH_MOUSEID || !m.mouseDown) break;
                Input::MoveTouch(0, m.FromWindow(ev.motion.x, ev.motion.y));
                break;
            case SDL_MOUSEBUTTONUP:
                if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT ||
                    !m.mouseDown)
                    break;
                m.mouseDown = false;
                Input::ReleaseTouch(0, m.FromWindow(ev.button.x, ev.button.y));
                break;
            case SDL_MOUSEWHEEL: {
                if (ev.wheel.y != 0) Input::TurnWheel(static_cast<float>(ev.wheel.y));
                Stage* stage = Stage::Current();
                const Vec2 at = m.FromWindow(ev.wheel.mouseX, ev.wheel.mouseY);
                ScrollView* view = stage ? ScrollViewAt(stage->canvas(), at) : nullptr;
                if (!view || ev.wheel.y == 0) break;
                // A wheel notch is a short drag without the glide after it.
                view->BeginDrag(at);
                view->Drag({at.x, at.y - static_cast<float>(ev.wheel.y) * kWheelPixels});
                view->EndDrag();
                view->StopMovement();
                break;
            }
            case SDL_FINGERDOWN:
                Input::PressTouch(m.FingerId(ev.tfinger.fingerId, true),
                                  m.FromFinger(ev.tfinger.x, ev.tfinger.y));
                break;
            case SDL_FINGERMOTION:
                if (int id = m.FingerId(ev.tfinger.fingerId, false); id >= 0) {
                    Input::MoveTouch(id, m.FromFinger(ev.tfinger.x, ev.tfinger.y));
                }
                break;
            case SDL_FINGERUP:
                if (int id = m.FingerId(ev.tfinger.fingerId, false); id >= 0) {
                    Input::ReleaseTouch(id, m.FromFinger(ev.tfinger.x, ev.tfinger.y));
                    m.fingers.erase(ev.tfinger.fingerId);
                }
                break;
            case SDL_TEXTINPUT:
                InputField::TypeText(ev.text.text);
                break;
            case SDL_KEYDOWN:
                // While a text field has the keyboard, keys edit it and move nothing else.
                if (InputField::Focused()) {
                    const auto sym = ev.key.keysym.sym;
                    if (sym == SDLK_BACKSPACE) InputField::EraseLast();
                    if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) InputField::EndFocusedEdit();
                    break;
                }
                if (ev.key.repeat) break;
                if (auto key = KeyOf(ev.key.keysym.sym)) Input::PressKey(*key);
                break;
            case SDL_WINDOWEVENT:
                if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    const WindowSize px = m.window.PixelSize();
                    if (px.width > 0 && px.height > 0) m.PlaceView(px);
                    if (Stage* stage = Stage::Current(); stage && px.width > 0 && px.height > 0) {
                        stage->SetScreenSize(m.view.w, m.view.h);
                    }
                } else if (ev.window.event == SDL_WINDOWEVENT_CLOSE) {
                    open = false;
                } else {
                    m.redraw = true;  // exposed, restored: what the window shows may be gone
                }
                break;
            default:
                break;
        }
    }
    return open;
}

void FrontEnd::Render() {
#if defined(__SANITIZE_ADDRESS__)
    // The GL driver sets itself up on the first frames and keeps that for the process.
    __lsan::ScopedDisabler keepDriversOutOfLeakReports;
#endif
    Impl& m = *impl_;
    Stage* stage = Stage::Current();
    if (!m.painter || !stage) return;
    // A frame that would show what is on the screen already is neither drawn nor presented.
    const std::uint64_t signature = m.scene.Signature(*m.painter, *stage);
    m.still = !m.redraw && signature == m.shown;
    if (m.still) return;
    m.shown = signature;
    m.redraw = false;
    // The clear covers the whole window (the bars), the drawing only the canvas's place.
    SDL_RenderSetViewport(m.window.renderer(), &m.view);
    m.scene.Draw(*m.painter, *stage);
    SDL_RenderSetViewport(m.window.renderer(), nullptr);
    if (m.keepFrames) {
        // Read back before presenting: after it the back buffer's content is undefined.
        const WindowSize px = m.window.PixelSize();
        if (m.lastFrame && (m.lastFrame->w != px.width || m.lastFrame->h != px.height)) {
            SDL_FreeSurface(m.lastFrame);
            m.lastFrame = nullptr;
        }
        if (!m.lastFrame) {
            m.lastFrame =
                SDL_CreateRGBSurfaceWithFormat(0, px.width, px.height, 32, SDL_PIXELFORMAT_RGBA32);
        }
        if (m.lastFrame) {
            SDL_RenderReadPixels(m.window.renderer(), nullptr, SDL_PIXELFORMAT_RGBA32,
                                 m.lastFrame->pixels, m.lastFrame->pitch);
        }
    }
    SDL_RenderPresent(m.window.renderer());
}

// Writes the latest frame Render has stored, so KeepFrames must be called, and a frame drawn after
// it, before this can succeed.
bool FrontEnd::SaveLastFrame(const std::string& file, std::string* error) {
    Impl& m = *impl_;
    if (!m.lastFrame) {
        if (error) *error = "no frame drawn yet";
        return false;
    }
    if (IMG_SavePNG(m.lastFrame, file.c_str()) != 0) {
        if (error) *error = "Screenshot " + file + " cannot be written: " + IMG_GetError();
        return false;
    }
    return true;
}

void FrontEnd::Pace(const Loop& loop) {
    Impl& m = *impl_;
    if (m.still && !loop.stayAwake() && !Input::Pending()) {
        // Nothing moves: sleep until an event comes or the soonest routine timer ends.
        const double sleep = std::min(loop.SecondsToNextTimer(), kLongestSleep);
        SDL_WaitEventTimeout(nullptr, static_cast<int>(std::ceil(sleep * 1000)));
        return;
    }
    // Without a synchronised present (virtual displays), frames keep to the display's rate.
    const double period = 1.0 / m.refresh;
    const double spent = static_cast<double>(SDL_GetPerformanceCounter() - m.last) /
                         static_cast<double>(SDL_GetPerformanceFrequency());
    if (spent < period) SDL_Delay(static_cast<Uint32>((period - spent) * 1000));
}

void FrontEnd::KeepFrames() {
    impl_->keepFrames = true;
}

int FrontEnd::width() const {
    return impl_->view.w;
}
int FrontEnd::height() const {
    return impl_->view.h;
}

}  // namespace platform
