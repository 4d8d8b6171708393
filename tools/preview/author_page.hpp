#pragma once
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "http_server.hpp"

namespace morvane::tools {

// What the author's page shows: the story map, the findings and the passage last sent as focus.
struct PageState {
    std::string svg;  // "" when no map could be drawn
    nlohmann::ordered_json findings =
        nlohmann::ordered_json::array();  // {line, kind, passage, message}
    std::string focus;                    // "" when none
    bool pushed = false;                  // the script reached the readers
};

// The author's page over HTTP: "/" is the page, "/state?since=N" answers the state as JSON
// (with its "version") once the version is above N, or after 20 s: the page asks again at once,
// so it follows every change without reloading. A waiting poll costs no thread; one whose
// client hangs up goes at once, and polls beyond `kMaxWaiting` are answered at once.
class AuthorPage {
public:
    static constexpr std::size_t kMaxWaiting = 32;

    AuthorPage();
    ~AuthorPage();
    AuthorPage(const AuthorPage&) = delete;
    AuthorPage& operator=(const AuthorPage&) = delete;

    // Binds and serves on a thread of its own; port 0 takes a free one.
    bool Listen(const std::string& host, int port, std::string* error);
    int Port() const { return port_; }
    void Stop();

    void Publish(PageState state);
    void SetFocus(const std::string& focus);
    // Polls waiting for a change.
    std::size_t Waiting();

private:
    struct Poll {
        long long since;
        std::chrono::steady_clock::time_point deadline;
        unsigned httpVersion;
        bool keepAlive;
        server::HttpServer::Reply reply;
    };
    void Handle(server::Request& request, server::HttpServer::Reply reply);
    std::shared_ptr<const std::string> StateJson() const;
    // After state_ changed, under the lock: a new version, answered to the waiting polls.
    void Changed(std::unique_lock<std::mutex>& lock);
    void AnswerExpired();

    std::unique_ptr<server::HttpServer> server_;
    std::thread thread_;
    std::thread timer_;  // answers the polls whose time is up
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    PageState state_;
    long long version_ = 0;
    std::shared_ptr<const std::string> json_;  // the state as answered
    std::map<long long, Poll> waiting_;
    long long lastPoll_ = 0;
    bool stopping_ = false;
};

}  // namespace morvane::tools
