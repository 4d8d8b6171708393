#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace platform::text {

enum class FontFace : int { Regular = 0, Bold = 1 };

// Vertical metrics of a face, in ems (multiples of the font size).
struct FaceMetrics {
    float ascent = 0.8f;
    float descent = 0.2f;   // below the baseline, positive
    float lineSkip = 1.0f;  // baseline to baseline
    float xHeight = 0.5f;
};

// Metrics of the two label fonts (settings fontRegular and fontBold), read through FreeType at
// one reference size and scaled linearly, so a text measures the same at every size and on every
// machine, and a larger size never fits where a smaller one does not. Main thread only; needs
// no window. A font that cannot be opened is logged once and replaced by the other face, or by
// fixed approximate metrics when neither opens.
class FontMetrics {
public:
    static FontMetrics& Get();
    ~FontMetrics();

    // Advance width in ems. Pairs are not kerned: SDL_ttf draws a run without kerning, so the
    // measure matches what is drawn.
    float Advance(FontFace face, char32_t cp);
    const FaceMetrics& Face(FontFace face);
    // Where the face's metrics come from: the path of a font file, or "" for the approximation.
    const std::string& Source(FontFace face);

    // Opens the fonts named by the settings again, with empty caches (after a settings change).
    void Reload();
    // Changes with every Reload, so measures cached elsewhere know when they are stale.
    unsigned generation() const { return generation_; }

private:
    FontMetrics();
    struct Impl;
    void EnsureLoaded();
    std::unique_ptr<Impl> impl_;
    unsigned generation_ = 0;
};

}  // namespace platform::text
