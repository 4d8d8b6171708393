#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A decoded picture: RGBA8 pixels, rows from the top. Shared, so many images can hold one.
struct Picture {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes: R, G, B, A
};

using PicturePtr = std::shared_ptr<const Picture>;

struct DecodedPicture {
    PicturePtr picture;  // null when the bytes do not decode
    std::string error;   // why, when picture is null
    explicit operator bool() const { return picture != nullptr; }
};

// Decodes PNG, JPEG or any other format SDL2_image reads; needs no window.
DecodedPicture DecodePicture(std::string_view bytes, std::string name = "");

// A picture of one colour, for tests and placeholders.
PicturePtr SolidPicture(std::string name, int width, int height, std::uint32_t rgba);

}  // namespace platform
