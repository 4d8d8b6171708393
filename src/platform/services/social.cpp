/*
 * Keeps the social network's state in one static object without a lock, so calls belong on the
 * main loop's thread. Init stores both handlers and the coming outcome, then hooks the network
 * phase. That hook sets the initialized flag and calls the completion handler, which gets no
 * argument and has to ask IsInitialized whether it worked.
 */
#include "platform/services/social.hpp"

#include <utility>

#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/services/service_stand_ins.hpp"

namespace platform {
namespace {

struct State {
    bool initialized = false;
    int activations = 0;
    Social::VisibilityHandler visibility;
    Social::InitHandler pending;
    bool pendingFails = false;
    Subscription hook;
};

State& S() {
    static State state;
    return state;
}

}  // namespace

bool Social::IsInitialized() {
    return S().initialized;
}

void Social::Init(InitHandler onInitComplete, VisibilityHandler onHideApp) {
    auto& s = S();
    Log::Info("Social network: initialising");
    s.visibility = std::move(onHideApp);
    s.pending = std::move(onInitComplete);
    s.pendingFails = StandInFails("social");
    s.hook = Loop::Main().On(Phase::Network, [] {
        auto& st = S();
        st.initialized = !st.pendingFails;
        // Taken out before the call, with the hook dropped first, so the handler may call Init
        // again without losing the new hook.
        auto done = std::exchange(st.pending, {});
        st.hook.Reset();
        if (done) done();
    });
}

void Social::ActivateApp() {
    ++S().activations;
    Log::Info("Social network: application activated");
}

int Social::activationCount() {
    return S().activations;
}

void Social::SetAppShown(bool isAppShown) {
    if (S().visibility) S().visibility(isAppShown);
}

void Social::Reset() {
    S() = State{};
}

}  // namespace platform
