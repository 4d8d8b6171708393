/*
 * Relays each accepted connection to the upstream port, holding chunks back by the set delay and
 * cutting or stalling chosen connections. Accept numbers a connection, picks its fault and starts
 * a Session, which connects to the server and then reads both directions at once. Each Pipe
 * carries one direction: Read stamps what arrives with a due time, Queue splits it at the fault
 * point that MidBody finds, and Pump writes the queue in order. Handlers run on the one thread
 * inside io.run(), so sessions need no lock; the accessors read atomics and a port fixed before
 * that thread starts.
 */
#include "common/lossy_proxy.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>  // before Asio, whose coroutine header needs std::exchange
#include <vector>

#include <boost/asio.hpp>

namespace testing_support {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

enum class Fault { None, Cut, Stall };

// Finds, in the server's byte stream, the middle of the first response body of at least two
// bytes: where a faulty connection is cut or stalls. Bodies are framed by Content-Length;
// anything else (chunked, until close) counts from its first byte.
class MidBody {
public:
    // Of `n` more bytes, how many come before the fault point; nullopt when it is not in them.
    std::optional<std::size_t> Find(const char* data, std::size_t n) {
        for (std::size_t i = 0; i < n && !found_; ++i) {
            ++seen_;
            if (bodyLeft_ > 0) {
                // The response is over, so the next byte begins a new header on the same
                // connection.
                if (--bodyLeft_ == 0) header_.clear();
                if (seen_ == faultAt_) found_ = true;
                if (found_) return i + 1;
                continue;
            }
            header_ += data[i];
            if (!header_.ends_with("\r\n\r\n")) continue;
            const auto length = ContentLength();
            if (!length) {
                faultAt_ = seen_ + 1;
            } else if (*length >= 2) {
                // With a 100-byte header and a body of 10, faultAt_ is 105: Find's count includes
                // the fifth body byte, so five bytes pass and five stay behind. A body of 0 or 1
                // sets nothing, and the search goes on with the next response.
                faultAt_ = seen_ + *length / 2;
            }
            // Without a length the body has no known end, so SIZE_MAX keeps the scan from looking
            // for another header.
            bodyLeft_ = length.value_or(SIZE_MAX);
            if (bodyLeft_ == 0) header_.clear();
        }
        return std::nullopt;
    }

private:
    std::optional<std::size_t> ContentLength() const {
        std::string lower = header_;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const auto at = lower.find("\r\ncontent-length:");
        if (at == std::string::npos) return std::nullopt;
        return static_cast<std::size_t>(std::strtoull(lower.c_str() + at + 17, nullptr, 10));
    }

    std::string header_;
    std::size_t seen_ = 0;
    std::size_t bodyLeft_ = 0;
    std::size_t faultAt_ = 0;
    bool found_ = false;
};

}  // namespace

struct LossyProxy::Impl {
    struct Session;

    // One direction of a connection: chunks wait out the delay, then go in order.
    struct Pipe {
        struct Item {
            Clock::time_point due;
            std::string data;
            enum Kind { Data, Cut, Stall, End } kind = Data;
        };
        tcp::socket* from;
        tcp::socket* to;
        std::array<char, 64 * 1024> buffer{};
        // A write points into the front item while reads append behind it; a deque's push_back
        // leaves references to its elements valid.
        std::deque<Item> queue;
        asio::steady_timer timer;
        bool writing = false;
        bool ended = false;
        std::optional<MidBody> fault;  // set on the server's side of a faulty connection
        explicit Pipe(asio::io_context& io) : timer(io) {}
    };

    // Pending handlers hold a shared_ptr to the session, which keeps its sockets, buffers and
    // timers alive until the last of them is gone.
    struct Session : std::enable_shared_from_this<Session> {
        Impl& proxy;
        tcp::socket client;
        tcp::socket server;
        Pipe up, down;
        Fault fault;
        bool closed = false;
        Session(Impl& p, tcp::socket c, Fault f)
            : proxy(p), client(std::move(c)), server(p.io), up(p.io), down(p.io), fault(f) {
            up.from = &client;
            up.to = &server;
            down.from = &server;
            down.to = &client;
            if (fault != Fault::None) down.fault.emplace();
        }

