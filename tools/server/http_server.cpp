#include "http_server.hpp"

#include <sys/socket.h>

#include <cerrno>

#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "platform/core/log.hpp"

namespace morvane::tools::server {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

// Runs before the first get, so a span that starts mid-file is read from its own offset.
void FileSpanBody::writer::init(beast::error_code& ec) {
    remain_ = body_.size;
    body_.file.seek(body_.offset, ec);
}

boost::optional<std::pair<FileSpanBody::writer::const_buffers_type, bool>>
FileSpanBody::writer::get(beast::error_code& ec) {
    // The smaller of the buffer and what is left of the span, so bytes of the file after the span
    // are never sent.
    const std::size_t amount =
        remain_ > sizeof chunk_ ? sizeof chunk_ : static_cast<std::size_t>(remain_);
    if (amount == 0) {
        // Reached for an empty span: no buffer and no error means the body is complete.
        ec = {};
        return boost::none;
    }
    const std::size_t read = body_.file.read(chunk_, amount, ec);
    if (ec) return boost::none;
    if (read == 0) {
        // The header has already promised the full length, so the answer cannot be completed. The
        // error reaches the write callback, which closes the connection.
        ec = http::error::short_read;  // the file shrank under us
        return boost::none;
    }
    remain_ -= read;
    // The buffer points into chunk_, which the next get overwrites, so one piece must be written
    // before another is asked for. The flag says whether more follows.
    return {{const_buffers_type(chunk_, read), remain_ > 0}};
}

StringResponse HttpServer::Json(const Request& request, http::status status, std::string body) {
    StringResponse response(status, request.version());
    response.set(http::field::content_type, "application/json; charset=utf-8");
    // Follows the client's wish for now; Send can still turn it off.
    response.keep_alive(request.keep_alive());
    response.body() = std::move(body);
    return response;
}

struct HttpServer::Reply::State {
    std::mutex mutex;
    std::function<void(Response)> send;
    std::function<void()> onHangUp;
    std::function<void()> watch;  // starts watching the connection for a hang-up
    bool answered = false;
    bool hungUp = false;

    void HungUp() {
        std::function<void()> call;
        {
            std::lock_guard lock(mutex);
            if (answered || hungUp) return;
            hungUp = true;
            call = std::move(onHangUp);
        }
        if (call) call();
    }
};

HttpServer::Reply::Reply(std::function<void(Response)> send, int)
    : state_(std::make_shared<State>()) {
    state_->send = std::move(send);
}

void HttpServer::Reply::operator()(Response response) const {
    std::function<void(Response)> send;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->answered) return;
        state_->answered = true;
        send = std::move(state_->send);
    }
    send(std::move(response));
}

void HttpServer::Reply::OnHangUp(std::function<void()> onHangUp) const {
    std::function<void()> watch;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->answered) return;
        if (!state_->hungUp) {
            state_->onHangUp = std::move(onHangUp);
            watch = std::move(state_->watch);
        }
    }
    if (watch) {
        watch();
    } else if (onHangUp) {
        onHangUp();  // gone already
    }
}

namespace {

// Nothing is escaped, so a message with a quote, a backslash or a control character would break
// the JSON.
std::string ErrorJson(const std::string& message) {
    // Messages here are our own ASCII texts.
    return "{\"error\":\"" + message + "\"}";
}

}  // namespace

class Session;

class HttpServer::Impl {
public:
    Impl(HttpLimits limits, Handler handler, Logger logger)
        : limits(limits), handler(std::move(handler)), logger(std::move(logger)) {}

    void Accept();
    void Register(const std::shared_ptr<Session>& session);
    void Unregister(Session* session);
    void StopOnLoop();
    // Every context's run returns.
    void StopAll();
    // Where the next connection lives: the contexts take them in turn.
    net::io_context& NextContext();

    // Members are destroyed after this body runs. Sessions that die with the io_context still call
    // Unregister, and the flag keeps it from calling stop on a context being destroyed.
    ~Impl() { destroying = true; }

