// The board's database on PostgreSQL (libpqxx): a pool of connections, statements prepared once
// per connection and executed with their values as parameters, each submission one transaction.
// Several boards may share the database: names and hashes are kept unique by the database itself,
// so that two boards taking the same name or the same recording at once store it once.
#include "board/store.h"

#ifdef MURKSHOAL_HAVE_PQXX

#include <memory>
#include <pqxx/pqxx>
#include <vector>

namespace {

// The schema, one step per version; board_schema holds the version the database is at. A
// transaction-wide advisory lock keeps two boards started at once from migrating together.
constexpr const char* kMigrations[] = {
    // 1: the players and their runs.
    "CREATE TABLE players ("
    "  name_key TEXT PRIMARY KEY,"
    "  name TEXT NOT NULL,"
    "  token_hash TEXT NOT NULL,"
    "  created BIGINT NOT NULL);"
    "CREATE TABLE runs ("
    "  id BIGSERIAL PRIMARY KEY,"
    "  day TEXT NOT NULL,"
    "  name_key TEXT NOT NULL REFERENCES players(name_key),"
    "  escaped INTEGER NOT NULL,"
    "  doubloons INTEGER NOT NULL,"
    "  deepest INTEGER NOT NULL,"
    "  turns BIGINT NOT NULL,"
    "  steps BIGINT NOT NULL,"
    "  restores BIGINT NOT NULL,"
    "  seed BIGINT NOT NULL,"
    "  hash TEXT NOT NULL UNIQUE,"
    "  verdict TEXT NOT NULL,"
    "  submitted BIGINT NOT NULL,"
    "  recording BYTEA NOT NULL);"
    "CREATE INDEX runs_rank ON runs(day, escaped DESC, doubloons DESC, deepest DESC, turns ASC, id ASC);",
    // 2: each day's count of runs, kept with every run stored, so that a ranking already read is
    // known to be current from one row.
    "CREATE TABLE days (day TEXT PRIMARY KEY, runs BIGINT NOT NULL);"
    "INSERT INTO days(day, runs) SELECT day, COUNT(*) FROM runs GROUP BY day;",
};
// A fully migrated database carries this number: with two steps in the list it is 2.
constexpr int kVersion = static_cast<int>(sizeof kMigrations / sizeof kMigrations[0]);
// Boards sharing a database must agree on this key, or their migrations would not exclude each
// other.
constexpr long kMigrationLock = 0x4d534252;  // "MSBR"

struct Statement {
    const char* name;
    const char* sql;
};
// _prepare registers each of these on a connection and exec_prepared finds them by name, so a name
// changed here must change at its call as well. Values are matched to $1, $2 and so on by their
// order in the call.
constexpr Statement kStatements[] = {
    {"find_hash", "SELECT id FROM runs WHERE hash = $1"},
    {"find_name", "SELECT token_hash FROM players WHERE name_key = $1"},
    {"add_name",
     "INSERT INTO players(name_key, name, token_hash, created) VALUES ($1, $2, $3, $4) ON CONFLICT (name_key) DO "
     "NOTHING"},
    {"add_run",
     "INSERT INTO runs(day, name_key, escaped, doubloons, deepest, turns, steps, restores, seed, hash, verdict, "
     "submitted, "
     "recording) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13) ON CONFLICT (hash) DO NOTHING "
     "RETURNING id"},
    {"rank",
     "SELECT COUNT(*) FROM runs WHERE day = $1 AND (escaped > $2 OR (escaped = $2 AND (doubloons > $3 OR (doubloons = "
     "$3 AND "
     "(deepest > $4 OR (deepest = $4 AND (turns < $5 OR (turns = $5 AND id < $6))))))))"},
    {"day",
     "SELECT runs.id, players.name, escaped, doubloons, deepest, turns, restores, submitted FROM runs "
     "JOIN players ON players.name_key = runs.name_key WHERE day = $1 "
     "ORDER BY escaped DESC, doubloons DESC, deepest DESC, turns ASC, runs.id ASC LIMIT $2 OFFSET $3"},
    {"day_count", "SELECT runs FROM days WHERE day = $1"},
    {"count_run", "INSERT INTO days(day, runs) VALUES ($1, 1) ON CONFLICT (day) DO UPDATE SET runs = days.runs + 1"},
    {"days", "SELECT day, runs FROM days ORDER BY day DESC LIMIT $1"},
    {"recording", "SELECT recording FROM runs WHERE id = $1"},
    {"all", "SELECT id, hash, recording FROM runs ORDER BY id"},
};

// The slot outlives its connection: c is null after Lease::broken until Lease::get connects again,
// so a lost connection does not shrink the pool.
struct Connection {
    std::unique_ptr<pqxx::connection> c;
};

// idle holds pointers into all, so all must keep its size once they are handed out. The address is
// kept for reconnecting.
struct Pool {
    std::string address;
    StoreIdle idle;
    std::vector<Connection> all;
};

// PostgreSQL keeps prepared statements per session, so a connection made anew has none until this
// has run on it.
void _prepare(pqxx::connection* c) {
    for (const Statement& s : kStatements) c->prepare(s.name, s.sql);
}

// A connection of the pool for as long as it lives; one that broke is made anew.
class Lease {
public:
    explicit Lease(Pool* pool) : pool_(pool), c_(static_cast<Connection*>(store_take(&pool->idle))) {}
    // A slot whose connection was dropped goes back too; whoever takes it next reconnects in
    // get().
    ~Lease() { store_give(&pool_->idle, c_); }
    // A copy would give the same connection back twice, and two threads could then use it at once.
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    pqxx::connection& get() {
        if (!c_->c || !c_->c->is_open()) {
            c_->c = std::make_unique<pqxx::connection>(pool_->address);
            _prepare(c_->c.get());
        }
        return *c_->c;
    }
    void broken() { c_->c.reset(); }

private:
    Pool* pool_;
    Connection* c_;
};

// Runs `body` on a connection of the pool; a connection found broken is made anew and the body
// tried once more (it ran in a transaction that never committed).
template <typename Body>
bool _with(void* db, std::string* error, Body body) {
    Pool* pool = static_cast<Pool*>(db);
    // Two attempts at most. When the second succeeds, error still holds the first one's message,
    // so callers must judge by the return value and not by the text.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The lease ends with each attempt, so the retry takes a connection afresh. get() is
        // called inside the try, so a failure to reconnect is caught and reported like one in the
        // body.
        Lease lease(pool);
        try {
            return body(lease.get());
        } catch (const pqxx::broken_connection& e) {
            lease.broken();
            *error = std::string("PostgreSQL: ") + e.what();
        } catch (const std::exception& e) {
            *error = std::string("PostgreSQL: ") + e.what();
            // Other errors, such as a violated constraint, are not tried again. The body's
            // transaction object was destroyed as the exception left it, which rolled back its
            // work.
            return false;
        }
    }
    return false;
}

