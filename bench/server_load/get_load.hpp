/*
 * Opens a fixed set of loopback connections, drives them for a set time and returns throughput,
 * latency percentiles and client processor time. GetLoad deals the connections out to workers,
 * each with its own io_context run by one thread, so the handlers of a worker share its latencies
 * and failure count without locks. A connection loops through send, header, body and answer until
 * the end time passes or an error breaks the chain. The workers' results are merged only after
 * their threads are joined.
 */
#pragma once
// A load of GET requests from many keep-alive connections served by a few client threads (as a
// load tool drives a server: one request in flight per connection, the next sent as soon as the
// answer is in), so the figure is the server's and not the client's thread switches. Each client
// thread's processor time is counted, so a run can tell whether the generator was the limit.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

namespace bench_support {

struct GetFigures {
    double perSecond = 0;
    double p50Ms = 0, p99Ms = 0, p999Ms = 0;
    // Complete answers of whatever status, so one that is not a 200 counts both here and in
    // `failed`.
    long long answers = 0;
    long long failed = 0;  // not a 200, or a connection lost
    double seconds = 0;    // wall time of the load
    double clientCpuSeconds = 0;  // processor time of the client threads, all together
};

// Reads the calling thread's own clock, so both readings of a difference must be taken on the
// thread being measured.
inline double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

namespace detail {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// One connection and its request loop. The handlers capture `this`, so the object must stay at one
// address until its io_context has run out of work.
struct Getter {
    Getter(asio::io_context& io, const std::string& request, Clock::time_point end,
           std::vector<double>& latencies, long long& failed)
        : socket(io), request(request), end(end), latencies(latencies), failed(failed) {}

    void Send() {
        sent = Clock::now();
        asio::async_write(socket, asio::buffer(request), [this](auto ec, std::size_t) {
            if (ec) return Fail();
            ReadHeader();
        });
    }
    void ReadHeader() {
        asio::async_read_until(socket, asio::dynamic_buffer(in), "\r\n\r\n",
                               [this](auto ec, std::size_t header) {
                                   if (ec) return Fail();
                                   ReadBody(header);
                               });
    }
    void ReadBody(std::size_t header) {
        std::string head = in.substr(0, header);
        // Header names are case-insensitive; lowering the whole head lets one search find the
        // length, and is why the status line is compared in lower case.
        std::transform(head.begin(), head.end(), head.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const auto at = head.find("\r\ncontent-length:");
        // 17 is the length of the searched text including its leading line break; stoul skips the
        // space after the colon.
        const std::size_t length = at == std::string::npos ? 0 : std::stoul(head.substr(at + 17));
        ok = head.rfind("http/1.1 200", 0) == 0;
        const std::size_t whole = header + length;
        // The header read may already have pulled in some or all of the body. With a header of 150
        // bytes, a length of 1000 and 600 bytes in `in`, 550 remain to be read.
        if (in.size() >= whole) return Answered(whole);
        asio::async_read(socket, asio::dynamic_buffer(in), asio::transfer_exactly(whole - in.size()),
                         [this, whole](auto ec, std::size_t) {
                             if (ec) return Fail();
                             Answered(whole);
                         });
    }
    void Answered(std::size_t whole) {
        const auto now = Clock::now();
        latencies.push_back(std::chrono::duration<double>(now - sent).count());
        if (!ok) ++failed;
        in.erase(0, whole);
        // The end time is checked only between requests, so one in flight at the end is still
        // finished and counted.
        if (now < end) Send();
    }
    // Starts no new operation, so this connection drops out for the rest of the load.
    void Fail() { ++failed; }

    tcp::socket socket;
    const std::string& request;
    Clock::time_point end, sent;
    std::vector<double>& latencies;
    long long& failed;
    std::string in;
    bool ok = false;
};

}  // namespace detail

// `connections` connections to 127.0.0.1:`port` asking for `target` for `seconds`, spread over
// `threads` client threads.
inline GetFigures GetLoad(int port, const std::string& target, int connections, double seconds,
                          int threads = 4) {
    using namespace detail;
    const std::string request = "GET " + target +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: bench\r\n"
                                "Accept: */*\r\n\r\n";
    // `io` is declared before `getters` so that the sockets are destroyed before the context they
    // belong to.
    struct Worker {
        asio::io_context io;
        std::vector<std::unique_ptr<Getter>> getters;
        std::vector<double> latencies;
        long long failed = 0;
        double cpuSeconds = 0;
    };
    std::vector<std::unique_ptr<Worker>> workers;
    for (int t = 0; t < threads; ++t) workers.push_back(std::make_unique<Worker>());
    const auto start = Clock::now() + std::chrono::milliseconds(100);
    const auto end = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(seconds));
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"),
                                 static_cast<unsigned short>(port));
    GetFigures figures;
    for (int c = 0; c < connections; ++c) {
        Worker& w = *workers[static_cast<std::size_t>(c % threads)];
        auto getter = std::make_unique<Getter>(w.io, request, end, w.latencies, w.failed);
        boost::system::error_code ec;
        getter->socket.connect(endpoint, ec);
        if (!ec) getter->socket.set_option(tcp::no_delay(true), ec);
        if (ec) {
            ++figures.failed;
            continue;
        }
        w.getters.push_back(std::move(getter));
    }
    std::this_thread::sleep_until(start);
    std::vector<std::thread> running;
    for (auto& w : workers) {
        running.emplace_back([&w = *w] {
            const double cpu = ThreadCpuSeconds();
            // The first writes must be queued before run(), which returns at once when it has no
            // work.
            for (auto& g : w.getters) g->Send();
            w.io.run();
            w.cpuSeconds = ThreadCpuSeconds() - cpu;
        });
    }
    for (auto& t : running) t.join();
    // Includes the requests finished after `end`, so the rate is divided by the time really taken.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& w : workers) {
        all.insert(all.end(), w->latencies.begin(), w->latencies.end());
        figures.failed += w->failed;
        figures.clientCpuSeconds += w->cpuSeconds;
    }
    figures.seconds = elapsed;
    // With no samples, `all.size() - 1` below would wrap around.
    if (all.empty()) return figures;
    std::sort(all.begin(), all.end());
    // The index is rounded down: for 1000 samples, 0.99 gives 989.01 and so element 989. Seconds
    // become milliseconds.
    auto at = [&](double q) { return all[static_cast<std::size_t>(q * (all.size() - 1))] * 1e3; };
    figures.answers = static_cast<long long>(all.size());
    figures.perSecond = static_cast<double>(all.size()) / elapsed;
    figures.p50Ms = at(0.5);
    figures.p99Ms = at(0.99);
    figures.p999Ms = at(0.999);
    return figures;
}

}  // namespace bench_support
