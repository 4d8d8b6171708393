#pragma once
#include <cstddef>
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

// Removes the temporaries WriteFileAtomic left in `dir` and its direct subfolders (a stop
// between create and rename): names "<file>.XXXXXX.tmp" last written before this process
// started, so a write in flight by another process is left alone. Returns how many went.
std::size_t RemoveStaleTemporaries(const std::filesystem::path& dir);

}  // namespace platform
