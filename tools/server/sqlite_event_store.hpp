#pragma once
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>

#include "event_store.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace morvane::tools::server {

// Events in one SQLite file, WAL journal synced at every commit. The committer has its own
// connection; requests read through another, so a read never waits for a write.
class SqliteEventStore final : public EventStore {
public:
    static std::unique_ptr<EventStore> Open(const std::filesystem::path& file, std::string* error);
    ~SqliteEventStore() override;

    bool ChoiceVotes(const std::string& episodeId, ChoiceVoteMap* votes,
                     std::string* error) override;
    long long Count() override;
    bool Dashboard(DashboardCounts* counts, std::string* error) override;

private:
    SqliteEventStore() = default;
    bool WriteBatch(const std::vector<Event>& batch, std::string* error) override;
    using VoteDeltas = std::map<std::tuple<std::string, std::string, long long>, long long>;
    bool WriteOne(const Event& event, long long now, VoteDeltas* deltas, std::string* error);
    bool Step(sqlite3_stmt* statement, std::string* error);

    sqlite3* writer_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* latest_ = nullptr;
    sqlite3_stmt* setLatest_ = nullptr;
    sqlite3_stmt* addVotes_ = nullptr;

    // Copies the WAL back into the database off the committer's path.
    void CheckpointLoop();
    sqlite3* checkpointer_ = nullptr;
    std::mutex checkpointMutex_;
    std::condition_variable checkpointWake_;
    bool checkpointStop_ = false;
    std::thread checkpointThread_;

    std::mutex readMutex_;
    sqlite3* reader_ = nullptr;
    sqlite3_stmt* votes_ = nullptr;
    sqlite3_stmt* count_ = nullptr;
    sqlite3_stmt* readers_ = nullptr;
    sqlite3_stmt* days_ = nullptr;
};

}  // namespace morvane::tools::server
