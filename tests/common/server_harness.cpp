/*
 * Runs the API server on a thread of the test process and gives tests several ways to look at it.
 * The constructor copies the fixture, chooses a database, binds and only then starts the thread;
 * Stop() ends Run and joins. Client() speaks ordinary HTTP, while RawGet() builds on Exchange() to
 * send bytes that a client library might rewrite. StoredUsers() goes around the server and queries
 * the database itself.
 */
#include "common/server_harness.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>

#include <sqlite3.h>
#include <pqxx/pqxx>

#include "common/postgres_cluster.hpp"

namespace tools_test {

std::string StoreName(Store store) {
    return store == Store::Sqlite ? "Sqlite" : "Postgres";
}

std::string NewDatabase(Store store, const std::filesystem::path& dir) {
    if (store == Store::Postgres) return testing_support::PostgresCluster::Shared().NewDatabase();
    return (dir / "events.db").string();
}

ServerHarness::ServerHarness(const std::filesystem::path& fixture, HarnessOptions harness) {
    content_ = dir_.path() / "content";
    std::filesystem::copy(fixture, content_, std::filesystem::copy_options::recursive);
    // Passing the Db() of an earlier harness lets a new server open the data that one left.
    db_ = harness.db.empty() ? NewDatabase(harness.store, dir_.path()) : harness.db;
    server::ServerOptions options;
    options.content = content_;
    options.db = db_;
    options.baseUrl = harness.baseUrl;
    options.adminToken = harness.adminToken;
    options.limits = harness.limits;
    options.port = 0;
    std::string error;
    // Bound on the calling thread, so a failure throws from the constructor before there is a
    // thread to join.
    if (!api_.Bind(options, &error)) throw std::runtime_error("server did not start: " + error);
    thread_ = std::thread([this] { api_.Run(); });
}

ServerHarness::~ServerHarness() {
    Stop();
}

std::chrono::milliseconds ServerHarness::Stop() {
    // After a first Stop() the thread is no longer joinable, so the destructor's call does nothing
    // and returns zero.
    if (!thread_.joinable()) return {};
    const auto start = std::chrono::steady_clock::now();
    api_.Stop();
    thread_.join();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

httplib::Client ServerHarness::Client() const {
    httplib::Client client("127.0.0.1", api_.Port());
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    return client;
}

std::string ServerHarness::Exchange(const std::string& bytes,
                                    std::chrono::milliseconds wait) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(api_.Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{};
    // Whole seconds and the remainder in microseconds: 1500 ms becomes 1 s and 500000 us. The
    // limit applies to each recv, not to the whole exchange, and zero would mean waiting without
    // limit.
    timeout.tv_sec = wait.count() / 1000;
    timeout.tv_usec = (wait.count() % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, n);
    }
    ::close(fd);
    return answer;
}

std::pair<int, std::string> ServerHarness::RawGet(const std::string& target) const {
    // "Connection: close" makes the server end the connection after its answer; otherwise
    // Exchange() would sit out its whole timeout.
    const std::string answer =
        Exchange("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    int status = -1;
    // The status starts after the 9 characters of "HTTP/1.1 ", and atoi stops at the next space:
    // "HTTP/1.1 404 Not Found" gives 404.
    if (answer.rfind("HTTP/1.1 ", 0) == 0) status = std::atoi(answer.c_str() + 9);
    const auto split = answer.find("\r\n\r\n");
    return {status, split == std::string::npos ? "" : answer.substr(split + 4)};
}

std::set<std::string> StoredUsers(const std::string& db) {
    std::set<std::string> users;
    if (db.rfind("postgresql://", 0) == 0) {
        pqxx::connection connection(db);
        pqxx::nontransaction work(connection);
        for (const auto& row : work.exec("SELECT user_pseudo_id FROM events")) {
            users.insert(row[0].as<std::string>());
        }
        return users;
    }
    sqlite3* handle = nullptr;
    sqlite3_stmt* statement = nullptr;
    // Read-only mode does not create a missing file, so a wrong path gives an empty set.
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(handle, "SELECT user_pseudo_id FROM events", -1, &statement, nullptr) ==
            SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            users.insert(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
    }
    // Reached on failure too, as both calls accept null. The statement goes first, because
    // sqlite3_close refuses a connection that still has one.
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return users;
}

}  // namespace tools_test
