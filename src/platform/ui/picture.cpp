/*
 * Turns encoded image bytes, or one colour, into a Picture with tightly packed RGBA8 rows.
 * Decoding goes through two SDL surfaces, first in the format the decoder chose and then in RGBA,
 * and a step that fails returns early with a null picture and an error text. The pixels end up in
 * the Picture's own vector, so the input bytes are no longer needed once the call returns.
 */
#include "platform/ui/picture.hpp"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>

namespace platform {

DecodedPicture DecodePicture(std::string_view bytes, std::string name) {
    DecodedPicture result;
    if (bytes.empty()) {
        result.error = "Picture " + name + ": no bytes to decode";
        return result;
    }
    // SDL reads straight from the caller's memory without a copy, so `bytes` must stay valid until
    // the load below is done.
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!rw) {
        result.error = std::string("Picture ") + name + ": " + SDL_GetError();
        return result;
    }
    // The 1 hands `rw` to SDL_image, which closes it even when decoding fails.
    SDL_Surface* surface = IMG_Load_RW(rw, 1);
    if (!surface) {
        result.error = "Picture " + name + " does not decode: " + IMG_GetError();
        return result;
    }
    // RGBA32 means the byte order R, G, B, A in memory on little- and big-endian machines alike.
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
    for (int y = 0; y < rgba->h; ++y) {
        // Copied row by row because a surface's pitch can be larger than width * 4.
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
    // The colour reads as 0xRRGGBBAA: 0xFF8000FF becomes the bytes 255, 128, 0, 255.
    for (std::size_t i = 0; i + 3 < picture->pixels.size(); i += 4) {
        picture->pixels[i] = static_cast<std::uint8_t>(rgba >> 24);
        picture->pixels[i + 1] = static_cast<std::uint8_t>(rgba >> 16);
        picture->pixels[i + 2] = static_cast<std::uint8_t>(rgba >> 8);
        picture->pixels[i + 3] = static_cast<std::uint8_t>(rgba);
    }
    return picture;
}

}  // namespace platform