        void Begin(int port) {
            auto self = shared_from_this();
            server.async_connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)},
                                 [self](const boost::system::error_code& ec) {
                                     if (ec) return self->Close();
                                     self->Read(self->up);
                                     self->Read(self->down);
                                 });
        }

        void Close() {
            if (closed) return;
            // Set before the sockets close: handlers of the operations ended here still run later,
            // find it set and start nothing new.
            closed = true;
            boost::system::error_code ec;
            client.close(ec);
            server.close(ec);
            up.timer.cancel();
            down.timer.cancel();
        }

        void Read(Pipe& pipe) {
            auto self = shared_from_this();
            pipe.from->async_read_some(
                asio::buffer(pipe.buffer), [self, &pipe](const boost::system::error_code& ec,
                                                        std::size_t n) {
                    if (self->closed) return;
                    // Counted from arrival, so delays overlap rather than add up: with 150 ms,
                    // chunks read at 0 and 10 ms are due at 150 and 160.
                    const auto due = Clock::now() + self->proxy.faults.delay;
                    if (ec) {
                        // The end of the stream, or a read error, takes its turn behind the data
                        // already queued, and no further read is started.
                        pipe.queue.push_back({due, {}, Pipe::Item::End});
                    } else {
                        self->Queue(pipe, due, n);
                        self->Read(pipe);
                    }
                    self->Pump(pipe);
                });
        }

        void Queue(Pipe& pipe, Clock::time_point due, std::size_t n) {
            const char* data = pipe.buffer.data();
            if (pipe.fault) {
                if (const auto before = pipe.fault->Find(data, n)) {
                    // For 4096 bytes with the fault after 1000, the queue gets 1000 bytes, the
                    // fault, then the other 3096. The search is dropped afterwards, so a
                    // connection has one fault at most.
                    pipe.queue.push_back({due, std::string(data, *before), Pipe::Item::Data});
                    pipe.queue.push_back(
                        {due, {}, fault == Fault::Cut ? Pipe::Item::Cut : Pipe::Item::Stall});
                    data += *before;
                    n -= *before;
                    pipe.fault.reset();
                }
            }
            if (n > 0) pipe.queue.push_back({due, std::string(data, n), Pipe::Item::Data});
        }

        // Sends the front of the queue once it is due; one write at a time keeps the order.
        void Pump(Pipe& pipe) {
            if (closed || pipe.writing || pipe.queue.empty()) return;
            auto self = shared_from_this();
            auto& front = pipe.queue.front();
            if (front.due > Clock::now()) {
                // Also set while the timer runs, so a Pump called by the next read cannot start a
                // second wait.
                pipe.writing = true;
                pipe.timer.expires_at(front.due);
                pipe.timer.async_wait([self, &pipe](const boost::system::error_code&) {
                    pipe.writing = false;
                    self->Pump(pipe);
                });
                return;
            }
            switch (front.kind) {
                case Pipe::Item::Data:
                    pipe.writing = true;
                    asio::async_write(*pipe.to, asio::buffer(front.data),
                                      [self, &pipe](const boost::system::error_code& ec,
                                                    std::size_t) {
                                          pipe.writing = false;
                                          if (ec) return self->Close();
                                          // The item can go only now, as the write was reading
                                          // from its data.
                                          pipe.queue.pop_front();
                                          self->Pump(pipe);
                                      });
                    return;
                case Pipe::Item::Cut:
                    ++proxy.cuts;
                    return Close();
                case Pipe::Item::Stall: {
                    ++proxy.stalls;
                    // Everything behind the stall waits for it.
                    const auto until = Clock::now() + proxy.faults.stall;
                    pipe.queue.pop_front();
                    for (auto& item : pipe.queue) item.due = std::max(item.due, until);
                    // With nothing queued yet, an empty item holds the place until the stall is
                    // over; chunks that arrive meanwhile line up behind it, even if their own due
                    // time is earlier.
                    if (pipe.queue.empty()) pipe.queue.push_back({until, {}, Pipe::Item::Data});
                    return Pump(pipe);
                }
                case Pipe::Item::End: {
                    boost::system::error_code ec;
                    // Passes on the half-close only, so the other direction can still finish, as
                    // when a client stops sending and awaits its answer.
                    pipe.to->shutdown(tcp::socket::shutdown_send, ec);
                    pipe.queue.clear();
                    pipe.ended = true;
                    if (up.ended && down.ended) Close();  // both ways done
                    return;
                }
            }
        }
    };

    // Declared first, so destroyed last: the acceptor uses it, and handlers left in it own
    // sessions whose sockets do too.
    asio::io_context io;
    tcp::acceptor acceptor{io};
    Faults faults;
    int port = 0;  // ours
    std::atomic<int> upstream;
    std::atomic<int> connections{0};
    std::atomic<int> cuts{0};
    std::atomic<int> stalls{0};
    std::thread thread;

    Impl(int upstreamPort, Faults f) : faults(f), upstream(upstreamPort) {
        acceptor.open(tcp::v4());
        acceptor.set_option(tcp::acceptor::reuse_address(true));
        acceptor.bind({asio::ip::address_v4::loopback(), 0});
        acceptor.listen();
        port = acceptor.local_endpoint().port();
        // io.run() returns when it has no work, so the first accept must be pending before the
        // thread starts.
        Accept();
        thread = std::thread([this] { io.run(); });
    }
    ~Impl() {
        io.stop();
        thread.join();
    }

    void Accept() {
        acceptor.async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
            if (ec) return;
            const int n = ++connections;
            Fault fault = Fault::None;
            // A stall wins over a cut. With the default faults connection 4 is marked to stall and
            // 2, 12 and 22 to be cut.
            if (faults.stallAt > 0 && n == faults.stallAt) {
                fault = Fault::Stall;
            } else if (faults.cutEvery > 0 && n % faults.cutEvery == faults.cutAt) {
                fault = Fault::Cut;
            }
            std::make_shared<Session>(*this, std::move(socket), fault)->Begin(upstream.load());
            Accept();
        });
    }
};

LossyProxy::LossyProxy(int upstreamPort, Faults faults)
    : impl_(std::make_unique<Impl>(upstreamPort, faults)) {}
// Defined here, where Impl is complete, as unique_ptr needs for deleting it.
LossyProxy::~LossyProxy() = default;

int LossyProxy::Port() const {
    return impl_->port;
}
void LossyProxy::SetUpstream(int port) {
    impl_->upstream = port;
}
int LossyProxy::Connections() const {
    return impl_->connections;
}
int LossyProxy::Cuts() const {
    return impl_->cuts;
}
int LossyProxy::Stalls() const {
    return impl_->stalls;
}

}  // namespace testing_support
