// Placeholder metrics (every character half a font size wide) until the font-based layout lands.
#include "platform/text/text_layout.hpp"

#include <algorithm>
#include <cmath>

namespace platform::text {

std::string PlainText(std::string_view rich) {
    std::string out;
    bool inTag = false;
    for (char c : rich) {
        if (c == '<') inTag = true;
        else if (c == '>') inTag = false;
        else if (!inTag) out += c;
    }
    return out;
}

Size PreferredSize(std::string_view rich, const TextStyle& style, float widthLimit) {
    const float w = static_cast<float>(PlainText(rich).size()) * style.fontSize * 0.5f;
    if (widthLimit <= 0 || w <= widthLimit) return {w, style.fontSize * style.lineSpacing};
    const float lines = std::ceil(w / widthLimit);
    return {widthLimit, lines * style.fontSize * style.lineSpacing};
}

TextLayout Layout(std::string_view rich, const TextStyle& style, float boxWidth, float boxHeight) {
    TextLayout layout;
    const Size s = PreferredSize(rich, style, style.wrap ? boxWidth : 0);
    layout.width = s.width;
    layout.height = s.height;
    layout.lineCount = 1;
    layout.overflow = s.height > boxHeight;
    layout.runs.push_back({PlainText(rich), 0, 0, s.width, s.height, style.fontSize * 0.8f,
                           style.fontSize, style.color, style.bold, style.italic});
    return layout;
}

float FitFontSize(std::string_view rich, const TextStyle& style, float minSize, float maxSize,
                  float boxWidth, float boxHeight) {
    TextStyle s = style;
    for (float size = maxSize; size > minSize; size -= 1) {
        s.fontSize = size;
        if (PreferredSize(rich, s, boxWidth).height <= boxHeight) return size;
    }
    return minSize;
}

}  // namespace platform::text
