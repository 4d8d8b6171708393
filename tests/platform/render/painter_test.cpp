/*
 * Draws into a software frame and reads single pixels back to check the painter's geometry,
 * colours, clipping, texture cache and text. Rectangles are x, y, width and height with y running
 * up, while PixelAt() counts rows from the top: on the 100 pixel frame a rectangle from y 0 to 30
 * covers rows 70 to 99. Pixels are packed as 0xRRGGBBAA. Begin() clears the frame and must come
 * before drawing; the Painting fixture does it for its tests, and some call it again to start
 * over.
 */
#include <gtest/gtest.h>

#include "common/temp_dir.hpp"
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "platform/core/settings.hpp"
#include "platform/render/software_frame.hpp"

using namespace platform;

namespace {
constexpr std::uint32_t kBlack = 0x000000FF;
constexpr std::uint32_t kRed = 0xFF0000FF;

// Shifts of 24, 16 and 8 give red, green and blue: 0xFF0000FF shifted by 24 is 255.
int Channel(std::uint32_t rgba, int shift) {
    return static_cast<int>((rgba >> shift) & 0xFF);
}

// A fresh 100x100 black frame; (x, y) below read from the top-left like the PNG.
class Painting : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(frame.ok()) << frame.error();
        // The background is opaque, so an untouched pixel equals kBlack exactly.
        frame.painter().Begin(100, 100, {0, 0, 0, 1});
    }
    Painter& p() { return frame.painter(); }
    SoftwareFrame frame{100, 100};
    Affine identity{};
};
}  // namespace

TEST_F(Painting, PlainRectangleLandsWithYUp) {
    p().DrawRect(nullptr, false, identity, {10, 0, 20, 30}, {1, 0, 0, 1});
    EXPECT_EQ(frame.PixelAt(15, 95), kRed);  // near the bottom of the screen
    EXPECT_EQ(frame.PixelAt(15, 50), kBlack);
    // The rectangle spans x from 10 to 30, so 35 lies just to its right.
    EXPECT_EQ(frame.PixelAt(35, 95), kBlack);
}

TEST_F(Painting, PictureColourAndAlphaModulate) {
    auto white = SolidPicture("white", 4, 4, 0xFFFFFFFF);
    p().DrawRect(white, false, identity, {0, 0, 50, 50}, {0, 1, 0, 0.5f});
    const std::uint32_t px = frame.PixelAt(25, 75);
    EXPECT_EQ(Channel(px, 24), 0);
    // White times green at half opacity over black gives 255 * 0.5, about 128; the tolerance
    // covers rounding.
    EXPECT_NEAR(Channel(px, 16), 128, 2);
    EXPECT_EQ(Channel(px, 8), 0);
}

TEST_F(Painting, PictureRowsRunFromTheTop) {
    // Top half blue, bottom half red: drawn upright, blue must be above.
    auto pic = std::make_shared<Picture>();
    pic->width = 1;
    pic->height = 2;
    // One byte per channel in the order red, green, blue, alpha, with the top row first.
    pic->pixels = {0, 0, 255, 255, 255, 0, 0, 255};
    p().DrawRect(pic, false, identity, {0, 0, 100, 100}, {});
    EXPECT_EQ(Channel(frame.PixelAt(50, 10), 8), 255);   // blue at the top
    EXPECT_EQ(Channel(frame.PixelAt(50, 90), 24), 255);  // red at the bottom
}

// Blue, green / red, white: rows from the top.
PicturePtr Quadrants() {
    auto pic = std::make_shared<Picture>();
    pic->width = 2;
    pic->height = 2;
    pic->pixels = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
    return pic;
}
constexpr std::uint32_t kBlue = 0x0000FFFF, kGreen = 0x00FF00FF, kWhite = 0xFFFFFFFF;

TEST_F(Painting, TurnedAndMirroredPicturesKeepTheirCorners) {
    // The expected colours are named by their place on the screen after the transform, not by
    // their place in the picture.
    const struct {
        const char* name;
        Vec3 euler;
        Vec3 scale;
        std::uint32_t topLeft, topRight, bottomLeft, bottomRight;
    } cases[] = {
        {"upright", {0, 0, 0}, {1, 1, 1}, kBlue, kGreen, kRed, kWhite},
        {"quarter anticlockwise", {0, 0, 90}, {1, 1, 1}, kGreen, kWhite, kBlue, kRed},
        {"half turn", {0, 0, 180}, {1, 1, 1}, kWhite, kRed, kGreen, kBlue},
        {"quarter clockwise", {0, 0, -90}, {1, 1, 1}, kRed, kBlue, kWhite, kGreen},
        {"mirrored", {0, 0, 0}, {-1, 1, 1}, kGreen, kBlue, kWhite, kRed},
        {"upside down", {0, 0, 0}, {1, -1, 1}, kRed, kWhite, kBlue, kGreen},
    };
    for (const auto& c : cases) {
        // Clears the previous case, which would otherwise show through where a picture fails to
        // draw.
        p().Begin(100, 100, {0, 0, 0, 1});
        // The rectangle is centred on the origin and moved to (50, 50), so it covers 10 to 90 both
        // ways. Turned a quarter anticlockwise, the picture's top right corner comes to the top
        // left, hence green there.
        const Affine t = Affine::Compose({50, 50, 0}, c.euler, c.scale);
        p().DrawRect(Quadrants(), false, t, {-40, -40, 80, 80}, {});
        EXPECT_EQ(frame.PixelAt(20, 20), c.topLeft) << c.name;
        EXPECT_EQ(frame.PixelAt(80, 20), c.topRight) << c.name;
        EXPECT_EQ(frame.PixelAt(20, 80), c.bottomLeft) << c.name;
        EXPECT_EQ(frame.PixelAt(80, 80), c.bottomRight) << c.name;
        // Outside the picture's 10 pixel border, so it shows a transform that shifted or enlarged
        // it.
        EXPECT_EQ(frame.PixelAt(5, 5), kBlack) << c.name;
    }
}

