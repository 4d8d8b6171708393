#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

enum class HttpMethod : int { Get, Post };

// One request: GET, or POST of a URL-encoded form built from `form` in order.
struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    std::vector<std::pair<std::string, std::string>> form;
    // GET only: keep the answer in the response cache and revalidate it next time.
    bool useCache = true;
    // Seconds; unset takes platform::Settings (connectTimeout, processingTimeout).
    std::optional<double> connectTimeout;
    std::optional<double> processingTimeout;
    // The largest body taken, counted after decompression: a larger Content-Length is refused
    // before the body, and a body that grows past it is cut. Either ends in HttpState::Error.
    std::optional<std::size_t> maxBodyBytes;

    static HttpRequest Get(std::string url);
    static HttpRequest Post(std::string url);
    HttpRequest& AddField(std::string name, std::string value);
};

}  // namespace platform