void _close(void* db) { delete static_cast<Pool*>(db); }

// as<int64_t>() throws when the value does not convert; the exception passes through
// store_appendRanked and becomes an error message in _with.
int64_t _integerColumn(const void* row, int column) {
    return (*static_cast<const pqxx::row*>(row))[column].as<int64_t>();
}
// The pointer leads into the query's result, so it must be copied while that result lives;
// store_appendRanked does so by assigning it to a std::string.
const char* _textColumn(const void* row, int column) { return (*static_cast<const pqxx::row*>(row))[column].c_str(); }
constexpr StoreRowReader kRowReader = {_integerColumn, _textColumn};

// The answer may be out of date by the time the recording has been verified, so _submit makes both
// checks again in its own transaction. STORE_ACCEPTED here means only that nothing stands against
// the run yet.
bool _precheck(void* db, const std::string& hash, const std::string& nameKey, const std::string& tokenHash,
               BoardStoreOutcome* outcome, int64_t* id, std::string* error) {
    return _with(db, error, [&](pqxx::connection& c) {
        pqxx::read_transaction w(c);
        const pqxx::result found = w.exec_prepared("find_hash", hash);
        if (!found.empty()) {
            *id = found[0][0].as<int64_t>();
            *outcome = STORE_DUPLICATE;
            return true;
        }
        const pqxx::result owner = w.exec_prepared("find_name", nameKey);
        *outcome = !owner.empty() && owner[0][0].as<std::string>() != tokenHash ? STORE_NAME_TAKEN : STORE_ACCEPTED;
        return true;
    });
}

