/*
 * Runs an httplib server on a background thread for tests, and adds a port that refuses to answer
 * and a frame pump. The constructor binds, starts the thread and returns once the server is
 * running; worker threads then append to the request log under a mutex that the query methods
 * share. Held handlers poll one atomic flag, which the destructor raises before it stops the
 * server and joins the thread.
 */
#include "common/test_http_server.hpp"

#include <memory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/loopback_port.hpp"
#include "platform/core/loop.hpp"

namespace testing_support {

std::string TestHttpServer::Seen::Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

TestHttpServer::TestHttpServer() {
    // Enough worker threads that held answers never stop the server from taking new requests.
    server_.new_task_queue = [] { return std::make_unique<httplib::ThreadPool>(24).release(); };
    // Runs before route matching, so requests without a matching route are logged too; Unhandled
    // lets normal routing continue.
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard lock(mutex_);
        seen_.push_back({req.method, req.target, req.headers});
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // An idle connection a client keeps open would otherwise hold stop() up for a second.
    server_.set_keep_alive_timeout(0);
    int listenFd = -1;
    // The callback runs while bind_to_any_port creates the socket, so the local descriptor is
    // filled in before the listen call below.
    server_.set_socket_options([&listenFd](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listenFd = sock;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The library listens with a backlog of 5: eight clients connecting at once would see some
    // of their connections dropped and retried a second later.
    if (listenFd >= 0) ::listen(listenFd, SOMAXCONN);
    // Waiting for is_running() matters to the destructor: a stop() issued before the server runs
    // has no effect, and join() would then hang.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestHttpServer::~TestHttpServer() {
    Release();
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string TestHttpServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<TestHttpServer::Seen> TestHttpServer::Requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

int TestHttpServer::Count(std::string_view path) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    // Compares the whole target: "/a" does not count a request for "/a?x=1".
    for (const auto& s : seen_) n += s.path == path;
    return n;
}

void TestHttpServer::HoldRoute(const std::string& pattern, std::string body) {
    server_.Get(pattern, [this, body](const httplib::Request&, httplib::Response& res) {
        const int now = ++inFlight_;
        int max = maxInFlight_;
        // Raises the maximum without a lock. With now 2 and max 1, a failed exchange reloads max;
        // if another thread stored 3, the loop ends and 3 stays.
        while (now > max && !maxInFlight_.compare_exchange_weak(max, now)) {
        }
        while (!released_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --inFlight_;
        res.set_content(body, "application/octet-stream");
    });
}

void TestHttpServer::Release() {
    // Nothing resets the flag, so held routes requested later answer at once.
    released_ = true;
}

BlackholePort::BlackholePort() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    port_ = BindLoopback(listener_);
    ::listen(listener_, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    // Fill the accept queue; the kernel then drops further connection attempts.
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because connect() would otherwise hang here once the queue is full.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // Kept open until destruction so the connections go on occupying the queue.
        fillers_.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

BlackholePort::~BlackholePort() {
    for (int fd : fillers_) ::close(fd);
    ::close(listener_);
}

bool PumpUntil(const std::function<bool()>& done, const std::function<void()>& wait,
               double seconds) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    // The condition is tested before the deadline, so one that already holds succeeds even with
    // zero seconds. A long wait() can overrun the limit.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (wait) wait();
        platform::Loop::Main().Frame(1.0 / 60.0);
    }
    return true;
}

}  // namespace testing_support
