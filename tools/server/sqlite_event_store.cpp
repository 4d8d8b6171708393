/*
 * Writes batches of events to SQLite and, in the same transaction, keeps a table of votes per
 * option up to date, so vote requests read a small summary and not the events themselves. Opening
 * a store migrates the schema, prepares statements on separate writer and reader connections, then
 * starts the checkpoint thread and the committer, in that order; destruction stops them in
 * reverse. Journal growth is handled in a loop: a commit wakes the checkpoint thread, which copies
 * pages back and flags a restart, and the next batch does that restart before it begins. Reads
 * share one connection and its statements under one mutex.
 */
#include "sqlite_event_store.hpp"

#include <chrono>

#include <sqlite3.h>

namespace morvane::tools::server {
namespace {

// Version 1 held the events alone; version 2 adds the statistics kept up to date by inserts.
constexpr const char* kEventsTable = R"sql(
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

// A reader's latest pick per choice (the highest event id), and per option the number of
// readers whose latest pick it is. Filled from the events already stored when migrating.
constexpr const char* kStatisticsTables = R"sql(
CREATE TABLE latest_picks (
    episode_id TEXT NOT NULL,
    serie_id TEXT NOT NULL,
    choice_id TEXT NOT NULL,
    user_pseudo_id TEXT NOT NULL,
    choice_index INTEGER NOT NULL,
    PRIMARY KEY (episode_id, serie_id, choice_id, user_pseudo_id)
) WITHOUT ROWID;
CREATE TABLE pick_counts (
    episode_id TEXT NOT NULL,
    choice_id TEXT NOT NULL,
    choice_index INTEGER NOT NULL,
    readers INTEGER NOT NULL,
    PRIMARY KEY (episode_id, choice_id, choice_index)
) WITHOUT ROWID;
INSERT INTO latest_picks
    SELECT episode_id, serie_id, choice_id, user_pseudo_id, choice_index FROM (
        SELECT episode_id, serie_id, choice_id, user_pseudo_id, choice_index,
               ROW_NUMBER() OVER (PARTITION BY episode_id, serie_id, choice_id, user_pseudo_id
                                  ORDER BY id DESC) AS rank
        FROM events WHERE name = 'choice')
    WHERE rank = 1;
INSERT INTO pick_counts
    SELECT episode_id, choice_id, choice_index, COUNT(*) FROM latest_picks
    GROUP BY episode_id, choice_id, choice_index;
)sql";

// For the dashboard's readers who started and finished each episode.
constexpr const char* kProgressIndex = R"sql(
CREATE INDEX IF NOT EXISTS events_progress ON events (name, episode_id, user_pseudo_id)
    WHERE name IN ('start_episode', 'complete_episode');
)sql";

// A reader who starts an episode several times counts once. The name list repeats the condition of
// events_progress, which SQLite needs to see before it can use that partial index.
constexpr const char* kReaders = R"sql(
SELECT episode_id, name, COUNT(DISTINCT user_pseudo_id) FROM events
WHERE name IN ('start_episode', 'complete_episode') AND episode_id IS NOT NULL
GROUP BY episode_id, name
)sql";
// Integer division turns milliseconds into days since 1970 in UTC: 172800000 gives day 2. The
// inner query keeps the newest 30 days that have events, the outer one puts them back in ascending
// order; a day without events has no row.
constexpr const char* kDays = R"sql(
SELECT * FROM (SELECT received_at / 86400000 AS day, COUNT(*) FROM events
               GROUP BY day ORDER BY day DESC LIMIT 30) ORDER BY day
)sql";

