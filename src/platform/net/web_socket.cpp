/*
 * Runs WebSocket clients on one shared io_context that makes progress only when PollAll is called
 * from the main loop. Open parses the address, resolves or connects directly, then passes through
 * OnConnected and OnHandshake to a chain of reads; SendText feeds a queue drained by chained
 * writes. State lives in an Impl and one Connection per attempt. Asynchronous handlers hold the
 * Connection strongly and the Impl weakly, so a result that arrives late finds its socket gone or
 * replaced and is ignored. Finish and FinishLater report the end.
 */
#include "platform/net/web_socket.hpp"

#include <chrono>
#include <deque>

#include <curl/curl.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/core/guard.hpp"
#include "platform/core/log.hpp"
#include "platform/core/settings.hpp"
#include "platform/net/network_hook.hpp"

namespace platform {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using ErrorCode = beast::error_code;

// Built on first use and shared by all sockets. Nothing runs it on another thread, so completion
// handlers execute inside PollAll and need no locks.
asio::io_context& Io() {
    static asio::io_context io;
    return io;
}

// One hook serves every socket. Open, Close and SendText each call Ensure, because a loop reset
// would otherwise leave pending operations without anyone to poll them.
NetworkHook& Hook() {
    static NetworkHook hook([] { WebSocket::PollAll(); });
    return hook;
}

struct Address {
    std::string host;  // without IPv6 brackets
    std::string port;
    std::string target;
    std::string hostHeader;
};

// An absent part comes back as an empty string. libcurl allocates the text, so it is copied and
// then released with curl_free, which accepts null.
std::string UrlPart(CURLU* u, CURLUPart part) {
    char* p = nullptr;
    std::string out;
    if (curl_url_get(u, part, &p, 0) == CURLUE_OK && p) out = p;
    curl_free(p);
    return out;
}

bool Parse(const std::string& url, Address& a, std::string& error) {
    std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
    // The flag lets libcurl parse schemes it has no transfer support for, as ws may be; the scheme
    // is checked separately below.
    const auto rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc != CURLUE_OK) {
        error = "invalid WebSocket address " + url + ": " + curl_url_strerror(rc);
        return false;
    }
    const auto scheme = UrlPart(u.get(), CURLUPART_SCHEME);
    if (scheme != "ws") {
        error = "unsupported WebSocket scheme in " + url + " (only ws:// is handled)";
        return false;
    }
    a.host = UrlPart(u.get(), CURLUPART_HOST);
    a.port = UrlPart(u.get(), CURLUPART_PORT);
    if (a.port.empty()) a.port = "80";
    // Built before the brackets are stripped: the Host header needs them around an IPv6 address,
    // while the address parser and resolver take it bare.
    a.hostHeader = a.host + ":" + a.port;
    if (a.host.size() > 2 && a.host.front() == '[') a.host = a.host.substr(1, a.host.size() - 2);
    a.target = UrlPart(u.get(), CURLUPART_PATH);
    if (a.target.empty()) a.target = "/";
    if (const auto q = UrlPart(u.get(), CURLUPART_QUERY); !q.empty()) a.target += "?" + q;
    if (a.host.empty()) {
        error = "invalid WebSocket address " + url + ": no host";
        return false;
    }
    return true;
}

}  // namespace

struct WebSocket::Impl : std::enable_shared_from_this<WebSocket::Impl> {
    static constexpr std::size_t kReadPart = 64 * 1024;
    // One connection attempt. Each pending operation's handler captures a shared_ptr to it, so the
    // stream, buffer and queue outlive the operation even after the WebSocket is destroyed. The
    // weak link to Impl avoids an ownership cycle.
    struct Connection : std::enable_shared_from_this<Connection> {
        std::weak_ptr<Impl> impl;
        websocket::stream<beast::tcp_stream> ws{Io()};
        tcp::resolver resolver{Io()};
        beast::flat_buffer buffer;
        // The front stays in place while it is being sent. A deque keeps references to its
        // elements valid on push_back, so queueing more text does not move the bytes in flight.
        std::deque<std::string> writes;
        Address address;
        std::size_t messageBytes = 0;  // of the message being read
        bool refusing = false;         // that message is over the limit
    };

    // Cleared by the WebSocket destructor; Fire then does nothing.
    WebSocket* owner = nullptr;
    State state = State::Closed;
    std::shared_ptr<Connection> conn;

    // Runs an event handler; a throwing handler is logged, never let out of the poll.
    template <typename F>
    void Fire(F&& f) {
        if (owner) Guarded("WebSocket handler", [&] { f(*owner); });
    }

    bool Current(const Connection& c) const { return conn.get() == &c; }

    // The state becomes Closed before onClosed runs, so a second failure on the same connection is
    // not reported again and the handler may call Open at once.
    void Finish(Connection& c, int code, const std::string& reason) {
        if (!Current(c) || state == State::Closed) return;
        state = State::Closed;
        ErrorCode ignored;
        beast::get_lowest_layer(c.ws).socket().close(ignored);
        Fire([&](WebSocket& w) {
            if (w.onClosed) w.onClosed(code, reason);
        });
    }