TEST_F(Painting, PartOfAPictureFillsItsRect) {
    // The right half of the picture (green over white) stretched over the whole frame.
    p().DrawRect(Quadrants(), false, identity, {0, 0, 100, 100}, {}, {0.5f, 0, 0.5f, 1});
    // The last argument selects the part as fractions of the picture with y running up: x from 0.5
    // to 1 over the full height.
    EXPECT_EQ(frame.PixelAt(10, 10), kGreen);
    EXPECT_EQ(frame.PixelAt(10, 90), kWhite);
    // The bottom half (red, white) over the top of the frame only.
    p().DrawRect(Quadrants(), false, identity, {0, 50, 100, 50}, {}, {0, 0, 1, 0.5f});
    EXPECT_EQ(frame.PixelAt(10, 10), kRed);
    EXPECT_EQ(frame.PixelAt(90, 10), kWhite);
    // Still white from the first draw, which shows that the second stayed in the upper half.
    EXPECT_EQ(frame.PixelAt(10, 90), kWhite);
}

TEST_F(Painting, GreyscaleMaterialKeepsLuminance) {
    auto red = SolidPicture("red", 2, 2, 0xFF0000FF);
    p().DrawRect(red, true, identity, {0, 0, 100, 100}, {});
    const std::uint32_t px = frame.PixelAt(50, 50);
    // Red carries a weight of 0.299 in the usual luminance formula, and 0.299 * 255 is about 76.
    EXPECT_NEAR(Channel(px, 24), 76, 1);
    EXPECT_EQ(Channel(px, 24), Channel(px, 16));
    EXPECT_EQ(Channel(px, 16), Channel(px, 8));
}

TEST_F(Painting, RotationTurnsAboutTheGivenOrigin) {
    // A 60x10 bar about its centre at (50, 50), turned by 90 degrees, stands upright.
    const Affine t = Affine::Compose({50, 50, 0}, {0, 0, 90}, {1, 1, 1});
    p().DrawRect(nullptr, false, t, {-30, -5, 60, 10}, {1, 0, 0, 1});
    // Upright, the bar covers x from 45 to 55 and y from 20 to 80. Left unturned, it would colour
    // the points at x 25 and 75 instead.
    EXPECT_EQ(frame.PixelAt(50, 25), kRed);
    EXPECT_EQ(frame.PixelAt(50, 75), kRed);
    EXPECT_EQ(frame.PixelAt(25, 50), kBlack);
    EXPECT_EQ(frame.PixelAt(75, 50), kBlack);
}

TEST_F(Painting, ClipKeepsDrawingInsideAndNests) {
    p().PushClip({0, 0, 50, 100});
    p().PushClip({25, 0, 75, 100});  // the intersection is 25..50
    p().DrawRect(nullptr, false, identity, {0, 0, 100, 100}, {1, 0, 0, 1});
    EXPECT_EQ(frame.PixelAt(10, 50), kBlack);
    EXPECT_EQ(frame.PixelAt(40, 50), kRed);
    EXPECT_EQ(frame.PixelAt(60, 50), kBlack);
    // Each push needs its own pop. With both gone, the corner outside either clip can be drawn
    // again.
    p().PopClip();
    p().PopClip();
    p().DrawRect(nullptr, false, identity, {90, 0, 10, 10}, {1, 0, 0, 1});
    EXPECT_EQ(frame.PixelAt(95, 95), kRed);
}

TEST_F(Painting, OffScreenAndClippedAwayCostNoDrawCall) {
    // Four ways to draw nothing: right of the frame, below it, fully transparent, and inside the
    // frame but outside the clip.
    p().DrawRect(nullptr, false, identity, {200, 0, 50, 50}, {1, 0, 0, 1});
    p().DrawRect(nullptr, false, identity, {0, -60, 50, 50}, {1, 0, 0, 1});
    p().DrawRect(nullptr, false, identity, {0, 0, 50, 50}, {1, 0, 0, 0});
    p().PushClip({0, 0, 10, 10});
    p().DrawRect(nullptr, false, identity, {50, 50, 10, 10}, {1, 0, 0, 1});
    EXPECT_EQ(p().drawCalls(), 0);
    // Spans 5 to 15 against a clip of 0 to 10, so a part remains and the call counts.
    p().DrawRect(nullptr, false, identity, {5, 5, 10, 10}, {1, 0, 0, 1});
    EXPECT_EQ(p().drawCalls(), 1);
}

