#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Reads a whole file; nullopt if it cannot be opened or read.
std::optional<std::string> ReadFile(const std::filesystem::path& path);

// Replaces `path` so that a stop at any point leaves either the old or the new content:
// the bytes go to a temporary file in the same folder, which is flushed to disk and then
// renamed over the target. On failure the old file is untouched and `error` says why.
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes,
                     std::string* error = nullptr);

}  // namespace platform
