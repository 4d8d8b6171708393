/*
 * Holds tokens and messages in one queue until Poll hands them to the subscribers. Subscribing and
 * delivering append under the mutex, so they may come from another thread, while handlers run
 * inside Poll. The first token subscriber also causes a token to be queued, once until Reset.
 * Attach has the main loop run Poll in its network phase; without it, Poll must be called
 * directly.
 */
#include "platform/services/messaging.hpp"

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"

namespace platform {
namespace {

struct Delivery {
    bool isToken;
    std::string text;
};

struct State {
    std::mutex mutex;
    std::vector<Messaging::TokenHandler> tokenHandlers;
    std::vector<Messaging::MessageHandler> messageHandlers;
    std::deque<Delivery> queue;
    bool tokenIssued = false;
    Subscription hook;
};

State& S() {
    static State state;
    return state;
}

}  // namespace

void Messaging::OnTokenReceived(TokenHandler handler) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    s.tokenHandlers.push_back(std::move(handler));
    // Like the real service: a device that registers gets its token soon after.
    if (!s.tokenIssued) {
        s.tokenIssued = true;
        s.queue.push_back({true, "stand-in-registration-token"});
    }
}

void Messaging::OnMessageReceived(MessageHandler handler) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    s.messageHandlers.push_back(std::move(handler));
}

void Messaging::DeliverToken(std::string token) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    s.queue.push_back({true, std::move(token)});
}

void Messaging::DeliverMessage(std::string from) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    s.queue.push_back({false, std::move(from)});
}

void Messaging::Poll() {
    auto& s = S();
    std::deque<Delivery> due;
    std::vector<TokenHandler> tokens;
    std::vector<MessageHandler> messages;
    {
        std::lock_guard lock(s.mutex);
        if (s.tokenHandlers.empty() && s.messageHandlers.empty()) return;  // kept for later
        // The swap empties the shared queue in one step, so a delivery made by a handler waits for
        // the next Poll and cannot keep this loop going. The handler lists are copied for a
        // similar reason: a subscriber added by a handler first hears the next batch.
        due.swap(s.queue);
        tokens = s.tokenHandlers;
        messages = s.messageHandlers;
    }
    // Handlers run unlocked: one may subscribe again or deliver.
    for (auto& d : due) {
        if (d.isToken) {
            for (auto& h : tokens) h(d.text);
        } else {
            for (auto& h : messages) h(d.text);
        }
    }
}

void Messaging::Attach() {
    S().hook = Loop::Main().On(Phase::Network, [] { Poll(); });
}

void Messaging::Reset() {
    auto& s = S();
    // The mutex does not guard the hook, so Reset belongs on the main thread, like Attach.
    s.hook.Reset();
    std::lock_guard lock(s.mutex);
    s.tokenHandlers.clear();
    s.messageHandlers.clear();
    s.queue.clear();
    s.tokenIssued = false;
}

}  // namespace platform
