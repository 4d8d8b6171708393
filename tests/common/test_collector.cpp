/*
 * Plays an analytics collector that is unreachable at first and then answers with scripted
 * statuses. The constructor reserves a port so that Url() is valid at once; Start() hands that
 * port to the HTTP server, whose handler records batches under the mutex that Batches() also
 * takes.
 */
#include "common/test_collector.hpp"

#include "common/loopback_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

namespace testing_support {

TestCollector::TestCollector() {
    // Bound but never listening: the kernel refuses connections while the port stays reserved.
    reserved_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    port_ = BindLoopback(reserved_);
}

TestCollector::~TestCollector() {
    if (reserved_ >= 0) ::close(reserved_);
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string TestCollector::Url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/collect";
}

void TestCollector::Start(std::deque<int> statuses) {
    statuses_ = std::move(statuses);
    server_.set_keep_alive_timeout(0);
    server_.Post("/collect", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        Batch batch;
        batch.device = req.get_param_value("device");
        std::istringstream in(req.get_param_value("events"));
        // One JSON document per line; a malformed one throws before a status is used up or the
        // batch recorded.
        for (std::string line; std::getline(in, line);) {
            batch.lines.push_back(nlohmann::ordered_json::parse(line));
        }
        // Start({500, 200}) answers 500, then 200, then 200 from there on.
        batch.status = statuses_.empty() ? 200 : statuses_.front();
        if (!statuses_.empty()) statuses_.pop_front();
        batches_.push_back(batch);
        res.status = batch.status;
        res.set_content("{}", "application/json");
    });
    ::close(reserved_);
    // Keeps the destructor from closing a descriptor number that may since have been reused.
    reserved_ = -1;
    if (!server_.bind_to_port("127.0.0.1", port_)) return;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::vector<TestCollector::Batch> TestCollector::Batches() const {
    std::lock_guard lock(mutex_);
    return batches_;
}

std::vector<std::int64_t> TestCollector::Accepted() const {
    std::vector<std::int64_t> seqs;
    for (const auto& b : Batches()) {
        // Lines of a refused batch are skipped, so a batch resent after a 500 counts once.
        if (b.status != 200) continue;
        for (const auto& line : b.lines) seqs.push_back(line["seq"].get<std::int64_t>());
    }
    return seqs;
}

}  // namespace testing_support