    HttpLimits limits;
    Handler handler;
    Logger logger;
    std::atomic<bool> stopping = false;
    std::atomic<bool> destroying = false;
    // Before the io_context: its destructor destroys the sessions it still holds.
    std::mutex sessionsMutex;
    std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
    // One context per serving thread, each run by that thread alone (the first, `io`, also
    // accepts): a connection's work never passes from one thread to another, which on a busy
    // machine costs a wake-up per request and most of the latency.
    net::io_context io{1};
    std::vector<std::unique_ptr<net::io_context>> workers;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
    std::size_t nextContext = 0;
    tcp::acceptor acceptor{io};
    net::steady_timer graceTimer{io};
    net::steady_timer acceptRetry{io};
};

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, HttpServer::Impl& server)
        : stream_(std::move(socket)), server_(server) {}
    ~Session() { server_.Unregister(this); }

    void Start() { ReadFirstByte(); }

    // On the session's strand: close now unless an answer is being made or written.
    void Shutdown() {
        // A busy session sees this flag in Send, or in ReadFirstByte if its answer was already on
        // the way. A session still waiting for a request or its header is closed at once.
        closeAfterAnswer_ = true;
        if (!busy_) Close();
    }
    void Close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }
    net::any_io_executor Executor() { return stream_.get_executor(); }

    // After the last answer: stop sending, then read and drop what the client still sends (a
    // refused body) for a moment, so closing does not reset the connection before the client
    // has read the answer.
    void LingerClose() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        if (server_.stopping) return Close();
        // Set once for the whole drain and not renewed per read, so a client that keeps sending
        // cannot hold the connection beyond this second.
        stream_.expires_after(std::chrono::seconds(1));
        Drain(0);
    }

