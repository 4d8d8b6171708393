#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <httplib.h>

#include "api_server.hpp"
#include "common/temp_dir.hpp"

namespace server = morvane::tools::server;

namespace tools_test {

enum class Store { Sqlite, Postgres };

// "Sqlite" or "Postgres", for test names.
std::string StoreName(Store store);

// A new empty database of that kind: an SQLite file under `dir`, or a database of the shared
// PostgreSQL cluster.
std::string NewDatabase(Store store, const std::filesystem::path& dir);

// Every member has an initializer, so a designated list may name only some.
struct HarnessOptions {
    Store store = Store::Sqlite;
    std::string db{};          // empty: a new database of the store's kind
    std::string baseUrl{};     // empty: the server's own address
    std::string adminToken{};  // empty: no dashboard
    server::HttpLimits limits{};
};

// The user_pseudo_id of every stored event, read straight from the database.
std::set<std::string> StoredUsers(const std::string& db);

// A morvane-server started in this process on an ephemeral loopback port, serving a copy of
// the fixture folder (so tests may add files beside and inside it).
class ServerHarness {
public:
    explicit ServerHarness(const std::filesystem::path& fixture, HarnessOptions options = {});
    ~ServerHarness();

    const std::filesystem::path& Content() const { return content_; }
    const std::filesystem::path& Dir() const { return dir_.path(); }
    std::string BaseUrl() const { return api_.BaseUrl(); }
    const std::string& Db() const { return db_; }
    int Port() const { return api_.Port(); }
    server::EventStore& Events() { return api_.Events(); }
    httplib::Client Client() const;
    // Sends `target` as written, byte for byte, and returns the status and body.
    std::pair<int, std::string> RawGet(const std::string& target) const;
    // Sends `bytes` as they are on a new connection and returns all the server writes until
    // it closes (or nothing arrives for `wait`).
    std::string Exchange(const std::string& bytes,
                         std::chrono::milliseconds wait = std::chrono::seconds(5)) const;
    // Stops the server now (the destructor does it otherwise); returns how long Run took to
    // come back.
    std::chrono::milliseconds Stop();

private:
    testing_support::TempDir dir_;
    std::filesystem::path content_;
    std::string db_;
    server::ApiServer api_;
    std::thread thread_;
};

}  // namespace tools_test
