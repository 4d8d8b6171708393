#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace testing_support {

// An analytics collector on a loopback port that refuses connections (the port is bound, nobody
// listens) until Start(); then it answers each batch with the next status of `statuses` (200
// once they run out) and records the lines of every batch it was sent.
class TestCollector {
public:
    struct Batch {
        std::string device;
        std::vector<nlohmann::ordered_json> lines;
        int status = 200;
    };

    TestCollector();
    ~TestCollector();
    TestCollector(const TestCollector&) = delete;
    TestCollector& operator=(const TestCollector&) = delete;

    std::string Url() const;
    void Start(std::deque<int> statuses = {});

    std::vector<Batch> Batches() const;
    // The "seq" of every line the collector accepted, in arrival order.
    std::vector<std::int64_t> Accepted() const;

private:
    int reserved_ = -1;
    int port_ = 0;
    httplib::Server server_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::deque<int> statuses_;
    std::vector<Batch> batches_;
};

}  // namespace testing_support