TEST(TextureCache, TextureGoesWithItsPicture) {
    SoftwareFrame frame(8, 8);
    ASSERT_TRUE(frame.ok());
    auto pic = SolidPicture("a", 2, 2, 0xFFFFFFFF);
    auto& cache = frame.painter().textures();
    SDL_Texture* t = cache.Get(pic);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(cache.Get(pic), t);
    // The greyscale version is a texture of its own, but the size counts pictures, so it stays at
    // 1.
    EXPECT_NE(cache.Get(pic, true), t);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.ReleaseUnused(), 0u);
    // The cache does not keep the picture alive. Once its last owner lets go, ReleaseUnused() can
    // drop the textures.
    pic.reset();
    EXPECT_EQ(cache.ReleaseUnused(), 1u);
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.Get(nullptr), nullptr);
}

namespace {
// Builds the layout by hand, so the drawing tests do not depend on text measuring or line
// breaking.
text::TextLayout OneRun(const std::string& s, float fontSize, std::uint32_t color) {
    text::TextLayout layout;
    layout.runs.push_back({s, 0, 0, 0, fontSize, fontSize * 0.8f, fontSize, color, false, false});
    return layout;
}
}  // namespace

TEST_F(Painting, TextRunsDrawInTheirColourOnTheBaseline) {
    // A run of block characters fills its line from the baseline up to the ascent.
    p().DrawText(OneRun("\u2588\u2588\u2588", 40, 0x00FF00FF), identity, {0, 0, 100, 100}, 1);
    const std::uint32_t inside = frame.PixelAt(10, 20);
    EXPECT_EQ(Channel(inside, 16), 255) << std::hex << inside;
    EXPECT_EQ(Channel(inside, 24), 0);
    EXPECT_EQ(frame.PixelAt(10, 90), kBlack);  // far below the line
    // Faded by an opacity group.
    p().Begin(100, 100, {0, 0, 0, 1});
    p().DrawText(OneRun("\u2588\u2588\u2588", 40, 0xFFFFFFFF), identity, {0, 0, 100, 100}, 0.5f);
    // White at half opacity over black: 255 * 0.5 is about 128.
    EXPECT_NEAR(Channel(frame.PixelAt(10, 20), 24), 128, 3);
}

TEST(Fonts, MissingFontIsLoggedOnceAndTextSkipped) {
    // Settings are shared by the whole process, so the font path is put back before the test ends.
    const std::string saved = Settings::Get().fontRegular;
    Settings::Get().fontRegular = "/no/such/font.ttf";
    LogCapture log;
    {
        SoftwareFrame frame(50, 50);
        frame.painter().Begin(50, 50, {0, 0, 0, 1});
        frame.painter().DrawText(OneRun("abc", 20, 0xFFFFFFFF), {}, {0, 0, 50, 50}, 1);
        // A different string, so the single log line cannot come from reusing the first text's
        // result.
        frame.painter().DrawText(OneRun("abcd", 20, 0xFFFFFFFF), {}, {0, 0, 50, 50}, 1);
        EXPECT_EQ(frame.painter().drawCalls(), 0);
    }
    Settings::Get().fontRegular = saved;
    EXPECT_EQ(log.Count("/no/such/font.ttf"), 1u);
}

TEST(SoftwareFrame, SavesAPngOfTheFrameSize) {
    testing_support::TempDir dir;
    SoftwareFrame frame(30, 20);
    frame.painter().Begin(30, 20, {0, 0, 1, 1});
    // Red covers the left 10 of 30 columns and leaves the blue background on the right.
    frame.painter().DrawRect(nullptr, false, {}, {0, 0, 10, 20}, {1, 0, 0, 1});
    const auto file = dir.path() / "shot.png";
    std::string error;
    ASSERT_TRUE(frame.SavePng(file, &error)) << error;
    auto bytes = ReadFile(file);
    ASSERT_TRUE(bytes);
    auto decoded = DecodePicture(*bytes, "shot");
    ASSERT_TRUE(decoded) << decoded.error;
    EXPECT_EQ(decoded.picture->width, 30);
    EXPECT_EQ(decoded.picture->height, 20);
    const auto& px = decoded.picture->pixels;
    EXPECT_EQ(px[0], 255);             // red on the left
    // Four bytes per pixel: column 29 is the last in the top row, and offset 2 is its blue
    // channel.
    EXPECT_EQ(px[(29) * 4 + 2], 255);  // blue on the right
    // SavePng() does not create missing directories; it fails and fills in the error.
    EXPECT_FALSE(frame.SavePng(dir.path() / "no" / "such" / "dir.png", &error));
    EXPECT_FALSE(error.empty());
}
