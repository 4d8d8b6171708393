#pragma once
#include <cstdint>

namespace testing_support {

// Channels of an RGBA8 pixel packed as 0xRRGGBBAA.
inline int R(std::uint32_t c) {
    return static_cast<int>(c >> 24);
}
inline int G(std::uint32_t c) {
    return static_cast<int>((c >> 16) & 0xFF);
}
inline int B(std::uint32_t c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
inline int Brightness(std::uint32_t c) {
    return R(c) + G(c) + B(c);
}

}  // namespace testing_support
