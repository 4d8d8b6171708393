#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include "platform/core/log.hpp"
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

// A 1x1 GIF: logical screen, a two-colour table, a graphic control extension, one image.
std::string OnePixelGif() {
    const unsigned char gif[] = {'G',  'I',  'F',  '8',  '9',  'a',  1,    0,    1,    0,    0x80,
                                 0,    0,    0xff, 0xff, 0xff, 0,    0,    0,    0x21, 0xf9, 4,
                                 1,    0,    0,    0,    0,    0x2c, 0,    0,    0,    0,    1,
                                 0,    1,    0,    0,    2,    2,    0x44, 1,    0,    0x3b};
    return std::string(reinterpret_cast<const char*>(gif), sizeof gif);
}

// Writes `value` over the bytes at `at`, big- or little-endian.
std::string Patch(std::string bytes, std::size_t at, std::uint32_t value, int width,
                  bool bigEndian) {
    char field[4];
    for (int i = 0; i < width; ++i) {
        const int shift = 8 * (bigEndian ? width - 1 - i : i);
        field[i] = static_cast<char>((value >> shift) & 0xff);
    }
    return bytes.replace(at, width, field, width);
}

// Where the first start-of-frame's fields are in a baseline JPEG.
std::size_t JpegFrame(const std::string& jpeg) {
    return jpeg.find("\xff\xc0");
}

TEST(Picture, HeaderSizeIsReadForEveryDecodedFormat) {
    const auto jpeg = RedSquare(true);
    const struct {
        std::string bytes;
        const char* type;
        std::uint32_t width, height;
    } cases[] = {
        {RedSquare(false), "PNG", 8, 8},
        {jpeg, "JPG", 8, 8},
        {OnePixelGif(), "GIF", 1, 1},
        {TwoPixelBmp(), "BMP", 2, 1},
        {std::string("qoif\0\0\0\3\0\0\0\5\4\0", 14), "QOI", 3, 5},
    };
    for (const auto& c : cases) {
        const auto h = ReadPictureHeader(c.bytes);
        ASSERT_TRUE(h) << c.type;
        EXPECT_STREQ(h->type, c.type);
        EXPECT_EQ(h->width, c.width) << c.type;
        EXPECT_EQ(h->height, c.height) << c.type;
    }
    auto gif = DecodePicture(OnePixelGif(), "gif");
    ASSERT_TRUE(gif) << gif.error;
    EXPECT_EQ(gif.picture->width, 1);
    // Cut short, or of a format not decoded here: no size, so never decoded.
    for (const std::string& bad : {jpeg.substr(0, JpegFrame(jpeg) + 4), OnePixelGif().substr(0, 20),
                                   std::string("<svg width='30000' height='30000'/>")}) {
        EXPECT_FALSE(ReadPictureHeader(bad));
        EXPECT_FALSE(DecodePicture(bad, "cut"));
    }
}

// A valid 30000 x 30000 one-bit PNG is 110 KB and took the reader to 7 GB while it decoded.
// Every format's header is read first: over 4096 x 4096 pixels nothing is allocated.
TEST(Picture, PictureBombIsRefusedFromItsHeader) {
    const auto png = RedSquare(false);
    const auto jpeg = RedSquare(true);
    const auto frame = JpegFrame(jpeg);
    const auto bmp = TwoPixelBmp();
    const auto gif = OnePixelGif();
    const struct {
        const char* what;
        std::string bytes;
        bool refused;
    } cases[] = {
        {"png 30000 x 30000", Patch(Patch(png, 16, 30000, 4, true), 20, 30000, 4, true), true},
        {"png 4097 x 4096", Patch(Patch(png, 16, 4097, 4, true), 20, 4096, 4, true), true},
        {"png 4096 x 4096", Patch(Patch(png, 16, 4096, 4, true), 20, 4096, 4, true), false},
        {"png 16777216 x 1", Patch(Patch(png, 16, 16777216, 4, true), 20, 1, 4, true), false},
        {"jpeg 30000 x 30000",
         Patch(Patch(jpeg, frame + 5, 30000, 2, true), frame + 7, 30000, 2, true), true},
        {"gif image 60000 x 60000 on a 1 x 1 screen",
         Patch(Patch(gif, 32, 60000, 2, false), 34, 60000, 2, false), true},
        {"bmp 30000 x -30000",
         Patch(Patch(bmp, 18, 30000, 4, false), 22, static_cast<std::uint32_t>(-30000), 4, false),
         true},
        {"webp 16384 x 16384",
         std::string("RIFF\0\0\0\0WEBPVP8L\0\0\0\0\x2f\xff\xff\xff\x0f\0\0\0\0", 30), true},
        {"qoi 30000 x 30000", std::string("qoif\0\0\x75\x30\0\0\x75\x30\4\0", 14), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = DecodePicture(c.bytes, "bomb");
        EXPECT_FALSE(d);  // the patched ones that pass the size check fail their checksums
        EXPECT_EQ(d.error.find("Picture bomb is refused: ") == 0, c.refused) << d.error;
    }
}

}  // namespace

namespace {

// The interface's pictures are decoded when first drawn: the size from the header at once, the
// pixels on the first Pixels(), a body that turns out damaged leaves none and says so once.
TEST(Picture, LazyPictureHasItsSizeAtOnceAndItsPixelsWhenFirstAsked) {
    const std::string png = RedSquare(false);
    const PicturePtr lazy = LazyPicture(png, "red");
    ASSERT_TRUE(lazy);
    EXPECT_EQ(lazy->width, 8);
    EXPECT_EQ(lazy->height, 8);
    EXPECT_TRUE(lazy->pixels.empty());
    EXPECT_EQ(lazy->Pixels(), DecodePicture(png, "red").picture->pixels);

    std::string cut = png.substr(0, png.size() / 2);
    const PicturePtr damaged = LazyPicture(cut, "cut");
    ASSERT_TRUE(damaged);
    platform::LogCapture log;
    EXPECT_TRUE(damaged->Pixels().empty());
    EXPECT_TRUE(damaged->Pixels().empty());
    EXPECT_EQ(log.Count("cut"), 1u);

    std::string error;
    EXPECT_FALSE(LazyPicture("not a picture", "junk", &error));
    EXPECT_NE(error.find("junk"), std::string::npos);
}

}  // namespace
