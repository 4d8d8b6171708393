/*
 * Runs the WebSocket client against a real Beast server on a loopback port and checks which events
 * arrive, in what order and in which loop phase. The server's blocking session runs on a second
 * thread, while the client's callbacks are collected on the test thread as Pump turns the loop.
 * Each test starts with Open(), waits for an event or state, then compares the whole recorded
 * list. Clients are declared after their server and so are destroyed first, which ends a session
 * still blocked in a read before the server's destructor joins the thread.
 */
#include "platform/net/web_socket.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "common/loop_fixture.hpp"
#include "common/test_http_server.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using platform::WebSocket;
using ServerStream = websocket::stream<tcp::socket>;

// A WebSocket server on 127.0.0.1 (ephemeral port) that runs `session` for each connection in
// its own thread, with blocking Beast calls.
class TestWsServer {
public:
    explicit TestWsServer(std::function<void(ServerStream&)> session)
        : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
          session_(std::move(session)) {
        // Started in the constructor body, when all the members the loop uses are already
        // initialised. Connections are served one after another on this one thread, so a second
        // client waits until the first session returns.
        thread_ = std::thread([this] {
            while (true) {
                tcp::socket socket(io_);
                beast::error_code ec;
                acceptor_.accept(socket, ec);
                // The wake-up connection from the destructor ends here, before the count, so
                // connections() does not include it.
                if (ec || stop_) return;
                // Counted before the handshake, so a client that has reached the open state is
                // already in the number.
                ++connections_;
                // The handshake and the session may throw when the client leaves. An exception
                // that escaped the thread would terminate the process, so it stops here and the
                // loop accepts the next client.
                try {
                    ServerStream ws(std::move(socket));
                    ws.accept();
                    session_(ws);
                } catch (const std::exception&) {
                    // the client went away; the test checks what it saw
                }
            }
        });
    }
    ~TestWsServer() {
        // Must be set before the wake-up connection, or the thread could take that connection for
        // a client and block in its handshake.
        stop_ = true;
        beast::error_code ec;
        // Wake the blocking accept with one last connection.
        tcp::socket poke(io_);
        poke.connect(acceptor_.local_endpoint(), ec);
        // Waits for a running session too, so a session must return once its client has closed or
        // gone.
        thread_.join();
    }
    // The acceptor binds to port 0 and the system picks a free port, so the real number is read
    // back from the acceptor.
    std::string Url(const std::string& path = "/") const {
        return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
    }
    int connections() const { return connections_; }

private:
    // Declared before the acceptor because members are initialised in this order. It is never run:
    // blocking calls need no handlers.
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::function<void(ServerStream&)> session_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// What a client saw, in order.
struct Events {
    // Add() appends to both lists, so phases[i] is the phase in which seen[i] arrived. There is no
    // lock, so events must be added on the thread that reads them.
    std::vector<std::string> seen;
    std::vector<platform::Phase> phases;
    // The handlers keep a pointer to this object, so it has to stay in place while the client can
    // raise events. A test that wants its own handler sets it after this call, which overwrites
    // the four set here.
    void Attach(WebSocket& ws) {
        ws.onOpen = [this] { Add("open"); };
        ws.onText = [this](const std::string& t) { Add("text:" + t); };
        ws.onBinary = [this](const std::string& b) { Add("binary:" + std::to_string(b.size())); };
        // Gives "closed:4000:bye" with a reason and "closed:1000" without one.
        ws.onClosed = [this](int code, const std::string& reason) {
            Add("closed:" + std::to_string(code) + (reason.empty() ? "" : ":" + reason));
        };
    }
    void Add(std::string e) {
        seen.push_back(std::move(e));
        phases.push_back(platform::Loop::Main().phase());
    }
    // Compares only at position 0, so "closed:1006" also finds "closed:1006:connection failed".
    bool Has(const std::string& prefix) const {
        for (const auto& s : seen)
            if (s.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

class WebSocketTest : public testing_support::LoopTest {
protected:
    // The result tells whether the condition came true in time. A condition that is always false
    // turns this into a plain wait during which late events can still arrive.
    bool Pump(const std::function<bool()>& done, double seconds = 5) {
        return testing_support::PumpUntil(
            done, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }, seconds);
    }
};

TEST_F(WebSocketTest, ReceivesTextAndBinaryFramesSendsTextAndSeesTheServersClose) {
    // Written by the server thread before it sends its close, and read here after the close has
    // arrived. Declared before the server so that it outlives the thread.
    std::string received;
    TestWsServer server([&](ServerStream& ws) {
        ws.text(true);
        ws.write(asio::buffer(std::string(R"({"type":"xml","data":"<a/>"})")));
        ws.binary(true);
        // The length is given because the data starts with a zero byte, where a plain C string
        // would end.
        ws.write(asio::buffer(std::string("\0\1\2", 3)));
        beast::flat_buffer buffer;
        ws.read(buffer);
        received = beast::buffers_to_string(buffer.data());
        ws.close(websocket::close_reason(static_cast<websocket::close_code>(4000), "bye"));
        buffer.clear();
        beast::error_code ec;
        ws.read(buffer, ec);  // until the client answers the close
    });
    WebSocket ws(server.Url("/preview"));
    Events events;
    events.Attach(ws);
    // Replies from inside the callback. The server is blocked in its read until this text comes,
    // so without it the close would never follow.
    ws.onText = [&](const std::string& t) {
        events.Add("text:" + t);
        ws.SendText("thanks");
    };
    ASSERT_TRUE(ws.Open());
    // Open() only starts the connection; the rest happens while the loop is pumped.
    EXPECT_EQ(ws.state(), WebSocket::State::Connecting);
    ASSERT_TRUE(Pump([&] { return events.Has("closed"); }));
    EXPECT_EQ(events.seen, (std::vector<std::string>{"open", R"(text:{"type":"xml","data":"<a/>"})",
                                                     "binary:3", "closed:4000:bye"}));
    for (auto phase : events.phases) EXPECT_EQ(phase, platform::Phase::Network);
    EXPECT_EQ(received, "thanks");
    EXPECT_EQ(ws.state(), WebSocket::State::Closed);
}

TEST_F(WebSocketTest, AMessageOverTheLimitIsDroppedWholeAndTheConnectionStaysOpen) {
    // Sizes around the limit, in several frames and in one, then a message that fits.
    const std::size_t limit = 200 * 1024;
    TestWsServer server([&](ServerStream& ws) {
        ws.text(true);
        ws.auto_fragment(true);
        // Pieces of at most 51200 bytes: the message of 204800 bytes needs at least four frames,
        // the one of 204801 at least five.
        ws.write_buffer_bytes(50 * 1024);
        ws.write(asio::buffer(std::string(limit, 'a')));
        ws.write(asio::buffer(std::string(limit + 1, 'b')));
        ws.auto_fragment(false);
        ws.write(asio::buffer(std::string(3 * limit, 'c')));
        ws.write(asio::buffer(std::string("after")));
        beast::flat_buffer buffer;
        beast::error_code ec;
        // Holds the session open. Returning would destroy the stream, and the client would no
        // longer be open at the last check.
        ws.read(buffer, ec);
    });
    WebSocket ws(server.Url());
    ws.maxMessageBytes = limit;
    Events events;
    events.Attach(ws);
    ws.onText = [&](const std::string& t) {
        events.Add("text:" + std::to_string(t.size()) + ":" + t.substr(0, 1));
    };
    ws.onRefused = [&](std::size_t bytes) { events.Add("refused:" + std::to_string(bytes)); };
    ASSERT_TRUE(ws.Open());
    // Messages arrive in order, so once the five bytes of "after" are in, the three before it have
    // been dealt with. "text:204800:a" does not match this prefix.
    ASSERT_TRUE(Pump([&] { return events.Has("text:5"); }));
    // The refused sizes are those of whole messages, not the count at which the limit was crossed.
    EXPECT_EQ(events.seen,
              (std::vector<std::string>{"open", "text:" + std::to_string(limit) + ":a",
                                        "refused:" + std::to_string(limit + 1),
                                        "refused:" + std::to_string(3 * limit), "text:5:a"}));
    EXPECT_TRUE(ws.IsOpen());
}

TEST_F(WebSocketTest, CloseFromTheClientEndsWithOneClosedEvent) {
    std::atomic<int> serverCode{0};
    TestWsServer server([&](ServerStream& ws) {
        beast::flat_buffer buffer;
        beast::error_code ec;
        ws.read(buffer, ec);
        if (ec == websocket::error::closed) serverCode = ws.reason().code;
    });
    WebSocket ws(server.Url());
    Events events;
    events.Attach(ws);
    ASSERT_TRUE(ws.Open());
    ASSERT_TRUE(Pump([&] { return ws.IsOpen(); }));
    ws.Close();
    ws.Close();  // a second close changes nothing
    ASSERT_TRUE(Pump([&] { return events.Has("closed"); }));
    // Keeps the loop turning a little longer, so that a second closed event would show up in the
    // list.
    Pump([] { return false; }, 0.1);
    EXPECT_EQ(events.seen, (std::vector<std::string>{"open", "closed:1000"}));
    EXPECT_EQ(serverCode, 1000);
}

TEST_F(WebSocketTest, AFailedConnectionEndsClosedAndTheSameClientOpensAgainLater) {
    // An address nobody listens on: take a free port, then let it go.
    std::string url;
    {
        // The server's destructor closes the acceptor at the end of this block, which leaves the
        // port without a listener.
        TestWsServer gone([](ServerStream&) {});
        url = gone.Url();
    }
    WebSocket ws(url);
    Events events;
    events.Attach(ws);
    ASSERT_TRUE(ws.Open());
    ASSERT_TRUE(Pump([&] { return events.Has("closed"); }));
    EXPECT_EQ(events.seen.size(), 1u);
    // 1006 is the protocol's code for a connection that ended without a close frame; it is never
    // sent over the wire.
    EXPECT_TRUE(events.Has("closed:1006:connection failed")) << events.seen[0];

    TestWsServer server([](ServerStream& ws) {
        beast::flat_buffer buffer;
        beast::error_code ec;
        ws.read(buffer, ec);
    });
    WebSocket again(server.Url());
    events.Attach(again);
    ASSERT_TRUE(again.Open());
    ASSERT_TRUE(Pump([&] { return again.IsOpen(); }));
    again.Close();
    // The list is shared with the failed client: its one closed event, then open and closed from
    // this one, make three.
    ASSERT_TRUE(Pump([&] { return events.seen.size() == 3; }));
    ASSERT_TRUE(again.Open()) << "a closed client opens again";
    ASSERT_TRUE(Pump([&] { return again.IsOpen(); }));
    EXPECT_EQ(server.connections(), 2);
}

TEST_F(WebSocketTest, ClosingWhileConnectingIsReportedFromTheNextPoll) {
    testing_support::BlackholePort blackhole;
    WebSocket ws("ws://127.0.0.1:" + std::to_string(blackhole.port()) + "/");
    Events events;
    events.Attach(ws);
    ASSERT_TRUE(ws.Open());
    ws.Close();
    // The state changes at once but the event waits for the loop's network phase, so a caller of
    // Close() is not re-entered by its own handler.
    EXPECT_TRUE(events.seen.empty()) << "not from inside Close()";
    EXPECT_EQ(ws.state(), WebSocket::State::Closed);
    ASSERT_TRUE(Pump([&] { return !events.seen.empty(); }));
    EXPECT_EQ(events.seen, std::vector<std::string>{"closed:1000"});
    EXPECT_EQ(events.phases.at(0), platform::Phase::Network);
}

TEST_F(WebSocketTest, AServerThatDropsTheConnectionGivesAnAbnormalClose) {
    // Closes the TCP socket under the WebSocket layer, so no close frame is sent. The handshake is
    // complete by then, hence "open" comes first.
    TestWsServer server([](ServerStream& ws) { beast::get_lowest_layer(ws).close(); });
    WebSocket ws(server.Url());
    Events events;
    events.Attach(ws);
    ASSERT_TRUE(ws.Open());
    ASSERT_TRUE(Pump([&] { return events.Has("closed"); }));
    EXPECT_EQ(events.seen.front(), "open");
    EXPECT_TRUE(events.Has("closed:1006"));
}

TEST_F(WebSocketTest, AddressesThatDoNotParseAreRefused) {
    for (const char* url :
         {"", "http://127.0.0.1:2567", "wss://127.0.0.1:2567", "ws://", "ws://[::1"}) {
        SCOPED_TRACE(url);
        WebSocket ws(url);
        std::string error;
        // These fail within the call itself, with a message and without the loop having to run.
        EXPECT_FALSE(ws.Open(&error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(ws.state(), WebSocket::State::Closed);
    }
}

TEST_F(WebSocketTest, NoEventReachesAClientThatIsGone) {
    TestWsServer server([](ServerStream& ws) {
        ws.text(true);
        beast::error_code ec;
        for (int i = 0; i < 50 && !ec; ++i) ws.write(asio::buffer(std::string("tick")), ec);
    });
    // Outlives the client, so a callback arriving late would be recorded here.
    bool called = false;
    {
        // Destroyed right after Open(), before the loop has run, while the connection is still
        // under way.
        WebSocket ws(server.Url());
        ws.onOpen = [&] { called = true; };
        ws.onText = [&](const std::string&) { called = true; };
        ws.onClosed = [&](int, const std::string&) { called = true; };
        ASSERT_TRUE(ws.Open());
    }
    Pump([] { return false; }, 0.2);
    EXPECT_FALSE(called);
}

}  // namespace
