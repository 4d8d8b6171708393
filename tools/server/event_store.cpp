#include "event_store.hpp"

#include <chrono>
#include <future>

#include "postgres_event_store.hpp"
#include "sqlite_event_store.hpp"

namespace morvane::tools::server {
namespace {

// Large enough to take a whole burst in one transaction, small enough that one batch does not
// hold the first poster for long.
constexpr std::size_t kMaxBatch = 512;
// Longest wait for the rest of a batch: well under what a sync costs a lone poster.
constexpr std::chrono::microseconds kGather{300};

}  // namespace

std::unique_ptr<EventStore> EventStore::Open(const std::string& location, std::string* error) {
    if (location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0) {
        return PostgresEventStore::Open(location, error);
    }
    return SqliteEventStore::Open(location, error);
}

EventStore::~EventStore() {
    StopCommitter();
}

void EventStore::Insert(Event event, Done done) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            queue_.push_back({std::move(event), std::move(done)});
            wake_.notify_one();
            return;
        }
    }
    done(false, "the store is closing");
}

bool EventStore::InsertNow(const Event& event, std::string* error) {
    std::promise<std::string> result;
    auto future = result.get_future();
    Insert(event, [&result](bool stored, const std::string& message) {
        result.set_value(stored ? std::string() : message.empty() ? "not stored" : message);
    });
    *error = future.get();
    return error->empty();
}

void EventStore::StartCommitter() {
    committer_ = std::thread([this] { CommitLoop(); });
}

void EventStore::StopCommitter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_one();
    }
    if (committer_.joinable()) committer_.join();
}

void EventStore::CommitLoop() {
    std::vector<Pending> taken;
    std::vector<Event> batch;
    std::size_t lastBatch = 1;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and everything queued is written
            // The posters answered by the last batch are sending their next events: wait a
            // moment for as many, or one sync would serve only the first to arrive.
            wake_.wait_for(lock, kGather, [&] { return stopping_ || queue_.size() >= lastBatch; });
            // Everything that arrived while the last batch was being synced goes in this one.
            while (!queue_.empty() && taken.size() < kMaxBatch) {
                taken.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
        }
        batch.clear();
        for (auto& pending : taken) batch.push_back(std::move(pending.event));
        lastBatch = batch.size();
        std::string error;
        const bool stored = WriteBatch(batch, &error);
        ++commits_;
        for (auto& pending : taken) pending.done(stored, error);
        taken.clear();
    }
}

}  // namespace morvane::tools::server