BoardStoreOutcome _submit(void* db, const BoardRun& run, int64_t* id, int64_t* rank, std::string* error) {
    BoardStoreOutcome outcome = STORE_FAILED;
    const bool ok = _with(db, error, [&](pqxx::connection& c) {
        // Unless commit() is reached, destroying w rolls everything back. The early returns below
        // rely on this: a name added for a run that is then refused does not stay.
        pqxx::work w(c);
        const pqxx::result found = w.exec_prepared("find_hash", run.hash);
        if (!found.empty()) {
            *id = found[0][0].as<int64_t>();
            outcome = STORE_DUPLICATE;
            return true;  // the transaction is dropped unwritten
        }
        // Adding first and asking for the owner afterwards leaves no gap between check and insert.
        // If another transaction is adding the same name, the insert waits for it to end, and
        // find_name then shows whose token won.
        w.exec_prepared("add_name", run.nameKey, run.name, run.tokenHash, run.submitted);
        const pqxx::result owner = w.exec_prepared("find_name", run.nameKey);
        if (owner.empty() || owner[0][0].as<std::string>() != run.tokenHash) {
            outcome = STORE_NAME_TAKEN;
            return true;
        }
        const pqxx::binarystring recording(run.recording.data(), run.recording.size());
        // The values must follow the column order of add_run. The seed is widened because
        // PostgreSQL's integers are signed: 4294967295, the largest uint32_t, fits BIGINT but not
        // INTEGER.
        const pqxx::result added = w.exec_prepared(
            "add_run", run.day, run.nameKey, run.escaped ? 1 : 0, run.doubloons, run.deepest, run.turns, run.steps,
            run.restores, static_cast<int64_t>(run.seed), run.hash, run.verdict, run.submitted, recording);
        if (added.empty()) {  // another board stored the same recording a moment before
            // At the default isolation level each statement sees what was committed before it
            // began, so this second search can find the row that the first one missed.
            const pqxx::result again = w.exec_prepared("find_hash", run.hash);
            if (!again.empty()) *id = again[0][0].as<int64_t>();
            outcome = STORE_DUPLICATE;
            return true;
        }
        *id = added[0][0].as<int64_t>();
        // This locks the day's row until the commit, so submissions for one day pass here one at a
        // time, and the rank counted next includes those that went before.
        w.exec_prepared("count_run", run.day);
        // Counts the day's runs that sort ahead, comparing the fields in the order of the day
        // query. Take an escaped run with 50 doubloons, depth 120 and 900 turns: an equal one with
        // 880 turns is ahead, one with depth 110 and 700 turns is not. If only the first exists,
        // the count is 1 and the rank 2.
        const pqxx::result before =
            w.exec_prepared("rank", run.day, run.escaped ? 1 : 0, run.doubloons, run.deepest, run.turns, *id);
        *rank = before[0][0].as<int64_t>() + 1;
        w.commit();
        // Set only after the commit, which may itself throw; until then the outcome stays
        // STORE_FAILED.
        outcome = STORE_ACCEPTED;
        return true;
    });
    return ok ? outcome : STORE_FAILED;
}

bool _day(void* db, const std::string& day, int64_t offset, int64_t limit, std::vector<BoardRow>* rows, int64_t* total,
          std::string* error) {
    return _with(db, error, [&](pqxx::connection& c) {
        if (limit == 0) {  // the count alone: one statement
            // A single statement is consistent by itself, so this form spares the round trips of
            // opening and closing a transaction.
            pqxx::nontransaction n(c);
            const pqxx::result count = n.exec_prepared("day_count", day);
            *total = count.empty() ? 0 : count[0][0].as<int64_t>();
            rows->clear();
            return true;
        }
        // One snapshot: the count and the rows of the same moment.
        pqxx::transaction<pqxx::repeatable_read, pqxx::read_only> w(c);
        const pqxx::result count = w.exec_prepared("day_count", day);
        *total = count.empty() ? 0 : count[0][0].as<int64_t>();
        // Cleared inside the body, so that a second attempt starts from an empty page;
        // store_appendRanked derives ranks from the number of rows present.
        rows->clear();
        // An offset past the day's last run gives no rows, while total still holds the full count.
        if (*total == 0 || limit == 0) return true;
        const pqxx::result r = w.exec_prepared("day", day, limit, offset);
        for (const pqxx::row& row : r) store_appendRanked(rows, offset, kRowReader, &row);
        return true;
    });
}

