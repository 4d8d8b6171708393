#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "http_server.hpp"

namespace morvane::tools::server {

// The file a decoded URL path (below the static prefix) names inside `root`, or nullopt when
// it would leave the folder: "..", absolute or empty segments, back-slashes, NUL bytes, and
// symbolic links that resolve outside `root` are all refused. `root` must be canonical.
std::optional<std::filesystem::path> ResolveInside(const std::filesystem::path& root,
                                                   const std::string& relative);

// Answers a GET for a file, streamed from disk, with ETag and Last-Modified; 304 when the
// request's validators still match; one byte range answers 206 (several: the whole file).
Response ServeFile(const std::filesystem::path& file, const Request& request);

}  // namespace morvane::tools::server
