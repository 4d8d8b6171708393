/*
 * Recognises a picture by its leading bytes, reads its size from the header and turns it into
 * tightly packed RGBA through SDL_image. Both ways in, DecodePicture and LazyPicture, pass
 * CheckedHeader first, so an oversized picture is refused before its pixels are decoded.
 * LazyPicture keeps the encoded bytes, and the first Pixels() call hands them to DecodePicture.
 * The header readers work on raw offsets and depend on length checks made before each read.
 */
#include "platform/ui/picture.hpp"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/core/log.hpp"

namespace platform {
namespace {

std::uint32_t Byte(std::string_view b, std::size_t at) {
    // The unsigned cast stops sign extension, which could turn 0xFF into 0xFFFFFFFF. The index is
    // not checked, here or in the readers built on this one, so callers must know the bytes exist.
    return static_cast<unsigned char>(b[at]);
}
std::uint32_t Be16(std::string_view b, std::size_t at) {
    return Byte(b, at) << 8 | Byte(b, at + 1);
}
std::uint32_t Be32(std::string_view b, std::size_t at) {
    return Be16(b, at) << 16 | Be16(b, at + 2);
}
std::uint32_t Le16(std::string_view b, std::size_t at) {
    return Byte(b, at) | Byte(b, at + 1) << 8;
}
std::uint32_t Le24(std::string_view b, std::size_t at) {
    return Le16(b, at) | Byte(b, at + 2) << 16;
}
std::uint32_t Le32(std::string_view b, std::size_t at) {
    return Le16(b, at) | Le16(b, at + 2) << 16;
}
// A signed header field taken by its magnitude (BMP heights are negative for top-down rows).
std::uint32_t Magnitude(std::uint32_t field) {
    // Widened to 64 bits so that even the lowest 32-bit value can be negated. 0xFFFFFF9C reads as
    // -100 and gives 100.
    const auto v = static_cast<std::int64_t>(static_cast<std::int32_t>(field));
    return static_cast<std::uint32_t>(v < 0 ? -v : v);
}

// libjpeg's own walk: skip to a marker, past fill bytes; the first start-of-frame holds the size.
std::optional<PictureHeader> JpegHeader(std::string_view b) {
    // Starts past the two-byte start-of-image marker.
    std::size_t at = 2;
    while (at < b.size()) {
        while (at < b.size() && Byte(b, at) != 0xFF) ++at;
        while (at < b.size() && Byte(b, at) == 0xFF) ++at;
        if (at >= b.size()) break;
        const std::uint32_t marker = Byte(b, at++);
        // These markers stand alone with no length field, so the search resumes right after them.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) break;  // no frame before data
        if (at + 2 > b.size()) break;
        const std::size_t length = Be16(b, at);
        // C4, C8 and CC lie in the start-of-frame range but are not frames; reading a size from
        // them would give nonsense.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                           marker != 0xCC;
        if (frame) {
            if (at + 7 > b.size()) break;
            // After the marker come a two-byte length, one byte of precision, the height, then the
            // width.
            return PictureHeader{"JPG", Be16(b, at + 5), Be16(b, at + 3)};
        }
        // The length counts its own two bytes, so a smaller value is malformed; otherwise adding
        // it lands just past the segment.
        if (length < 2) break;
        at += length;
    }
    return std::nullopt;
}

// The logical screen and the first image (the one decoded), whichever is larger on each side.
std::optional<PictureHeader> GifHeader(std::string_view b) {
    if (b.size() < 13) return std::nullopt;
    PictureHeader h{"GIF", Le16(b, 6), Le16(b, 8)};
    std::size_t at = 13;
    // Skips the global colour table, three bytes for each of 2^(n+1) colours: low bits of 7 give 3
    // << 8 = 768 bytes.
    if (Byte(b, 10) & 0x80) at += 3u << ((Byte(b, 10) & 7) + 1);
    while (at < b.size()) {
        const std::uint32_t block = Byte(b, at++);
        if (block == 0x2C) {
            if (at + 8 > b.size()) return std::nullopt;
            // The block's left and top offsets take the first four bytes. Taking the larger sides
            // makes the pixel limit cover an image that exceeds the logical screen.
            h.width = std::max(h.width, Le16(b, at + 4));
            h.height = std::max(h.height, Le16(b, at + 6));
            return h;
        }
        if (block != 0x21 || at >= b.size()) return std::nullopt;
        ++at;  // the extension's label, then its sub-blocks up to an empty one
        while (at < b.size() && Byte(b, at) != 0) at += Byte(b, at) + 1;
        ++at;
    }
    return std::nullopt;
}

std::optional<PictureHeader> WebpHeader(std::string_view b) {
    // The furthest read below ends at byte 29, so this one check covers all three chunk kinds.
    if (b.size() < 30) return std::nullopt;
    const auto chunk = b.substr(12, 4);
    // Lossy data: the three bytes are the key frame's start code, and the mask drops the two
    // scaling bits above each 14-bit side.
    if (chunk == "VP8 " && Byte(b, 23) == 0x9D && Byte(b, 24) == 0x01 && Byte(b, 25) == 0x2A)
        return PictureHeader{"WEBP", Le16(b, 26) & 0x3FFF, Le16(b, 28) & 0x3FFF};
    if (chunk == "VP8L" && Byte(b, 20) == 0x2F) {
        // Lossless data packs both sides, each less one, into 28 bits: 802915 is 49 << 14 | 99,
        // which gives 100 x 50.
        const std::uint32_t bits = Le32(b, 21);
        return PictureHeader{"WEBP", (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    if (chunk == "VP8X") return PictureHeader{"WEBP", Le24(b, 24) + 1, Le24(b, 27) + 1};
    return std::nullopt;
}

}  // namespace

std::optional<PictureHeader> ReadPictureHeader(std::string_view b) {
    // The width follows the 8-byte signature and the first chunk's length and type, hence offset
    // 16; that chunk must be IHDR.
    if (b.size() >= 24 && b.starts_with("\x89PNG\r\n\x1a\n") && b.substr(12, 4) == "IHDR")
        return PictureHeader{"PNG", Be32(b, 16), Be32(b, 20)};
    if (b.size() >= 3 && Byte(b, 0) == 0xFF && Byte(b, 1) == 0xD8 && Byte(b, 2) == 0xFF)
        return JpegHeader(b);
    if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return GifHeader(b);
    if (b.size() >= 26 && b.starts_with("BM")) {
        // A 12-byte info header is the old form with 16-bit sides; the others are read as 32-bit
        // signed fields.
        if (Le32(b, 14) == 12) return PictureHeader{"BMP", Le16(b, 18), Le16(b, 20)};
        return PictureHeader{"BMP", Magnitude(Le32(b, 18)), Magnitude(Le32(b, 22))};
    }
    if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return WebpHeader(b);
    if (b.size() >= 14 && b.starts_with("qoif"))
        return PictureHeader{"QOI", Be32(b, 4), Be32(b, 8)};
    return std::nullopt;
}

namespace {
// The header of a picture that may be decoded, or why not.
std::optional<PictureHeader> CheckedHeader(std::string_view bytes, const std::string& name,
                                           std::string& error) {
    if (bytes.empty()) {
        error = "Picture " + name + ": no bytes to decode";
        return std::nullopt;
    }
    const auto header = ReadPictureHeader(bytes);
    if (!header) {
        error = "Picture " + name +
                " does not decode: not a PNG, JPEG, GIF, BMP, WebP or QOI picture";
        return std::nullopt;
    }
    // Multiplied in 64 bits, since 65536 x 65536 would wrap to 0 in 32 and pass the limit.
    if (static_cast<std::uint64_t>(header->width) * header->height > kMaxPicturePixels) {
        error = "Picture " + name + " is refused: " + std::to_string(header->width) + " x " +
                std::to_string(header->height) + " pixels, more than " +
                std::to_string(kMaxPicturePixels) + " (4096 x 4096)";
        return std::nullopt;
    }
    return header;
}
}  // namespace

const std::vector<std::uint8_t>& Picture::Pixels() const {
    if (!encoded) return pixels;
    // Moving leaves encoded null whatever the outcome, so decoding is tried once. After a failure
    // later calls return the empty pixels without another warning, and the encoded bytes are
    // released unless something else shares them.
    const auto bytes = std::move(encoded);
    const DecodedPicture decoded = DecodePicture(*bytes, name);
    if (!decoded) {
        Log::Warning(decoded.error);
    } else if (decoded.picture->width != width || decoded.picture->height != height) {
        Log::Warning("Picture " + name + " decodes to another size than its header declares");
    } else {
        pixels = std::move(const_cast<Picture&>(*decoded.picture).pixels);
    }
    return pixels;
}

PicturePtr LazyPicture(std::string bytes, std::string name, std::string* error) {
    std::string why;
    const auto header = CheckedHeader(bytes, name, why);
    // A zero side passes the pixel limit, its product being 0, so it has to be refused here.
    if (!header || header->width == 0 || header->height == 0 ||
        header->width > static_cast<std::uint32_t>(INT32_MAX) ||
        header->height > static_cast<std::uint32_t>(INT32_MAX)) {
        if (error) *error = header ? "Picture " + name + " has no pixels" : why;
        return nullptr;
    }
    auto picture = std::make_shared<Picture>();
    picture->name = std::move(name);
    picture->width = static_cast<int>(header->width);
    picture->height = static_cast<int>(header->height);
    picture->encoded = std::make_shared<const std::string>(std::move(bytes));
    return picture;
}

DecodedPicture DecodePicture(std::string_view bytes, std::string name) {
    DecodedPicture result;
    const auto header = CheckedHeader(bytes, name, result.error);
    if (!header) return result;
    // SDL reads the caller's bytes in place without copying, so they must stay alive until the
    // load below is done. That load's second argument, 1, makes it close rw on failure too.
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!rw) {
        result.error = std::string("Picture ") + name + ": " + SDL_GetError();
        return result;
    }
    // Decoded as the format whose header was read, never as one guessed again.
    SDL_Surface* surface = IMG_LoadTyped_RW(rw, 1, header->type);
    if (!surface) {
        result.error = "Picture " + name + " does not decode: " + IMG_GetError();
        return result;
    }
    // RGBA32 means R, G, B, A in memory order on either endianness, as Picture promises. The
    // result is a separate surface, so the source can be freed before the check.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(surface);
    if (!rgba) {
        result.error = "Picture " + name + " cannot convert to RGBA: " + SDL_GetError();
        return result;
    }
    auto picture = std::make_shared<Picture>();
    picture->name = std::move(name);
    picture->width = rgba->w;
    picture->height = rgba->h;
    picture->pixels.resize(static_cast<std::size_t>(rgba->w) * rgba->h * 4);
    SDL_LockSurface(rgba);
    const auto* src = static_cast<const std::uint8_t*>(rgba->pixels);
    // Copied row by row because a surface's pitch may exceed width * 4, while Picture's rows have
    // no gaps.
    for (int y = 0; y < rgba->h; ++y) {
        std::memcpy(picture->pixels.data() + static_cast<std::size_t>(y) * rgba->w * 4,
                    src + static_cast<std::size_t>(y) * rgba->pitch,
                    static_cast<std::size_t>(rgba->w) * 4);
    }
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    result.picture = std::move(picture);
    return result;
}

PicturePtr SolidPicture(std::string name, int width, int height, std::uint32_t rgba) {
    auto picture = std::make_shared<Picture>();
    picture->name = std::move(name);
    picture->width = width;
    picture->height = height;
    picture->pixels.resize(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i + 3 < picture->pixels.size(); i += 4) {
        // Red is the top byte: 0xFF8000FF gives 255, 128, 0, 255.
        picture->pixels[i] = static_cast<std::uint8_t>(rgba >> 24);
        picture->pixels[i + 1] = static_cast<std::uint8_t>(rgba >> 16);
        picture->pixels[i + 2] = static_cast<std::uint8_t>(rgba >> 8);
        picture->pixels[i + 3] = static_cast<std::uint8_t>(rgba);
    }
    return picture;
}

}  // namespace platform
