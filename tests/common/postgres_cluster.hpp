#pragma once
#include <memory>
#include <string>

#include "common/temp_dir.hpp"

namespace testing_support {

// A PostgreSQL cluster from the system's packages, made with initdb in a temporary folder and
// started with pg_ctl on a free loopback port (as the "postgres" user when running as root),
// stopped when the test program ends.
class PostgresCluster {
public:
    // The program's one cluster, started on first use; throws with the reason when it cannot.
    static PostgresCluster& Shared();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // A new empty database; its postgresql:// address.
    std::string NewDatabase();
    // Restarts the server as an operator would (fast shutdown: every session is ended), back on
    // the same port once this returns.
    void Restart();

private:
    PostgresCluster();

    TempDir dir_;
    std::string bin_;    // folder of initdb, pg_ctl
    std::string runAs_;  // "runuser -u postgres -- " when root, else ""
    int port_ = 0;
    int databases_ = 0;
};

}  // namespace testing_support