    // Ends the connection now and reports it from the next poll, like every other event.
    void FinishLater(Connection& c, int code, std::string reason) {
        if (!Current(c) || state == State::Closed) return;
        state = State::Closed;
        ErrorCode ignored;
        c.resolver.cancel();
        beast::get_lowest_layer(c.ws).socket().close(ignored);
        // Posting keeps onClosed from running inside the caller's Close(). The weak pointer drops
        // the event if the WebSocket is destroyed before the next poll.
        asio::post(Io(), [self = weak_from_this(), code, reason = std::move(reason)] {
            if (auto impl = self.lock())
                impl->Fire([&](WebSocket& w) {
                    if (w.onClosed) w.onClosed(code, reason);
                });
        });
    }

    // Each completion handler starts here. Null means the WebSocket is gone or a later Open
    // installed another connection, so the result must be ignored.
    static std::shared_ptr<Impl> Of(Connection& c) {
        auto impl = c.impl.lock();
        if (impl && !impl->Current(c)) return nullptr;
        return impl;
    }

    // Also reached after Close() during connecting, since closing the socket completes the pending
    // connect with an error; the state check keeps that from being reported a second time.
    static void OnConnected(const std::shared_ptr<Connection>& c, ErrorCode ec) {
        auto impl = Of(*c);
        if (!impl || impl->state != State::Connecting) return;
        if (ec) return impl->Finish(*c, 1006, "connection failed: " + ec.message());
        c->ws.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
            req.set(beast::http::field::user_agent, "morvane");
        }));
        c->ws.async_handshake(c->address.hostHeader, c->address.target,
                              [c](ErrorCode e) { OnHandshake(c, e); });
    }

    static void OnHandshake(const std::shared_ptr<Connection>& c, ErrorCode ec) {
        auto impl = Of(*c);
        if (!impl || impl->state != State::Connecting) return;
        if (ec) return impl->Finish(*c, 1006, "handshake failed: " + ec.message());
        // Ends the deadline set in Open, which covers both connecting and the handshake. Left
        // running, it would cut an open connection; the websocket layer's own timeouts take over
        // below.
        beast::get_lowest_layer(c->ws).expires_never();
        // Zero turns off Beast's own limit, which would fail the read and end the connection.
        c->ws.read_message_max(0);  // the limit is ours, so that a long message can be dropped
        c->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
        impl->state = State::Open;
        impl->Fire([](WebSocket& w) {
            if (w.onOpen) w.onOpen();
        });
        // onOpen may have called Close(), so the state is checked again before reading starts.
        if (impl->state != State::Open || !impl->Current(*c)) return;
        // From here a read stays pending while the socket is open. Beast answers pings and notices
        // the server's close only during a read.
        Read(c);
        if (!c->writes.empty()) Write(c);
    }

    // Frame parts, so that a message over the limit is dropped piece by piece.
    static void Read(const std::shared_ptr<Connection>& c) {
        c->ws.async_read_some(c->buffer, kReadPart,
                              [c](ErrorCode ec, std::size_t n) { OnRead(c, ec, n); });
    }

    static void OnRead(const std::shared_ptr<Connection>& c, ErrorCode ec, std::size_t n) {
        auto impl = Of(*c);
        if (!impl) return;
        if (ec) {
            if (impl->state != State::Open) return;  // our own close ends through OnClose
            if (ec == websocket::error::closed)
                return impl->Finish(*c, c->ws.reason().code,
                                    std::string(c->ws.reason().reason.c_str()));
            return impl->Finish(*c, 1006, ec.message());
        }
        c->messageBytes += n;
        const std::size_t limit = impl->owner ? impl->owner->maxMessageBytes : 0;
        // The count only grows within a message, so once over the limit every later part is
        // discarded too. With the default 16 MiB, 256 full parts of 64 KiB are still accepted; one
        // byte more starts refusing. Counting goes on so that onRefused gets the full length.
        if (c->messageBytes > limit) {
            c->refusing = true;
            c->buffer.consume(c->buffer.size());
        }
        if (!c->ws.is_message_done()) return Read(c);
        const std::size_t bytes = c->messageBytes;
        const bool refused = c->refusing;
        c->messageBytes = 0;
        c->refusing = false;
        if (refused) {
            impl->Fire([&](WebSocket& w) {
                if (w.onRefused) w.onRefused(bytes);
            });
        } else {
            // The payload is copied out and the buffer emptied before the handler runs, so the
            // next message starts from an empty buffer.
            const std::string data = beast::buffers_to_string(c->buffer.data());
            c->buffer.consume(c->buffer.size());
            const bool text = c->ws.got_text();
            impl->Fire([&](WebSocket& w) {
                if (text && w.onText) w.onText(data);
                if (!text && w.onBinary) w.onBinary(data);
            });
        }
        if (impl->Current(*c) && impl->state == State::Open) Read(c);
    }

    // async_write does not copy the text, so the front is popped only on completion. The handler
    // then sends the next entry, which keeps the texts in queue order.
    static void Write(const std::shared_ptr<Connection>& c) {
        c->ws.text(true);
        c->ws.async_write(asio::buffer(c->writes.front()), [c](ErrorCode ec, std::size_t) {
            auto impl = Of(*c);
            if (!impl) return;
            if (ec) {
                if (impl->state == State::Open) impl->Finish(*c, 1006, ec.message());
                return;
            }
            c->writes.pop_front();
            if (!c->writes.empty() && impl->state == State::Open) Write(c);
        });
    }
};

