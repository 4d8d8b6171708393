// Load on morvane-server, for each store (argument 0: SQLite, 1: PostgreSQL).
//
// BM_PostEvents: 32 keep-alive clients on loopback post 100 000 choice events; events per
// second, p50 and p99 of the request latency, and the rows counted afterwards (none may be
// lost), and on SQLite the largest size of its journal during the run (target <= 64 MB); with
// statistics_readers:8, eight more clients ask for the statistics all along. References
// in the same run: BM_Reference_RefusedPosts, the same clients and forms refused before the store
// (the HTTP layer alone), and BM_Reference_DirectInsert, the same events stored from 32 threads
// without HTTP (the store alone).
//
// BM_Reference_SyncedCommit: one synced SQLite commit of one row, the disk's floor under both.
// BM_Reference_GroupCommit: the posting run's events committed by SQLite alone in as many
// transactions as the store used, and the posting rate over it.
//
// BM_ChoiceStatistics: the statistics request of an episode over 1 000 000 stored events,
// next to BM_Reference_Catalogue, a request of the same size answered from memory.
//
// BM_CatalogueAgainstNginx: catalogue GETs from 32 or 256 keep-alive connections, next to
// Debian's nginx serving the same bytes as a file (as many workers as the server has threads),
// in alternating rounds of the same run: answers per second, p50, p99 and p99.9 (medians of the
// rounds), each server's processor time per answer, how busy the client threads were, and the
// load average the run started at.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include "api_server.hpp"
#include "common/postgres_cluster.hpp"
#include "get_load.hpp"
#include "nginx_reference.hpp"
#include "common/temp_dir.hpp"
#include "platform/core/log.hpp"

namespace server = morvane::tools::server;

namespace {

constexpr int kEvents = 100000;
constexpr int kClients = 32;
constexpr int kStatisticsEvents = 1000000;
const std::filesystem::path kContent = std::filesystem::path(MORVANE_FIXTURES_DIR) / "server";

std::string SqliteFile(const std::filesystem::path& dir) {
    return (dir / "events.db").string();
}

// The store's address: a SQLite file in `dir`, or a new database of a PostgreSQL cluster started
// as the tests start it. Where PostgreSQL cannot start, nullopt with the reason in `error`, so
// that its benchmarks are reported skipped and the SQLite ones still run.
std::optional<std::string> NewDatabase(int store, const std::filesystem::path& dir,
                                       std::string* error) {
    if (store != 1) return SqliteFile(dir);
    try {
        return testing_support::PostgresCluster::Shared().NewDatabase();
    } catch (const std::exception& e) {
        *error = std::string("PostgreSQL unavailable, skipped: ").append(e.what());
        return std::nullopt;
    }
}

// Readers pick among three options of ten choices of one episode.
server::Event MakeEvent(int n, int readers = 997) {
    server::Event event;
    event.userPseudoId = "reader-" + std::to_string(n % readers);
    event.name = "choice";
    event.isChoice = true;
    event.serieId = "7";
    event.seasonId = "10";
    event.episodeId = "100";
    event.choiceId = "c" + std::to_string(n % 10);
    event.choiceIndex = n % 3;
    event.value = R"({"serie_id":7,"season_id":10,"episode_id":100,"choice_id":")" +
                  event.choiceId + R"(","choice_index":)" + std::to_string(event.choiceIndex) + "}";
    return event;
}

std::string Form(const server::Event& event) {
    return httplib::detail::params_to_query_str(
        {{"user_pseudo_id", event.userPseudoId}, {"name", event.name}, {"value", event.value}});
}

// An ApiServer on a free port, run on its own thread until the object goes.
class RunningServer {
public:
    RunningServer(const std::string& db, std::string* error) {
        server::ServerOptions options;
        options.content = kContent;
        options.db = db;
        options.port = 0;
        ok_ = api_.Bind(options, error);
        if (ok_) thread_ = std::thread([this] { api_.Run(); });
    }
    ~RunningServer() {
        api_.Stop();
        if (thread_.joinable()) thread_.join();
    }
    bool Ok() const { return ok_; }
    int Port() const { return api_.Port(); }
    server::EventStore& Events() { return api_.Events(); }

private:
    server::ApiServer api_;
    std::thread thread_;
    bool ok_ = false;
};

struct LoadResult {
    double seconds = 0;
    std::vector<double> latencies;
    int unexpected = 0;
};

