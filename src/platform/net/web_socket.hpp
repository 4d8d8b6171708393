#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// A WebSocket client ("ws://host:port/path") over Boost.Beast. Its io_context is polled from the
// main loop's Network phase, so every event runs there, on the main thread.
// Each Open() ends in exactly one onClosed: the server closed, the connection failed or dropped
// (code 1006 and the reason), or Close() was called. No event fires once the object is gone.
class WebSocket {
public:
    enum class State { Closed, Connecting, Open, Closing };

    explicit WebSocket(std::string url);
    ~WebSocket();
    WebSocket(const WebSocket&) = delete;
    WebSocket& operator=(const WebSocket&) = delete;

    // Starts connecting; false with `error` when the address does not parse or a connection is
    // already under way.
    bool Open(std::string* error = nullptr);
    void Close(int code = 1000, std::string reason = {});
    // Queues a text frame; false unless open.
    bool SendText(std::string text);

    State state() const;
    bool IsOpen() const { return state() == State::Open; }
    const std::string& url() const { return url_; }

    std::function<void()> onOpen;
    std::function<void(const std::string&)> onText;
    std::function<void(const std::string&)> onBinary;  // the frame's bytes
    std::function<void(int code, const std::string& reason)> onClosed;
    // A message longer than maxMessageBytes is read to its end and dropped, its length given
    // here; the connection stays open.
    std::function<void(std::size_t bytes)> onRefused;
    std::size_t maxMessageBytes = 16 * 1024 * 1024;

    // Polls every socket's io_context once (the Network hook does this each frame).
    static void PollAll();

private:
    struct Impl;
    std::string url_;
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform
