/*
 * Stores posted events in PostgreSQL and keeps per-choice vote counts in step with them, over two
 * connections: one for writes, one for reads. A batch becomes parallel arrays handed to a
 * server-side function in a single transaction, under the same advisory lock that migration takes.
 * Reads share the second connection behind a mutex and take votes from a summary table instead of
 * scanning the events. Both paths go through one retry helper, which reconnects after a lost
 * session and reruns the work once. The committer starts when opening has succeeded and is stopped
 * by the destructor.
 */
#include "postgres_event_store.hpp"

#include <chrono>
#include <thread>

#include <pqxx/pqxx>

namespace morvane::tools::server {
namespace {

// How long the committer tries a dropped connection again: a restart refuses connections for a
// moment, and the posts waiting meanwhile are answered 201 once it is back. Reads run on the
// threads that serve connections and try once, at once.
constexpr std::chrono::milliseconds kReconnect{5000};
constexpr std::chrono::milliseconds kNoWait{0};

// The server ended the session (shut down or restarting: SQLSTATE class 57P) or the link to it
// failed (class 08), reported as an SQL error on the next statement.
bool IsConnectionLost(const std::exception& e) {
    const auto* sql = dynamic_cast<const pqxx::sql_error*>(&e);
    if (!sql) return false;
    const std::string state = sql->sqlstate();
    // Prefix tests, so 57P01 and 08006 match, while 57014, a cancelled query on a healthy session,
    // does not and is not retried.
    return state.rfind("57P", 0) == 0 || state.rfind("08", 0) == 0;
}

// Any fixed number: the lock every writer of these tables takes.
constexpr long long kWriteLock = 0x6d6f7276;

constexpr const char* kSchemaTable =
    "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)";

// Version 1: events alone. Version 2: the statistics, filled from the events already there.
constexpr const char* kVersion1 = R"sql(
CREATE TABLE IF NOT EXISTS events (
    id BIGSERIAL PRIMARY KEY,
    received_at BIGINT NOT NULL,
    user_pseudo_id TEXT NOT NULL,
    name TEXT NOT NULL,
    value TEXT NOT NULL,
    serie_id TEXT,
    season_id TEXT,
    episode_id TEXT,
    choice_id TEXT,
    choice_index BIGINT
);
CREATE INDEX IF NOT EXISTS events_choice ON events (episode_id, choice_id, user_pseudo_id)
    WHERE name = 'choice';
)sql";

// DISTINCT ON keeps the first row of each key, and id DESC makes that the newest event: picks of
// index 0 with id 4 and index 2 with id 9 leave index 2. The counts are then taken from
// latest_picks, so it must be filled first. The tables are created without IF NOT EXISTS, so this
// relies on the version check in Migrate to run once.
constexpr const char* kVersion2 = R"sql(
CREATE TABLE latest_picks (
    episode_id TEXT NOT NULL,
    serie_id TEXT NOT NULL,
    choice_id TEXT NOT NULL,
    user_pseudo_id TEXT NOT NULL,
    choice_index BIGINT NOT NULL,
    PRIMARY KEY (episode_id, serie_id, choice_id, user_pseudo_id)
);
CREATE TABLE pick_counts (
    episode_id TEXT NOT NULL,
    choice_id TEXT NOT NULL,
    choice_index BIGINT NOT NULL,
    readers BIGINT NOT NULL,
    PRIMARY KEY (episode_id, choice_id, choice_index)
);
INSERT INTO latest_picks
    SELECT DISTINCT ON (episode_id, serie_id, choice_id, user_pseudo_id)
           episode_id, serie_id, choice_id, user_pseudo_id, choice_index
    FROM events WHERE name = 'choice'
    ORDER BY episode_id, serie_id, choice_id, user_pseudo_id, id DESC;
INSERT INTO pick_counts
    SELECT episode_id, choice_id, choice_index, COUNT(*) FROM latest_picks
    GROUP BY episode_id, choice_id, choice_index;
)sql";

// Code, not data: replaced on every start, so a server always runs its own.
constexpr const char* kCode = R"sql(
-- One round trip per batch: the rows, and each reader's vote moved to their latest pick.
CREATE INDEX IF NOT EXISTS events_progress ON events (name, episode_id, user_pseudo_id)
    WHERE name IN ('start_episode', 'complete_episode');
CREATE OR REPLACE FUNCTION morvane_store_events(
    p_received BIGINT, p_users TEXT[], p_names TEXT[], p_values TEXT[], p_is_choice BOOLEAN[],
    p_series TEXT[], p_seasons TEXT[], p_episodes TEXT[], p_choices TEXT[], p_indexes BIGINT[])
