#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "event_form.hpp"

namespace morvane::tools::server {

// Per choice passage, the number of readers whose latest pick is each option index.
using ChoiceVoteMap = std::map<std::string, std::map<long long, long long>>;

// What the publisher's dashboard shows besides the choices.
struct DashboardCounts {
    // Per episode id, the readers who posted "start_episode" and "complete_episode".
    std::map<std::string, std::pair<long long, long long>> readers;
    // Events per day (days since 1970-01-01 UTC), the latest 30 days that had any, oldest first.
    std::vector<std::pair<long long, long long>> eventsPerDay;
};

// Posted events and the statistics kept beside them. Inserts are queued and written by one
// committer thread in batches, one transaction (and one sync) per batch: an insert is answered
// only once its batch is durable, and concurrent posts share the cost of the sync. The latest
// pick per reader and the reader count per option are updated in the same transaction, so a
// statistics request reads a few rows however many events there are.
class EventStore {
public:
    // Runs once the event is stored durably (`stored`), or failed with the reason; on the
    // committer thread.
    using Done = std::function<void(bool stored, const std::string& error)>;

    // "postgresql://..." opens PostgreSQL; anything else is an SQLite file, created if missing.
    // Creates or migrates the schema; null with the reason in `error` on failure.
    static std::unique_ptr<EventStore> Open(const std::string& location, std::string* error);
    virtual ~EventStore();
    EventStore(const EventStore&) = delete;
    EventStore& operator=(const EventStore&) = delete;

    void Insert(Event event, Done done);
    // Insert, then waits for the commit.
    bool InsertNow(const Event& event, std::string* error);
    virtual bool ChoiceVotes(const std::string& episodeId, ChoiceVoteMap* votes,
                             std::string* error) = 0;
    virtual long long Count() = 0;
    virtual bool Dashboard(DashboardCounts* counts, std::string* error) = 0;
    // Batches written so far (one transaction and one sync each).
    long long Commits() const { return commits_; }

    // The schema version this build creates and migrates to.
    static constexpr int kSchemaVersion = 2;

protected:
    EventStore() = default;
    // Writes the batch and its statistics in one durable transaction.
    virtual bool WriteBatch(const std::vector<Event>& batch, std::string* error) = 0;
    // Derived stores start the committer once open and stop it (committing what is queued)
    // before they close.
    void StartCommitter();
    void StopCommitter();

private:
    void CommitLoop();

    struct Pending {
        Event event;
        Done done;
    };
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Pending> queue_;
    bool stopping_ = false;
    std::thread committer_;
    std::atomic<long long> commits_ = 0;
};

}  // namespace morvane::tools::server
