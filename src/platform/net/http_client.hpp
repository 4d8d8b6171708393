#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/net/http_cache.hpp"
#include "platform/net/http_request.hpp"
#include "platform/net/http_response.hpp"

namespace platform {

// The result is the callback's: it may take the body rather than copy it.
using HttpCallback = std::function<void(HttpResult&)>;
using HttpRequestId = std::uint64_t;

// HTTP over libcurl multi. Transfers advance when the main loop's Network phase polls the client,
// and every callback runs there, on the main thread. Certificates are always checked, redirects
// followed, and only http and https addresses are fetched.
class HttpClient {
public:
    struct Options {
        std::filesystem::path cacheDir;  // empty: "http_cache" in the data directory
        bool caching = true;
        int maxConnectionsPerServer = 8;
    };

    // The process-wide client that the application's requests go through.
    static HttpClient& Main();

    HttpClient();
    explicit HttpClient(Options options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Queues the request; the callback runs once, in a later Network phase.
    HttpRequestId Send(HttpRequest request, HttpCallback callback);
    // Ends a request with the Aborted state (delivered at the next poll); false if unknown.
    bool Abort(HttpRequestId id);
    // Ends every request with the Aborted state (delivered at the next poll).
    void AbortAll();
    // Drops every request without calling back (for tear-down).
    void Cancel();

    // Advances transfers and delivers finished ones. Registered on the Network phase.
    void Poll();
    // Blocks up to `timeoutMs` until a transfer has something to do (idle loops, benchmarks).
    void Wait(int timeoutMs);
    std::size_t Pending() const;

    void SetCaching(bool on);
    void SetMaxConnectionsPerServer(int count);
    // Moves the response cache (tests, a data directory chosen late).
    void SetCacheDir(std::filesystem::path dir);
    HttpCache& Cache();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
