#pragma once
#include <filesystem>

namespace platform {

// Layouts get their pictures by name from `dir` (name + ".png"), decoded once and kept; a
// missing or broken file is logged once and shows as the image's plain colour.
void UseResourcePictures(const std::filesystem::path& dir);

}  // namespace platform
