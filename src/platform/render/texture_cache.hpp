#pragma once
#include <cstddef>
#include <memory>
#include <unordered_map>

#include "platform/ui/picture.hpp"

struct SDL_Renderer;
struct SDL_Texture;

namespace platform {

// The textures of one renderer, keyed by picture. A texture lives as long as its picture: the
// cache holds pictures weakly and frees a texture once its picture is gone.
class TextureCache {
public:
    explicit TextureCache(SDL_Renderer* renderer) : renderer_(renderer) {}
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // The picture's texture, or its grey version for the greyscale material; null if the renderer
    // refuses it (logged once per picture).
    SDL_Texture* Get(const PicturePtr& picture, bool greyscale = false);
    // Frees the textures whose pictures are gone; returns how many.
    std::size_t ReleaseUnused();
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::weak_ptr<const Picture> picture;
        SDL_Texture* color = nullptr;
        SDL_Texture* grey = nullptr;
        bool failed = false;
    };
    static void Free(Entry& e);
    SDL_Texture* Make(const Picture& picture, bool greyscale);

    SDL_Renderer* renderer_;
    std::unordered_map<const Picture*, Entry> entries_;
};

}  // namespace platform
