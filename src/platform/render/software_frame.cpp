/*
 * Builds a surface, a software renderer on it and a Painter on that, in this order. The first
 * failure stores its message and leaves the rest null, so ok() must be checked before painter() is
 * used.
 */
#include "platform/render/software_frame.hpp"

#include <SDL.h>
#include <SDL_image.h>

namespace platform {

SoftwareFrame::SoftwareFrame(int width, int height) : width_(width), height_(height) {
    if (width <= 0 || height <= 0) {
        error_ = "Frame size " + std::to_string(width) + "x" + std::to_string(height) + " is empty";
        return;
    }
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface_) {
        error_ = std::string("No surface for the frame: ") + SDL_GetError();
        return;
    }
    renderer_ = SDL_CreateSoftwareRenderer(surface_);
    if (!renderer_) {
        error_ = std::string("No software renderer: ") + SDL_GetError();
        return;
    }
    painter_ = std::make_unique<Painter>(renderer_);
}

SoftwareFrame::~SoftwareFrame() {
    painter_.reset();  // its textures belong to the renderer
    // The renderer draws into the surface, so it goes first.
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (surface_) SDL_FreeSurface(surface_);
}

std::uint32_t SoftwareFrame::PixelAt(int x, int y) const {
    // Outside the frame the result is 0, the same as a fully transparent black pixel.
    if (!surface_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    // SDL may queue draw calls, and the surface shows them only after a flush.
    SDL_RenderFlush(renderer_);
    // Rows are `pitch` bytes apart, which can exceed four times the width.
    const auto* row = static_cast<const std::uint8_t*>(surface_->pixels) +
                      static_cast<std::size_t>(y) * surface_->pitch;
    const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
    // RGBA32 stores red first in memory on every platform, so bytes 12 34 56 FF give 0x123456FF.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

bool SoftwareFrame::SavePng(const std::filesystem::path& file, std::string* error) const {
    if (!surface_ || !renderer_) {
        if (error) *error = error_;
        return false;
    }
    SDL_RenderFlush(renderer_);
    if (IMG_SavePNG(surface_, file.string().c_str()) != 0) {
        if (error) *error = "Screenshot " + file.string() + " cannot be written: " + IMG_GetError();
        return false;
    }
    return true;
}

}  // namespace platform
