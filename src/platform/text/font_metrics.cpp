/*
 * Opens the regular and bold fonts on first use and answers questions about their widths and
 * heights in ems. Advance, Face and Source all go through EnsureLoaded, which does its work once
 * and again only after Reload. Each face caches the advances it has measured, so the font library
 * is asked once per character. When one font is missing the other takes its place, and with
 * neither the default metrics and a fixed advance remain.
 */
#include "platform/text/font_metrics.hpp"

#include <SDL_ttf.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <unordered_map>
#include <vector>

#include "platform/core/log.hpp"
#include "platform/core/settings.hpp"

namespace platform::text {
namespace {

// DejaVu's design grid: at this many pixels per em FreeType's integer metrics are font units.
constexpr int kReferenceSize = 2048;
// Turns pixels at the reference size into ems: an advance of 1024 becomes 0.5, which is 10 units
// at font size 20.
constexpr float kToEm = 1.0f / kReferenceSize;
constexpr float kApproxAdvance = 0.55f;  // per character when no font could be opened
constexpr std::size_t kDirectCodePoints = 0x3000;

struct FaceData {
    TTF_Font* font = nullptr;  // may be shared with the other face
    bool ownsFont = false;
    std::string source;
    FaceMetrics metrics;
    // Indexed by code point, with -1 for not yet measured; 0 cannot be the mark because it is a
    // valid width. Code points from kDirectCodePoints up go to the map.
    std::vector<float> direct = std::vector<float>(kDirectCodePoints, -1.f);
    std::unordered_map<char32_t, float> other;
};

}  // namespace

struct FontMetrics::Impl {
    bool loaded = false;
    std::array<FaceData, 2> faces;

    void Close() {
        for (FaceData& f : faces) {
            // A font shared by both faces is closed through its owner alone. Once SDL_ttf has been
            // shut down the handle may no longer be passed to it, so it is just forgotten.
            if (f.font && f.ownsFont && TTF_WasInit()) TTF_CloseFont(f.font);
            f = FaceData{};
        }
        loaded = false;
    }
};

FontMetrics& FontMetrics::Get() {
    static FontMetrics metrics;
    return metrics;
}

FontMetrics::FontMetrics() : impl_(std::make_unique<Impl>()) {}

FontMetrics::~FontMetrics() {
    impl_->Close();
}

void FontMetrics::Reload() {
    impl_->Close();
    // Raised before the fonts open, so text shaped with the old metrics no longer matches even if
    // opening fails.
    ++generation_;
    EnsureLoaded();
}

void FontMetrics::EnsureLoaded() {
    if (impl_->loaded) return;
    // Set before anything can fail, so a missing font is reported once and not tried again on each
    // measurement; Reload clears it.
    impl_->loaded = true;
    // Our own reference on SDL_ttf (its init is counted): a renderer that quits it cannot close
    // the library under the fonts kept open here.
    static bool ttfHeld = false;
    if (!ttfHeld) {
        if (TTF_Init() != 0) {
            Log::Error(std::string("Fonts unavailable (") + TTF_GetError() +
                       "): text is measured with approximate metrics");
            return;
        }
        ttfHeld = true;
    }
    const Settings& settings = Settings::Get();
    const std::array<std::string, 2> paths = {settings.fontRegular, settings.fontBold};
    for (int i = 0; i < 2; ++i) {
        FaceData& face = impl_->faces[static_cast<std::size_t>(i)];
        face.font = TTF_OpenFont(paths[static_cast<std::size_t>(i)].c_str(), kReferenceSize);
        if (face.font) {
            face.ownsFont = true;
            face.source = paths[static_cast<std::size_t>(i)];
        } else {
            const std::string& path = paths[static_cast<std::size_t>(i)];
            std::error_code ec;
            Log::Error(
                (std::filesystem::exists(path, ec) ? "Font cannot be read: " : "Font not found: ") +
                path + " (" + TTF_GetError() + ")");
        }
    }
    FaceData& regular = impl_->faces[0];
    FaceData& bold = impl_->faces[1];
    if (!bold.font && regular.font) {
        // The regular font emboldened stands in for a missing bold one.
        bold.font = TTF_OpenFont(regular.source.c_str(), kReferenceSize);
        if (bold.font) {
            bold.ownsFont = true;
            bold.source = regular.source;
            // The style is set on a second handle to the same file, so the regular face stays as
            // it is.
            TTF_SetFontStyle(bold.font, TTF_STYLE_BOLD);
        }
    }
    if (!regular.font && bold.font) {
        // ownsFont stays false here, which keeps Close from closing the one handle twice.
        regular.font = bold.font;
        regular.source = bold.source;
    }
    if (!regular.font) {
        Log::Error("No font could be opened: text is measured with approximate metrics");
        return;
    }
    // Both faces have a font from here on. When they share a handle the settings are applied twice
    // with the same result.
    for (FaceData& face : impl_->faces) {
        TTF_SetFontHinting(face.font, TTF_HINTING_NONE);
        TTF_SetFontKerning(face.font, 0);
        face.metrics.ascent = static_cast<float>(TTF_FontAscent(face.font)) * kToEm;
        // SDL_ttf gives the descent as a negative number, while FaceMetrics wants it positive.
        face.metrics.descent = static_cast<float>(-TTF_FontDescent(face.font)) * kToEm;
        face.metrics.lineSkip = static_cast<float>(TTF_FontLineSkip(face.font)) * kToEm;
        int maxY = 0;
        if (TTF_GlyphMetrics32(face.font, 'x', nullptr, nullptr, nullptr, &maxY, nullptr) == 0 &&
            maxY > 0) {
            face.metrics.xHeight = static_cast<float>(maxY) * kToEm;
        } else {
            // With no usable 'x' the height is estimated from the ascent: 0.9 em gives about 0.495
            // em.
            face.metrics.xHeight = face.metrics.ascent * 0.55f;
        }
    }
}

float FontMetrics::Advance(FontFace which, char32_t cp) {
    EnsureLoaded();
    FaceData& face = impl_->faces[static_cast<std::size_t>(which)];
    float* slot = nullptr;
    if (cp < kDirectCodePoints) {
        slot = &face.direct[cp];
        if (*slot >= 0) return *slot;
    } else if (const auto it = face.other.find(cp); it != face.other.end()) {
        return it->second;
    }
    float em = kApproxAdvance;
    if (face.font) {
        int advance = 0;
        // A failed query counts as zero width, and that answer is cached like any other.
        em = TTF_GlyphMetrics32(face.font, static_cast<Uint32>(cp), nullptr, nullptr, nullptr,
                                nullptr, &advance) == 0
                 ? static_cast<float>(advance) * kToEm
                 : 0.f;
    }
    if (slot) {
        *slot = em;
    } else {
        face.other.emplace(cp, em);
    }
    return em;
}

const FaceMetrics& FontMetrics::Face(FontFace which) {
    EnsureLoaded();
    return impl_->faces[static_cast<std::size_t>(which)].metrics;
}

const std::string& FontMetrics::Source(FontFace which) {
    EnsureLoaded();
    return impl_->faces[static_cast<std::size_t>(which)].source;
}

}  // namespace platform::text
