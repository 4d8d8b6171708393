#pragma once
// The contrast of each text the reader draws against what is drawn behind it, measured on a
// headless shot with the dump taken at the same frame.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/ui/picture.hpp"

namespace e2e {

struct TextContrast {
    std::string element, text;
    double ratio = 0;  // 1 when no glyph of the text's colour shows at all
    int left = 0, top = 0, right = 0, bottom = 0;  // the glyphs' box, pixels from the top-left
};

// The usual accessibility measure: (lighter + 0.05) / (darker + 0.05) of relative luminances.
inline double Luminance(double r, double g, double b) {
    auto lin = [](double c) {
        c /= 255;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}
inline double ContrastRatio(double l1, double l2) {
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

namespace detail {
inline void Measure(const nlohmann::json& e, const platform::Picture& shot,
                    std::vector<TextContrast>& out) {
    if (!e.value("shown", true)) return;
    if (e.contains("opacity") && e["opacity"].get<double>() < 0.99) return;  // fading
    if (e.contains("label") && !e["label"]["text"].get<std::string>().empty()) {
        const auto& c = e["label"]["color"];
        const auto& r = e["screenRect"];
        const int W = shot.width, H = shot.height;
        const int x0 = std::max(0, static_cast<int>(std::floor(r["x"].get<double>())));
        const int x1 = std::min(W, static_cast<int>(std::ceil(r["x"].get<double>() +
                                                              r["width"].get<double>())));
        const int y0 = std::max(0, static_cast<int>(std::floor(
                                       H - r["y"].get<double>() - r["height"].get<double>())));
        const int y1 = std::min(H, static_cast<int>(std::ceil(H - r["y"].get<double>())));
        if (c[3].get<double>() > 0.99 && x1 - x0 > 2 && y1 - y0 > 2) {
            const double ink[3] = {c[0].get<double>() * 255, c[1].get<double>() * 255,
                                   c[2].get<double>() * 255};
            auto px = [&](int x, int y) { return &shot.pixels[(std::size_t(y) * W + x) * 4]; };
            auto isInk = [&](int x, int y) {
                const auto* p = px(x, y);
                for (int k = 0; k < 3; ++k) {
                    if (std::abs(p[k] - ink[k]) > 24) return false;
                }
                return true;
            };
            // The glyphs' box, then every pixel in it two or more pixels away from a glyph.
            int gx0 = x1, gx1 = x0, gy0 = y1, gy1 = y0, glyphs = 0;
            std::vector<char> near(std::size_t(W) * H, 0);
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    if (!isInk(x, y)) continue;
                    ++glyphs;
                    gx0 = std::min(gx0, x), gx1 = std::max(gx1, x + 1);
                    gy0 = std::min(gy0, y), gy1 = std::max(gy1, y + 1);
                    for (int dy = -2; dy <= 2; ++dy) {
                        for (int dx = -2; dx <= 2; ++dx) {
                            const int nx = x + dx, ny = y + dy;
                            if (nx >= 0 && ny >= 0 && nx < W && ny < H) near[std::size_t(ny) * W + nx] = 1;
                        }
                    }
                }
            }
            TextContrast t{e["name"], e["label"]["text"], 1, gx0, gy0, gx1, gy1};
            if (glyphs >= 6) {
                const double textL = Luminance(ink[0], ink[1], ink[2]);
                std::vector<double> ratios;
                for (int y = std::max(y0, gy0 - 3); y < std::min(y1, gy1 + 3); ++y) {
                    for (int x = std::max(x0, gx0 - 3); x < std::min(x1, gx1 + 3); ++x) {
                        if (near[std::size_t(y) * W + x]) continue;
                        const auto* p = px(x, y);
                        ratios.push_back(ContrastRatio(textL, Luminance(p[0], p[1], p[2])));
                    }
                }
                if (ratios.empty()) return;
                // The tenth percentile: a few stray pixels of art do not decide, a patch does.
                std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 10, ratios.end());
                t.ratio = ratios[ratios.size() / 10];
            }
            out.push_back(t);
        }
    }
    for (const auto& child : e["children"]) Measure(child, shot, out);
}
}  // namespace detail

// Every label shown under `root` (a dump node) whose box lies on the screen at least in part.
inline std::vector<TextContrast> MeasureTexts(const nlohmann::json& root,
                                              const platform::Picture& shot) {
    std::vector<TextContrast> out;
    detail::Measure(root, shot, out);
    return out;
}

}  // namespace e2e
