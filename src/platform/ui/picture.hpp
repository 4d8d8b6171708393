#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A decoded picture: RGBA8 pixels, rows from the top. Shared, so many images can hold one.
struct Picture {
    std::string name;
    int width = 0;
    int height = 0;
    // width * height * 4 bytes: R, G, B, A. Empty in a picture made by LazyPicture until its
    // first Pixels().
    mutable std::vector<std::uint8_t> pixels;
    // Draws and reads go through here: a lazy picture is decoded on the first call (a picture
    // that then fails to decode keeps no pixels, and says why once).
    const std::vector<std::uint8_t>& Pixels() const;
    mutable std::shared_ptr<const std::string> encoded;  // a lazy picture's bytes, until decoded
};

using PicturePtr = std::shared_ptr<const Picture>;

struct DecodedPicture {
    PicturePtr picture;  // null when the bytes do not decode
    std::string error;   // why, when picture is null
    explicit operator bool() const { return picture != nullptr; }
};

// The largest picture decoded: 4096 x 4096 pixels, or any other shape of as many (64 MiB of
// RGBA). Larger ones are refused from their header, before any pixel is allocated.
inline constexpr std::uint64_t kMaxPicturePixels = 4096ull * 4096ull;

// What a picture's header declares, read without decoding. `type` is SDL2_image's name of the
// format ("PNG", "JPG", "GIF", "BMP", "WEBP", "QOI").
struct PictureHeader {
    const char* type = "";
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
// nullopt when the bytes are none of those formats or their header is cut short.
std::optional<PictureHeader> ReadPictureHeader(std::string_view bytes);

// Decodes PNG, JPEG, GIF, BMP, WebP or QOI; needs no window. A picture whose header declares
// more than kMaxPicturePixels, or whose size cannot be read, is refused without decoding.
DecodedPicture DecodePicture(std::string_view bytes, std::string name = "");

// A picture whose size is read from its header now and whose pixels are decoded when first
// drawn (the interface's pictures: most screens show few of them). Null, with `error`, when the
// header already refuses it.
PicturePtr LazyPicture(std::string bytes, std::string name, std::string* error = nullptr);

// A picture of one colour, for tests and placeholders.
PicturePtr SolidPicture(std::string name, int width, int height, std::uint32_t rgba);

}  // namespace platform
