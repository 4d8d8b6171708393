/*
 * Connects and writes synchronously but reads asynchronously, which lets a wait for a message give
 * up without cancelling the read. The io_context advances only inside Next(), on the caller's
 * thread; the read handler puts messages in a queue, from which Next() takes the oldest.
 */
#pragma once
#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace testing_support {

// A WebSocket client for tests that waits for messages with a time limit.
class WsPeer {
public:
    // Connects to ws://host:port + target; false when the connection or handshake fails.
    bool Connect(const std::string& host, int port, const std::string& target = "/") {
        namespace asio = boost::asio;
        boost::beast::error_code ec;
        asio::ip::tcp::resolver resolver(io_);
        const auto results = resolver.resolve(host, std::to_string(port), ec);
        if (ec) return false;
        asio::connect(ws_.next_layer(), results, ec);
        if (ec) return false;
        // A message above 64 MiB fails the read, which marks the peer closed.
        ws_.read_message_max(64 * 1024 * 1024);
        ws_.handshake(host + ":" + std::to_string(port), target, ec);
        return !ec;
    }
    void Send(const std::string& text) {
        boost::beast::error_code ec;
        ws_.text(true);
        // A write error is dropped here and leaves closed_ unchanged.
        ws_.write(boost::asio::buffer(text), ec);
    }
    // The next text message, or nullopt when none arrives in time or the line closed.
    std::optional<std::string> Next(std::chrono::milliseconds timeout) {
        if (messages_.empty() && !closed_) {
            // After a timeout the read stays pending and the next call resumes it; the stream
            // permits just one read at a time.
            if (!reading_) {
                reading_ = true;
                ws_.async_read(buffer_, [this](boost::beast::error_code ec, std::size_t) {
                    reading_ = false;
                    if (ec) {
                        closed_ = true;
                        return;
                    }
                    messages_.push_back(boost::beast::buffers_to_string(buffer_.data()));
                    // Reads append to the buffer, so without this the next message would begin
                    // with the previous one.
                    buffer_.consume(buffer_.size());
                });
            }
            // A context that ran out of work stays stopped, and run_for() would return at once
            // without the restart.
            io_.restart();
            io_.run_for(timeout);
        }
        if (messages_.empty()) return std::nullopt;
        std::string out = std::move(messages_.front());
        messages_.pop_front();
        return out;
    }
    // Changes only when Next() runs the read handler, so a disconnect goes unnoticed until then.
    bool Closed() const { return closed_; }

private:
    // Declared before the stream, which is built on it and must be destroyed first.
    boost::asio::io_context io_;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_{io_};
    boost::beast::flat_buffer buffer_;
    std::deque<std::string> messages_;
    bool reading_ = false;
    bool closed_ = false;
};

}  // namespace testing_support
