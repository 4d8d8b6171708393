#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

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
// so it follows every change without reloading.
class AuthorPage {
public:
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

private:
    std::string StateJson(long long since);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    PageState state_;
    long long version_ = 0;
    bool stopping_ = false;
};

}  // namespace morvane::tools