RETURNS void LANGUAGE plpgsql AS $$
DECLARE
    previous BIGINT;
BEGIN
    FOR i IN 1 .. array_length(p_users, 1) LOOP
        IF NOT p_is_choice[i] THEN
            INSERT INTO events (received_at, user_pseudo_id, name, value, serie_id, season_id,
                                episode_id)
            VALUES (p_received, p_users[i], p_names[i], p_values[i], NULLIF(p_series[i], ''),
                    NULLIF(p_seasons[i], ''), NULLIF(p_episodes[i], ''));
            CONTINUE;
        END IF;
        INSERT INTO events (received_at, user_pseudo_id, name, value, serie_id, season_id,
                            episode_id, choice_id, choice_index)
        VALUES (p_received, p_users[i], p_names[i], p_values[i], p_series[i], p_seasons[i],
                p_episodes[i], p_choices[i], p_indexes[i]);
        SELECT choice_index INTO previous FROM latest_picks
        WHERE episode_id = p_episodes[i] AND serie_id = p_series[i]
          AND choice_id = p_choices[i] AND user_pseudo_id = p_users[i];
        IF previous = p_indexes[i] THEN
            CONTINUE;
        END IF;
        INSERT INTO latest_picks
        VALUES (p_episodes[i], p_series[i], p_choices[i], p_users[i], p_indexes[i])
        ON CONFLICT (episode_id, serie_id, choice_id, user_pseudo_id)
        DO UPDATE SET choice_index = EXCLUDED.choice_index;
        IF previous IS NOT NULL THEN
            UPDATE pick_counts SET readers = readers - 1
            WHERE episode_id = p_episodes[i] AND choice_id = p_choices[i]
              AND choice_index = previous;
        END IF;
        INSERT INTO pick_counts VALUES (p_episodes[i], p_choices[i], p_indexes[i], 1)
        ON CONFLICT (episode_id, choice_id, choice_index)
        DO UPDATE SET readers = pick_counts.readers + 1;
    END LOOP;
END $$;
)sql";

// A batch's column as a PostgreSQL array literal, sent as a bound parameter.
class ArrayText {
public:
    // Quoting each element keeps commas, braces, empty strings and the word NULL as plain text; a
    // quote or backslash inside gets a backslash. Adding a"b and then an empty string gives
    // {"a\"b",""}.
    void Add(const std::string& text) {
        Separate();
        text_ += '"';
        for (char c : text) {
            if (c == '"' || c == '\\') text_ += '\\';
            text_ += c;
        }
        text_ += '"';
    }
    void Add(long long number) {
        Separate();
        text_ += std::to_string(number);
    }
    // A string literal passed to Add would land here, since pointer to bool beats the conversion
    // to std::string.
    void Add(bool flag) {
        Separate();
        text_ += flag ? 't' : 'f';
    }
    std::string Text() const { return text_ + "}"; }

private:
    // The text starts as the opening brace alone, so a size above 1 means an element is already
    // there and a comma is due.
    void Separate() { text_ += text_.size() > 1 ? "," : ""; }
    std::string text_ = "{";
};

// Brings the schema up to date in one transaction: the lock is held until it ends, and an
// exception or early return rolls back everything, including the created tables. A database at
// version 1 skips kVersion1, runs kVersion2 and kCode, and has its version row updated.
bool Migrate(pqxx::connection& connection, std::string* error) {
    pqxx::work work(connection);
    // Two instances starting together: one migrates, the other then finds it done.
    work.exec_params("SELECT pg_advisory_xact_lock($1)", kWriteLock);
    work.exec(kSchemaTable);
    const auto rows = work.exec("SELECT version FROM schema_version");
    // No row means a new database, or one whose events table predates the version table; both
    // count as 0, which is why kVersion1 uses IF NOT EXISTS.
    int version = rows.empty() ? 0 : rows[0][0].as<int>();
    // Tested before kCode runs, so an older server cannot replace the stored function of a newer
    // schema.
    if (version > EventStore::kSchemaVersion) {
        *error = "schema version " + std::to_string(version) + " is newer than this server's " +
                 std::to_string(EventStore::kSchemaVersion);
        return false;
    }
    if (version < 1) work.exec(kVersion1);
    if (version < 2) work.exec(kVersion2);
    work.exec(kCode);
    if (rows.empty()) {
        work.exec_params("INSERT INTO schema_version VALUES ($1)", EventStore::kSchemaVersion);
    } else {
        work.exec_params("UPDATE schema_version SET version = $1", EventStore::kSchemaVersion);
    }
    work.commit();
    return true;
}