// `count` requests from 32 keep-alive clients; `request` makes the n-th and says whether its
// answer is the expected one.
template <class Request>
LoadResult Load(int port, int count, Request request) {
    LoadResult result;
    std::vector<std::vector<double>> perClient(kClients);
    std::atomic<int> next = 0, unexpected = 0;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);  // as libcurl does
            for (int n = next++; n < count; n = next++) {
                const auto t0 = std::chrono::steady_clock::now();
                const bool expected = request(client, n);
                perClient[c].push_back(
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
                if (!expected) ++unexpected;
            }
        });
    }
    for (auto& t : clients) t.join();
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (auto& l : perClient) result.latencies.insert(result.latencies.end(), l.begin(), l.end());
    std::sort(result.latencies.begin(), result.latencies.end());
    result.unexpected = unexpected;
    return result;
}

void Report(benchmark::State& state, const LoadResult& load, int count) {
    state.SetIterationTime(load.seconds);
    const auto& l = load.latencies;
    state.counters["events_per_s"] = count / load.seconds;
    state.counters["p50_ms"] = l[l.size() / 2] * 1000;
    state.counters["p99_ms"] = l[static_cast<std::size_t>(l.size() * 0.99)] * 1000;
    state.counters["unexpected"] = load.unexpected;
}

// The SQLite posting run without statistics readers, for the group commit reference after it.
struct PostingRun {
    double eventsPerSecond = 0;
    long long commits = 0;
} sqlitePosting;

