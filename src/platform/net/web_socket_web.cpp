// The web build's WebSocket client: the browser's WebSocket behind the desktop client's
// interface. The browser's events arrive between frames; they wait in the socket's queue until
// the Network phase delivers them, so every handler still runs inside a frame.
#include <emscripten/websocket.h>

#include <deque>
#include <set>
#include <variant>

#include "platform/core/guard.hpp"
#include "platform/net/network_hook.hpp"
#include "platform/net/web_socket.hpp"

namespace platform {
namespace {

struct Opened {};
// One received frame, with its bytes copied out of the browser's callback because delivery comes
// later; `text` decides between onText and onBinary.
struct Message {
    std::string bytes;
    bool text = true;
};
struct Closed {
    int code = 1006;
    std::string reason;
};
using Event = std::variant<Opened, Message, Closed>;

// One hook serves all sockets and is built on first use; Open and Close both call Ensure on it,
// since each leaves events that only PollAll will deliver.
NetworkHook& Hook() {
    static NetworkHook hook([] { WebSocket::PollAll(); });
    return hook;
}

}  // namespace

// The browser callbacks only append to `events`; apart from Open and Close, state changes happen
// in Deliver, so a handler sees the state that matches the event it is given.
struct WebSocket::Impl {
    WebSocket* owner = nullptr;
    EMSCRIPTEN_WEBSOCKET_T socket = 0;
    State state = State::Closed;
    std::deque<Event> events;

    // Holds plain pointers and owns nothing: the constructor adds an entry and the destructor
    // removes it.
    static std::set<Impl*>& Live() {
        static std::set<Impl*> live;
        return live;
    }

    // Zeroing the handle makes a second call do nothing.
    void Drop() {
        if (socket > 0) emscripten_websocket_delete(socket);
        socket = 0;
    }

    static EM_BOOL OnOpen(int, const EmscriptenWebSocketOpenEvent*, void* user) {
        static_cast<Impl*>(user)->events.emplace_back(Opened{});
        return EM_TRUE;
    }
    static EM_BOOL OnMessage(int, const EmscriptenWebSocketMessageEvent* e, void* user) {
        // A text message's bytes end in the terminating zero the browser bridge adds.
        std::size_t n = e->numBytes;
        // The text "hi" arrives with numBytes 3 and is stored as 2 bytes; a binary frame keeps its
        // full length.
        if (e->isText && n > 0) --n;
        static_cast<Impl*>(user)->events.emplace_back(
            Message{std::string(reinterpret_cast<const char*>(e->data), n), e->isText != 0});
        return EM_TRUE;
    }
    static EM_BOOL OnClose(int, const EmscriptenWebSocketCloseEvent* e, void* user) {
        static_cast<Impl*>(user)->events.emplace_back(Closed{e->code, e->reason});
        return EM_TRUE;
    }

