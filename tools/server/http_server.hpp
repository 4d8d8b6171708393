#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include <boost/beast/core/file.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/optional.hpp>

namespace morvane::tools::server {

namespace http = boost::beast::http;

// A span of an open file as a response body, read from disk in small chunks as the socket
// drains, so a connection holds one chunk however large the file.
struct FileSpanBody {
    struct value_type {
        boost::beast::file file;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
    };
    static std::uint64_t size(const value_type& body) { return body.size; }

    class writer {
    public:
        using const_buffers_type = boost::asio::const_buffer;
        template <bool isRequest, class Fields>
        writer(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}
        void init(boost::beast::error_code& ec);
        boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec);

    private:
        value_type& body_;
        std::uint64_t remain_ = 0;
        char chunk_[16 * 1024];
    };
};

using Request = http::request<http::string_body>;

inline std::string_view View(boost::beast::string_view text) {
    return {text.data(), text.size()};
}
using StringResponse = http::response<http::string_body>;
using FileResponse = http::response<FileSpanBody>;
using Response = std::variant<StringResponse, FileResponse>;

struct HttpLimits {
    std::size_t maxHeader = 8 * 1024;                // request line and headers; more answers 431
    std::size_t maxBody = 64 * 1024;                 // more answers 413
    std::chrono::milliseconds idleTimeout{30000};    // a keep-alive connection with no request
    std::chrono::milliseconds headerTimeout{10000};  // from the first byte to the blank line
    std::chrono::milliseconds bodyTimeout{10000};    // from the headers to the last body byte
    std::chrono::milliseconds writeTimeout{30000};   // a client that reads nothing for this long
    std::chrono::milliseconds stopGrace{500};        // answers in flight get this long on Stop
};

// An asynchronous HTTP/1.1 server: a few threads serve every connection, so idle keep-alive
// and slow clients cost memory, not threads. GET, HEAD and POST go to the handler; HEAD is
// answered as GET without the body, any other method 405.
class HttpServer {
public:
    // Answers a request once, from any thread; copies share the one answer.
    class Reply {
    public:
        template <class Send>
        requires std::is_invocable_v<Send&, Response> Reply(Send send)
            : Reply(std::function<void(Response)>(std::move(send)), 0) {}
        void operator()(Response response) const;
        // For an answer held back (a long poll): runs `onHangUp` once, on a server thread, when
        // the client closes its connection before the answer is sent, so its place can go.
        void OnHangUp(std::function<void()> onHangUp) const;

    private:
        struct State;
        Reply(std::function<void(Response)> send, int);
        friend class Session;
        std::shared_ptr<State> state_;
    };
    using Handler = std::function<void(Request&, Reply)>;
    // One log line per request, with the status and body size.
    using Logger = std::function<void(const Request&, unsigned status, std::uint64_t bytes)>;

    HttpServer(HttpLimits limits, Handler handler, Logger logger);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens; port 0 picks a free one. False with the reason in `error`.
    bool Listen(const std::string& host, int port, std::string* error);
    int Port() const { return port_; }
    // Serves on `threads` threads until Stop; returns once they are done.
    void Run(int threads);
    // Stops accepting, closes idle and half-read connections at once and every other one after
    // the grace; Run returns within a second. Safe from any thread, before or during Run.
    void Stop();

    // A JSON answer with the request's version and keep-alive.
    static StringResponse Json(const Request& request, http::status status, std::string body);

    class Impl;  // the io_context, acceptor and live connections, in the source

private:
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace morvane::tools::server
