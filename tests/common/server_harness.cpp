#include "common/server_harness.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "common/postgres_cluster.hpp"

namespace tools_test {

std::string StoreName(Store store) {
    return store == Store::Sqlite ? "Sqlite" : "Postgres";
}

std::string NewDatabase(Store store, const std::filesystem::path& dir) {
    if (store == Store::Postgres) return PostgresCluster::Shared().NewDatabase();
    return (dir / "events.db").string();
}

ServerHarness::ServerHarness(const std::filesystem::path& fixture, Store store,
                             const server::HttpLimits& limits, const std::string& db) {
    content_ = dir_.path() / "content";
    std::filesystem::copy(fixture, content_, std::filesystem::copy_options::recursive);
    db_ = db.empty() ? NewDatabase(store, dir_.path()) : db;
    server::ServerOptions options;
    options.content = content_;
    options.db = db_;
    options.limits = limits;
    options.port = 0;
    std::string error;
    if (!api_.Bind(options, &error)) throw std::runtime_error("server did not start: " + error);
    thread_ = std::thread([this] { api_.Run(); });
}

ServerHarness::~ServerHarness() {
    api_.Stop();
    thread_.join();
}

httplib::Client ServerHarness::Client() const {
    httplib::Client client("127.0.0.1", api_.Port());
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    return client;
}

std::pair<int, std::string> ServerHarness::RawGet(const std::string& target) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(api_.Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return {-1, ""};
    }
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), 0);
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, n);
    ::close(fd);
    int status = -1;
    if (answer.rfind("HTTP/1.1 ", 0) == 0) status = std::atoi(answer.c_str() + 9);
    const auto split = answer.find("\r\n\r\n");
    return {status, split == std::string::npos ? "" : answer.substr(split + 4)};
}

}  // namespace tools_test
