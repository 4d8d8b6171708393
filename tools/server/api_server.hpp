#pragma once
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "content_index.hpp"
#include "event_store.hpp"

namespace httplib {
class Server;
}

namespace server {

struct ServerOptions {
    std::filesystem::path content;
    std::filesystem::path db;
    std::string host = "127.0.0.1";
    int port = 8080;      // 0 picks a free port
    std::string baseUrl;  // empty: http://host:port/
};

// The content and API server: catalogue, choice statistics, events, cross-promotion and the
// content folder's files. Bind, then Run on one thread; Stop from any other.
class ApiServer {
public:
    ApiServer();
    ~ApiServer();
    ApiServer(const ApiServer&) = delete;
    ApiServer& operator=(const ApiServer&) = delete;

    // Reads the content, opens the database and binds; false with the reason in `error`.
    bool Bind(const ServerOptions& options, std::string* error);
    int Port() const { return port_; }
    const std::string& BaseUrl() const { return baseUrl_; }
    // Serves until Stop; false if the listening socket failed.
    bool Run();
    // Ends Run, whether it has started yet or not; safe from any thread.
    void Stop();
    EventStore& Events() { return *events_; }

private:
    void Routes();

    std::unique_ptr<httplib::Server> http_;
    std::unique_ptr<ContentIndex> content_;
    std::unique_ptr<EventStore> events_;
    std::string baseUrl_;
    int port_ = 0;
    std::mutex runMutex_;
    bool stopRequested_ = false;
    bool runStarted_ = false;
    std::atomic<bool> runEnded_ = false;
};

}  // namespace server