private:
    // An idle keep-alive connection waits under the idle timeout; once a request's first byte
    // is in, the whole header must follow within the header timeout.
    void ReadFirstByte() {
        busy_ = false;
        // Shutdown may have come while a keep-alive answer was being written, after Send had
        // settled the header.
        if (closeAfterAnswer_) return Close();
        // A client may send its next request without waiting for the answer. Those bytes are
        // already in the buffer, and waiting for new ones could stall until the idle timeout.
        if (buffer_.size() > 0) return ReadHeader();
        stream_.expires_after(server_.limits.idleTimeout);
        stream_.async_read_some(buffer_.prepare(1024),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    if (ec) return self->Close();
                                    self->buffer_.commit(n);
                                    self->ReadHeader();
                                });
    }

    void ReadHeader() {
        // A Beast parser reads one message only, so each request gets a new one. The bytes already
        // in buffer_ are parsed first.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(server_.limits.maxHeader));
        // The body's limit is set once the method is known: a PUT gets 405, not 413. (Boost
        // 1.74 compares a Content-Length against boost::none as "over", hence the maximum.)
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        stream_.expires_after(server_.limits.headerTimeout);
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
    }

    void OnHeader(beast::error_code ec) {
        // From here until the next ReadFirstByte the session counts as busy, and Shutdown lets it
        // finish its answer.
        busy_ = true;
        if (ec == http::error::header_limit) {
            return Refuse(http::status::request_header_fields_too_large,
                          "request header is larger than " +
                              std::to_string(server_.limits.maxHeader) + " bytes");
        }
        if (ec) return ReadFailed(ec);
        auto& header = parser_->get();
        const auto method = header.method();
        if (method != http::verb::get && method != http::verb::head && method != http::verb::post) {
            return Refuse(http::status::method_not_allowed, "method not allowed", true);
        }
        const auto length = parser_->content_length();
        if (length && *length > server_.limits.maxBody) return RefuseTooLarge();
        // Covers bodies that announce no length, such as chunked ones: the limit then trips while
        // reading, and ReadBody answers it with the same 413.
        parser_->body_limit(server_.limits.maxBody);
        // A request without a body is complete with its header.
        if (parser_->is_done()) return Dispatch();
        // Comes after the method and length checks, so a client that asks first is refused before
        // it sends a body. The text is static because the write finishes after this function has
        // returned.
        if (beast::iequals(header[http::field::expect], "100-continue")) {
            static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            stream_.expires_after(server_.limits.writeTimeout);
            return net::async_write(stream_, net::buffer(kContinue),
                                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                        if (ec) return self->Close();
                                        self->ReadBody();
                                    });
        }
        ReadBody();
    }

    void ReadBody() {
        stream_.expires_after(server_.limits.bodyTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec == http::error::body_limit) return self->RefuseTooLarge();
                             if (ec) return self->ReadFailed(ec);
                             self->Dispatch();
                         });
    }

    void ReadFailed(beast::error_code ec) {
        // A client that went away or stalled gets no answer; a malformed request gets one.
        if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
            ec == net::error::operation_aborted || ec == net::error::connection_reset ||
            ec == net::error::eof || ec == http::error::partial_message) {
            return Close();
        }
        platform::Log::Warning("malformed request: " + ec.message());
        Refuse(http::status::bad_request, "malformed request");
    }

    void RefuseTooLarge() {
        Refuse(http::status::payload_too_large,
               "request body is larger than " + std::to_string(server_.limits.maxBody) + " bytes");
    }

    // Answers an error and closes: what is left of the request is not read.
    void Refuse(http::status status, const std::string& message, bool withAllow = false) {
        request_ = {};
        // With the header parsed, its fields are kept for the log and so that a refused HEAD gets
        // no body. Otherwise nothing of the request is usable and the answer goes out as HTTP/1.1.
        if (parser_ && parser_->is_header_done()) {
            request_.base() = parser_->get().base();
        } else {
            request_.version(11);
        }
        auto response = HttpServer::Json(request_, status, ErrorJson(message));
        if (withAllow) response.set(http::field::allow, "GET, HEAD, POST");
        // Unread body bytes may still follow, and on a kept connection they would be taken for the
        // next request.
        closeAfterAnswer_ = true;
        Send(Response(std::move(response)));
    }

    void Dispatch() {
        request_ = parser_->release();
        parser_.reset();
        auto self = shared_from_this();
        // An answer made at once is sent at once; one made on another thread (a stored event)
        // goes back to the connection's own.
        HttpServer::Reply reply([self](Response response) {
            net::dispatch(self->stream_.get_executor(),
                          [self, response = std::move(response)]() mutable {
                              self->Send(std::move(response));
                          });
        });
        std::weak_ptr<HttpServer::Reply::State> state = reply.state_;
        reply.state_->watch = [weak = weak_from_this(), state] {
            if (auto session = weak.lock()) {
                net::post(session->Executor(), [session, state] { session->WatchHangUp(state); });
            }
        };
        server_.handler(request_, std::move(reply));
    }

    // While an answer is held back: the socket turning readable with nothing to read is the
    // client hanging up. Bytes to read (a pipelined request) end the watch.
    void WatchHangUp(std::weak_ptr<HttpServer::Reply::State> state) {
        stream_.socket().async_wait(
            tcp::socket::wait_read, [weak = weak_from_this(), state](beast::error_code ec) {
                auto session = weak.lock();
                auto pending = state.lock();
                if (ec || !session || !pending) return;
                char byte;
                const auto n = ::recv(session->stream_.socket().native_handle(), &byte, 1,
                                      MSG_PEEK | MSG_DONTWAIT);
                if (n > 0) return;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                    return session->WatchHangUp(state);
                }
                pending->HungUp();
            });
    }

    void Send(Response response) {
        std::visit(
            [this](auto& message) {
                std::uint64_t bytes = 0;
                if constexpr (std::is_same_v<std::decay_t<decltype(message)>, FileResponse>) {
                    bytes = message.body().size;
                } else {
                    bytes = message.body().size();
                }
                if (server_.stopping) closeAfterAnswer_ = true;
                // Must precede the write, because the header tells the client whether the
                // connection stays open, and WriteSome reads the same setting to choose between
                // LingerClose and the next request.
                message.keep_alive(message.keep_alive() && !closeAfterAnswer_);
                // Sets Content-Length from the body. It runs before the HEAD branch copies the
                // header, so HEAD reports the length that GET would have.
                message.prepare_payload();
                server_.logger(request_, message.result_int(), bytes);
            },
            response);
        if (request_.method() == http::verb::head) {
            // The same header, no body.
            std::visit(
                [this](auto& message) {
                    // Payload preparation is not repeated on this copy: its body is empty and the
                    // length would become 0.
                    StringResponse head(message.base());
                    head.keep_alive(message.keep_alive());
                    Write(std::make_shared<StringResponse>(std::move(head)), true);
                },
                response);
            return;
        }
        std::visit(
            [this](auto& message) {
                using Message = std::decay_t<decltype(message)>;
                Write(std::make_shared<Message>(std::move(message)), false);
            },
            response);
    }

    template <class Message>
    void Write(std::shared_ptr<Message> message, bool headerOnly) {
        using Serializer =
            http::serializer<false, typename Message::body_type, typename Message::fields_type>;
        // The serializer refers to the message without owning it, so both are shared pointers and
        // every write callback holds both.
        auto serializer = std::make_shared<Serializer>(*message);
        if (headerOnly) serializer->split(true);
        WriteSome(std::move(message), std::move(serializer), headerOnly);
    }

    // One chunk at a time, so the write timeout is about a client that stopped reading, not
    // about how long a large file takes.
    template <class Message, class Serializer>
    void WriteSome(std::shared_ptr<Message> message, std::shared_ptr<Serializer> serializer,
                   bool headerOnly) {
        stream_.expires_after(server_.limits.writeTimeout);
        // Captures what the operation uses, so nothing is freed while bytes are in flight. Each
        // round passes the pointers on to the next.
        auto done = [self = shared_from_this(), message, serializer, headerOnly](
                        beast::error_code ec, std::size_t) {
            if (ec) return self->Close();
            // For HEAD the serializer never gets to the body, so only the header's completion can
            // end the loop.
            const bool finished = headerOnly ? serializer->is_header_done() : serializer->is_done();
            if (!finished) return self->WriteSome(message, serializer, headerOnly);
            if (!message->keep_alive()) return self->LingerClose();
            self->ReadFirstByte();
        };
        if (headerOnly) {
            http::async_write_header(stream_, *serializer, std::move(done));
        } else {
            http::async_write_some(stream_, *serializer, std::move(done));
        }
    }

    void Drain(std::size_t dropped) {
        buffer_.consume(buffer_.size());
        // A second bound next to the time limit: a fast sender is cut off after 16 times the
        // largest accepted body.
        if (dropped > server_.limits.maxBody * 16) return Close();
        stream_.async_read_some(
            buffer_.prepare(16 * 1024),
            [self = shared_from_this(), dropped](beast::error_code ec, std::size_t n) {
                if (ec) return self->Close();
                self->Drain(dropped + n);
            });
    }

    beast::tcp_stream stream_;
    HttpServer::Impl& server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Request request_;
    bool busy_ = false;
    bool closeAfterAnswer_ = false;
};

