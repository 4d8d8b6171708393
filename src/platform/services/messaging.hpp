#pragma once
#include <functional>
#include <string>

namespace platform {

// The push-messaging service: a registration token for this device and incoming messages. On
// this desktop a stand-in: it issues a made-up token once someone listens and delivers what
// `Deliver...` hands it. Subscribing is safe from any thread; handlers run on the main loop.
class Messaging {
public:
    using TokenHandler = std::function<void(const std::string& token)>;
    using MessageHandler = std::function<void(const std::string& from)>;

    static void OnTokenReceived(TokenHandler handler);
    static void OnMessageReceived(MessageHandler handler);

    // What the network would bring; queued and handed to the subscribers by `Poll`.
    static void DeliverToken(std::string token);
    static void DeliverMessage(std::string from);
    // Hands queued tokens and messages to the subscribers; the loop's network phase runs it once
    // `Attach` has been called on the main thread.
    static void Poll();
    static void Attach();
    // Forgets subscribers and queued deliveries (tests).
    static void Reset();
};

}  // namespace platform
