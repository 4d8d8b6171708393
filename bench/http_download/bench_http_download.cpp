// Eight 4 MB packages downloaded in parallel from a loopback server, through the HTTP client
// driven by the main loop, next to the same transfers made by the curl command in the same run.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/net/http_client.hpp"

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that curl runs
// with this process's environment.
extern char** environ;

namespace {

constexpr int kPackages = 8;
// 4,194,304 bytes, so one iteration moves 8 times that, 33,554,432 bytes.
constexpr std::size_t kPackageSize = 4 * 1024 * 1024;

class Server {
public:
    Server() : body_(kPackageSize, '\0') {
        // 131 is odd, so the low byte takes all 256 values before it repeats: 7, 138, 13 and so
        // on. The body is complete before the server thread starts and is only read afterwards.
        for (std::size_t i = 0; i < body_.size(); ++i) body_[i] = static_cast<char>(i * 131 + 7);
        // The server takes ownership of the raw pointer and deletes it, hence the release. A
        // connection holds a worker while it is served, so 16 threads leave room for eight at
        // once.
        server_.new_task_queue = [] { return std::make_unique<httplib::ThreadPool>(16).release(); };
        // The number in the path only tells the addresses apart; each one gets the same body.
        server_.Get(R"(/packages/(\d+))", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(body_, "application/octet-stream");
        });
        // Binding comes before the thread starts, so the port is known by the time Url is called.
        // The constructor then waits until the server runs, and no request can come too early.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The stop makes the listening call return; without it the join would wait forever, and
    // destroying an unjoined thread would end the program.
    ~Server() {
        server_.stop();
        thread_.join();
    }
    std::string Url(int i) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/packages/" + std::to_string(i);
    }

private:
    std::string body_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

// Started by the first benchmark that asks and shared by both, so client and curl talk to the same
// server.
Server& TheServer() {
    static Server server;
    return server;
}

// Medians: the server's short listen queue now and then drops one of eight simultaneous
// connection attempts, which then waits a second for the retransmission, whoever the client is.
std::vector<double> clientTimes, curlTimes;

// Sorts its own copy. An empty list gives 0, which main reads as "did not run"; an even count
// gives the upper middle, so {1, 2, 3, 4} gives 3.
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_HttpClient(benchmark::State& state) {
    auto& server = TheServer();
    platform::HttpClient client(platform::HttpClient::Options{{}, false, 8});
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        int done = 0;
        for (int i = 0; i < kPackages; ++i)
            client.Send(platform::HttpRequest::Get(server.Url(i)),
                        [&](const platform::HttpResult& r) {
                            // Failures count as done too, or the loop below would never end. Their
                            // bytes are left out, so the total after the loop gives them away. The
                            // callback refers to locals of this iteration, which is why all eight
                            // must finish before it ends.
                            ++done;
                            if (r.Succeeded()) bytes += r.response->body.size();
                        });
        // The main loop as an idle front end runs it: wait for sockets, then run a frame.
        while (done < kPackages) {
            client.Wait(10);
            platform::Loop::Main().Frame(1.0 / 60.0);
        }
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        clientTimes.push_back(s);
    }
    if (bytes != kPackageSize * kPackages * state.iterations())
        state.SkipWithError("a download came back incomplete");
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_CurlCommand(benchmark::State& state) {
    auto& server = TheServer();
    std::vector<std::string> args = {
        "curl", "--silent", "--no-progress-meter", "--fail", "--parallel", "--parallel-max", "8"};
    for (int i = 0; i < kPackages; ++i) {
        // curl pairs each output with one address, so the option is repeated for every package.
        args.push_back("--output");
        args.push_back("/dev/null");
        args.push_back(server.Url(i));
    }
    // These pointers lead into the strings of args, which must not change from here on. The
    // closing null marks the end of the list.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start curl");
            return;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // Read after the wait, so the time includes starting and ending the curl process. A failed
        // run returns before its time is recorded.
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
        state.SetIterationTime(s);
        curlTimes.push_back(s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(kPackageSize * kPackages * state.iterations()));
}

BENCHMARK(BM_HttpClient)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CurlCommand)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    // Console logging is off before any benchmark runs, so it adds nothing to the times.
    platform::Log::SetConsole(false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double client = Median(clientTimes), curl = Median(curlTimes);
    // If a filter leaves one benchmark out, its median is 0 and no ratio is printed. 22 ms against
    // 20 ms would give 1.10.
    if (client > 0 && curl > 0)
        std::printf(
            "8 x 4 MB in parallel, median of %zu and %zu runs: client %.1f ms, curl "
            "command %.1f ms, ratio %.2f (target <= 1.10)\n",
            clientTimes.size(), curlTimes.size(), client * 1000, curl * 1000, client / curl);
    return 0;
}
