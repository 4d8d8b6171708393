/*
 * Makes SDL textures from pictures on first request and keeps a colour and a grey one side by side
 * in one entry per picture. Get checks that the entry still belongs to the picture asked for and
 * calls Make for a version it lacks. ReleaseUnused has to be called regularly, since a picture's
 * end does not itself free its textures.
 */
#include "platform/render/texture_cache.hpp"

#include <SDL.h>

#include <vector>

#include "platform/core/log.hpp"

namespace platform {

// The renderer must still exist here, as it owns the textures being destroyed.
TextureCache::~TextureCache() {
    for (auto& [key, e] : entries_) Free(e);
}

void TextureCache::Free(Entry& e) {
    if (e.color) SDL_DestroyTexture(e.color);
    if (e.grey) SDL_DestroyTexture(e.grey);
    e.color = e.grey = nullptr;
}

SDL_Texture* TextureCache::Get(const PicturePtr& picture, bool greyscale) {
    if (!picture || picture->width <= 0 || picture->height <= 0) return nullptr;
    auto it = entries_.find(picture.get());
    // A freed picture's address can come back for a new one before the sweep.
    if (it != entries_.end() && it->second.picture.lock() != picture) {
        Free(it->second);
        entries_.erase(it);
        it = entries_.end();
    }
    if (it == entries_.end()) it = entries_.emplace(picture.get(), Entry{picture}).first;
    Entry& e = it->second;
    // One failure marks both versions, and the mark lasts as long as the entry, so a refused
    // picture isn't converted again every frame.
    if (e.failed) return nullptr;
    SDL_Texture*& slot = greyscale ? e.grey : e.color;
    if (!slot) {
        slot = Make(*picture, greyscale);
        if (!slot) {
            e.failed = true;
            Log::Warning("Picture " + picture->name +
                         " cannot become a texture: " + SDL_GetError());
        }
    }
    return slot;
}

std::size_t TextureCache::ReleaseUnused() {
    std::size_t freed = 0;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.picture.expired()) {
            Free(it->second);
            it = entries_.erase(it);
            ++freed;
        } else {
            ++it;
        }
    }
    return freed;
}

SDL_Texture* TextureCache::Make(const Picture& picture, bool greyscale) {
    const std::size_t bytes = static_cast<std::size_t>(picture.width) * picture.height * 4;
    const std::vector<std::uint8_t>& rgba = picture.Pixels();
    // Too few pixels would make the copies below read past the end.
    if (rgba.size() < bytes) return nullptr;
    const std::uint8_t* pixels = rgba.data();
    std::vector<std::uint8_t> grey;
    if (greyscale) {
        // Works on a copy, since the picture's own pixels must stay in colour.
        grey.assign(rgba.begin(), rgba.begin() + static_cast<long>(bytes));
        for (std::size_t i = 0; i < bytes; i += 4) {
            // The weights add up to 1000 and the 500 rounds to nearest: pure red gives (76245 +
            // 500) / 1000 = 76, and white stays 255. Alpha is left as it was.
            const auto l = static_cast<std::uint8_t>(
                (299 * grey[i] + 587 * grey[i + 1] + 114 * grey[i + 2] + 500) / 1000);
            grey[i] = grey[i + 1] = grey[i + 2] = l;
        }
        pixels = grey.data();
    }
    SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                                       picture.width, picture.height);
    if (!t) return nullptr;
    if (SDL_UpdateTexture(t, nullptr, pixels, picture.width * 4) != 0) {
        SDL_DestroyTexture(t);
        return nullptr;
    }
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    return t;
}

}  // namespace platform
