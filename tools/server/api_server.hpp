#pragma once
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "content_answers.hpp"
#include "content_index.hpp"
#include "event_store.hpp"
#include "http_server.hpp"

namespace morvane::tools::server {

struct ServerOptions {
    static int DefaultThreads() {
        return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    }

    std::filesystem::path content;
    std::string db;  // an SQLite file, or postgresql://USER@HOST/DB
    std::string host = "127.0.0.1";
    int port = 8080;         // 0 picks a free port
    std::string baseUrl;     // empty: http://host:port/
    // Threads serving connections (connections themselves cost none): one per core, as a
    // loaded server's answers queue behind busy threads, not behind connections.
    int threads = DefaultThreads();
    std::string adminToken;  // empty: no dashboard
    std::filesystem::path web;  // the built web reader (make web), served at /read/; empty: none
    HttpLimits limits;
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
    int Port() const { return http_ ? http_->Port() : 0; }
    const std::string& BaseUrl() const { return baseUrl_; }
    // Serves until Stop.
    void Run();
    // Ends Run within a second, whether it has started yet or not; safe from any thread.
    void Stop();
    EventStore& Events() { return *events_; }

private:
    void Handle(Request& request, HttpServer::Reply reply);

    // Declared first so it goes last: the store's final commits still answer through it.
    std::unique_ptr<HttpServer> http_;
    std::unique_ptr<ContentIndex> content_;
    ContentAnswers answers_;
    std::unique_ptr<EventStore> events_;
    std::string baseUrl_;
    std::string adminToken_;
    std::filesystem::path web_;  // canonical; empty: no web reader
    int threads_ = 4;
};

}  // namespace morvane::tools::server
