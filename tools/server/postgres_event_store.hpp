#pragma once
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include <pqxx/connection>

#include "event_store.hpp"

namespace morvane::tools::server {

// Events in PostgreSQL, shared by every instance pointed at the same database. Each batch
// takes a transaction-wide advisory lock, so batches from several instances update the
// statistics one after the other and the latest pick is always the one stored last.
class PostgresEventStore final : public EventStore {
public:
    static std::unique_ptr<EventStore> Open(const std::string& uri, std::string* error);
    ~PostgresEventStore() override;

    bool ChoiceVotes(const std::string& episodeId, ChoiceVoteMap* votes,
                     std::string* error) override;
    long long Count() override;
    bool Dashboard(DashboardCounts* counts, std::string* error) override;

private:
    PostgresEventStore() = default;
    bool WriteBatch(const std::vector<Event>& batch, std::string* error) override;
    // Connects again after a lost connection, trying for up to `patience`; false with the
    // reason.
    bool Connect(std::unique_ptr<pqxx::connection>* connection, std::string* error,
                 std::chrono::milliseconds patience = {});
    // Runs `use` on the connection. One the server has dropped (a restart ends them all, and
    // each learns it on its next use) is opened again, tried for up to `patience`, and `use`
    // runs once more: nothing it did was committed.
    template <class Use>
    bool Run(std::unique_ptr<pqxx::connection>* connection, std::string* error,
             std::chrono::milliseconds patience, Use use);

    std::string uri_;
    std::unique_ptr<pqxx::connection> writer_;  // the committer's own
    std::mutex readMutex_;
    std::unique_ptr<pqxx::connection> reader_;
};

}  // namespace morvane::tools::server
