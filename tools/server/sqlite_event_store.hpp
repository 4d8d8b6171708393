#pragma once
#include <atomic>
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
    // The journal is copied back into the database once it holds `checkpointPages` pages (4 KiB
    // each): 4096, 16 MiB.
    static std::unique_ptr<EventStore> Open(const std::filesystem::path& file, std::string* error,
                                            int checkpointPages = 4096);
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

    // Copies the WAL back into the database off the committer's path; once it holds
    // `checkpointPages_`, the committer has it start again from its beginning.
    void CheckpointLoop();
    void RestartJournal();
    static int OnCommit(void* store, sqlite3* db, const char* name, int pages);
    std::atomic<bool> restartDue_ = false;
    sqlite3* checkpointer_ = nullptr;
    int checkpointPages_ = 4096;
    std::mutex checkpointMutex_;
    std::condition_variable checkpointWake_;
    bool checkpointStop_ = false;
    bool checkpointDue_ = false;
    std::thread checkpointThread_;

    std::mutex readMutex_;
    sqlite3* reader_ = nullptr;
    sqlite3_stmt* votes_ = nullptr;
    sqlite3_stmt* count_ = nullptr;
    sqlite3_stmt* readers_ = nullptr;
    sqlite3_stmt* days_ = nullptr;
};

}  // namespace morvane::tools::server
