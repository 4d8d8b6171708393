/*
 * Builds small pictures in memory and passes their bytes to DecodePicture, which returns either a
 * picture with RGBA pixels, four bytes each, or an error text. Two helpers write BMP, PNG and JPEG
 * through SDL, while the WebP is spelled out as bytes.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include "platform/ui/picture.hpp"

using namespace platform;

namespace {

// A 2x1 BMP made through SDL, so the decoder sees a real file format.
std::string TwoPixelBmp() {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 2, 1, 32, SDL_PIXELFORMAT_RGBA32);
    auto* p = static_cast<std::uint8_t*>(s->pixels);
    // One opaque red pixel, then a blue one at alpha 128.
    const std::uint8_t px[8] = {255, 0, 0, 255, 0, 0, 255, 128};
    std::copy(px, px + 8, p);
    std::string out(1024, '\0');
    SDL_RWops* rw = SDL_RWFromMem(out.data(), static_cast<int>(out.size()));
    // The 0 keeps SDL from closing the stream, because its position is still needed: it tells how
    // many bytes were written, and the oversized buffer is cut to that length.
    SDL_SaveBMP_RW(s, rw, 0);
    out.resize(static_cast<std::size_t>(SDL_RWtell(rw)));
    SDL_RWclose(rw);
    SDL_FreeSurface(s);
    return out;
}

// The same red square as PNG and as JPEG, through SDL2_image's own writers.
std::string RedSquare(bool jpeg) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 255, 0, 0, 255));
    // The buffer has to hold the whole encoded file, since a memory stream cannot grow.
    std::string out(64 * 1024, '\0');
    SDL_RWops* rw = SDL_RWFromMem(out.data(), static_cast<int>(out.size()));
    if (jpeg) {
        IMG_SaveJPG_RW(s, rw, 0, 95);
    } else {
        IMG_SavePNG_RW(s, rw, 0);
    }
    out.resize(static_cast<std::size_t>(SDL_RWtell(rw)));
    SDL_RWclose(rw);
    SDL_FreeSurface(s);
    return out;
}

TEST(Picture, DecodesPngJpegAndWebp) {
    // A 1x1 transparent lossless WebP, byte by byte.
    const unsigned char webp[] = {'R',  'I',  'F',  'F',  0x1a, 0,    0,    0,    'W',
                                  'E',  'B',  'P',  'V',  'P',  '8',  'L',  0x0d, 0,
                                  0,    0,    0x2f, 0,    0,    0,    0x10, 0x07, 0x10,
                                  0x11, 0x11, 0x88, 0x88, 0xfe, 0x07, 0x00};
    const struct {
        const char* format;
        std::string bytes;
        int size;
        std::uint8_t red, alpha;
    } cases[] = {
        {"png", RedSquare(false), 8, 255, 255},
        {"jpeg", RedSquare(true), 8, 254, 255},
        {"webp", std::string(reinterpret_cast<const char*>(webp), sizeof webp), 1, 0, 0},
    };
    for (const auto& c : cases) {
        auto d = DecodePicture(c.bytes, c.format);
        ASSERT_TRUE(d) << c.format << ": " << d.error;
        EXPECT_EQ(d.picture->width, c.size) << c.format;
        EXPECT_EQ(d.picture->height, c.size) << c.format;
        // JPEG is lossy, so red may differ by up to 2. Alpha is compared exactly: JPEG has none
        // and must decode as opaque.
        EXPECT_NEAR(d.picture->pixels[0], c.red, 2) << c.format;
        EXPECT_EQ(d.picture->pixels[3], c.alpha) << c.format;
    }
}

TEST(Picture, DecodesToRgbaAndRejectsJunk) {
    // The second argument is a name and not a format: BMP bytes decode under "two", and the
    // picture carries that name.
    auto ok = DecodePicture(TwoPixelBmp(), "two");
    ASSERT_TRUE(ok) << ok.error;
    EXPECT_EQ(ok.picture->name, "two");
    EXPECT_EQ(ok.picture->width, 2);
    EXPECT_EQ(ok.picture->height, 1);
    ASSERT_EQ(ok.picture->pixels.size(), 8u);
    EXPECT_EQ(ok.picture->pixels[0], 255);
    // Byte 6 is the blue of the second pixel: 4 bytes for the first, then red and green.
    EXPECT_EQ(ok.picture->pixels[6], 255);

    // Empty input must fail like any other junk, with an error that contains the name it was
    // given.
    for (std::string junk : {std::string(), std::string("not a picture at all")}) {
        auto bad = DecodePicture(junk, "junk");
        EXPECT_FALSE(bad);
        EXPECT_NE(bad.error.find("junk"), std::string::npos) << bad.error;
    }
}

}  // namespace
