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

// How a file may be sent: as it is, or gzip-compressed for a client that accepts it (the web
// reader's module and data, which compress to a third).
enum class Encoding { Identity, GzipIfAccepted };

// Answers a GET for a file, streamed from disk, with ETag and Last-Modified; 304 when the
// request's validators still match; one byte range answers 206 (several: the whole file).
// Compressed, it is sent whole from a copy kept in memory per content, with its own entity tag
// and `Content-Encoding: gzip`.
Response ServeFile(const std::filesystem::path& file, const Request& request,
                   Encoding encoding = Encoding::Identity);

}  // namespace morvane::tools::server
