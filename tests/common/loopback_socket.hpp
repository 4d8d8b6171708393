#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace testing_support {

// A raw TCP connection to a server on 127.0.0.1, closed with the object.
class Socket {
public:
    explicit Socket(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Socket() { ::close(fd_); }
    bool Send(const std::string& bytes) {
        // MSG_NOSIGNAL turns a write to a closed connection into a false result instead of a
        // SIGPIPE that would end the test program.
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // True when the server closed the connection within `wait` (reading what it sent first).
    bool ClosedWithin(std::chrono::milliseconds wait) {
        // The whole wait goes into the microsecond field and is then split: 2500 ms is 2500000,
        // which becomes 2 s and 500000 us.
        timeval timeout{0, static_cast<suseconds_t>(std::chrono::microseconds(wait).count())};
        timeout.tv_sec = timeout.tv_usec / 1000000;
        timeout.tv_usec %= 1000000;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0) received_.append(buffer, n);
        return connected_ && n == 0;
    }
    // True once what the server sent holds `text`, within `wait`.
    bool ReceivedWithin(const std::string& text, std::chrono::milliseconds wait) {
        const auto until = std::chrono::steady_clock::now() + wait;
        // Each recv gives up after 10 ms, so the deadline is looked at again even when the server
        // is silent.
        timeval timeout{0, 10000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        char buffer[4096];
        while (received_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until) return false;
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n == 0) return false;
            if (n > 0) received_.append(buffer, n);
        }
        return true;
    }
    const std::string& Received() const { return received_; }

private:
    int fd_;
    bool connected_ = false;
    std::string received_;
};

}  // namespace testing_support
