/*
 * Installs a lambda as the layout builder's picture source; it turns a name into a PNG path, reads
 * the file and remembers the outcome, good or bad, by name.
 */
#include "platform/render/resource_pictures.hpp"

#include <map>
#include <memory>
#include <string>

#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "platform/ui/layout_file.hpp"

namespace platform {

void UseResourcePictures(const std::filesystem::path& dir) {
    // Held by shared pointer so that copies of the lambda use one cache, which lives as long as
    // they do.
    auto cache = std::make_shared<std::map<std::string, PicturePtr>>();
    LayoutBuilder::SetPictureSource([dir, cache](const std::string& name) -> PicturePtr {
        if (auto it = cache->find(name); it != cache->end()) return it->second;
        // The null entry is stored before the checks, so a rejected, missing or broken picture
        // returns null next time without another read or warning.
        PicturePtr& slot = (*cache)[name];
        // Names stay inside the folder.
        if (name.empty() || name.find("..") != std::string::npos || name.front() == '/') {
            Log::Warning("Picture name " + name + " is not a resource name");
            return nullptr;
        }
        const auto file = dir / (name + ".png");
        auto bytes = ReadFile(file);
        if (!bytes) {
            Log::Warning("Picture " + name + " not found in " + dir.string());
            return nullptr;
        }
        // Decoded when first drawn: a start shows few of the interface's pictures.
        std::string error;
        slot = LazyPicture(std::move(*bytes), name, &error);
        if (!slot) {
            Log::Warning(error);
            return nullptr;
        }
        return slot;
    });
}

}  // namespace platform
