#include <gtest/gtest.h>

#include <SDL.h>

#include "platform/ui/picture.hpp"

using namespace platform;

namespace {

// A 2x1 BMP made through SDL, so the decoder sees a real file format.
std::string TwoPixelBmp() {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 2, 1, 32, SDL_PIXELFORMAT_RGBA32);
    auto* p = static_cast<std::uint8_t*>(s->pixels);
    const std::uint8_t px[8] = {255, 0, 0, 255, 0, 0, 255, 128};
    std::copy(px, px + 8, p);
    std::string out(1024, '\0');
    SDL_RWops* rw = SDL_RWFromMem(out.data(), static_cast<int>(out.size()));
    SDL_SaveBMP_RW(s, rw, 0);
    out.resize(static_cast<std::size_t>(SDL_RWtell(rw)));
    SDL_RWclose(rw);
    SDL_FreeSurface(s);
    return out;
}

TEST(Picture, DecodesToRgbaAndRejectsJunk) {
    auto ok = DecodePicture(TwoPixelBmp(), "two");
    ASSERT_TRUE(ok) << ok.error;
    EXPECT_EQ(ok.picture->name, "two");
    EXPECT_EQ(ok.picture->width, 2);
    EXPECT_EQ(ok.picture->height, 1);
    ASSERT_EQ(ok.picture->pixels.size(), 8u);
    EXPECT_EQ(ok.picture->pixels[0], 255);
    EXPECT_EQ(ok.picture->pixels[6], 255);

    for (std::string junk : {std::string(), std::string("not a picture at all")}) {
        auto bad = DecodePicture(junk, "junk");
        EXPECT_FALSE(bad);
        EXPECT_NE(bad.error.find("junk"), std::string::npos) << bad.error;
    }
}

}  // namespace
