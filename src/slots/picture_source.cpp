/*
 * Finds a picture by its exact key: the controller's D_Assets gives a package index,
 * loadedAssetPackage gives the package, and the result is kept in pictures_ for later calls.
 */
#include "slots/picture_source.hpp"

#include "platform/assets/asset_package.hpp"
#include "platform/core/log.hpp"
#include "story/manager_episode.hpp"

namespace morvane {

PackagePictures::PackagePictures(Manager_Episode& episode) : episode_(&episode) {}

platform::PicturePtr PackagePictures::FromPackages(const std::string& key) {
    if (auto cached = pictures_.find(key); cached != pictures_.end()) return cached->second;
    Manager_Episode* episode = episode_.Get();
    if (!episode) return nullptr;
    auto at = episode->D_Assets.find(key);
    if (at == episode->D_Assets.end() || at->second < 0 ||
        static_cast<std::size_t>(at->second) >= episode->loadedAssetPackage.size() ||
        !episode->loadedAssetPackage[at->second]) {
        return nullptr;
    }
    std::string error;
    platform::PicturePtr picture = episode->loadedAssetPackage[at->second]->LoadPicture(key, &error);
    if (!picture) platform::Log::Warning("Picture " + key + " not read: " + error);
    // A failed read is stored as null too, so it is logged once; keys without a loaded package are
    // not stored and get looked up again.
    pictures_.emplace(key, picture);
    return picture;
}

}  // namespace morvane
