// Frames of the main loop while a burst of 1000 events goes to a collector that takes 200 ms per
// batch, next to idle frames and to frames with one plain request on the wire, in the same run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "common/temp_dir.hpp"
#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/net/http_client.hpp"
#include "platform/services/analytics_service.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBurst = 1000;
constexpr auto kAnswerDelay = std::chrono::milliseconds(200);

// Answers every POST after 200 ms. Its server library refuses forms over 8 KiB (413), so the
// service's batches shrink to what it takes, as they would with such a collector in the field.
class SlowCollector {
public:
    SlowCollector() {
        server_.new_task_queue = [] { return std::make_unique<httplib::ThreadPool>(8).release(); };
        server_.Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::this_thread::sleep_for(kAnswerDelay);
            if (req.path == "/collect") ++batches;
            res.set_content("{}", "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~SlowCollector() {
        server_.stop();
        thread_.join();
    }
    std::string Url(const char* path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::atomic<int> batches{0};

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

struct FrameStats {
    double totalNs = 0, maxNs = 0;
    long frames = 0;
    void Add(double ns) {
        totalNs += ns;
        maxNs = std::max(maxNs, ns);
        ++frames;
    }
    double Mean() const { return frames ? totalNs / static_cast<double>(frames) : 0; }
};

double TimedFrame() {
    const auto t0 = Clock::now();
    platform::Loop::Main().Frame(1.0 / 60.0);
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
}

void FramesUntil(FrameStats& stats, const std::function<bool()>& done) {
    while (!done()) stats.Add(TimedFrame());
}

void FramesFor(FrameStats& stats, std::chrono::milliseconds span) {
    const auto end = Clock::now() + span;
    while (Clock::now() < end) stats.Add(TimedFrame());
}

void BM_FrameDuringBurst(benchmark::State& state) {
    platform::Log::SetConsole(false);
    testing_support::TempDir dir;
    SlowCollector collector;
    platform::AnalyticsService::Options options;
    options.dataDir = dir.path();
    options.collectorUrl = collector.Url("/collect");
    platform::AnalyticsService service(options);
    service.CheckDependencies({});
    platform::HttpClient& http = platform::HttpClient::Main();
    // Registers the client's poll, so idle frames pay for it like the others.
    bool warm = false;
    http.Send(platform::HttpRequest::Post(collector.Url("/plain")),
              [&](const platform::HttpResult&) { warm = true; });
    FrameStats scratch;
    FramesUntil(scratch, [&] { return warm; });

    const platform::AnalyticsParameter params[] = {{"loading_tag", "episode"},
                                                   {"serie_id", "1"},
                                                   {"season_id", "1"},
                                                   {"episode_id", "21"},
                                                   {"step_time", std::int64_t{3}},
                                                   {"session_time", std::int64_t{75}},
                                                   {"game_time", std::int64_t{1035}}};
    // The floor of one event: the same bytes written to a file with one call.
    const std::string line(180, 'x');
    const int scratchFd =
        ::open((dir.path() / "floor").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

    FrameStats idle, burst, plain;
    double logNs = 0, writeNs = 0;
    long logged = 0;
    for (auto _ : state) {
        FramesFor(idle, kAnswerDelay * 2);

        const auto t0 = Clock::now();
        for (int i = 0; i < kBurst; ++i) service.LogEvent("loading_step", params);
        const auto t1 = Clock::now();
        for (int i = 0; i < kBurst; ++i) {
            if (::write(scratchFd, line.data(), line.size()) < 0) state.SkipWithError("write");
        }
        writeNs += std::chrono::duration<double, std::nano>(Clock::now() - t1).count();
        logNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        logged += kBurst;
        FramesUntil(burst, [&] { return service.UnsentBytes() == 0 && !service.Sending(); });

        // The floor of a frame with something on the wire: one plain request to the same server.
        bool done = false;
        http.Send(platform::HttpRequest::Post(collector.Url("/plain")).AddField("x", "y"),
                  [&](const platform::HttpResult&) { done = true; });
        FramesUntil(plain, [&] { return done; });
    }
    ::close(scratchFd);
    state.counters["idle_ns"] = idle.Mean();
    state.counters["burst_ns"] = burst.Mean();
    state.counters["burst_vs_idle"] = burst.Mean() / idle.Mean();
    state.counters["wire_floor_ns"] = plain.Mean();
    state.counters["burst_vs_floor"] = burst.Mean() / plain.Mean();
    state.counters["burst_max_us"] = burst.maxNs / 1000;
    state.counters["floor_max_us"] = plain.maxNs / 1000;
    state.counters["log_ns_per_event"] = logNs / static_cast<double>(logged);
    state.counters["write_ns_per_line"] = writeNs / static_cast<double>(logged);
    state.counters["batches"] = collector.batches.load();
}
BENCHMARK(BM_FrameDuringBurst)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