constexpr const char* kInsert = R"sql(
INSERT INTO events (received_at, user_pseudo_id, name, value, serie_id, season_id, episode_id,
                    choice_id, choice_index)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)
)sql";
constexpr const char* kLatest = R"sql(
SELECT choice_index FROM latest_picks
WHERE episode_id = ?1 AND serie_id = ?2 AND choice_id = ?3 AND user_pseudo_id = ?4
)sql";
// The primary key is the table's one uniqueness rule, so a conflict means this reader already has
// a pick for the choice, and it is replaced.
constexpr const char* kSetLatest = R"sql(
INSERT INTO latest_picks VALUES (?1, ?2, ?3, ?4, ?5)
ON CONFLICT DO UPDATE SET choice_index = excluded.choice_index
)sql";
// The number added may be negative. An option that loses its last reader keeps its row at 0, which
// kVotes filters out.
constexpr const char* kAddVotes = R"sql(
INSERT INTO pick_counts VALUES (?1, ?2, ?3, ?4)
ON CONFLICT DO UPDATE SET readers = readers + excluded.readers
)sql";
constexpr const char* kVotes = R"sql(
SELECT choice_id, choice_index, readers FROM pick_counts
WHERE episode_id = ?1 AND readers > 0 ORDER BY choice_id, choice_index
)sql";

// With `present` false the column becomes NULL, which is not the same as empty text: kReaders
// leaves out events whose episode is NULL. SQLITE_TRANSIENT makes SQLite take its own copy, so
// `text` need not outlive the call.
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
        // Resetting ends the statement's read, which would otherwise hold its snapshot and keep
        // the journal from restarting. A reset leaves bound values in place, hence the separate
        // clearing.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};

