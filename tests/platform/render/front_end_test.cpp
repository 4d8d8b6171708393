/*
 * Feeds SDL events to a FrontEnd without a real display and checks what reaches Input, the scroll
 * views and the loop. The usual path is to push an event, let ProcessEvents() translate it, then
 * run one loop frame, after which Input shows the result for that frame; the wheel acts already in
 * ProcessEvents(). SDL counts y down from the top and Input counts it up from the bottom, so the
 * window's height of 400 enters the expected values. Input is global and is reset around each
 * test.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/loop_fixture.hpp"
#include "common/temp_dir.hpp"
#include "platform/core/device.hpp"
#include "platform/core/files.hpp"
#include "platform/render/front_end.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/input.hpp"
#include "platform/ui/scroll_view.hpp"
#include "platform/ui/stage.hpp"
#include "sdl_env.hpp"

using namespace platform;

class Front : public testing_support::LoopTest {
protected:
    void SetUp() override {
        // The base comes first here and last in TearDown. The headless drivers must be chosen
        // before Init() opens the window.
        LoopTest::SetUp();
        Input::Reset();
        testing_support::UseHeadlessSdlDrivers();
        std::string error;
        ASSERT_TRUE(front.Init({200, 400, "test", false}, &error)) << error;
    }
    void TearDown() override {
        // The address test has already shut the front end down when this runs, so Shutdown() must
        // bear a second call.
        front.Shutdown();
        Input::Reset();
        LoopTest::TearDown();
    }
    // SDL copies the event into its queue, so the address of a local is enough.
    void Push(SDL_Event ev) { SDL_PushEvent(&ev); }
    SDL_Event Mouse(Uint32 type, int x, int y) {
        SDL_Event ev{};
        ev.type = type;
        // SDL_Event is a union: motion and button events keep their coordinates in different
        // members.
        if (type == SDL_MOUSEMOTION) {
            ev.motion.x = x;
            ev.motion.y = y;
        } else {
            ev.button.button = SDL_BUTTON_LEFT;
            ev.button.x = x;
            ev.button.y = y;
        }
        return ev;
    }
    FrontEnd front;
};

TEST_F(Front, MouseIsTheFirstTouchInPixelsFromTheBottom) {
    Stage stage(front.width(), front.height());
    Push(Mouse(SDL_MOUSEBUTTONDOWN, 20, 100));
    ASSERT_TRUE(front.ProcessEvents());
    loop().Frame(1.0 / 60);
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    EXPECT_FLOAT_EQ(Input::GetTouch(0).position.x, 20);
    // 400 - 100 = 300.
    EXPECT_FLOAT_EQ(Input::GetTouch(0).position.y, 300);

    Push(Mouse(SDL_MOUSEMOTION, 30, 90));
    front.ProcessEvents();
    loop().Frame(1.0 / 60);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    EXPECT_FLOAT_EQ(Input::GetTouch(0).position.y, 310);

    Push(Mouse(SDL_MOUSEBUTTONUP, 30, 90));
    front.ProcessEvents();
    loop().Frame(1.0 / 60);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    // An ended touch is visible for one frame and then gone.
    loop().Frame(1.0 / 60);
    EXPECT_EQ(Input::touchCount(), 0);

    // Moving without a button held is no touch.
    Push(Mouse(SDL_MOUSEMOTION, 50, 50));
    front.ProcessEvents();
    loop().Frame(1.0 / 60);
    EXPECT_EQ(Input::touchCount(), 0);
}

TEST_F(Front, FingersAreTouchesAndBackKeysAreBack) {
    Stage stage(front.width(), front.height());
    SDL_Event f{};
    f.type = SDL_FINGERDOWN;
    // SDL's finger ids are arbitrary; the touch is expected under id 0, the first one free.
    f.tfinger.fingerId = 77;
    // Finger positions are fractions of the window: 0.5 * 200 = 100 across, and (1 - 0.25) * 400 =
    // 300 up from the bottom.
    f.tfinger.x = 0.5f;
    f.tfinger.y = 0.25f;
    Push(f);
    front.ProcessEvents();
    loop().Frame(1.0 / 60);
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 0);
    EXPECT_FLOAT_EQ(Input::GetTouch(0).position.x, 100);
    EXPECT_FLOAT_EQ(Input::GetTouch(0).position.y, 300);
    // Reuses the same event so that the finger id matches the touch being released.
    f.type = SDL_FINGERUP;
    Push(f);
    front.ProcessEvents();
    loop().Frame(1.0 / 60);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);

    for (SDL_Keycode key : {SDLK_ESCAPE, SDLK_AC_BACK}) {
        SDL_Event k{};
        k.type = SDL_KEYDOWN;
        k.key.keysym.sym = key;
        Push(k);
        front.ProcessEvents();
        loop().Frame(1.0 / 60);
        EXPECT_TRUE(Input::GetKeyDown(Key::Back)) << key;
        // No key-up event is sent; the key counts as pressed down for one frame only.
        loop().Frame(1.0 / 60);
        EXPECT_FALSE(Input::GetKeyDown(Key::Back));
    }
}

TEST_F(Front, QuitEndsTheLoop) {
    Stage stage(front.width(), front.height());
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Push(quit);
    // False is the signal to leave the main loop.
    EXPECT_FALSE(front.ProcessEvents());
}

TEST_F(Front, DrawsInTheRenderPhase) {
    Stage stage(front.width(), front.height());
    stage.canvas().CreateChild("Fill").Add<Image>().color = {1, 0, 0, 1};
    loop().Frame(1.0 / 60);  // must not throw or crash without a real display
    EXPECT_EQ(front.width(), 200);
}

TEST_F(Front, WheelScrollsTheViewUnderTheMouse) {
    Stage stage(front.width(), front.height());
    Element& view = stage.canvas().CreateChild("View");
    view.SetAnchors({0, 0}, {1, 1});
    view.SetSizeDelta({0, 0});
    Element& content = view.CreateChild("Content");
    auto& scroll = view.Add<ScrollView>();
    scroll.content = content;
    // Lets the content move past its ends, so the full wheel distance can be measured.
    scroll.clamp = false;
    loop().Frame(1.0 / 60);
    const float scale = stage.canvasScale();
    SDL_Event w{};
    w.type = SDL_MOUSEWHEEL;
    w.wheel.y = 1;  // away from the reader: back towards the top of the content
    w.wheel.mouseX = 100;
    w.wheel.mouseY = 200;
    Push(w);
    front.ProcessEvents();
    // One notch moves the content 90 pixels, divided by the scale to get canvas units. The two
    // notches the other way below add 180, which leads from -90 to 90.
    EXPECT_NEAR(content.anchoredPosition().y, -90 / scale, 0.01);
    w.wheel.y = -2;
    Push(w);
    front.ProcessEvents();
    EXPECT_NEAR(content.anchoredPosition().y, 90 / scale, 0.01);
    loop().Frame(1.0 / 60);  // no glide after a wheel notch
    EXPECT_NEAR(content.anchoredPosition().y, 90 / scale, 0.01);
    // Outside every scroll view nothing moves.
    view.SetAnchors({0, 0}, {0, 0});
    view.SetSizeDelta({10, 10});
    // 10 from the top is 390 from the bottom, far from the view, which is now only 10 canvas units
    // in size.
    w.wheel.mouseY = 10;
    Push(w);
    front.ProcessEvents();
    EXPECT_NEAR(content.anchoredPosition().y, 90 / scale, 0.01);
}

// The front end opens addresses with xdg-open, the whole address as one argument (no shell);
// once it shuts down they are only logged again. A stand-in xdg-open on PATH records what it got.
TEST_F(Front, OpensAddressesWithXdgOpen) {
    testing_support::TempDir dir;
    const auto record = dir.path() / "opened.txt";
    // The script writes to a temporary name and renames it, so the wait below never finds a
    // half-written record. It stores the first argument and the number of arguments.
    ASSERT_TRUE(WriteFileAtomic(dir.path() / "xdg-open",
                                "#!/bin/sh\nprintf '%s|%s' \"$1\" \"$#\" > " + record.string() +
                                    ".tmp && mv " + record.string() + ".tmp " + record.string() +
                                    "\n"));
    std::filesystem::permissions(dir.path() / "xdg-open", std::filesystem::perms::owner_all);
    // Copied because setenv may invalidate the pointer. The old path stays behind the new
    // directory so that the script still finds mv.
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir.path().string() + ":" + savedPath).c_str(), 1);

    // The space and the semicolon would matter to a shell: it would split the address and create
    // the file "no".
    const std::string url = "https://example.org/a b?x=1;touch " + (dir.path() / "no").string();
    Device::OpenUrl(url);
    // The opener runs as a separate process, so its record is awaited for up to 500 * 10 ms = 5
    // seconds.
    for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ReadFile(record).value_or(""), url + "|1");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "no"));

    std::filesystem::remove(record);
    front.Shutdown();
    Device::OpenUrl(url);
    // That nothing is opened can only be seen by giving it time to happen.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(std::filesystem::exists(record));
    ::setenv("PATH", savedPath.c_str(), 1);
}
