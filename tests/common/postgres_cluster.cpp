/*
 * Runs a private PostgreSQL server for the test program by calling initdb and pg_ctl through the
 * shell. Shared builds the cluster on first use; the constructor finds the programs, creates the
 * data folder and tries ports until the server starts. NewDatabase and Restart then work against
 * that one server, and the destructor stops it.
 */
#include "common/postgres_cluster.hpp"

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>

#include <pqxx/pqxx>

#include "common/loopback_port.hpp"

namespace testing_support {
namespace fs = std::filesystem;

namespace {

// The newest server version installed (/usr/lib/postgresql/N/bin).
std::string FindBin() {
    int best = -1;
    std::error_code ec;
    // With an error_code, a missing folder gives an empty loop instead of an exception, and best
    // stays -1.
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // Compared as numbers, since as text 9 would come after 16.
        if (fs::exists(entry.path() / "bin/initdb") && std::stoi(name) > best)
            best = std::stoi(name);
    }
    if (best < 0) {
        throw std::runtime_error(
            "PostgreSQL is not installed (initdb not found under "
            "/usr/lib/postgresql; `make deps` installs it)");
    }
    return "/usr/lib/postgresql/" + std::to_string(best) + "/bin/";
}

void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

PostgresCluster& PostgresCluster::Shared() {
    static std::once_flag once;
    static std::unique_ptr<PostgresCluster> cluster;
    static std::string failure;
    std::call_once(once, [] {
        try {
            cluster.reset(new PostgresCluster);
        } catch (const std::exception& e) {
            // An exception leaving call_once would let the next call try again; kept here, it
            // makes later calls fail at once with the same reason.
            failure = e.what();
        }
    });
    if (!cluster) throw std::runtime_error(failure);
    return *cluster;
}

PostgresCluster::PostgresCluster() : bin_(FindBin()) {
    // PostgreSQL refuses to run as root: the folder goes to its own user.
    if (::geteuid() == 0) {
        runAs_ = "runuser -u postgres -- ";
        Run("chown postgres " + dir_.path().string());
    }
    const auto data = dir_.path() / "data";
    Run(runAs_ + bin_ + "initdb -D " + data.string() +
        " -U morvane -A trust -E UTF8 --locale=C --no-instructions >" +
        (dir_.path() / "initdb.log").string() + " 2>&1");
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
        // The port is released before the server binds it, so another process may take it first; a
        // failed start asks for a port again.
        const int port = FreeLoopbackPort();
        const std::string command = runAs_ + bin_ + "pg_ctl -D " + data.string() + " -l " +
                                    (dir_.path() / "server.log").string() + " -w -t 60 -o \"-p " +
                                    std::to_string(port) + " -k " + dir_.path().string() +
                                    " -c listen_addresses=127.0.0.1\" start >/dev/null";
        if (std::system(command.c_str()) == 0) port_ = port;
    }
    if (port_ == 0) throw std::runtime_error("pg_ctl could not start PostgreSQL");
}

PostgresCluster::~PostgresCluster() {
    // An immediate stop skips the final checkpoint, which data made only for this run does not
    // need.
    const std::string command = runAs_ + bin_ + "pg_ctl -D " + (dir_.path() / "data").string() +
                                " -m immediate stop >/dev/null 2>&1";
    [[maybe_unused]] const int ignored = std::system(command.c_str());
}

void PostgresCluster::Restart() {
    // pg_ctl restart reuses the options of the last start, which is how the port and socket folder
    // stay the same.
    Run(runAs_ + bin_ + "pg_ctl -D " + (dir_.path() / "data").string() + " -l " +
        (dir_.path() / "server.log").string() + " -w -t 60 -m fast restart >/dev/null");
}

std::string PostgresCluster::NewDatabase() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const std::string base = "postgresql://morvane@127.0.0.1:" + std::to_string(port_) + "/";
    const std::string name =
        "test" + std::to_string(::getpid()) + "_" + std::to_string(++databases_);
    pqxx::connection admin(base + "postgres");
    // CREATE DATABASE cannot run inside a transaction block, hence the nontransaction.
    pqxx::nontransaction work(admin);
    work.exec("CREATE DATABASE " + name);
    return base + name;
}

}  // namespace testing_support
