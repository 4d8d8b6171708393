#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/picture.hpp"

namespace platform {

// One asset package (a zip archive) opened from bytes in memory. Asset names are the
// archive's entry names, "assets/" + the lower-case picture name. Every package of the process
// is unloaded at once by UnloadAll, as the episode screen does when it is left.
class AssetPackage {
public:
    // Null with a message naming the fault when the bytes are not a sound package.
    static std::unique_ptr<AssetPackage> Open(std::string bytes, std::string* error);
    ~AssetPackage();
    AssetPackage(const AssetPackage&) = delete;
    AssetPackage& operator=(const AssetPackage&) = delete;

    // The asset names in archive order; empty once unloaded.
    const std::vector<std::string>& Names() const { return names_; }
    bool Contains(std::string_view name) const;
    // The stored bytes of one asset; nullopt with a message when absent, damaged or unloaded.
    std::optional<std::string> ReadAsset(std::string_view name, std::string* error) const;

    // One asset decoded as a picture named after the asset; null with a message on failure.
    PicturePtr LoadPicture(std::string_view name, std::string* error) const;

    bool IsLoaded() const { return archive_ != nullptr; }
    void Unload();
    // Unloads every package that is still alive; their objects stay valid but empty.
    static void UnloadAll();
    static std::size_t LoadedCount();

    struct Archive;  // the libzip handle, kept out of this header

private:
    struct Key {
        explicit Key() = default;
    };

public:
    explicit AssetPackage(Key);  // through Open only

private:
    std::string bytes_;  // the archive reads from this buffer
    std::unique_ptr<Archive> archive_;
    std::vector<std::string> names_;
};

}  // namespace platform