void BM_PostEvents(benchmark::State& state) {
    platform::Log::SetConsole(false);  // one line per request would dominate the figure
    for (auto _ : state) {
        testing_support::TempDir dir;
        std::string error;
        const auto db = NewDatabase(static_cast<int>(state.range(0)), dir.path(), &error);
        if (!db) return state.SkipWithError(error.c_str());
        LoadResult load;
        long long commits = 0;
        {
            RunningServer server(*db, &error);
            if (!server.Ok()) return state.SkipWithError(error.c_str());
            // Readers asking for the statistics all along, as the episode screen does.
            std::atomic<bool> posting = true;
            std::atomic<long long> statistics = 0;
            std::vector<std::thread> readers;
            for (int r = 0; r < state.range(1); ++r) {
                readers.emplace_back([&] {
                    httplib::Client client("127.0.0.1", server.Port());
                    client.set_keep_alive(true);
                    client.set_tcp_nodelay(true);
                    while (posting) {
                        auto result = client.Get("/api/v1/events/choices/?episode=100");
                        statistics += result && result->status == 200;
                    }
                });
            }
            // SQLite's journal, sampled all along: a checkpoint that never completes lets it grow
            // with every event.
            std::atomic<std::uintmax_t> journalMax = 0;
            std::thread journal;
            if (state.range(0) == 0) {
                journal = std::thread([&] {
                    const std::filesystem::path wal = *db + "-wal";
                    while (posting) {
                        std::error_code ec;
                        const auto size = std::filesystem::file_size(wal, ec);
                        if (!ec && size > journalMax) journalMax = size;
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                });
            }
            load = Load(server.Port(), kEvents, [](httplib::Client& client, int n) {
                auto result = client.Post("/api/v1/events/", Form(MakeEvent(n)),
                                          "application/x-www-form-urlencoded");
                return result && result->status == 201;
            });
            posting = false;
            commits = server.Events().Commits();
            for (auto& t : readers) t.join();
            if (journal.joinable()) {
                journal.join();
                state.counters["journal_max_MB"] = static_cast<double>(journalMax) / (1 << 20);
            }
            state.counters["statistics_per_s"] = statistics / load.seconds;
        }
        // Counted through a store opened afresh: what the stopped server left durable.
        if (state.range(0) == 0 && state.range(1) == 0) {
            sqlitePosting = {kEvents / load.seconds, commits};
        }
        auto store = server::EventStore::Open(*db, &error);
        const long long stored = store ? store->Count() : -1;
        Report(state, load, kEvents);
        state.counters["stored"] = static_cast<double>(stored);
        if (stored != kEvents || load.unexpected != 0) {
            state.SkipWithError(("stored " + std::to_string(stored) + " of " +
                                 std::to_string(kEvents) + ", " + std::to_string(load.unexpected) +
                                 " not answered 201")
                                    .c_str());
        }
    }
}
BENCHMARK(BM_PostEvents)
    ->ArgNames({"postgres", "statistics_readers"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 8})
    ->Args({1, 8})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_Reference_RefusedPosts(benchmark::State& state) {
    platform::Log::SetConsole(false);
    for (auto _ : state) {
        testing_support::TempDir dir;
        std::string error;
        RunningServer server(SqliteFile(dir.path()), &error);
        if (!server.Ok()) return state.SkipWithError(error.c_str());
        // The same forms with one byte changed so they are refused after parsing.
        const auto load = Load(server.Port(), kEvents, [](httplib::Client& client, int n) {
            auto form = Form(MakeEvent(n));
            form.replace(0, 4, "user");
            auto result = client.Post("/api/v1/events/", form, "application/x-www-form-urlencoded");
            return result && result->status == 400;
        });
        Report(state, load, kEvents);
    }
}
BENCHMARK(BM_Reference_RefusedPosts)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Reference_DirectInsert(benchmark::State& state) {
    for (auto _ : state) {
        testing_support::TempDir dir;
        std::string error;
        const auto db = NewDatabase(static_cast<int>(state.range(0)), dir.path(), &error);
        if (!db) return state.SkipWithError(error.c_str());
        auto store = server::EventStore::Open(*db, &error);
        if (!store) return state.SkipWithError(error.c_str());
        std::atomic<int> next = 0;
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> writers;
        for (int c = 0; c < kClients; ++c) {
            writers.emplace_back([&] {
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
BENCHMARK(BM_Reference_DirectInsert)
    ->ArgName("postgres")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The floor under every durable store here: one synced SQLite commit of one small row, as the
// disk allows it at the time of the run (WAL, synchronous=FULL, as the store).
void BM_Reference_SyncedCommit(benchmark::State& state) {
    testing_support::TempDir dir;
    sqlite3* db = nullptr;
    sqlite3_open((dir.path() / "floor.db").c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                 "CREATE TABLE t (v TEXT)",
                 nullptr, nullptr, nullptr);
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        sqlite3_exec(db, "BEGIN; INSERT INTO t VALUES ('x'); COMMIT", nullptr, nullptr, nullptr);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(seconds);
        latencies.push_back(seconds);
    }
    sqlite3_close(db);
    std::sort(latencies.begin(), latencies.end());
    state.counters["p50_ms"] = latencies[latencies.size() / 2] * 1000;
    state.counters["p99_ms"] = latencies[static_cast<std::size_t>(latencies.size() * 0.99)] * 1000;
}
BENCHMARK(BM_Reference_SyncedCommit)
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// SQLite's own synced group commit with the posting run's commit pattern: the same events in as
// many transactions as the store committed them (WAL, synchronous=FULL), inserted into a table
// of the same columns by one connection, with no HTTP, no queue and no statistics. The posting
// rate over this one is the share of the disk's group commit the server keeps. Beside it, the
// store itself given the same batches.
void BM_Reference_GroupCommit(benchmark::State& state) {
    if (sqlitePosting.commits == 0) {
        return state.SkipWithError("needs BM_PostEvents/postgres:0/statistics_readers:0 first");
    }
    for (auto _ : state) {
        testing_support::TempDir dir;
        sqlite3* db = nullptr;
        sqlite3_open((dir.path() / "group.db").c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                     "CREATE TABLE events (id INTEGER PRIMARY KEY, received_at INTEGER, "
                     "user_pseudo_id TEXT, name TEXT, value TEXT, serie_id TEXT, season_id TEXT, "
                     "episode_id TEXT, choice_id TEXT, choice_index INTEGER)",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(
            db,
            "INSERT INTO events (received_at, user_pseudo_id, name, value, serie_id, "
            "season_id, episode_id, choice_id, choice_index) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
            -1, &insert, nullptr);
        std::vector<server::Event> events;
        for (int n = 0; n < kEvents; ++n) events.push_back(MakeEvent(n));
        const long long commits = sqlitePosting.commits;
        const auto start = std::chrono::steady_clock::now();
        int next = 0;
        for (long long c = 0; c < commits; ++c) {
            // The posting run's batches, evenly sized.
            const int end = static_cast<int>((c + 1) * kEvents / commits);
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            for (; next < end; ++next) {
                const auto& e = events[static_cast<std::size_t>(next)];
                sqlite3_bind_int64(insert, 1, next);
                int i = 2;
                for (const auto* text : {&e.userPseudoId, &e.name, &e.value, &e.serieId,
                                         &e.seasonId, &e.episodeId, &e.choiceId}) {
                    sqlite3_bind_text(insert, i++, text->data(), static_cast<int>(text->size()),
                                      SQLITE_TRANSIENT);
                }
                sqlite3_bind_int64(insert, 9, e.choiceIndex);
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        sqlite3_finalize(insert);
        sqlite3_close(db);

        // Between the two, the store itself with the same pattern: each batch handed over whole
        // and the next once it is durable (its statements and statistics, no HTTP, no posters).
        std::string error;
        auto store = server::EventStore::Open(SqliteFile(dir.path()), &error);
        if (!store) return state.SkipWithError(error.c_str());
        const auto storeStart = std::chrono::steady_clock::now();
        next = 0;
        for (long long c = 0; c < commits; ++c) {
            const int end = static_cast<int>((c + 1) * kEvents / commits);
            std::mutex mutex;
            std::condition_variable done;
            int pending = end - next;
            for (; next < end; ++next) {
                store->Insert(events[static_cast<std::size_t>(next)], [&](bool, const std::string&) {
                    std::lock_guard lock(mutex);
                    if (--pending == 0) done.notify_one();
                });
            }
            std::unique_lock lock(mutex);
            done.wait(lock, [&] { return pending == 0; });
        }
        const double storeSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - storeStart).count();

        state.SetIterationTime(seconds);
        state.counters["events_per_s"] = kEvents / seconds;
        state.counters["commits"] = static_cast<double>(commits);
        state.counters["store_events_per_s"] = kEvents / storeSeconds;
        state.counters["store_commits"] = static_cast<double>(store->Commits());
        state.counters["posting_events_per_s"] = sqlitePosting.eventsPerSecond;
        state.counters["posting_vs_group_commit"] =
            sqlitePosting.eventsPerSecond / (kEvents / seconds);
        state.counters["posting_vs_store_pattern"] =
            sqlitePosting.eventsPerSecond / (kEvents / storeSeconds);
    }
}
BENCHMARK(BM_Reference_GroupCommit)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Stores `count` events straight into the store, a window at a time.
bool Fill(server::EventStore& store, int count) {
    std::mutex mutex;
    std::condition_variable done;
    int pending = 0;
    bool ok = true;
    for (int n = 0; n < count; ++n) {
        {
            std::unique_lock lock(mutex);
            done.wait(lock, [&] { return pending < 20000; });
            ++pending;
        }
        // 100 000 readers: a tenth of the events are a reader changing their mind.
        store.Insert(MakeEvent(n, 100000), [&](bool stored, const std::string&) {
            std::lock_guard lock(mutex);
            ok &= stored;
            --pending;
            done.notify_all();
        });
    }
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return pending == 0; });
    return ok;
}

// Requests of one path over one keep-alive connection: p50 and p99 in ms.
void TimeRequests(benchmark::State& state, int port, const char* path) {
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto result = client.Get(path);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!result || result->status != 200) return state.SkipWithError("request failed");
        state.SetIterationTime(seconds);
        latencies.push_back(seconds);
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["p50_ms"] = latencies[latencies.size() / 2] * 1000;
    state.counters["p99_ms"] = latencies[static_cast<std::size_t>(latencies.size() * 0.99)] * 1000;
}

void BM_ChoiceStatistics(benchmark::State& state) {
    platform::Log::SetConsole(false);
    testing_support::TempDir dir;
    std::string error;
    const auto db = NewDatabase(static_cast<int>(state.range(0)), dir.path(), &error);
    if (!db) return state.SkipWithError(error.c_str());
    RunningServer server(*db, &error);
    if (!server.Ok()) return state.SkipWithError(error.c_str());
    const auto start = std::chrono::steady_clock::now();
    if (!Fill(server.Events(), kStatisticsEvents)) return state.SkipWithError("filling failed");
    const double fill =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["stored"] = static_cast<double>(server.Events().Count());
    state.counters["fill_events_per_s"] = kStatisticsEvents / fill;
    TimeRequests(state, server.Port(), "/api/v1/events/choices/?episode=100");
}
BENCHMARK(BM_ChoiceStatistics)
    ->ArgName("postgres")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_Reference_Catalogue(benchmark::State& state) {
    platform::Log::SetConsole(false);
    testing_support::TempDir dir;
    std::string error;
    RunningServer server(SqliteFile(dir.path()), &error);
    if (!server.Ok()) return state.SkipWithError(error.c_str());
    TimeRequests(state, server.Port(), "/api/v1/series/7/?lang=en");
}
BENCHMARK(BM_Reference_Catalogue)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Processor time of every thread of this process so far.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double LoadAverage() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// Rounds of one server under the same load: the median of each figure, and the processor time
// the server and the client threads spent per answer.
struct Rounds {
    std::vector<bench_support::GetFigures> figures;
    std::vector<double> serverCpu;

    void Add(const bench_support::GetFigures& round, double serverCpuSeconds) {
        figures.push_back(round);
        serverCpu.push_back(serverCpuSeconds);
    }
    template <class Field>
    double Median(Field field) const {
        std::vector<double> v;
        for (const auto& f : figures) v.push_back(field(f));
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double ServerCpuPerAnswerUs() const {
        std::vector<double> v;
        for (std::size_t r = 0; r < figures.size(); ++r) {
            v.push_back(serverCpu[r] / static_cast<double>(std::max(1LL, figures[r].answers)) *
                        1e6);
        }
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    long long Failed() const {
        long long failed = 0;
        for (const auto& f : figures) failed += f.failed;
        return failed;
    }
};

void BM_CatalogueAgainstNginx(benchmark::State& state) {
    platform::Log::SetConsole(false);
    const int connections = static_cast<int>(state.range(0));
    const std::string target = "/api/v1/series/7/?lang=en&platform=0&v=1&availability=3";
    testing_support::TempDir dir;
    std::string error;
    RunningServer server(SqliteFile(dir.path()), &error);
    if (!server.Ok()) return state.SkipWithError(error.c_str());
    httplib::Client client("127.0.0.1", server.Port());
    const auto catalogue = client.Get(target);
    if (!catalogue || catalogue->status != 200) return state.SkipWithError("no catalogue");
    bench_support::NginxReference nginx({{"catalogue.json", catalogue->body}},
                                        server::ServerOptions{}.threads);
    // As many client threads as either server has; their busy share says whether the client
    // was the limit.
    const int clientThreads = server::ServerOptions{}.threads;
    // Alternating rounds, each figure the median of its server's rounds: the machine is shared,
    // and a round that another build slowed must not decide either side.
    constexpr int kRounds = 5;
    constexpr double kRoundSeconds = 1.0;
    const double load = LoadAverage();
    Rounds ours, reference;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const double cpu = ProcessCpuSeconds();
            const auto f = bench_support::GetLoad(server.Port(), target, connections, kRoundSeconds,
                                                  clientThreads);
            ours.Add(f, ProcessCpuSeconds() - cpu - f.clientCpuSeconds);
            if (nginx.Started()) {
                const double workers = nginx.WorkerCpuSeconds();
                const auto n =
                    bench_support::GetLoad(nginx.Port(), "/catalogue.json?lang=en&platform=0",
                                           connections, kRoundSeconds, clientThreads);
                reference.Add(n, nginx.WorkerCpuSeconds() - workers);
            }
        }
    }
    using F = bench_support::GetFigures;
    state.counters["answers_per_s"] = ours.Median([](const F& f) { return f.perSecond; });
    state.counters["p50_ms"] = ours.Median([](const F& f) { return f.p50Ms; });
    state.counters["p99_ms"] = ours.Median([](const F& f) { return f.p99Ms; });
    state.counters["p999_ms"] = ours.Median([](const F& f) { return f.p999Ms; });
    state.counters["cpu_us"] = ours.ServerCpuPerAnswerUs();
    // The client's processor time over its threads' wall time: near 1, it was the limit.
    state.counters["client_busy"] =
        ours.Median([&](const F& f) { return f.clientCpuSeconds / (f.seconds * clientThreads); });
    state.counters["load"] = load;
    state.counters["body_bytes"] = static_cast<double>(catalogue->body.size());
    if (nginx.Started()) {
        state.counters["nginx_per_s"] = reference.Median([](const F& f) { return f.perSecond; });
        state.counters["nginx_p99_ms"] = reference.Median([](const F& f) { return f.p99Ms; });
        state.counters["nginx_p999_ms"] = reference.Median([](const F& f) { return f.p999Ms; });
        state.counters["nginx_cpu_us"] = reference.ServerCpuPerAnswerUs();
        state.counters["nginx_client_busy"] = reference.Median(
            [&](const F& f) { return f.clientCpuSeconds / (f.seconds * clientThreads); });
        state.counters["vs_nginx"] =
            state.counters["answers_per_s"] / state.counters["nginx_per_s"];
    } else {
        state.SetLabel(nginx.Why());
    }
    if (ours.Failed() + reference.Failed() != 0) {
        state.SkipWithError((std::to_string(ours.Failed()) + " answers failed, " +
                             std::to_string(reference.Failed()) + " from nginx")
                                .c_str());
    }
}
BENCHMARK(BM_CatalogueAgainstNginx)
    ->ArgName("connections")
    ->Arg(32)
    ->Arg(256)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
