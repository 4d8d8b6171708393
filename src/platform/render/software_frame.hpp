#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/render/painter.hpp"

struct SDL_Surface;

namespace platform {

// A frame drawn without a window: SDL's software renderer on an RGBA surface, saved as PNG.
// The headless driver's screenshots go through it, so they need no display.
class SoftwareFrame {
public:
    SoftwareFrame(int width, int height);
    ~SoftwareFrame();
    SoftwareFrame(const SoftwareFrame&) = delete;
    SoftwareFrame& operator=(const SoftwareFrame&) = delete;

    bool ok() const { return painter_ != nullptr; }
    const std::string& error() const { return error_; }
    Painter& painter() { return *painter_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The pixel at (x, y) from the top-left, as 0xRRGGBBAA.
    std::uint32_t PixelAt(int x, int y) const;
    bool SavePng(const std::filesystem::path& file, std::string* error = nullptr) const;

private:
    int width_;
    int height_;
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<Painter> painter_;
    std::string error_;
};

}  // namespace platform
