#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace morvane::tools {

// The readers' side of the preview: a WebSocket server (Boost.Beast) that sends every connected
// reader the latest message, and each new reader the latest one as soon as it connects. Readers
// only listen; what they send is read and dropped. Runs on the caller's io_context.
class PushServer {
public:
    explicit PushServer(boost::asio::io_context& io);
    ~PushServer();
    PushServer(const PushServer&) = delete;
    PushServer& operator=(const PushServer&) = delete;

    // Port 0 takes a free one; false with `error` when the address cannot be listened on.
    bool Listen(const std::string& host, unsigned short port, std::string* error);
    unsigned short Port() const;
    void Stop();

    void Push(std::string message);
    std::size_t Readers() const { return sessions_.size(); }

    std::function<void(const std::string& line)> log;

private:
    class Session;
    void Accept();
    void Log(const std::string& line) const;

    boost::asio::io_context& io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::shared_ptr<const std::string> latest_;
    std::set<std::shared_ptr<Session>> sessions_;
};

}  // namespace morvane::tools