// Prepared statements belong to one server session, so Connect calls this for each connection it
// makes.
void PrepareStatements(pqxx::connection& connection) {
    connection.prepare("store",
                       "SELECT morvane_store_events($1, $2::text[], $3::text[], $4::text[], "
                       "$5::boolean[], $6::text[], $7::text[], $8::text[], $9::text[], "
                       "$10::bigint[])");
    // Moving a vote can bring a count down to 0 and leaves the row in place; readers > 0 hides
    // such rows.
    connection.prepare("votes",
                       "SELECT choice_id, choice_index, readers FROM pick_counts "
                       "WHERE episode_id = $1 AND readers > 0 ORDER BY choice_id, choice_index");
    connection.prepare("count", "SELECT COUNT(*) FROM events");
    // Counts people, not events: a user who starts an episode three times adds 1 to its
    // start_episode row.
    connection.prepare("readers",
                       "SELECT episode_id, name, COUNT(DISTINCT user_pseudo_id) FROM events "
                       "WHERE name IN ('start_episode', 'complete_episode') "
                       "AND episode_id IS NOT NULL GROUP BY episode_id, name");
    // Integer division turns milliseconds since the epoch into a UTC day number, so 172800500
    // falls in day 2. The inner query takes the newest 30 days that have events, and the outer one
    // puts them oldest first. Days without events give no row, so the result can span more than 30
    // calendar days.
    connection.prepare("days",
                       "SELECT * FROM (SELECT received_at / 86400000 AS day, COUNT(*) FROM events "
                       "GROUP BY day ORDER BY day DESC LIMIT 30) AS latest ORDER BY day");
}

}  // namespace

std::unique_ptr<EventStore> PostgresEventStore::Open(const std::string& uri, std::string* error) {
    std::unique_ptr<PostgresEventStore> store(new PostgresEventStore);
    store->uri_ = uri;
    try {
        // The chain stops at the first step that fails, whose message is then in reason.
        std::string reason;
        bool ok = store->Connect(&store->writer_, &reason) && Migrate(*store->writer_, &reason) &&
                  store->Connect(&store->reader_, &reason);
        if (!ok) {
            *error = "PostgreSQL: " + reason;
            // The store is destroyed here, so StopCommitter runs without StartCommitter having
            // been called.
            return nullptr;
        }
    } catch (const std::exception& e) {
        *error = std::string("PostgreSQL: ") + e.what();
        return nullptr;
    }
    store->StartCommitter();
    return store;
}

PostgresEventStore::~PostgresEventStore() {
    // The committer writes through writer_ and uri_, which are destroyed after this body, so it
    // has to end first.
    StopCommitter();
}