    void Deliver() {
        while (!events.empty() && owner) {
            // The event leaves the queue before its handler runs, because a handler may call
            // Close, which clears the queue.
            Event event = std::move(events.front());
            events.pop_front();
            WebSocket& ws = *owner;
            if (std::holds_alternative<Opened>(event)) {
                // An open event that arrives after Close() finds the state Closing and is passed
                // over.
                if (state != State::Connecting) continue;
                state = State::Open;
                if (ws.onOpen) Guarded("WebSocket open handler", [&] { ws.onOpen(); });
            } else if (auto* m = std::get_if<Message>(&event)) {
                // Messages count only while open, so none reaches a handler between Close() and
                // onClosed.
                if (state != State::Open) continue;
                // The limit itself is allowed: with the default, 16777216 bytes are delivered and
                // 16777217 go to onRefused.
                if (m->bytes.size() > ws.maxMessageBytes) {
                    if (ws.onRefused)
                        Guarded("WebSocket refused handler",
                                [&] { ws.onRefused(m->bytes.size()); });
                } else if (m->text && ws.onText) {
                    Guarded("WebSocket text handler", [&] { ws.onText(m->bytes); });
                } else if (!m->text && ws.onBinary) {
                    Guarded("WebSocket binary handler", [&] { ws.onBinary(m->bytes); });
                }
            } else if (auto* c = std::get_if<Closed>(&event)) {
                if (state == State::Closed) continue;
                // State, handle and queue are all reset before onClosed runs, so the handler can
                // call Open at once and nothing from the old connection reaches the new one.
                // Clearing also removes a second Closed, which is there when the browser's close
                // event follows the one queued by Close().
                state = State::Closed;
                Drop();
                events.clear();
                if (ws.onClosed)
                    Guarded("WebSocket closed handler", [&] { ws.onClosed(c->code, c->reason); });
                return;  // the handler may have opened it again; new events come next frame
            }
        }
    }
};

WebSocket::WebSocket(std::string url) : url_(std::move(url)), impl_(std::make_shared<Impl>()) {
    impl_->owner = this;
    Impl::Live().insert(impl_.get());
}

WebSocket::~WebSocket() {
    // Leaving the live set first keeps PollAll from delivering to this socket, so destruction
    // itself reports no onClosed.
    Impl::Live().erase(impl_.get());
    impl_->owner = nullptr;
    if (impl_->socket > 0) emscripten_websocket_close(impl_->socket, 1000, "");
    impl_->Drop();
}

bool WebSocket::Open(std::string* error) {
    auto fail = [&](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    // This also refuses while Closing: after Close(), a new Open succeeds only once Deliver has
    // handled the queued Closed.
    if (impl_->state != State::Closed) return fail("WebSocket " + url_ + " is already in use");
    // The browser also speaks wss://, which a page served over https needs.
    if (!url_.starts_with("ws://") && !url_.starts_with("wss://"))
        return fail("unsupported WebSocket scheme in " + url_ + " (only ws:// and wss://)");
    if (!emscripten_websocket_is_supported()) return fail("this browser has no WebSocket");
    EmscriptenWebSocketCreateAttributes attributes;
    emscripten_websocket_init_create_attributes(&attributes);
    attributes.url = url_.c_str();
    const EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attributes);
    // The state is still Closed here, so a failed Open is reported by its return value alone and
    // no onClosed follows.
    if (socket <= 0) return fail("invalid WebSocket address " + url_);
    Hook().Ensure();
    impl_->socket = socket;
    impl_->state = State::Connecting;
    impl_->events.clear();
    // The callbacks receive the bare Impl pointer, which must therefore outlive the browser
    // socket.
    emscripten_websocket_set_onopen_callback(socket, impl_.get(), &Impl::OnOpen);
    emscripten_websocket_set_onmessage_callback(socket, impl_.get(), &Impl::OnMessage);
    emscripten_websocket_set_onclose_callback(socket, impl_.get(), &Impl::OnClose);
    return true;
}

void WebSocket::Close(int code, std::string reason) {
    auto& impl = *impl_;
    // A repeated Close changes nothing; the code and reason of the first call are the ones
    // reported.
    if (impl.state == State::Closed || impl.state == State::Closing) return;
    Hook().Ensure();
    impl.state = State::Closing;
    // The browser's close event follows and is reported as this close.
    emscripten_websocket_close(impl.socket, static_cast<unsigned short>(code), reason.c_str());
    // Messages received but not yet delivered are discarded, then the close is queued rather than
    // reported here, so onClosed runs from Deliver and not inside the caller's Close().
    impl.events.clear();
    impl.events.emplace_back(Closed{code, std::move(reason)});
}

bool WebSocket::SendText(std::string text) {
    if (impl_->state != State::Open) return false;
    // True means the browser accepted the text for sending, not that the server has received it.
    return emscripten_websocket_send_utf8_text(impl_->socket, text.c_str()) ==
           EMSCRIPTEN_RESULT_SUCCESS;
}

WebSocket::State WebSocket::state() const {
    return impl_->state;
}

void WebSocket::PollAll() {
    // A handler may destroy sockets: walk a copy and skip the ones gone meanwhile.
    const auto live = Impl::Live();
    for (Impl* impl : live) {
        // The lookup compares addresses only, so an Impl destroyed earlier in the walk is not
        // read.
        if (Impl::Live().count(impl)) impl->Deliver();
    }
}

}  // namespace platform