bool _days(void* db, int64_t limit, std::vector<std::pair<std::string, int64_t>>* days, std::string* error) {
    return _with(db, error, [&](pqxx::connection& c) {
        pqxx::read_transaction w(c);
        days->clear();
        // Days are text in the form YYYY-MM-DD, so sorting them as text in descending order puts
        // the newest first.
        for (const pqxx::row& row : w.exec_prepared("days", limit))
            days->emplace_back(row[0].as<std::string>(), row[1].as<int64_t>());
        return true;
    });
}

bool _recording(void* db, int64_t id, std::vector<uint8_t>* bytes, bool* found, std::string* error) {
    return _with(db, error, [&](pqxx::connection& c) {
        pqxx::read_transaction w(c);
        const pqxx::result r = w.exec_prepared("recording", id);
        *found = !r.empty();
        if (*found) {
            // binarystring turns the BYTEA field back into raw bytes. When the run does not exist,
            // bytes is left as it was.
            const pqxx::binarystring b(r[0][0]);
            bytes->assign(b.data(), b.data() + b.size());
        }
        return true;
    });
}

// Every recording is held in memory at once, first in the query's result and then in runs, so the
// cost grows with the whole table.
bool _all(void* db, std::vector<BoardStoredRun>* runs, std::string* error) {
    return _with(db, error, [&](pqxx::connection& c) {
        pqxx::read_transaction w(c);
        runs->clear();
        for (const pqxx::row& row : w.exec_prepared("all")) {
            BoardStoredRun r;
            r.id = row[0].as<int64_t>();
            r.hash = row[1].as<std::string>();
            const pqxx::binarystring b(row[2]);
            r.recording.assign(b.data(), b.data() + b.size());
            runs->push_back(std::move(r));
        }
        return true;
    });
}

bool _migrate(pqxx::connection& c, std::string* error) {
    pqxx::work w(c);
    // Taken before the version is read, so a second board waits here and then sees the version the
    // first one left. The lock ends with the transaction, on commit or rollback.
    w.exec("SELECT pg_advisory_xact_lock(" + std::to_string(kMigrationLock) + ")");
    w.exec("CREATE TABLE IF NOT EXISTS board_schema (version INTEGER NOT NULL)");
    const pqxx::result r = w.exec("SELECT version FROM board_schema");
    int version = r.empty() ? 0 : r[0][0].as<int>();
    // A new table has no row, and the UPDATE below needs one to change.
    if (r.empty()) w.exec("INSERT INTO board_schema(version) VALUES (0)");
    if (version > kVersion) {
        *error = "the database's schema (version " + std::to_string(version) + ") is newer than this board's (" +
                 std::to_string(kVersion) + ")";
        return false;
    }
    // The version counts the steps already applied, so it is also the index of the next: a
    // database at 1 runs only kMigrations[1]. PostgreSQL's table changes are transactional, so if
    // a step fails, the schema and its version stay as they were.
    for (; version < kVersion; ++version) w.exec(kMigrations[version]);
    w.exec("UPDATE board_schema SET version = " + std::to_string(kVersion));
    w.commit();
    return true;
}

}  // namespace

void* store_pgOpen(const std::string& address, int connections, std::string* error) {
    auto pool = std::make_unique<Pool>();
    pool->address = address;
    // At least one connection, since store_take would wait forever on an empty pool.
    pool->all.resize(static_cast<size_t>(connections < 1 ? 1 : connections));
    try {
        for (Connection& c : pool->all) c.c = std::make_unique<pqxx::connection>(address);
        // The tables first: a statement is prepared against them.
        if (!_migrate(*pool->all[0].c, error)) return nullptr;
        for (Connection& c : pool->all) _prepare(c.c.get());
    } catch (const std::exception& e) {
        *error = std::string("PostgreSQL: ") + e.what();
        return nullptr;
    }
    // From here the idle list points into all. release() passes ownership to the caller, and
    // _close deletes the pool in the end.
    for (Connection& c : pool->all) pool->idle.connections.push_back(&c);
    return pool.release();
}

const BoardStoreOps STORE_PG = {"postgresql", _close, _submit, _precheck, _day, _days, _recording, _all};

#else

void* store_pgOpen(const std::string&, int, std::string* error) {
    *error = "this board was built without PostgreSQL (libpqxx-dev): give it an SQLite file";
    return nullptr;
}

// store_open and store_remote refer to this table in either build, so it must exist. Its null
// functions are not reached through store_open, which stops when store_pgOpen returns null.
const BoardStoreOps STORE_PG = {"postgresql", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

#endif
