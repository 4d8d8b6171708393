/*
 * Checks how a window size is read from text and how a window opens, reports its pixel size and
 * closes. SDL's driver is picked through environment variables, which belong to the whole process.
 * Each window test therefore sets them before Open, and the two that take the display away put the
 * headless drivers back for whatever runs next.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/core/log.hpp"
#include "platform/render/window.hpp"
#include "sdl_env.hpp"

using namespace platform;

// Either case of the separator is accepted. A sign, a space, a zero or missing side, a third
// number or a side as large as 99999 must give no size at all, not a partly read one.
TEST(WindowSize, ParsesWidthByHeight) {
    const struct {
        const char* text;
        std::optional<WindowSize> size;
    } cases[] = {
        {"540x960", WindowSize{540, 960}},
        {"1080X1920", WindowSize{1080, 1920}},
        {"1x1", WindowSize{1, 1}},
        {"540", std::nullopt},
        {"x960", std::nullopt},
        {"540x", std::nullopt},
        {"0x960", std::nullopt},
        {"-540x960", std::nullopt},
        {"540x960x2", std::nullopt},
        {"540 x 960", std::nullopt},
        {"99999x10", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseWindowSize(c.text), c.size) << c.text;
}

TEST(Window, OpensResizableOnTheOffscreenDisplay) {
    testing_support::UseHeadlessSdlDrivers();
    Window window;
    std::string error;
    ASSERT_TRUE(window.Open({300, 500}, "test", &error)) << error;
    EXPECT_NE(window.renderer(), nullptr);
    EXPECT_EQ(window.PixelSize(), (WindowSize{300, 500}));
    window.Close();
    EXPECT_FALSE(window.open());
}

TEST(Window, MissingDisplayIsAClearMessage) {
    ::setenv("SDL_VIDEODRIVER", "no-such-display", 1);
    LogCapture log;
    Window window;
    std::string error;
    EXPECT_FALSE(window.Open({300, 500}, "test", &error));
    EXPECT_NE(error.find("No display"), std::string::npos) << error;
    EXPECT_TRUE(log.Contains("No display"));
    EXPECT_FALSE(window.open());
    testing_support::UseHeadlessSdlDrivers();
}

TEST(Window, InvisibleFallbackIsNoDisplay) {
    // Without any display SDL would pick its offscreen driver: a window nobody sees.
    const char* display = std::getenv("DISPLAY");
    // Copied at once, because the pointer from getenv may not survive the changes to the
    // environment below.
    const std::string saved = display ? display : "";
    ::unsetenv("SDL_VIDEODRIVER");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    Window window;
    std::string error;
    // The result is held so that the environment is restored before the checks run.
    const bool opened = window.Open({300, 500}, "test", &error);
    if (!saved.empty()) ::setenv("DISPLAY", saved.c_str(), 1);
    testing_support::UseHeadlessSdlDrivers();
    EXPECT_FALSE(opened);
    EXPECT_NE(error.find("No display"), std::string::npos) << error;
}
