/*
 * Turns draws given in y-up element space into SDL calls in y-down screen space or, in a dry
 * frame, into a running hash. Both modes share the frame size and the clip stack, so one sequence
 * of draws can be hashed first and then drawn. Textured rectangles and text runs meet in CopyQuad,
 * while plain rectangles become polygons. Text textures are made on first use and stamped with the
 * frame number, which End compares with the current one to drop those left unused.
 */
#include "platform/render/painter.hpp"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>

namespace platform {
namespace {
constexpr std::int64_t kTextKeepFrames = 30;  // a label hidden this long renders its text again

// Channels outside 0..1 saturate instead of wrapping in the byte; 0.5 gives 127.5, which rounds to
// 128.
SDL_Color ToSdl(Color c) {
    auto byte = [](float v) {
        return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

RectF Intersect(const RectF& a, const RectF& b) {
    const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const float x1 = std::min(a.x + a.width, b.x + b.width);
    const float y1 = std::min(a.y + a.height, b.y + b.height);
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}
}  // namespace

Painter::Painter(SDL_Renderer* renderer) : renderer_(renderer), textures_(renderer) {}

// Destroying a renderer also frees its textures, so the renderer must outlive the painter.
Painter::~Painter() {
    for (auto& [key, t] : texts_) {
        if (t.texture) SDL_DestroyTexture(t.texture);
    }
}

// The size is hashed first, so a resize alone changes the signature. The frame counter stays put,
// so dry frames don't age the text textures.
void Painter::BeginDry(int width, int height) {
    dry_ = true;
    signature_ = 14695981039346656037ull;  // FNV-1a's offset basis
    width_ = width;
    height_ = height;
    clips_.clear();
    Mix(width);
    Mix(height);
}

// FNV-1a over raw bytes: the order of the draws counts, and a picture passed as a pointer counts
// by its address, not by its pixels.
void Painter::Mix(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) signature_ = (signature_ ^ bytes[i]) * 1099511628211ull;
}

void Painter::Begin(int width, int height, Color clear) {
    dry_ = false;
    width_ = width;
    height_ = height;
    ++frame_;
    drawCalls_ = 0;
    clips_.clear();
    SDL_RenderSetClipRect(renderer_, nullptr);
    const SDL_Color c = ToSdl(clear);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
    SDL_RenderClear(renderer_);
    // Geometry without a texture blends by the renderer's draw mode, so translucent plain colours
    // depend on this.
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
}

void Painter::End() {
    textures_.ReleaseUnused();
    for (auto it = texts_.begin(); it != texts_.end();) {
        // A text last drawn in frame 10 survives the end of frame 40 and is destroyed at the end
        // of frame 41.
        if (it->second.lastFrame + kTextKeepFrames < frame_) {
            if (it->second.texture) SDL_DestroyTexture(it->second.texture);
            it = texts_.erase(it);
        } else {
            ++it;
        }
    }
    SDL_RenderSetClipRect(renderer_, nullptr);
}

// Rectangles that only touch an edge, or have no area, count as invisible.
bool Painter::Visible(const RectF& pixels) const {
    const RectF area = Intersect(pixels, VisibleArea());
    return area.width > 0 && area.height > 0;
}

RectF Painter::VisibleArea() const {
    const RectF screen{0, 0, static_cast<float>(width_), static_cast<float>(height_)};
    return clips_.empty() ? screen : Intersect(screen, clips_.back());
}

void Painter::PushClip(const RectF& pixels) {
    // Each entry is already cut to the one below it, so the top of the stack alone describes the
    // whole nesting and a pop needs no recomputing.
    clips_.push_back(clips_.empty() ? pixels : Intersect(pixels, clips_.back()));
    ApplyClip();
}

void Painter::PopClip() {
    // A pop without a matching push does nothing to the stack.
    if (!clips_.empty()) clips_.pop_back();
    ApplyClip();
}

void Painter::ApplyClip() {
    if (dry_) {
        // The clip is part of what the frame shows, so a clip that moves over unchanged content
        // still alters the signature.
        if (!clips_.empty()) Mix(clips_.back());
        return;
    }
    if (clips_.empty()) {
        SDL_RenderSetClipRect(renderer_, nullptr);
        return;
    }
    const RectF& c = clips_.back();
    // Edges round outwards so that partly covered pixels stay drawable, and y turns over. With a
    // height of 100, a clip at y 10.5 and 20 high gives top = floor(69.5) = 69 and bottom =
    // ceil(89.5) = 90.
    const int x0 = static_cast<int>(std::floor(c.x));
    const int x1 = static_cast<int>(std::ceil(c.x + c.width));
    const int top = static_cast<int>(std::floor(static_cast<float>(height_) - (c.y + c.height)));
    const int bottom = static_cast<int>(std::ceil(static_cast<float>(height_) - c.y));
    // An empty clip would switch clipping off in some back ends; Visible() skips those draws.
    const SDL_Rect r{x0, top, std::max(1, x1 - x0), std::max(1, bottom - top)};
    SDL_RenderSetClipRect(renderer_, &r);
}

void Painter::DrawPolygon(const PicturePtr& picture, bool greyscale, const Affine& toPixels,
                          const RectF& rect, const std::vector<Vec2>& points, Color color) {
    // The checks on the size of rect also guard the divisions by it below.
    if (points.size() < 3 || color.a <= 0 || rect.width == 0 || rect.height == 0) return;
    if (dry_) {
        Mix(picture.get());
        Mix(greyscale);
        Mix(toPixels);
        Mix(rect);
        Mix(color);
        Mix(points.data(), points.size() * sizeof(Vec2));
        return;
    }
    SDL_Texture* texture = nullptr;
    if (picture) {
        texture = textures_.Get(picture, greyscale);
        // A picture without a texture draws nothing here; it does not fall back to the plain
        // colour.
        if (!texture) return;
    }
    const SDL_Color c = ToSdl(color);
    std::vector<SDL_Vertex> vertices;
    vertices.reserve(points.size());
    // Bounds of the transformed points, still y up as Visible() expects; the first point seeds
    // them, so the zeros here never count.
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec3 p = toPixels.Apply({points[i].x, points[i].y, 0});
        if (i == 0 || p.x < x0) x0 = p.x;
        if (i == 0 || p.x > x1) x1 = p.x;
        if (i == 0 || p.y < y0) y0 = p.y;
        if (i == 0 || p.y > y1) y1 = p.y;
        // Picture rows run from the top, the element's y from the bottom.
        const float u = (points[i].x - rect.x) / rect.width;
        const float v = 1.0f - (points[i].y - rect.y) / rect.height;
        vertices.push_back({{p.x, static_cast<float>(height_) - p.y}, c, {u, v}});
    }
    if (!Visible({x0, y0, x1 - x0, y1 - y0})) return;
    std::vector<int> indices;
    indices.reserve((points.size() - 2) * 3);
    // A fan around point 0, n - 2 triangles in all: five points give (0,1,2), (0,2,3) and (0,3,4).
    // This is why each point must be in plain sight of the first.
    for (int i = 1; i + 1 < static_cast<int>(points.size()); ++i) {
        indices.insert(indices.end(), {0, i, i + 1});
    }
    SDL_RenderGeometry(renderer_, texture, vertices.data(), static_cast<int>(vertices.size()),
                       indices.data(), static_cast<int>(indices.size()));
    ++drawCalls_;
}

void Painter::DrawRect(const PicturePtr& picture, bool greyscale, const Affine& toPixels,
                       const RectF& rect, Color color, const RectF& uv) {
    if (dry_) {
        // Rectangles that can't be seen stay out of the hash, so changes off screen don't force a
        // redraw.
        if (color.a <= 0 || !Visible(toPixels.Bounds(rect))) return;
        Mix(picture.get());
        Mix(greyscale);
        Mix(toPixels);
        Mix(rect);
        Mix(color);
        Mix(uv);
        return;
    }
    // Without a texture there is nothing for uv to select, so it is ignored.
    if (!picture) {
        DrawPolygon(nullptr, false, toPixels, rect,
                    {{rect.x, rect.y},
                     {rect.x + rect.width, rect.y},
                     {rect.x + rect.width, rect.y + rect.height},
                     {rect.x, rect.y + rect.height}},
                    color);
        return;
    }
    if (color.a <= 0 || !Visible(toPixels.Bounds(rect))) return;
    SDL_Texture* texture = textures_.Get(picture, greyscale);
    if (!texture) return;
    CopyQuad(texture, picture->width, picture->height, uv, toPixels, rect, color);
}

// SDL can draw only an upright rectangle that is then flipped and turned, so the transformed quad
// is measured and rebuilt from its centre, side lengths, angle and flip. This holds for transforms
// that keep the corners square; a skew has no place in these values.
void Painter::CopyQuad(SDL_Texture* texture, int texWidth, int texHeight, const RectF& uv,
                       const Affine& toPixels, const RectF& rect, Color color) {
    // Corners in screen space (y down).
    auto screen = [&](float x, float y) {
        const Vec3 p = toPixels.Apply({x, y, 0});
        return SDL_FPoint{p.x, static_cast<float>(height_) - p.y};
    };
    const SDL_FPoint bl = screen(rect.x, rect.y);
    const SDL_FPoint br = screen(rect.x + rect.width, rect.y);
    const SDL_FPoint tl = screen(rect.x, rect.y + rect.height);
    const SDL_FPoint tr = screen(rect.x + rect.width, rect.y + rect.height);
    const SDL_FPoint right{br.x - bl.x, br.y - bl.y};  // the picture's x axis
    const SDL_FPoint down{bl.x - tl.x, bl.y - tl.y};   // its rows, top to bottom
    const float w = std::hypot(right.x, right.y);
    const float h = std::hypot(down.x, down.y);
    // A side this short has no dependable direction and would show nothing.
    if (w < 1e-3f || h < 1e-3f) return;
    // With y down, a positive atan2 is a clockwise turn, which is also SDL's sense. A quarter turn
    // to the left gives right = (0, -w) and so -90 degrees.
    const double angle = std::atan2(right.y, right.x) * 180.0 / M_PI;
    // Unflipped, the rows run along the x axis turned a quarter clockwise (y down).
    const bool flipped = (-right.y) * down.x + right.x * down.y < 0;
    const SDL_FPoint centre{(bl.x + br.x + tl.x + tr.x) / 4, (bl.y + br.y + tl.y + tr.y) / 4};
    const SDL_FRect dst{centre.x - w / 2, centre.y - h / 2, w, h};
    // Texel rows count from the top but uv from the bottom. In a texture 100 high, uv.y = 0 with
    // height 0.25 gives rows 75 to 100, the bottom quarter.
    const int sx = static_cast<int>(std::lround(uv.x * static_cast<float>(texWidth)));
    const int sx1 = static_cast<int>(std::lround((uv.x + uv.width) * static_cast<float>(texWidth)));
    const int sy =
        static_cast<int>(std::lround((1.0f - uv.y - uv.height) * static_cast<float>(texHeight)));
    const int sy1 = static_cast<int>(std::lround((1.0f - uv.y) * static_cast<float>(texHeight)));
    // A part that rounds to no whole texel is not drawn.
    if (sx1 <= sx || sy1 <= sy) return;
    const SDL_Rect src{sx, sy, sx1 - sx, sy1 - sy};
    const SDL_Color c = ToSdl(color);
    // The tint stays on the texture, which other draws share, so it is set anew before each copy.
    SDL_SetTextureColorMod(texture, c.r, c.g, c.b);
    SDL_SetTextureAlphaMod(texture, c.a);
    // The null centre makes SDL turn about the middle of dst. A left-right mirror comes out as a
    // vertical flip plus 180 degrees.
    SDL_RenderCopyExF(renderer_, texture, &src, &dst, angle, nullptr,
                      flipped ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE);
    ++drawCalls_;
}

// The result points into texts_ and stays valid until End erases the entry. The key leaves out the
// colour, so one texture serves a text in every tint.
const Painter::TextTexture* Painter::RunTexture(const text::GlyphRun& run, int pixelSize) {
    std::string key = run.text;
    // The separator keeps digits ending the text apart from the size: "A1" at 20 and "A" at 120
    // would otherwise share a key.
    key += '\x1f';
    key += std::to_string(pixelSize);
    key += run.bold ? 'b' : '-';
    key += run.italic ? 'i' : '-';
    if (auto it = texts_.find(key); it != texts_.end()) {
        it->second.lastFrame = frame_;
        return it->second.texture ? &it->second : nullptr;
    }
    // The entry goes in before anything can fail, so a failure is remembered as a null texture. It
    // is tried again only after the text has gone unused long enough for End to drop it.
    TextTexture& t = texts_[key];
    t.lastFrame = frame_;
    TTF_Font* font = fonts_.Get(run.bold, run.italic, pixelSize);
    if (!font) return nullptr;
    // White glyphs, tinted per run by the vertex colour.
    SDL_Surface* s = TTF_RenderUTF8_Blended(font, run.text.c_str(), SDL_Color{255, 255, 255, 255});
    if (!s) return nullptr;
    t.texture = SDL_CreateTextureFromSurface(renderer_, s);
    t.width = s->w;
    t.height = s->h;
    t.ascent = TTF_FontAscent(font);
    SDL_FreeSurface(s);
    if (!t.texture) return nullptr;
    SDL_SetTextureBlendMode(t.texture, SDL_BLENDMODE_BLEND);
    return &t;
}

void Painter::DrawText(const text::TextLayout& layout, const Affine& toPixels, const RectF& box,
                       float alpha) {
    if (alpha <= 0) return;
    if (dry_) {
        Mix(toPixels);
        Mix(box);
        Mix(alpha);
        for (const text::GlyphRun& run : layout.runs) {
            Mix(run.text.data(), run.text.size());
            Mix(run.x);
            Mix(run.y);
            Mix(run.fontSize);
            Mix(run.color);
            Mix(run.bold);
            Mix(run.italic);
        }
        return;
    }
    // Pixels per unit, taken as the length of the transformed x axis, so a rotation leaves it
    // unchanged.
    const float ppu = std::hypot(toPixels.m[0][0], toPixels.m[1][0]);
    if (ppu <= 0) return;
    const float top = box.y + box.height;
    for (const auto& run : layout.runs) {
        if (run.text.empty() || run.fontSize <= 0) continue;
        // Text is rendered at its final pixel size and its texture measured back in units: size 20
        // at 1.5 pixels per unit renders at 30, and a texture 90 pixels wide spans 60 units.
        const int pixelSize = static_cast<int>(std::lround(run.fontSize * ppu));
        if (pixelSize < 1) continue;
        const TextTexture* t = RunTexture(run, pixelSize);
        if (!t) continue;
        // Glyphs sit on the run's baseline; the texture's top is one ascent above it.
        const float baseline = top - run.y - run.baseline;
        const float w = static_cast<float>(t->width) / ppu;
        const float h = static_cast<float>(t->height) / ppu;
        const float texTop = baseline + static_cast<float>(t->ascent) / ppu;
        const RectF quad{box.x + run.x, texTop - h, w, h};
        // The run's colour is packed as 0xRRGGBBAA, and the fade scales its alpha alone: 0x80 at
        // alpha 0.5 ends near 0.25.
        const Color c{static_cast<float>((run.color >> 24) & 0xFF) / 255.0f,
                      static_cast<float>((run.color >> 16) & 0xFF) / 255.0f,
                      static_cast<float>((run.color >> 8) & 0xFF) / 255.0f,
                      static_cast<float>(run.color & 0xFF) / 255.0f * alpha};
        if (c.a <= 0) continue;
        if (!Visible(toPixels.Bounds(quad))) continue;
        CopyQuad(t->texture, t->width, t->height, {0, 0, 1, 1}, toPixels, quad, c);
    }
}

}  // namespace platform
