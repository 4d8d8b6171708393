// Load on the events endpoint: 10 000 choice events from 16 concurrent clients on loopback.
// Reports events per second and the 99th percentile of the request latency, then counts the
// rows in SQLite to prove none was lost. The reference stores the same events straight into
// the event store from 16 threads, without HTTP.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "api_server.hpp"
#include "common/temp_dir.hpp"
#include "platform/core/log.hpp"

namespace {

// Shared by both benchmarks, and also the row count that a lossless HTTP run must reach.
constexpr int kEvents = 10000;
constexpr int kClients = 16;

// Returns -1 when opening, preparing or stepping fails, so a database that can't be read is told
// apart from an empty table and can never match kEvents.
long long CountRows(const std::filesystem::path& db) {
    sqlite3* handle = nullptr;
    long long count = -1;
    // Read-only mode doesn't create a missing file: the open fails instead and the count stays -1.
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle, "SELECT COUNT(*) FROM events", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            count = sqlite3_column_int64(statement, 0);
        }
        // Finalizing a null statement is a no-op, so a failed prepare needs no branch of its own.
        // The handle is closed even after a failed open, because SQLite may still have allocated
        // it.
        sqlite3_finalize(statement);
    }
    sqlite3_close(handle);
    return count;
}

// Depends on n alone, so both benchmarks store the same set of events whichever thread takes which
// number. For n = 1000 the user is "reader-3" (1000 % 997), the choice "c2" and the index 1.
server::Event MakeEvent(int n) {
    server::Event event;
    event.userPseudoId = "reader-" + std::to_string(n % 997);
    event.name = "choice";
    event.isChoice = true;
    event.serieId = "7";
    event.seasonId = "10";
    event.episodeId = "100";
    event.choiceId = n % 2 ? "c1" : "c2";
    event.choiceIndex = n % 3;
    // Plain concatenation gives valid JSON because the choice id is one of two literals and the
    // index is a number, so nothing needs escaping.
    event.value = R"({"serie_id":7,"season_id":10,"episode_id":100,"choice_id":")" +
                  event.choiceId + R"(","choice_index":)" + std::to_string(event.choiceIndex) + "}";
    return event;
}

// Each iteration gets a new directory, database and server, so the stored rows can be compared
// with kEvents directly. Only the span from starting the clients to joining them is reported as
// time.
void BM_PostEvents(benchmark::State& state) {
    platform::Log::SetConsole(false);  // one line per request would dominate the figure
    for (auto _ : state) {
        testing_support::TempDir dir;
        const auto db = dir.path() / "events.db";
        long long stored = 0;
        std::vector<double> latencies;
        double seconds = 0;
        std::atomic<int> failed = 0;
        {
            // The server lives in this inner block so that it is destroyed before CountRows opens
            // the database.
            server::ApiServer api;
            server::ServerOptions options;
            options.content = std::filesystem::path(MORVANE_FIXTURES_DIR) / "server";
            options.db = db;
            options.port = 0;
            std::string error;
            if (!api.Bind(options, &error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            // Binding comes first, so the port is settled before any client asks for it.
            std::thread serverThread([&] { api.Run(); });

            // One vector per client, all created before the threads start: each thread appends to
            // its own and no lock is needed.
            std::vector<std::vector<double>> perClient(kClients);
            std::atomic<int> next = 0;
            const auto start = std::chrono::steady_clock::now();
            std::vector<std::thread> clients;
            for (int c = 0; c < kClients; ++c) {
                // The client number is copied because c changes as the loop goes on. The captured
                // references stay valid because the threads are joined inside this block.
                clients.emplace_back([&, c] {
                    httplib::Client client("127.0.0.1", api.Port());
                    client.set_keep_alive(true);
                    client.set_tcp_nodelay(true);  // as libcurl does
                    // The atomic counter hands out each number once, so quicker clients take more
                    // events. A client stops at the first number that reaches kEvents.
                    for (int n = next++; n < kEvents; n = next++) {
                        const auto event = MakeEvent(n);
                        httplib::Params form{{"user_pseudo_id", event.userPseudoId},
                                             {"name", event.name},
                                             {"value", event.value}};
                        // The clock starts after the event and form are built, so the latency
                        // covers the request alone. Failed requests are recorded too.
                        const auto t0 = std::chrono::steady_clock::now();
                        auto result = client.Post("/api/v1/events/", form);
                        const auto t1 = std::chrono::steady_clock::now();
                        if (!result || result->status != 201) {
                            ++failed;
                            std::fprintf(stderr, "request %d failed: %s\n", n,
                                         result ? std::to_string(result->status).c_str()
                                                : httplib::to_string(result.error()).c_str());
                        }
                        perClient[c].push_back(std::chrono::duration<double>(t1 - t0).count());
                    }
                });
            }
            for (auto& t : clients) t.join();
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            api.Stop();
            // The server thread uses api by reference, so it must end before the block destroys
            // api.
            serverThread.join();
            for (auto& l : perClient) latencies.insert(latencies.end(), l.begin(), l.end());
        }
        stored = CountRows(db);
        state.SetIterationTime(seconds);
        std::sort(latencies.begin(), latencies.end());
        // With 10000 latencies the index is 9900, which leaves 99 samples above it in sorted
        // order.
        const double p99 = latencies[static_cast<std::size_t>(latencies.size() * 0.99)];
        state.counters["events_per_s"] = kEvents / seconds;
        state.counters["p99_ms"] = p99 * 1000;
        state.counters["p50_ms"] = latencies[latencies.size() / 2] * 1000;
        state.counters["stored"] = static_cast<double>(stored);
        state.counters["failed"] = failed.load();
        // Both checks are needed: a request can fail after its row was stored, and a 201 alone
        // doesn't prove that the row reached the file.
        if (stored != kEvents || failed != 0) {
            state.SkipWithError(
                ("events lost: stored " + std::to_string(stored) + " of " + std::to_string(kEvents))
                    .c_str());
        }
    }
}
BENCHMARK(BM_PostEvents)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Hands out event numbers through the same kind of counter and thread count as the HTTP benchmark,
// so the gap between the two rates is the cost of the HTTP path.
void BM_Reference_DirectInsert(benchmark::State& state) {
    for (auto _ : state) {
        testing_support::TempDir dir;
        std::string error;
        auto store = server::EventStore::Open(dir.path() / "events.db", &error);
        if (!store) {
            state.SkipWithError(error.c_str());
            return;
        }
        std::atomic<int> next = 0;
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> writers;
        for (int c = 0; c < kClients; ++c) {
            writers.emplace_back([&] {
                // Each writer has its own error string, since the threads insert at the same time.
                std::string e;
                for (int n = next++; n < kEvents; n = next++) store->InsertNow(MakeEvent(n), &e);
            });
        }
        for (auto& t : writers) t.join();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["events_per_s"] = kEvents / seconds;
        state.counters["stored"] = static_cast<double>(store->Count());
    }
}
BENCHMARK(BM_Reference_DirectInsert)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
