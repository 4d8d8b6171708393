/*
 * Starts the real server binary as a separate process and checks what shows from outside: exit
 * codes, log lines, answers under heavy load, peak memory and what the database holds after a kill
 * or a restart. Apart from the broken-content test, which runs the binary through the shell, each
 * test creates a temporary folder, starts a server, asserts that Port() is positive and talks to
 * it over loopback. Raw sockets stand in where a half-sent or idle request is needed. Final log
 * lines and stored events are checked after Stop(signal), and client threads are joined before
 * their totals are judged.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "common/postgres_cluster.hpp"
#include "common/run_program.hpp"
#include "common/server_harness.hpp"
#include "common/server_process.hpp"
#include "common/temp_dir.hpp"

namespace {

using testing_support::RunCommand;

// Each signal gets its own folder and server process, so the second round starts with a new
// database and does not depend on how the first one ended.
TEST(ServerProcessTest, DemoCatalogueAnswersCurlAndStopsCleanlyOnSignals) {
    if (std::system("command -v curl >/dev/null 2>&1") != 0) GTEST_SKIP() << "curl not installed";
    for (int signal : {SIGTERM, SIGINT}) {
        testing_support::TempDir dir;
        testing_support::ServerProcess server(
            std::filesystem::path(MORVANE_SOURCE_DIR) / "content/demo", dir.path() / "events.db");
        ASSERT_GT(server.Port(), 0) << server.FirstLine();
        const std::string base = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
        const auto body = RunCommand("curl -s --max-time 10 '" + base +
                                     "api/v1/series/1/?lang=fr&platform=0&v=1&availability=3'");
        // With exceptions off, text that is not JSON gives a discarded value; is_object() is then
        // false and the assertion prints what curl returned.
        const auto doc = nlohmann::json::parse(body, nullptr, false);
        ASSERT_TRUE(doc.is_object() && doc.contains("seasons")) << body;
        EXPECT_EQ(doc["id"], "1");
        // Asserted before the indexing below: on a const document, reading past the end is
        // undefined behaviour instead of a failed check.
        ASSERT_GE(doc["seasons"].size(), 2u);
        const auto& episode = doc["seasons"][0]["episodes"][0];
        EXPECT_EQ(episode["languages"][0]["language"]["iso_code"], "fr");
        EXPECT_GT(episode["total_size_and"].get<long long>(), 0);
        // Every address in the catalogue is served.
        const auto script = RunCommand("curl -s -o /dev/null -w '%{http_code}' --max-time 10 '" +
                                       episode["languages"][0]["source"].get<std::string>() + "'");
        EXPECT_EQ(script, "200");
        const auto package =
            RunCommand("curl -s -o /dev/null -w '%{http_code}' --max-time 10 '" +
                       episode["resources"][0]["content"].get<std::string>() + "'");
        EXPECT_EQ(package, "200");
        EXPECT_EQ(server.Stop(signal), 0) << "signal " << signal;
    }
}

// The request log is written in pieces: a line still reaches the log while the server runs,
// soon after its request, and the last ones at a stop.
TEST(ServerProcessTest, RequestLinesReachTheLogWhileItRunsAndAtTheStop) {
    testing_support::TempDir dir;
    const auto log = dir.path() / "log";
    testing_support::ServerProcess server(
        std::filesystem::path(MORVANE_SOURCE_DIR) / "content/demo",
        (dir.path() / "events.db").string(), log);
    ASSERT_GT(server.Port(), 0) << server.FirstLine();
    // Opens and reads the whole log anew at each call, so lines written since the last call are
    // seen.
    auto logged = [&](const std::string& line) {
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        return text.find(line) != std::string::npos;
    };
    httplib::Client client("127.0.0.1", server.Port());
    ASSERT_TRUE(client.Get("/api/v1/series/1/?lang=en"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Leaves on success or after 10 s. The check after the loop decides, so a line that does not
    // come fails the test instead of hanging it.
    while (!logged("GET /api/v1/series/1/?lang=en -> 200") &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(logged("GET /api/v1/series/1/?lang=en -> 200"));
    // The stop follows this answer at once, with no polling, so a line still held back at that
    // moment has to be written out by the stop itself.
    ASSERT_TRUE(client.Get("/api/v1/series/1/?lang=fr"));
    EXPECT_EQ(server.Stop(SIGTERM), 0);
    EXPECT_TRUE(logged("GET /api/v1/series/1/?lang=fr -> 200"));
    EXPECT_TRUE(logged("morvane-server: stopped"));
}

TEST(ServerProcessTest, RefusesToStartOnBrokenContent) {
    testing_support::TempDir dir;
    std::filesystem::create_directories(dir.path() / "content/series/1");
    // The only episode names the package "none" and no packages folder is created, so the content
    // refers to a file that does not exist.
    FILE* f = std::fopen((dir.path() / "content/series/1/series.json").c_str(), "w");
    std::fputs(R"({"seasons":[{"id":"1","episodes":[{"id":"1","packages":["none"]}]}]})", f);
    std::fclose(f);
    // 2>&1 brings the error text into the captured output, and echo adds the exit status as
    // "rc=1". Port 0 lets the system pick a free port, so a busy one cannot be the reason for the
    // refusal.
    const auto out =
        RunCommand(std::string(MORVANE_BIN_DIR) + "/morvane-server --content " +
                   (dir.path() / "content").string() + " --db " + (dir.path() / "e.db").string() +
                   " --listen 127.0.0.1:0 2>&1; echo rc=$?");
    EXPECT_NE(out.find("package series/1/packages/none.pkg is missing"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=1"), std::string::npos) << out;
}

using namespace std::chrono_literals;
using tools_test::Store;
const std::filesystem::path kFixture = std::filesystem::path(MORVANE_FIXTURES_DIR) / "server";

// Thousands of sockets on both ends of loopback need more descriptors than the usual 1 024.
void RaiseDescriptorLimit() {
    // Lifts the soft limit to the hard one, which needs no privilege. Child processes inherit
    // limits, so the call has to come before the server is started. Where the hard limit is itself
    // low, nothing is gained and Connect later returns -1.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads one answer with a Content-Length; its status, or -1.
int ReadAnswer(int fd) {
    std::string answer;
    char buffer[4096];
    // npos means the size is not known yet and keeps the loop reading. With the blank line at
    // offset 100 and a Content-Length of 35, it becomes 100 + 4 + 35 = 139 bytes.
    std::size_t need = std::string::npos;
    while (answer.size() < need) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return -1;
        answer.append(buffer, n);
        const auto split = answer.find("\r\n\r\n");
        const auto length = answer.find("Content-Length: ");
        // length < split accepts the field inside the header alone: the same text in a body is
        // passed over, and so is a missing field, for which find gives npos. An answer without the
        // field is read until the peer closes and ends as -1.
        if (need == std::string::npos && split != std::string::npos && length < split) {
            need = split + 4 + std::stoul(answer.substr(length + 16));
        }
    }
    // The status code starts after "HTTP/1.1 ", which is 9 characters long.
    return std::atoi(answer.c_str() + 9);
}

// The server's peak resident memory so far, in MiB.
long PeakMegabytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind from position 0 is a prefix test. The kernel writes the value in kB, so "VmHWM:
        // 51200 kB" gives 51200 / 1024 = 50; a remainder is dropped.
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
    }
    // Reached when the status file cannot be opened, as after the process is gone, or has no such
    // line.
    return -1;
}

// The value is percent-encoded JSON for choice c1, index 1, in episode 100 of series 7. The user
// goes in as it is, so it may hold only characters that need no escaping in a form, as "k3-17"
// does.
std::string EventForm(const std::string& user) {
    return "user_pseudo_id=" + user +
           "&name=choice&value=%7B%22serie_id%22%3A7%2C%22season_id%22%3A10%2C%22episode_id%22%3A"
           "100%2C%22choice_id%22%3A%22c1%22%2C%22choice_index%22%3A1%7D";
}

TEST(ServerProcessTest, SlowAndIdleClientsStarveNobodyAndSigtermStillStopsWithinASecond) {
    RaiseDescriptorLimit();
    testing_support::TempDir dir;
    testing_support::ServerProcess server(kFixture, (dir.path() / "events.db").string(),
                                          dir.path() / "log");
    ASSERT_GT(server.Port(), 0) << server.FirstLine();

    // 2 000 keep-alive connections that made a request and stay open, idle.
    std::vector<int> idle;
    // The same 43 bytes serve both groups. HTTP/1.1 keeps the connection open after the answer,
    // which makes the first group idle; at a byte a second the second group would need some 43 s,
    // longer than the rounds below are allowed to take.
    const std::string get = "GET /api/v1/series/7/ HTTP/1.1\r\nHost: a\r\n\r\n";
    for (int i = 0; i < 2000; ++i) {
        const int fd = Connect(server.Port());
        ASSERT_GE(fd, 0) << i;
        idle.push_back(fd);
        ::send(fd, get.data(), get.size(), MSG_NOSIGNAL);
    }
    // Reading the answer proves that the server has served the connection, so from here on it is
    // idle and not merely waiting to be accepted.
    for (int fd : idle) ASSERT_EQ(ReadAnswer(fd), 200);
    // 300 connections that send their request a byte a second.
    std::vector<int> slow;
    for (int i = 0; i < 300; ++i) slow.push_back(Connect(server.Port()));
    std::atomic<bool> done = false;
    // Bytes sent so far on each slow connection; the main thread waits on it.
    std::atomic<std::size_t> dripped = 0;
    std::thread dripper([&] {
        for (std::size_t at = 0; !done && at < get.size(); ++at) {
            // MSG_NOSIGNAL matters once the server has stopped: a send to a closed connection
            // would otherwise raise SIGPIPE and end the test process. MSG_DONTWAIT keeps one full
            // socket from holding up the others.
            for (int fd : slow) ::send(fd, get.data() + at, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            dripped = at + 1;
            // The second is slept in ten slices, so that the thread sees done within about 100 ms
            // and join() does not wait long.
            for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(100ms);
        }
    });
    // The slow requests are under way: their second byte has gone.
    for (auto until = std::chrono::steady_clock::now() + 10s;
         dripped < 2 && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_GE(dripped, 2u);

    // Meanwhile a reader's catalogue and events requests answer at once, on new connections.
    httplib::Client client("127.0.0.1", server.Port());
    client.set_read_timeout(5);
    std::chrono::steady_clock::duration slowest{};
    for (int i = 0; i < 10; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto catalogue = client.Get("/api/v1/series/7/?lang=en");
        auto posted = client.Post("/api/v1/events/", EventForm("reader-" + std::to_string(i)),
                                  "application/x-www-form-urlencoded");
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(catalogue && posted) << i;
        EXPECT_EQ(catalogue->status, 200);
        EXPECT_EQ(posted->status, 201);
        slowest = std::max(slowest, took);
        EXPECT_LT(took, 200ms) << "both requests of round " << i;  // 100 ms each
    }

    // The idle and slow connections are still open and the dripper still runs, so the measured
    // time includes whatever the server does about unfinished clients. Ending the dripper first
    // would make the stop easier than intended.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(server.Stop(SIGTERM), 0);
    const auto stopped = std::chrono::steady_clock::now() - start;
    EXPECT_LT(stopped, 1000ms);
    std::printf("slowest catalogue + event round %.1f ms; stopped in %.0f ms\n",
                std::chrono::duration<double, std::milli>(slowest).count(),
                std::chrono::duration<double, std::milli>(stopped).count());
    done = true;
    dripper.join();
    for (int fd : idle) ::close(fd);
    for (int fd : slow) ::close(fd);
}

TEST(ServerProcessTest, ManyRangesAndParallelLargeDownloadsKeepMemoryBounded) {
    testing_support::TempDir dir;
    // The large package is added to a copy, which leaves the source fixture as it is.
    const auto content = dir.path() / "content";
    std::filesystem::copy(kFixture, content, std::filesystem::copy_options::recursive);
    // 100 MiB, or 104 857 600 bytes; the eight parallel downloads together move 800 MiB.
    constexpr std::uintmax_t kSize = 100u << 20;
    {
        // The inner scope closes the stream, so all 100 blocks of 1 MiB are flushed before the
        // server reads the folder.
        std::ofstream file(content / "series/7/packages/large.pkg", std::ios::binary);
        std::string block(1 << 20, '\0');
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
        for (std::uintmax_t i = 0; i < kSize / block.size(); ++i) file << block;
    }
    testing_support::ServerProcess server(content, (dir.path() / "events.db").string(),
                                          dir.path() / "log");
    ASSERT_GT(server.Port(), 0) << server.FirstLine();
    const long before = PeakMegabytes(server.Pid());

    // Returns the number of bytes received, header included, which is why a complete download is
    // more than kSize and not equal to it. The loop ends when the server closes, as "Connection:
    // close" asks. A non-empty range must bring its own line end.
    auto download = [&](const std::string& range) -> std::uintmax_t {
        const int fd = Connect(server.Port());
        const std::string request =
            "GET /content/series/7/packages/large.pkg HTTP/1.1\r\nHost: a\r\nConnection: "
            "close\r\n" +
            range + "\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::vector<char> buffer(1 << 16);
        std::uintmax_t total = 0;
        ssize_t n;
        while ((n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) total += n;
        ::close(fd);
        return total;
    };
    // 60 ranges in one request, as in a 239-byte probe: answered with the whole file.
    std::string ranges = "Range: bytes=0-1";
    // Adds ",1000-" up to ",59000-", each open to the end of the file. Served one by one, these
    // ranges would come to almost 59 times the file.
    for (int i = 1; i < 60; ++i) ranges.append(",").append(std::to_string(i * 1000)).append("-");
    ranges += "\r\n";
    EXPECT_GT(download(ranges), kSize);
    std::vector<std::thread> parallel;
    std::atomic<int> complete = 0;
    for (int i = 0; i < 8; ++i) {
        parallel.emplace_back([&] { complete += download("") > kSize; });
    }
    for (auto& t : parallel) t.join();
    EXPECT_EQ(complete, 8);
    // The kernel keeps a high-water mark, so one reading after the downloads also covers a short
    // peak during them.
    const long peak = PeakMegabytes(server.Pid());
    std::printf("peak memory %ld MiB (%ld MiB before the downloads)\n", peak, before);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's shadow memory and quarantine of freed blocks come on top: bound the growth.
    EXPECT_LT(peak - before, 100) << "MiB at the peak; " << before << " MiB before the downloads";
#else
    // The bound equals the size of the file: a server holding even one whole copy in memory would
    // exceed it.
    EXPECT_LT(peak, 100) << "MiB at the peak; " << before << " MiB before the downloads";
#endif
    EXPECT_EQ(server.Stop(SIGTERM), 0);
}

class ServerKillTest : public ::testing::TestWithParam<Store> {};

// The promise runs one way: a user answered 201 must be in the database afterwards. An event
// stored just before the kill may have lost its answer, so more may be stored than acknowledged,
// and that is no failure.
TEST_P(ServerKillTest, EveryEventAnswered201SurvivesSigkillUnderLoad) {
    testing_support::TempDir dir;
    const auto db = tools_test::NewDatabase(GetParam(), dir.path());
    testing_support::ServerProcess server(kFixture, db, dir.path() / "log");
    ASSERT_GT(server.Port(), 0) << server.FirstLine();
    std::mutex mutex;
    std::vector<std::string> acknowledged;
    std::atomic<bool> killed = false;
    std::vector<std::thread> clients;
    for (int c = 0; c < 16; ++c) {
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", server.Port());
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);  // as libcurl does
            client.set_read_timeout(5);
            // Client and round make each user unique, for example "k3-17", so an acknowledged post
            // can be matched with one stored user.
            for (int n = 0; !killed; ++n) {
                const std::string user = std::string("k")
                                             .append(std::to_string(c))
                                             .append("-")
                                             .append(std::to_string(n));
                auto result = client.Post("/api/v1/events/", EventForm(user),
                                          "application/x-www-form-urlencoded");
                if (result && result->status == 201) {
                    std::lock_guard lock(mutex);
                    acknowledged.push_back(user);
                }
            }
        });
    }
    // Killed in the middle of a steady load: once a good number of events are answered.
    const auto answered = [&] {
        std::lock_guard lock(mutex);
        return acknowledged.size();
    };
    for (auto until = std::chrono::steady_clock::now() + 10s;
         answered() < 100 && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(10ms);
    }
    // SIGKILL cannot be caught, so the server gets no chance to flush or close anything. The flag
    // is set afterwards, which keeps the clients posting at the moment of the kill.
    server.Stop(SIGKILL);
    killed = true;
    // After the joins nobody else touches acknowledged, so it is read below without the mutex.
    for (auto& t : clients) t.join();

    const auto stored = tools_test::StoredUsers(db);
    std::printf("%zu events answered 201 before SIGKILL, %zu stored\n", acknowledged.size(),
                stored.size());
    ASSERT_GT(acknowledged.size(), 20u) << "too little load to show anything";
    std::size_t lost = 0;
    for (const auto& user : acknowledged) lost += stored.count(user) == 0;
    EXPECT_EQ(lost, 0u) << "of " << acknowledged.size() << " answered 201, " << stored.size()
                        << " stored";
}

// After a PostgreSQL restart the first use of each pooled connection failed: posts answered 500
// by the hundred, a statistics request too, and the stop line read "stopped, -1 events stored".
TEST(ServerProcessTest, APostgresRestartAnswersNo500AndTheStopLineCountsRight) {
    testing_support::TempDir dir;
    const auto db = tools_test::NewDatabase(Store::Postgres, dir.path());
    testing_support::ServerProcess server(kFixture, db, dir.path() / "log");
    ASSERT_GT(server.Port(), 0) << server.FirstLine();
    httplib::Client statistics("127.0.0.1", server.Port());
    auto statisticsStatus = [&] {
        auto result = statistics.Get("/api/v1/events/choices/?episode=100");
        return result ? result->status : -1;
    };
    // Makes the statistics use their database connection before the restart, so that the same
    // request after it meets a connection that has been cut.
    EXPECT_EQ(statisticsStatus(), 200);
    std::atomic<int> answered201 = 0, other = 0;
    std::atomic<bool> restarted = false, stop = false;
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c) {
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", server.Port());
            client.set_keep_alive(true);
            // Long enough for a post to wait out the restart; a shorter limit could count a late
            // answer as a failed one.
            client.set_read_timeout(20);
            int afterRestart = 0;
            // Each client goes on after the stop flag until five of its answers have arrived with
            // restarted set, so the restart is followed by posts from all eight.
            for (int n = 0; !stop || afterRestart < 5; ++n) {
                std::string reader("r");  // appended: GCC 12's false -Wrestrict at -O3
                reader += std::to_string(c);
                reader += '-';
                reader += std::to_string(n);
                auto result = client.Post("/api/v1/events/", EventForm(reader),
                                          "application/x-www-form-urlencoded");
                // The conditional yields one of the two atomics itself, and that one is
                // incremented; no answer at all counts as other.
                ++(result && result->status == 201 ? answered201 : other);
                afterRestart += restarted;
            }
        });
    }
    while (answered201 < 50) std::this_thread::sleep_for(10ms);
    // The clients keep posting throughout, so posts that arrive while the database is down must
    // end in 201 as well.
    testing_support::PostgresCluster::Shared().Restart();
    restarted = true;
    stop = true;
    for (auto& t : clients) t.join();
    std::printf("%d posts answered 201 across the restart, %d otherwise\n", answered201.load(),
                other.load());
    EXPECT_EQ(statisticsStatus(), 200) << "the statistics' own connection, first use";
    EXPECT_EQ(other, 0) << "posts not answered 201, of " << answered201 + other;
    EXPECT_EQ(server.Stop(SIGTERM), 0);
    std::ifstream in(dir.path() / "log");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The count must match exactly: an event lost after its 201, or one written twice by a
    // repeated attempt, would change it. Starting the text at "stopped, " keeps 90 from matching
    // 190.
    EXPECT_NE(log.find("stopped, " + std::to_string(answered201) + " events stored"),
              std::string::npos)
        << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, ServerKillTest, ::testing::Values(Store::Sqlite, Store::Postgres),
                         [](const auto& info) { return tools_test::StoreName(info.param); });

}  // namespace
