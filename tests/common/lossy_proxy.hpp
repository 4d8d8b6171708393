#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace testing_support {

// A TCP proxy on 127.0.0.1 that makes a loopback server look like a poor mobile link: every
// chunk waits `delay` in each direction, some connections are cut in the middle of a body and
// one stalls there for a while. Connections are counted from 1 in the order they arrive.
class LossyProxy {
public:
    struct Faults {
        std::chrono::milliseconds delay{150};
        int cutEvery = 10;  // connection n is cut when n % cutEvery == cutAt; 0: none
        int cutAt = 2;
        int stallAt = 4;  // that connection stalls; 0: none
        std::chrono::milliseconds stall{20000};
    };

    explicit LossyProxy(int upstreamPort, Faults faults);
    explicit LossyProxy(int upstreamPort) : LossyProxy(upstreamPort, Faults{}) {}
    ~LossyProxy();
    LossyProxy(const LossyProxy&) = delete;
    LossyProxy& operator=(const LossyProxy&) = delete;

    int Port() const;
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(Port()) + "/"; }
    // Later connections go to this port (a server started again elsewhere).
    void SetUpstream(int port);

    int Connections() const;
    int Cuts() const;    // bodies cut so far
    int Stalls() const;  // stalls begun so far

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace testing_support