WebSocket::WebSocket(std::string url) : url_(std::move(url)), impl_(std::make_shared<Impl>()) {
    impl_->owner = this;
}

// Closes without firing onClosed. Aborted operations complete in a later poll, find the Impl
// expired and release the Connection.
WebSocket::~WebSocket() {
    impl_->owner = nullptr;
    if (impl_->conn) {
        ErrorCode ignored;
        impl_->conn->resolver.cancel();
        beast::get_lowest_layer(impl_->conn->ws).socket().close(ignored);
    }
}

// A false return leaves the state untouched and fires no event. After true, failures arrive
// through onClosed.
bool WebSocket::Open(std::string* error) {
    auto fail = [&](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    if (impl_->state != State::Closed) return fail("WebSocket " + url_ + " is already in use");
    Address address;
    std::string e;
    if (!Parse(url_, address, e)) return fail(e);

    Hook().Ensure();
    auto c = std::make_shared<Impl::Connection>();
    c->impl = impl_;
    c->address = address;
    // Replacing the connection is what makes handlers of an earlier attempt stale, as Of compares
    // against this pointer.
    impl_->conn = c;
    impl_->state = State::Connecting;
    const auto timeout =
        std::chrono::milliseconds(static_cast<long long>(Settings::Get().connectTimeout * 1000));
    beast::get_lowest_layer(c->ws).expires_after(timeout);

    ErrorCode ec;
    // A numeric address skips name resolution. An error here only means that the host is a name,
    // which goes to the resolver below; its results are tried in turn.
    const auto ip = asio::ip::make_address(address.host, ec);
    if (!ec) {
        const tcp::endpoint endpoint(ip, static_cast<unsigned short>(std::stoi(address.port)));
        beast::get_lowest_layer(c->ws).async_connect(endpoint,
                                                     [c](ErrorCode e) { Impl::OnConnected(c, e); });
        return true;
    }
    c->resolver.async_resolve(
        address.host, address.port, [c](ErrorCode e, const tcp::resolver::results_type& results) {
            auto impl = Impl::Of(*c);
            if (!impl || impl->state != State::Connecting) return;
            if (e)
                return impl->Finish(*c, 1006,
                                    "cannot resolve " + c->address.host + ": " + e.message());
            beast::get_lowest_layer(c->ws).async_connect(
                results, [c](ErrorCode e2, const tcp::endpoint&) { Impl::OnConnected(c, e2); });
        });
    return true;
}

// While connecting there is no peer to say goodbye to, so the attempt is dropped and reported from
// the next poll. When open, a close handshake runs first, bounded by five seconds in case the
// server does not answer. In other states the call changes nothing.
void WebSocket::Close(int code, std::string reason) {
    Hook().Ensure();
    auto& impl = *impl_;
    auto c = impl.conn;
    if (!c) return;
    if (impl.state == State::Connecting) {
        impl.FinishLater(*c, code, std::move(reason));
        return;
    }
    if (impl.state != State::Open) return;
    impl.state = State::Closing;
    websocket::close_reason why(static_cast<websocket::close_code>(code), reason);
    beast::get_lowest_layer(c->ws).expires_after(std::chrono::seconds(5));
    c->ws.async_close(why, [c, code, reason](ErrorCode) {
        auto impl = Impl::Of(*c);
        if (!impl) return;
        impl->state = State::Closing;  // Finish acts on any state but Closed
        impl->Finish(*c, code, reason);
    });
}

bool WebSocket::SendText(std::string text) {
    Hook().Ensure();
    auto c = impl_->conn;
    if (!c || impl_->state != State::Open) return false;
    c->writes.push_back(std::move(text));
    // A size of one means the queue was empty, so a write has to be started; otherwise the
    // completion of an earlier write goes on to this text.
    if (c->writes.size() == 1) Impl::Write(c);
    return true;
}

WebSocket::State WebSocket::state() const {
    return impl_->state;
}

void WebSocket::PollAll() {
    auto& io = Io();
    // An io_context that runs out of work stops, and poll() would then return at once without
    // running newly queued handlers.
    if (io.stopped()) io.restart();
    Guarded("WebSocket poll", [&] { io.poll(); });
}

}  // namespace platform
