#include "event_store.hpp"

#include <chrono>

#include <sqlite3.h>

namespace server {
namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS events (
    id INTEGER PRIMARY KEY,
    received_at INTEGER NOT NULL,
    user_pseudo_id TEXT NOT NULL,
    name TEXT NOT NULL,
    value TEXT NOT NULL,
    serie_id TEXT,
    season_id TEXT,
    episode_id TEXT,
    choice_id TEXT,
    choice_index INTEGER
);
CREATE INDEX IF NOT EXISTS events_choice ON events (episode_id, choice_id, user_pseudo_id)
    WHERE name = 'choice';
)sql";

// A reader's latest pick per choice is the row with the highest id for that reader and choice.
constexpr const char* kVotes = R"sql(
SELECT choice_id, choice_index, COUNT(*) FROM (
    SELECT choice_id, choice_index,
           ROW_NUMBER() OVER (PARTITION BY serie_id, choice_id, user_pseudo_id
                              ORDER BY id DESC) AS rank
    FROM events WHERE name = 'choice' AND episode_id = ?1)
WHERE rank = 1 GROUP BY choice_id, choice_index ORDER BY choice_id, choice_index
)sql";

constexpr const char* kInsert = R"sql(
INSERT INTO events (received_at, user_pseudo_id, name, value, serie_id, season_id, episode_id,
                    choice_id, choice_index)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)
)sql";

void BindText(sqlite3_stmt* statement, int index, const std::string& text, bool present = true) {
    if (!present) {
        sqlite3_bind_null(statement, index);
        return;
    }
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
}

// Resets a statement when the call that used it returns.
struct StatementReset {
    sqlite3_stmt* statement;
    ~StatementReset() {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};

}  // namespace

std::unique_ptr<EventStore> EventStore::Open(const std::filesystem::path& file,
                                             std::string* error) {
    auto store = std::make_unique<EventStore>();
    if (sqlite3_open_v2(file.c_str(), &store->db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        *error = file.string() + ": " + (store->db_ ? sqlite3_errmsg(store->db_) : "cannot open");
        return nullptr;
    }
    sqlite3_busy_timeout(store->db_, 5000);
    for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", kSchema}) {
        char* message = nullptr;
        if (sqlite3_exec(store->db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            *error = file.string() + ": " + (message ? message : "setup failed");
            sqlite3_free(message);
            return nullptr;
        }
    }
    if (!store->Prepare(kInsert, &store->insert_, error) ||
        !store->Prepare(kVotes, &store->votes_, error) ||
        !store->Prepare("SELECT COUNT(*) FROM events", &store->count_, error)) {
        return nullptr;
    }
    return store;
}

EventStore::~EventStore() {
    for (auto* statement : {insert_, votes_, count_}) sqlite3_finalize(statement);
    sqlite3_close(db_);
}

bool EventStore::Prepare(const char* sql, sqlite3_stmt** statement, std::string* error) {
    if (sqlite3_prepare_v2(db_, sql, -1, statement, nullptr) == SQLITE_OK) return true;
    *error = sqlite3_errmsg(db_);
    return false;
}

bool EventStore::Insert(const Event& event, std::string* error) {
    std::lock_guard lock(mutex_);
    StatementReset reset{insert_};
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    sqlite3_bind_int64(insert_, 1, now);
    BindText(insert_, 2, event.userPseudoId);
    BindText(insert_, 3, event.name);
    BindText(insert_, 4, event.value);
    BindText(insert_, 5, event.serieId, event.isChoice);
    BindText(insert_, 6, event.seasonId, event.isChoice);
    BindText(insert_, 7, event.episodeId, event.isChoice);
    BindText(insert_, 8, event.choiceId, event.isChoice);
    if (event.isChoice) {
        sqlite3_bind_int64(insert_, 9, event.choiceIndex);
    } else {
        sqlite3_bind_null(insert_, 9);
    }
    if (sqlite3_step(insert_) == SQLITE_DONE) return true;
    *error = sqlite3_errmsg(db_);
    return false;
}

bool EventStore::ChoiceVotes(const std::string& episodeId,
                             std::map<std::string, std::map<long long, long long>>* votes,
                             std::string* error) {
    std::lock_guard lock(mutex_);
    StatementReset reset{votes_};
    BindText(votes_, 1, episodeId);
    int rc;
    while ((rc = sqlite3_step(votes_)) == SQLITE_ROW) {
        const auto* choice = reinterpret_cast<const char*>(sqlite3_column_text(votes_, 0));
        (*votes)[choice ? choice : ""][sqlite3_column_int64(votes_, 1)] =
            sqlite3_column_int64(votes_, 2);
    }
    if (rc == SQLITE_DONE) return true;
    *error = sqlite3_errmsg(db_);
    return false;
}

long long EventStore::Count() {
    std::lock_guard lock(mutex_);
    StatementReset reset{count_};
    return sqlite3_step(count_) == SQLITE_ROW ? sqlite3_column_int64(count_, 0) : -1;
}

}  // namespace server
