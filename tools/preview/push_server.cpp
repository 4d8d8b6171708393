/*
 * Accepts WebSocket connections and gives each its own Session, which the server's set and the
 * session's pending handlers both keep alive. After the handshake a session sends the current
 * message and loops on reading, while Push stores a new message in latest_ and offers it to each
 * session's write queue. When a read, a write or the handshake fails, End closes the socket and
 * takes the session out of the set. The set, the queues and the flags have no lock, so calls to
 * the server must not run at the same time as the io_context's handlers.
 */
#include "push_server.hpp"

#include <deque>

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace morvane::tools {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

class PushServer::Session : public std::enable_shared_from_this<Session> {
public:
    Session(PushServer& server, tcp::socket socket) : server_(server), ws_(std::move(socket)) {
        // The peer may already have gone, so the address is asked for with an error code: such a
        // session is named "?" instead of throwing.
        beast::error_code ec;
        const auto peer = ws_.next_layer().socket().remote_endpoint(ec);
        name_ = ec ? "?" : peer.address().to_string() + ":" + std::to_string(peer.port());
    }

    void Start() {
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        // What a reader sends is never used: keep its frames small.
        ws_.read_message_max(64 * 1024);
        // A script goes out as one frame: cut into frames of the write buffer's 4 KiB, a 1 MB
        // script took 256 writes, each waiting for the thread.
        ws_.auto_fragment(false);
        ws_.async_accept([self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->End("handshake failed: " + ec.message());
            self->open_ = true;
            self->server_.Log("Reader connected: " + self->name_);
            if (self->server_.latest_) self->Send(self->server_.latest_);
            self->Read();
        });
    }

    // A message that arrives during the handshake is dropped here without loss, because the
    // handshake's handler sends latest_ itself.
    void Send(std::shared_ptr<const std::string> message) {
        if (!open_) return;
        // Only the newest script matters: one waiting behind the frame on the wire is replaced.
        if (writes_.size() > 1) writes_.pop_back();
        // With A being written and B waiting, a new C removes B and leaves A, C, so the queue
        // holds at most two. The front is never replaced, as the running write still reads its
        // bytes.
        writes_.push_back(std::move(message));
        // A size of one means no write is running. Otherwise the running write's handler starts
        // the next one, since a Beast stream allows only one async_write at a time.
        if (writes_.size() == 1) Write();
    }

    void Close() {
        beast::error_code ignored;
        ws_.next_layer().socket().close(ignored);
    }

private:
    void Write() {
        ws_.text(true);
        // The buffer only points into the front string, so that entry must stay queued until the
        // handler pops it.
        ws_.async_write(asio::buffer(*writes_.front()),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            if (ec) return self->End(ec.message());
                            self->writes_.pop_front();
                            if (!self->writes_.empty()) self->Write();
                        });
    }

    void Read() {
        // A read must stay pending although its data is unused: it is how Beast processes ping and
        // close frames and how a silent disconnect is noticed.
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                return self->End(ec == websocket::error::closed ? "closed" : ec.message());
            }
            self->buffer_.consume(self->buffer_.size());
            self->Read();
        });
    }

    // One lost connection can fail both the pending read and the pending write; ended_ lets only
    // the first of them through. The calling handler's `self` keeps the session alive after it
    // leaves the set.
    void End(const std::string& why) {
        if (ended_) return;
        ended_ = true;
        // Only a reader whose arrival was logged gets a departure line.
        if (open_) server_.Log("Reader left: " + name_ + " (" + why + ")");
        open_ = false;
        Close();
        server_.sessions_.erase(shared_from_this());
    }

    PushServer& server_;
    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    std::deque<std::shared_ptr<const std::string>> writes_;
    std::string name_;
    bool open_ = false;
    bool ended_ = false;
};

PushServer::PushServer(asio::io_context& io) : io_(io), acceptor_(io) {}

PushServer::~PushServer() {
    Stop();
}

bool PushServer::Listen(const std::string& host, unsigned short port, std::string* error) {
    beast::error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    const tcp::endpoint endpoint(address, port);
    // Each step runs only if the ones before it succeeded, so ec still holds the first failure
    // when it is reported.
    if (!ec) acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        if (error)
            *error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message();
        return false;
    }
    Accept();
    return true;
}

// After Listen with port 0 this is the way to learn which port the system chose; 0 means the
// acceptor has no local endpoint.
unsigned short PushServer::Port() const {
    beast::error_code ec;
    const auto endpoint = acceptor_.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

void PushServer::Stop() {
    beast::error_code ignored;
    acceptor_.close(ignored);
    // Closing a socket makes its pending operations fail, and their handlers then call End.
    // Sessions therefore leave the set only as the io_context goes on running, not during this
    // loop.
    for (const auto& s : std::set(sessions_)) s->Close();
}

void PushServer::Accept() {
    acceptor_.async_accept(io_, [this](beast::error_code ec, tcp::socket socket) {
        // Only a closed acceptor or a cancelled accept ends the loop; after another error the next
        // connection is still awaited.
        if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
        if (!ec) {
            auto session = std::make_shared<Session>(*this, std::move(socket));
            sessions_.insert(session);
            session->Start();
        }
        Accept();
    });
}

void PushServer::Push(std::string message) {
    // All queues share this one immutable string. Replacing latest_ does not disturb a write of
    // the previous message, as the queue entry holds its own reference.
    latest_ = std::make_shared<const std::string>(std::move(message));
    for (const auto& s : std::set(sessions_)) s->Send(latest_);
}

void PushServer::Log(const std::string& line) const {
    if (log) log(line);
}

}  // namespace morvane::tools