bool Exec(sqlite3* db, const char* sql, std::string* error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    *error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

bool Prepare(sqlite3* db, const char* sql, sqlite3_stmt** statement, std::string* error) {
    if (sqlite3_prepare_v2(db, sql, -1, statement, nullptr) == SQLITE_OK) return true;
    *error = sqlite3_errmsg(db);
    return false;
}

// On failure SQLite usually still hands back a handle, from which the message is read; the caller
// has to close it. NOMUTEX leaves locking to the caller: a connection may be used by one thread at
// a time.
bool OpenConnection(const std::filesystem::path& file, sqlite3** db, std::string* error) {
    if (sqlite3_open_v2(file.c_str(), db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        *error = *db ? sqlite3_errmsg(*db) : "cannot open";
        return false;
    }
    sqlite3_busy_timeout(*db, 5000);
    // FULL: the WAL is synced at every commit, so an answered event survives a crash.
    return Exec(*db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", error);
}

// Gives 0 for a new file and -1 when the version cannot be read, which Migrate takes as a failure.
int UserVersion(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    int version = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        version = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
    return version;
}

// Creates the schema or brings an older one up to date, in one transaction.
bool Migrate(sqlite3* db, std::string* error) {
    // The write lock is taken before the version is read. Two processes opening the same old file
    // therefore migrate one after the other, and the second sees the new version; the statistics
    // tables are created without IF NOT EXISTS and would fail the second time.
    if (!Exec(db, "BEGIN IMMEDIATE", error)) return false;
    int version = UserVersion(db);
    bool ok = version >= 0;
    if (ok && version > EventStore::kSchemaVersion) {
        *error = "schema version " + std::to_string(version) + " is newer than this server's " +
                 std::to_string(EventStore::kSchemaVersion);
        ok = false;
    }
    // Files written before versions were kept have the events table and user_version 0.
    if (ok && version < 1) ok = Exec(db, kEventsTable, error);
    if (ok && version < 2) ok = Exec(db, kStatisticsTables, error);
    // Run at every opening whatever the version, so a file that already has the statistics gets
    // the index too.
    if (ok) ok = Exec(db, kProgressIndex, error);
    // The version is written inside the transaction, so a rollback takes it back along with the
    // tables.
    if (ok && version < EventStore::kSchemaVersion) {
        ok = Exec(db, ("PRAGMA user_version=" + std::to_string(EventStore::kSchemaVersion)).c_str(),
                  error);
    }
    // The rollback's own message is dropped to keep the error that caused it.
    std::string ignored;
    return ok ? Exec(db, "COMMIT", error) : (Exec(db, "ROLLBACK", &ignored), false);
}

}  // namespace

std::unique_ptr<EventStore> SqliteEventStore::Open(const std::filesystem::path& file,
                                                   std::string* error, int checkpointPages) {
    std::unique_ptr<SqliteEventStore> store(new SqliteEventStore);
    store->checkpointPages_ = checkpointPages;
    // A journal that grew past twice the checkpoint's mark is cut back to it once it restarts.
    const std::string sizeLimit =
        "PRAGMA journal_size_limit=" + std::to_string(2LL * checkpointPages * 4096);
    std::string reason;
    // The order matters: tables must exist before statements naming them can be prepared. The
    // chain stops at the first failure, and the destructor then releases whatever was opened, the
    // other pointers still being null.
    const bool ok =
        OpenConnection(file, &store->writer_, &reason) && Migrate(store->writer_, &reason) &&
        Prepare(store->writer_, kInsert, &store->insert_, &reason) &&
        Prepare(store->writer_, kLatest, &store->latest_, &reason) &&
        Prepare(store->writer_, kSetLatest, &store->setLatest_, &reason) &&
        Prepare(store->writer_, kAddVotes, &store->addVotes_, &reason) &&
        Exec(store->writer_, "PRAGMA wal_autocheckpoint=0", &reason) &&
        Exec(store->writer_, sizeLimit.c_str(), &reason) &&
        OpenConnection(file, &store->checkpointer_, &reason) &&
        OpenConnection(file, &store->reader_, &reason) &&
        Prepare(store->reader_, kVotes, &store->votes_, &reason) &&
        Prepare(store->reader_, "SELECT COUNT(*) FROM events", &store->count_, &reason) &&
        Prepare(store->reader_, kReaders, &store->readers_, &reason) &&
        Prepare(store->reader_, kDays, &store->days_, &reason);
    if (!ok) {
        *error = file.string() + ": " + reason;
        return nullptr;
    }
    sqlite3_wal_hook(store->writer_, &SqliteEventStore::OnCommit, store.get());
    store->checkpointThread_ = std::thread([raw = store.get()] { raw->CheckpointLoop(); });
    // The committer comes last, once the statements, the hook and the checkpoint thread it relies
    // on are in place.
    store->StartCommitter();
    return store;
}

SqliteEventStore::~SqliteEventStore() {
    // The committer goes first: its batches use the writer's statements and, through the hook, the
    // checkpoint mutex and condition.
    StopCommitter();
    {
        std::lock_guard lock(checkpointMutex_);
        checkpointStop_ = true;
        checkpointWake_.notify_one();
    }
    if (checkpointThread_.joinable()) checkpointThread_.join();
    // Statements are finalized before their connections, since sqlite3_close refuses to close one
    // that still has any. Null pointers, left by an opening that failed, are accepted by both
    // calls.
    for (auto* statement :
         {insert_, latest_, setLatest_, addVotes_, votes_, count_, readers_, days_}) {
        sqlite3_finalize(statement);
    }
    sqlite3_close(writer_);
    sqlite3_close(checkpointer_);
    sqlite3_close(reader_);
}

// Called by SQLite on the committing thread after a commit on the writer, with the number of pages
// now in the journal. While a restart is pending there is no point in waking the checkpoint thread
// again. Any result but SQLITE_OK would be reported as an error of the commit.
int SqliteEventStore::OnCommit(void* raw, sqlite3*, const char*, int pages) {
    auto* store = static_cast<SqliteEventStore*>(raw);
    if (pages >= store->checkpointPages_ && !store->restartDue_) {
        std::lock_guard lock(store->checkpointMutex_);
        store->checkpointDue_ = true;
        store->checkpointWake_.notify_one();
    }
    return SQLITE_OK;
}

void SqliteEventStore::CheckpointLoop() {
    std::unique_lock lock(checkpointMutex_);
    while (true) {
        // A timeout also falls through to a checkpoint, so a journal below the mark is still
        // copied back about every 200 ms.
        checkpointWake_.wait_for(lock, std::chrono::milliseconds(200),
                                 [this] { return checkpointStop_ || checkpointDue_; });
        if (checkpointStop_) return;
        // Cleared before the copy starts: a commit that lands during the copy sets it again and
        // gets another round.
        checkpointDue_ = false;
        if (restartDue_) continue;
        // Released during the copy, because OnCommit takes this mutex on the committer's thread.
        lock.unlock();
        // Passive: copies what it can without waiting for, or holding up, the committer.
        int pages = 0;
        sqlite3_wal_checkpoint_v2(checkpointer_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &pages,
                                  nullptr);
        // `pages` is the journal's whole length, not the part copied. This thread alone raises the
        // flag and the committer alone clears it, so the plain assignment cannot wipe out a
        // pending request.
        restartDue_ = pages >= checkpointPages_;
        lock.lock();
    }
}

void SqliteEventStore::RestartJournal() {
    // Under steady posting a passive checkpoint never reaches the end of the journal, which would
    // then grow for ever: between two batches, the committer copies the few pages committed
    // since the passive one, and the next commit writes from the journal's start. Run from here,
    // it cannot starve behind the committer's own transactions.
    if (restartDue_.exchange(false)) {
        // RESTART waits for readers still using the journal, within the busy timeout. The result
        // is not needed: if it gives up, the pages stay in the journal, and its length makes the
        // checkpoint thread ask again.
        sqlite3_wal_checkpoint_v2(writer_, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
    }
}

// Stores the whole batch or none of it. Events are inserted one by one while vote changes gather
// in `deltas`, which is applied just before the commit.
bool SqliteEventStore::WriteBatch(const std::vector<Event>& batch, std::string* error) {
    // Must come before BEGIN, as a checkpoint cannot run inside the connection's own write
    // transaction.
    RestartJournal();
    if (!Exec(writer_, "BEGIN IMMEDIATE", error)) return false;
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Votes moved by the batch, summed per option and written once each at the end.
    VoteDeltas deltas;
    bool ok = true;
    for (const auto& event : batch) {
        if (!(ok = WriteOne(event, now, &deltas, error))) break;
    }
    for (auto it = deltas.begin(); ok && it != deltas.end(); ++it) {
        const auto& [option, delta] = *it;
        // Moves within a batch can cancel out. A reader stored on option 1 who posts 2 and then 1
        // leaves both options at 0, and neither row is touched.
        if (delta == 0) continue;
        StatementReset reset{addVotes_};
        BindText(addVotes_, 1, std::get<0>(option));
        BindText(addVotes_, 2, std::get<1>(option));
        sqlite3_bind_int64(addVotes_, 3, std::get<2>(option));
        sqlite3_bind_int64(addVotes_, 4, delta);
        ok = Step(addVotes_, error);
    }
    if (ok) return Exec(writer_, "COMMIT", error);
    std::string ignored;
    Exec(writer_, "ROLLBACK", &ignored);
    return false;
}

// For the writer's statements only, since the message is read from that connection.
bool SqliteEventStore::Step(sqlite3_stmt* statement, std::string* error) {
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
    *error = sqlite3_errmsg(writer_);
    return false;
}

// Needs the transaction opened by WriteBatch. Inserts the event and, for a choice, updates the
// reader's latest pick and records the change of votes in `deltas` without touching pick_counts.
bool SqliteEventStore::WriteOne(const Event& event, long long now, VoteDeltas* deltas,
                                std::string* error) {
    {
        StatementReset reset{insert_};
        sqlite3_bind_int64(insert_, 1, now);
        BindText(insert_, 2, event.userPseudoId);
        BindText(insert_, 3, event.name);
        BindText(insert_, 4, event.value);
        // Serie and season are stored only along with an episode; without one all three are NULL.
        const bool hasEpisode = !event.episodeId.empty();
        BindText(insert_, 5, event.serieId, hasEpisode);
        BindText(insert_, 6, event.seasonId, hasEpisode);
        BindText(insert_, 7, event.episodeId, hasEpisode);
        BindText(insert_, 8, event.choiceId, event.isChoice);
        if (event.isChoice) {
            sqlite3_bind_int64(insert_, 9, event.choiceIndex);
        } else {
            sqlite3_bind_null(insert_, 9);
        }
        if (!Step(insert_, error)) return false;
    }
    if (!event.isChoice) return true;

    // The reader's vote moves from their previous pick, if any, to this one.
    auto bindKey = [&event](sqlite3_stmt* statement) {
        BindText(statement, 1, event.episodeId);
        BindText(statement, 2, event.serieId);
        BindText(statement, 3, event.choiceId);
        BindText(statement, 4, event.userPseudoId);
    };
    // -1 stands for no earlier pick, so real option indexes have to be 0 or more.
    long long previous = -1;
    {
        StatementReset reset{latest_};
        bindKey(latest_);
        // Runs inside the batch's transaction and so sees a pick set by an earlier event of the
        // same batch.
        const int rc = sqlite3_step(latest_);
        if (rc == SQLITE_ROW) {
            previous = sqlite3_column_int64(latest_, 0);
        } else if (rc != SQLITE_DONE) {
            *error = sqlite3_errmsg(writer_);
            return false;
        }
    }
    // Repeating the same pick adds an event but moves no vote.
    if (previous == event.choiceIndex) return true;
    {
        StatementReset reset{setLatest_};
        bindKey(setLatest_);
        sqlite3_bind_int64(setLatest_, 5, event.choiceIndex);
        if (!Step(setLatest_, error)) return false;
    }
    // A reader going from option 0 to option 2 gives -1 to the first and +1 to the second; a first
    // pick gives only the +1. A missing entry starts at 0.
    if (previous >= 0) --(*deltas)[{event.episodeId, event.choiceId, previous}];
    ++(*deltas)[{event.episodeId, event.choiceId, event.choiceIndex}];
    return true;
}

bool SqliteEventStore::ChoiceVotes(const std::string& episodeId, ChoiceVoteMap* votes,
                                   std::string* error) {
    // Declared before the reset guard, so the statement is reset while the mutex is still held.
    std::lock_guard lock(readMutex_);
    StatementReset reset{votes_};
    BindText(votes_, 1, episodeId);
    int rc;
    while ((rc = sqlite3_step(votes_)) == SQLITE_ROW) {
        // The pointer lasts only until the next step; the map's key is a copy. Entries are added
        // to what `votes` already holds, and a failure midway leaves those read so far.
        const auto* choice = reinterpret_cast<const char*>(sqlite3_column_text(votes_, 0));
        (*votes)[choice ? choice : ""][sqlite3_column_int64(votes_, 1)] =
            sqlite3_column_int64(votes_, 2);
    }
    if (rc == SQLITE_DONE) return true;
    *error = sqlite3_errmsg(reader_);
    return false;
}

// Counts by going through the stored rows, so it takes longer as events pile up; -1 means the
// query failed.
long long SqliteEventStore::Count() {
    std::lock_guard lock(readMutex_);
    StatementReset reset{count_};
    return sqlite3_step(count_) == SQLITE_ROW ? sqlite3_column_int64(count_, 0) : -1;
}

// The two queries each read their own snapshot, so an event committed between them may appear in
// the days and not in the readers.
bool SqliteEventStore::Dashboard(DashboardCounts* counts, std::string* error) {
    std::lock_guard lock(readMutex_);
    int rc;
    {
        StatementReset reset{readers_};
        while ((rc = sqlite3_step(readers_)) == SQLITE_ROW) {
            const std::string episode =
                reinterpret_cast<const char*>(sqlite3_column_text(readers_, 0));
            const std::string name =
                reinterpret_cast<const char*>(sqlite3_column_text(readers_, 1));
            // An episode's starts and finishes arrive as two separate rows and meet in the same
            // entry. Neither text column can be NULL here, given the query's conditions.
            auto& [started, finished] = counts->readers[episode];
            (name == "start_episode" ? started : finished) = sqlite3_column_int64(readers_, 2);
        }
    }
    // `rc` carries the outcome of the first query: the second runs only if that one reached its
    // end.
    if (rc == SQLITE_DONE) {
        StatementReset reset{days_};
        while ((rc = sqlite3_step(days_)) == SQLITE_ROW) {
            counts->eventsPerDay.emplace_back(sqlite3_column_int64(days_, 0),
                                              sqlite3_column_int64(days_, 1));
        }
    }
    if (rc == SQLITE_DONE) return true;
    *error = sqlite3_errmsg(reader_);
    return false;
}

}  // namespace morvane::tools::server
