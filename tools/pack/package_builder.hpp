#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace morvane::tools {

// Picture files morvane-pack takes; anything else in the folder is skipped and reported.
bool IsPictureFile(const std::filesystem::path& file);

// The asset name of a picture file: "assets/" + its name without extension, lower-cased.
std::string AssetName(const std::filesystem::path& file);

struct PackResult {
    std::vector<std::string> assets;   // names written, sorted
    std::vector<std::string> skipped;  // files that are not pictures
};

// Writes `out` as a zip archive of every picture of `folder` (not recursive), entries sorted by
// name with a fixed date so the same pictures always give the same bytes. Refuses, writing
// nothing, two pictures whose asset names are the same once lower-cased.
bool BuildPackage(const std::filesystem::path& folder, const std::filesystem::path& out,
                  PackResult* result, std::string* error);

}  // namespace morvane::tools
