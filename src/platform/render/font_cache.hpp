#pragma once
#include <map>
#include <string>
#include <tuple>

typedef struct _TTF_Font TTF_Font;

namespace platform {

// SDL2_ttf fonts by style and pixel size, opened from the fontRegular / fontBold settings. A
// missing font is logged once and its labels are not drawn.
class FontCache {
public:
    FontCache();
    ~FontCache();
    FontCache(const FontCache&) = delete;
    FontCache& operator=(const FontCache&) = delete;

    TTF_Font* Get(bool bold, bool italic, int pixelSize);
    bool ready() const { return ready_; }

private:
    std::map<std::tuple<bool, bool, int>, TTF_Font*> fonts_;
    std::map<std::string, bool> missing_;  // font files already reported
    bool ready_ = false;
};

}  // namespace platform
