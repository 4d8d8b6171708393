#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace server {

// The file a decoded URL path (below the static prefix) names inside `root`, or nullopt when
// it would leave the folder: "..", absolute or empty segments, back-slashes, NUL bytes, and
// symbolic links that resolve outside `root` are all refused. `root` must be canonical.
std::optional<std::filesystem::path> ResolveInside(const std::filesystem::path& root,
                                                   const std::string& relative);

// Answers a GET for a file with ETag and Last-Modified, or 304 when the request's validators
// still match.
void ServeFile(const std::filesystem::path& file, const httplib::Request& request,
               httplib::Response& response);

}  // namespace server
