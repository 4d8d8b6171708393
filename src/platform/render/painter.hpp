#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/render/font_cache.hpp"
#include "platform/render/texture_cache.hpp"
#include "platform/text/text_layout.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/picture.hpp"

struct SDL_Renderer;
struct SDL_Texture;

namespace platform {

// Draws pictures, plain colours and text runs on one SDL renderer (a window's or a software
// one). Geometry comes in an element's own space (y up) with the transform from that space to
// pixels from the screen's bottom-left. Textured rectangles go through SDL_RenderCopyExF
// (rotation and flips), since the software renderer's textured geometry mixes up flipped and
// turned quads; polygons (radial fills, plain colours) go through SDL_RenderGeometry.
class Painter {
public:
    explicit Painter(SDL_Renderer* renderer);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // Clears to `clear` and starts a frame of that pixel size.
    void Begin(int width, int height, Color clear);
    // Starts a dry frame: the draws after it touch no pixel and only sum up what they would
    // draw into `signature()`, so that a frame showing the same as the last one can be skipped.
    // The next Begin ends it; End is not called after a dry frame.
    void BeginDry(int width, int height);
    std::uint64_t signature() const { return signature_; }
    // Ends the frame: frees the textures of pictures and texts no longer in use.
    void End();

    // A convex (or star-shaped from its first point) polygon of `picture` (null: plain colour),
    // whose texture spans `rect`; `points` are in the same space.
    void DrawPolygon(const PicturePtr& picture, bool greyscale, const Affine& toPixels,
                     const RectF& rect, const std::vector<Vec2>& points, Color color);
    // `rect` shows the part `uv` (0..1, y up) of the picture, or a plain colour without one.
    void DrawRect(const PicturePtr& picture, bool greyscale, const Affine& toPixels,
                  const RectF& rect, Color color, const RectF& uv = {0, 0, 1, 1});
    // Text runs laid out in `box` (the runs' origin is its top-left corner), faded by `alpha`.
    void DrawText(const text::TextLayout& layout, const Affine& toPixels, const RectF& box,
                  float alpha);

    // Restricts drawing to the intersection with a pixel rectangle (y up); Pop undoes one Push.
    void PushClip(const RectF& pixels);
    void PopClip();
    // Whether a pixel rectangle (y up) can show anything: on the screen and in the clip.
    bool Visible(const RectF& pixels) const;
    // The part of the screen that can show anything now (pixels, y up): the screen and the clip.
    RectF VisibleArea() const;

    int width() const { return width_; }
    int height() const { return height_; }
    int drawCalls() const { return drawCalls_; }
    TextureCache& textures() { return textures_; }
    FontCache& fonts() { return fonts_; }

private:
    struct TextTexture {
        SDL_Texture* texture = nullptr;
        int width = 0;
        int height = 0;
        int ascent = 0;
        std::int64_t lastFrame = 0;
    };
    const TextTexture* RunTexture(const text::GlyphRun& run, int pixelSize);
    void ApplyClip();
    void Mix(const void* data, std::size_t size);
    template <class T>
    void Mix(const T& value) {
        Mix(&value, sizeof value);
    }
    // A texture (or its part `src` in texels) over `rect` under the transform.
    void CopyQuad(SDL_Texture* texture, int texWidth, int texHeight, const RectF& srcUv,
                  const Affine& toPixels, const RectF& rect, Color color);

    SDL_Renderer* renderer_;
    TextureCache textures_;
    FontCache fonts_;
    std::unordered_map<std::string, TextTexture> texts_;
    std::vector<RectF> clips_;
    int width_ = 0;
    int height_ = 0;
    int drawCalls_ = 0;
    std::int64_t frame_ = 0;
    bool dry_ = false;
    std::uint64_t signature_ = 0;
};

}  // namespace platform
