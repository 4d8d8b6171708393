#pragma once
#include <functional>
#include <memory>

#include "platform/core/loop.hpp"

namespace platform {

// Keeps a function on one phase of the main loop (the Network phase unless told). Loop::Reset
// drops every hook, so Ensure registers it again when the loop no longer holds it.
class NetworkHook {
public:
    explicit NetworkHook(std::function<void()> fn, Phase phase = Phase::Network)
        : fn_(std::move(fn)), phase_(phase) {}

    void Ensure() {
        if (token_ && token_.use_count() > 1) return;  // the loop still holds our hook
        token_ = std::make_shared<int>(0);
        subscription_ = Loop::Main().On(phase_, [fn = fn_, token = token_] { fn(); });
    }

private:
    std::function<void()> fn_;
    Phase phase_;
    std::shared_ptr<int> token_;
    Subscription subscription_;
};

}  // namespace platform