void HttpServer::Impl::Accept() {
    acceptor.async_accept(NextContext(), [this](beast::error_code ec, tcp::socket socket) {
        if (stopping || !acceptor.is_open()) return;
        if (ec) {
            // Out of file descriptors, most likely: try again shortly rather than stop serving.
            platform::Log::Warning("accept failed: " + ec.message());
            acceptRetry.expires_after(std::chrono::milliseconds(50));
            acceptRetry.async_wait([this](beast::error_code) {
                if (!stopping) Accept();
            });
            return;
        }
        socket.set_option(tcp::no_delay(true), ec);  // small answers: no Nagle delay
        auto session = std::make_shared<Session>(std::move(socket), *this);
        Register(session);
        session->Start();
        Accept();
    });
}

void HttpServer::Impl::Register(const std::shared_ptr<Session>& session) {
    std::lock_guard lock(sessionsMutex);
    sessions.emplace(session.get(), session);
}

void HttpServer::Impl::Unregister(Session* session) {
    std::lock_guard lock(sessionsMutex);
    sessions.erase(session);
    // The last connection gone while stopping: no need to wait out the grace.
    if (stopping && sessions.empty() && !destroying) StopAll();
}

void HttpServer::Impl::StopOnLoop() {
    beast::error_code ignored;
    acceptor.close(ignored);
    acceptRetry.cancel();
    std::vector<std::shared_ptr<Session>> live;
    {
        std::lock_guard lock(sessionsMutex);
        for (auto& [raw, weak] : sessions) {
            if (auto session = weak.lock()) live.push_back(std::move(session));
        }
    }
    if (live.empty()) return StopAll();
    for (auto& session : live) {
        net::post(session->Executor(), [session] { session->Shutdown(); });
    }
    // Whatever is still open after the grace is cut, and the threads return.
    graceTimer.expires_after(limits.stopGrace);
    graceTimer.async_wait([this](beast::error_code) { StopAll(); });
}

void HttpServer::Impl::StopAll() {
    io.stop();
    for (auto& context : workers) context->stop();
}

net::io_context& HttpServer::Impl::NextContext() {
    // Only the accepting thread asks, and Run has made the workers before it runs.
    const std::size_t n = nextContext++ % (workers.size() + 1);
    return n == 0 ? io : *workers[n - 1];
}

HttpServer::HttpServer(HttpLimits limits, Handler handler, Logger logger)
    : impl_(std::make_unique<Impl>(limits, std::move(handler), std::move(logger))) {}

HttpServer::~HttpServer() = default;

bool HttpServer::Listen(const std::string& host, int port, std::string* error) {
    beast::error_code ec;
    // Takes a literal IPv4 or IPv6 address; a host name such as "localhost" is not looked up and
    // fails.
    const auto address = net::ip::make_address(host, ec);
    if (ec) {
        *error = "cannot listen on " + host + ": not an IP address";
        return false;
    }
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    auto& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    // SO_REUSEADDR only: a second server must not share the port silently.
    if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
    // Each step runs only if the one before succeeded, so `ec` still holds the first failure when
    // the message is built.
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        *error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message();
        return false;
    }
    // Read back from the socket because port 0 lets the system choose a free one.
    port_ = acceptor.local_endpoint().port();
    // Only queues the first accept; its callback runs once Run is driving the loop.
    impl_->Accept();
    return true;
}

void HttpServer::Run(int threads) {
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i) {
        impl_->workers.push_back(std::make_unique<net::io_context>(1));
        impl_->keepRunning.push_back(net::make_work_guard(*impl_->workers.back()));
    }
    for (auto& context : impl_->workers) pool.emplace_back([&context] { context->run(); });
    impl_->io.run();
    for (auto& thread : pool) thread.join();
}

void HttpServer::Stop() {
    // Only the first call gets past this, so the shutdown is posted once however often Stop is
    // called.
    if (impl_->stopping.exchange(true)) return;
    // Posted so that the acceptor and timers are handled on a loop thread, not on the caller's.
    net::post(impl_->io, [this] { impl_->StopOnLoop(); });
}

}  // namespace morvane::tools::server
