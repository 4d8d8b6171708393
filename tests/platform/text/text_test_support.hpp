#pragma once
#include <string>
#include <vector>

#include "platform/text/text_layout.hpp"

namespace testing_support {

// The visible text of each line of a layout, from its runs (empty lines have no runs).
inline std::vector<std::string> LineTexts(const platform::text::TextLayout& layout) {
    std::vector<std::string> lines;
    float y = -1e30f;
    for (const auto& run : layout.runs) {
        if (lines.empty() || run.y != y) {
            lines.emplace_back();
            y = run.y;
        }
        lines.back() += run.text;
    }
    return lines;
}

inline float RightEdge(const platform::text::TextLayout& layout, float y) {
    float right = 0;
    for (const auto& run : layout.runs) {
        if (run.y == y) right = std::max(right, run.x + run.width);
    }
    return right;
}

}  // namespace testing_support
