#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// How a request ended.
enum class HttpState : int {
    Finished,            // a response arrived (any status)
    Error,               // the transfer failed; `error` says why
    Aborted,             // cancelled by the caller
    ConnectionTimedOut,  // no connection within the connect timeout
    TimedOut,            // the whole request took longer than the processing timeout
};

const char* ToString(HttpState state);

struct HttpResponse {
    long status = 0;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // of the final response
    bool fromCache = false;  // the body is the response cache's (a 304, kept, or stale)
    bool kept = false;       // a kept entry, given without asking the server
    bool stale = false;      // the server gave no answer: the stored copy stands in

    // 200 to 299, or 304 (the cached body stands).
    bool IsSuccess() const { return (status >= 200 && status <= 299) || status == 304; }
    // First header of that name (case-insensitive), empty if absent.
    std::string_view Header(std::string_view name) const;
};

struct HttpResult {
    HttpState state = HttpState::Error;
    std::string url;
    // Present once a status line arrived, also when the transfer failed afterwards.
    std::optional<HttpResponse> response;
    std::string error;  // for Error and the timeouts; empty otherwise

    bool Succeeded() const {
        return state == HttpState::Finished && response && response->IsSuccess();
    }
};

}  // namespace platform
