#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

namespace testing_support {

// A real HTTP server on 127.0.0.1 with an ephemeral port, answering in its own threads. Tests add
// routes on server() before the first request; every request is recorded when it arrives.
class TestHttpServer {
public:
    struct Seen {
        std::string method;
        std::string path;  // the request target as sent, query included
        httplib::Headers headers;
        std::string Header(const std::string& name) const;
    };

    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    httplib::Server& server() { return server_; }
    int port() const { return port_; }
    std::string Url(std::string_view path = "/") const;

    std::vector<Seen> Requests() const;
    int Count(std::string_view path) const;  // requests for this path (with query)
    int InFlight() const { return inFlight_; }
    int MaxInFlight() const { return maxInFlight_; }

    // Routes whose answer waits until Release(): counts requests in flight meanwhile.
    void HoldRoute(const std::string& pattern, std::string body);
    void Release();

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
    std::atomic<int> inFlight_{0};
    std::atomic<int> maxInFlight_{0};
    std::atomic<bool> released_{false};
};

// A loopback port whose listen queue is full: a connection attempt there hangs until it times out.
class BlackholePort {
public:
    BlackholePort();
    ~BlackholePort();
    int port() const { return port_; }

private:
    int listener_ = -1;
    std::vector<int> fillers_;
    int port_ = 0;
};

// Runs frames of the main loop (1/60 s of virtual time each) until `done` or `seconds` of real
// time pass, waiting on `wait` between frames; true when `done` held.
bool PumpUntil(const std::function<bool()>& done, const std::function<void()>& wait,
               double seconds = 10);

}  // namespace testing_support
