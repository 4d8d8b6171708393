#include "event_store.hpp"

#include <future>

#include "postgres_event_store.hpp"
#include "sqlite_event_store.hpp"

namespace server {
namespace {

// Large enough to take a whole burst in one transaction, small enough that one batch does not
// hold the first poster for long.
constexpr std::size_t kMaxBatch = 512;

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
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and everything queued is written
            // Everything that arrived while the last batch was being synced goes in this one.
            while (!queue_.empty() && taken.size() < kMaxBatch) {
                taken.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
        }
        batch.clear();
        for (auto& pending : taken) batch.push_back(std::move(pending.event));
        std::string error;
        const bool stored = WriteBatch(batch, &error);
        for (auto& pending : taken) pending.done(stored, error);
        taken.clear();
    }
}

}  // namespace server
