// What the desktop and web HTTP clients share: the request and result types' own functions.
#include <algorithm>
#include <cctype>

#include "platform/net/http_request.hpp"
#include "platform/net/http_response.hpp"

namespace platform {
namespace {
// The sizes are compared first because std::equal reads as many characters from `b` as `a` has.
// The casts matter because std::tolower is undefined for negative char values.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}
}  // namespace

const char* ToString(HttpState state) {
    switch (state) {
        case HttpState::Finished:
            return "Finished";
        case HttpState::Error:
            return "Error";
        case HttpState::Aborted:
            return "Aborted";
        case HttpState::ConnectionTimedOut:
            return "ConnectionTimedOut";
        case HttpState::TimedOut:
            return "TimedOut";
    }
    // Reached only by a value outside the enumerators, such as one cast from an int.
    return "?";
}

// The view points into this response's headers and must not outlive them. A header with an empty
// value looks the same as a missing one.
std::string_view HttpResponse::Header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (EqualsNoCase(k, name)) return v;
    return {};
}

HttpRequest HttpRequest::Get(std::string url) {
    HttpRequest r;
    r.url = std::move(url);
    return r;
}

HttpRequest HttpRequest::Post(std::string url) {
    HttpRequest r;
    r.method = HttpMethod::Post;
    r.url = std::move(url);
    r.useCache = false;
    return r;
}

// Returns the request itself so that calls can be chained; repeated names are kept as separate
// fields.
HttpRequest& HttpRequest::AddField(std::string name, std::string value) {
    form.emplace_back(std::move(name), std::move(value));
    return *this;
}

}  // namespace platform
