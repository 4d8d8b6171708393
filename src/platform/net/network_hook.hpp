#pragma once
#include <functional>
#include <memory>

#include "platform/core/loop.hpp"

namespace platform {

// Keeps a function on the main loop's Network phase. Loop::Reset drops every hook, so Ensure
// registers it again when the loop no longer holds it.
class NetworkHook {
public:
    explicit NetworkHook(std::function<void()> fn) : fn_(std::move(fn)) {}

    void Ensure() {
        if (token_ && token_.use_count() > 1) return;  // the loop still holds our hook
        token_ = std::make_shared<int>(0);
        subscription_ = Loop::Main().On(Phase::Network, [fn = fn_, token = token_] { fn(); });
    }

private:
    std::function<void()> fn_;
    std::shared_ptr<int> token_;
    Subscription subscription_;
};

}  // namespace platform