// Returns at once if the connection is believed open; a session the server has dropped may show up
// only at the next statement, which Run handles. The deadline is tested after a try, so zero
// patience still means one try. Patience limits when a new try may begin, not how long a try
// takes. An earlier failure can leave text in error even when the result is true.
bool PostgresEventStore::Connect(std::unique_ptr<pqxx::connection>* connection, std::string* error,
                                 std::chrono::milliseconds patience) {
    if (*connection && (*connection)->is_open()) return true;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (true) {
        try {
            *connection = std::make_unique<pqxx::connection>(uri_);
            PrepareStatements(**connection);
            return true;
        } catch (const std::exception& e) {
            // If preparing failed, the connection is open but lacks statements; kept, it would
            // pass the is_open test on the next call.
            connection->reset();
            *error = e.what();
        }
        // A restarting server refuses connections until it is up again.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Runs use on a live connection, at most twice. Because of the rerun, use must start its own
// transaction and build its result afresh. With a 5000 ms patience, a session lost during use is
// dropped, Connect keeps trying for about that long, and use runs again; a second loss gives up.
template <class Use>
bool PostgresEventStore::Run(std::unique_ptr<pqxx::connection>* connection, std::string* error,
                             std::chrono::milliseconds patience, Use use) {
    for (int attempt = 0;; ++attempt) {
        // The first attempt does not wait, so when the connection is already gone and the server
        // still down, the call fails after one try.
        if (!Connect(connection, error, attempt == 0 ? std::chrono::milliseconds() : patience)) {
            return false;
        }
        try {
            use(**connection);
            // Reached after use has committed, if it writes at all.
            return true;
        } catch (const pqxx::in_doubt_error& e) {
            // The commit may or may not have happened: report failure, never a false success.
            *error = e.what();
            connection->reset();
            // A rerun here could store the batch twice. This handler must stay ahead of the
            // std::exception one, which would also catch the error.
            return false;
        } catch (const std::exception& e) {
            *error = e.what();
            const bool broken = dynamic_cast<const pqxx::broken_connection*>(&e) ||
                                !(*connection)->is_open() || IsConnectionLost(e);
            // An ordinary SQL error would fail again, so it is reported and the healthy connection
            // kept.
            if (!broken) return false;
            connection->reset();
            if (attempt > 0) return false;
        }
    }
}

// Stores the batch whole or not at all. It must hold at least one event: array_length of an empty
// array is NULL, which the function's loop does not accept as a bound.
bool PostgresEventStore::WriteBatch(const std::vector<Event>& batch, std::string* error) {
    // Taken once, outside the retried part, so all rows of the batch share one time and a rerun
    // keeps it.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    ArrayText users, names, values, choices, series, seasons, episodes, choiceIds, indexes;
    // Position i in each array describes the same event, so every column needs an Add per event,
    // even for an empty field. The function turns empty ids of non-choice events into NULL.
    for (const auto& event : batch) {
        users.Add(event.userPseudoId);
        names.Add(event.name);
        values.Add(event.value);
        choices.Add(event.isChoice);
        series.Add(event.serieId);
        seasons.Add(event.seasonId);
        episodes.Add(event.episodeId);
        choiceIds.Add(event.choiceId);
        // The cast selects the long long overload; an int would be ambiguous between long long and
        // bool.
        indexes.Add(static_cast<long long>(event.choiceIndex));
    }
    return Run(&writer_, error, kReconnect, [&](pqxx::connection& connection) {
        pqxx::work work(connection);
        // Must come before the store call, which reads a reader's previous pick and then adjusts
        // the counts. Without it, two instances could both see previous pick 0 and take the same
        // vote off twice.
        work.exec_params("SELECT pg_advisory_xact_lock($1)", kWriteLock);
        // Arguments follow $1 to $10 by position; choices holds the is-choice flags, choiceIds the
        // ids. When a reader moves from index 0 to 2, counts of 5 and 3 become 4 and 4; repeating
        // the same pick adds an event but changes no count.
        work.exec_prepared("store", static_cast<long long>(now), users.Text(), names.Text(),
                           values.Text(), choices.Text(), series.Text(), seasons.Text(),
                           episodes.Text(), choiceIds.Text(), indexes.Text());
        work.commit();  // synchronous_commit: returns once the WAL is on disk
    });
}

bool PostgresEventStore::ChoiceVotes(const std::string& episodeId, ChoiceVoteMap* votes,
                                     std::string* error) {
    // A pqxx connection must not be used by two threads at once. The lock also covers
    // reconnecting, so other reads wait meanwhile.
    std::lock_guard lock(readMutex_);
    return Run(&reader_, error, kNoWait, [&](pqxx::connection& connection) {
        pqxx::nontransaction work(connection);
        // Filled locally and moved out at the end, so a failure leaves the caller's map untouched.
        // An episode without votes gives an empty map and true.
        ChoiceVoteMap read;
        for (const auto& row : work.exec_prepared("votes", episodeId)) {
            read[row[0].as<std::string>()][row[1].as<long long>()] = row[2].as<long long>();
        }
        *votes = std::move(read);
    });
}

long long PostgresEventStore::Count() {
    std::lock_guard lock(readMutex_);
    std::string error;
    // Stays -1 if the query fails; the error text is dropped.
    long long count = -1;
    Run(&reader_, &error, kNoWait, [&](pqxx::connection& connection) {
        pqxx::nontransaction work(connection);
        count = work.exec_prepared1("count")[0].as<long long>();
    });
    return count;
}

bool PostgresEventStore::Dashboard(DashboardCounts* counts, std::string* error) {
    std::lock_guard lock(readMutex_);
    return Run(&reader_, error, kNoWait, [&](pqxx::connection& connection) {
        // Without a transaction around them, the two queries may see different states if a batch
        // commits in between.
        pqxx::nontransaction work(connection);
        DashboardCounts read;
        for (const auto& row : work.exec_prepared("readers")) {
            // An episode's start and completion rows land in the same entry, each filling one
            // half; the query lets no other names through.
            auto& [started, finished] = read.readers[row[0].as<std::string>()];
            (row[1].as<std::string>() == "start_episode" ? started : finished) =
                row[2].as<long long>();
        }
        for (const auto& row : work.exec_prepared("days")) {
            read.eventsPerDay.emplace_back(row[0].as<long long>(), row[1].as<long long>());
        }
        *counts = std::move(read);
    });
}

}  // namespace morvane::tools::server
