// Feeds arbitrary bytes to the one decode function every picture goes through (downloads,
// packages, interface pictures). Whatever decodes stays within the pixel limit, matches the
// size its header declared, and holds exactly its RGBA bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/core/log.hpp"
#include "platform/ui/picture.hpp"

namespace {

void Fail(const char* what, std::uint64_t a, std::uint64_t b) {
    std::fprintf(stderr, "picture invariant broken: %s (%llu, %llu)\n", what,
                 static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        platform::Log::SetConsole(false);
        return true;
    }();
    (void)quiet;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto header = platform::ReadPictureHeader(bytes);
    const auto decoded = platform::DecodePicture(bytes, "fuzz");
    if (!decoded) {
        if (decoded.error.empty()) Fail("refused without a reason", size, 0);
        return 0;
    }
    if (!header) Fail("decoded without a header read", size, 0);
    const auto& p = *decoded.picture;
    const auto w = static_cast<std::uint64_t>(p.width), h = static_cast<std::uint64_t>(p.height);
    if (p.width <= 0 || p.height <= 0) Fail("empty picture", w, h);
    if (w * h > platform::kMaxPicturePixels) Fail("over the pixel limit", w, h);
    // GIF's header is the larger of its screen and its first image on each side.
    if (w > header->width || h > header->height) Fail("larger than its header", w, h);
    if (p.pixels.size() != w * h * 4) Fail("pixel bytes", p.pixels.size(), w * h * 4);
    return 0;
}
