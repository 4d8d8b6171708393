#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "event_form.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace server {

// Posted events in one SQLite file (WAL journal). Every statement is prepared once with
// bound parameters; one connection serialised by a mutex serves all request threads.
class EventStore {
public:
    // Opens or creates the database; null with the reason in `error` on failure.
    static std::unique_ptr<EventStore> Open(const std::filesystem::path& file, std::string* error);
    ~EventStore();
    EventStore(const EventStore&) = delete;
    EventStore& operator=(const EventStore&) = delete;

    bool Insert(const Event& event, std::string* error);
    // Per choice passage of the episode, the number of readers whose latest pick is each index.
    bool ChoiceVotes(const std::string& episodeId,
                     std::map<std::string, std::map<long long, long long>>* votes,
                     std::string* error);
    long long Count();

    EventStore() = default;  // use Open

private:
    bool Prepare(const char* sql, sqlite3_stmt** statement, std::string* error);

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* votes_ = nullptr;
    sqlite3_stmt* count_ = nullptr;
};

}  // namespace server
