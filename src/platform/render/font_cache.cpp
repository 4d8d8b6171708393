#include "platform/render/font_cache.hpp"

#include <SDL_ttf.h>

#include <algorithm>

#include "platform/core/log.hpp"
#include "platform/core/settings.hpp"

namespace platform {

FontCache::FontCache() {
    // SDL_ttf stays up for the whole process: the text module's metrics hold fonts of their own
    // and a TTF_Quit here would pull FreeType from under them.
    ready_ = TTF_WasInit() || TTF_Init() == 0;
    if (!ready_) Log::Error(std::string("Fonts cannot start: ") + TTF_GetError());
}

FontCache::~FontCache() {
    for (auto& [key, font] : fonts_) {
        if (font) TTF_CloseFont(font);
    }
}

TTF_Font* FontCache::Get(bool bold, bool italic, int pixelSize) {
    if (!ready_) return nullptr;
    pixelSize = std::clamp(pixelSize, 1, 1024);
    const auto key = std::make_tuple(bold, italic, pixelSize);
    if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
    const std::string& file = bold ? Settings::Get().fontBold : Settings::Get().fontRegular;
    if (missing_.count(file)) return fonts_[key] = nullptr;
    TTF_Font* font = TTF_OpenFont(file.c_str(), pixelSize);
    if (!font) {
        missing_[file] = true;
        Log::Error("Font " + file + " cannot open (" + TTF_GetError() +
                   "): labels in it are not drawn");
        return fonts_[key] = nullptr;
    }
    if (italic) TTF_SetFontStyle(font, TTF_STYLE_ITALIC);
    // The text layout measures without kerning; drawing the same way keeps runs their width.
    TTF_SetFontKerning(font, 0);
    return fonts_[key] = font;
}

}  // namespace platform
