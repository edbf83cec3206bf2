// The board's database in an SQLite file: a pool of connections (WAL, so that reads go on while
// a submission writes), statements prepared once per connection with their values bound, each
// submission one IMMEDIATE transaction (written whole or not at all, even when the process is
// killed in the middle of it), synchronous FULL (a run the board answered as accepted is on disk).
#include <sqlite3.h>

#include <cstring>
#include <map>
#include <vector>

#include "board/store.h"

namespace {

// The schema, one step per version; PRAGMA user_version holds the version a file is at.
constexpr const char* kMigrations[] = {
    // 1: the players and their runs.
    "CREATE TABLE players ("
    "  name_key TEXT PRIMARY KEY,"
    "  name TEXT NOT NULL,"
    "  token_hash TEXT NOT NULL,"
    "  created INTEGER NOT NULL);"
    "CREATE TABLE runs ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  day TEXT NOT NULL,"
    "  name_key TEXT NOT NULL REFERENCES players(name_key),"
    "  escaped INTEGER NOT NULL,"
    "  doubloons INTEGER NOT NULL,"
    "  deepest INTEGER NOT NULL,"
    "  turns INTEGER NOT NULL,"
    "  steps INTEGER NOT NULL,"
    "  restores INTEGER NOT NULL,"
    "  seed INTEGER NOT NULL,"
    "  hash TEXT NOT NULL UNIQUE,"
    "  verdict TEXT NOT NULL,"
    "  submitted INTEGER NOT NULL,"
    "  recording BLOB NOT NULL);"
    "CREATE INDEX runs_rank ON runs(day, escaped DESC, doubloons DESC, deepest DESC, turns ASC, id ASC);",
    // 2: each day's count of runs, kept with every run stored, so that a ranking already read is
    // known to be current from one row.
    "CREATE TABLE days (day TEXT PRIMARY KEY, runs INTEGER NOT NULL);"
    "INSERT INTO days(day, runs) SELECT day, COUNT(*) FROM runs GROUP BY day;",
};
constexpr int kVersion = static_cast<int>(sizeof kMigrations / sizeof kMigrations[0]);

// _statement finds prepared statements by the address of these texts, so pass it the constants
// themselves and not copies.
constexpr const char* kFindHash = "SELECT id FROM runs WHERE hash = ?1";
constexpr const char* kFindName = "SELECT token_hash FROM players WHERE name_key = ?1";
// No conflict clause is needed: _submit holds the write lock from its check of the name to its
// COMMIT, so nobody can add it in between.
constexpr const char* kAddName = "INSERT INTO players(name_key, name, token_hash, created) VALUES (?1, ?2, ?3, ?4)";
constexpr const char* kAddRun =
    "INSERT INTO runs(day, name_key, escaped, doubloons, deepest, turns, steps, restores, seed, hash, verdict, "
    "submitted, "
    "recording) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
// The nested conditions mirror the ORDER BY of kDay: a later field counts only when the earlier
// ones are equal. Of two runs equal in all four, with ids 7 and 9, the one with id 7 is ahead.
// Change both queries together, or the rank given on submission will differ from the listing.
constexpr const char* kRank =
    "SELECT COUNT(*) FROM runs WHERE day = ?1 AND (escaped > ?2 OR (escaped = ?2 AND (doubloons > ?3 OR (doubloons = "
    "?3 AND "
    "(deepest > ?4 OR (deepest = ?4 AND (turns < ?5 OR (turns = ?5 AND id < ?6))))))))";
// store_appendRanked reads these columns by position, so their order is fixed. Ending on the
// unique id leaves no ties, so rows do not change places between pages.
constexpr const char* kDay =
    "SELECT runs.id, players.name, escaped, doubloons, deepest, turns, restores, submitted FROM runs "
    "JOIN players ON players.name_key = runs.name_key WHERE day = ?1 "
    "ORDER BY escaped DESC, doubloons DESC, deepest DESC, turns ASC, runs.id ASC LIMIT ?2 OFFSET ?3";
constexpr const char* kDayCount = "SELECT runs FROM days WHERE day = ?1";
constexpr const char* kCountRun =
    "INSERT INTO days(day, runs) VALUES (?1, 1) ON CONFLICT(day) DO UPDATE SET runs = runs + 1";
constexpr const char* kDays = "SELECT day, runs FROM days ORDER BY day DESC LIMIT ?1";
constexpr const char* kRecording = "SELECT recording FROM runs WHERE id = ?1";
constexpr const char* kAll = "SELECT id, hash, recording FROM runs ORDER BY id";

// One thread at a time may use a connection and its statements; Lease sees to that.
struct Connection {
    sqlite3* db = nullptr;
    std::map<const char*, sqlite3_stmt*> statements;  // by their text's address: the constants above
};

// idle points into all, so all must not be resized after the pool is opened.
struct Pool {
    StoreIdle idle;
    std::vector<Connection> all;
};

// A connection of the pool for as long as it lives.
class Lease {
public:
    explicit Lease(Pool* pool) : pool_(pool), c_(static_cast<Connection*>(store_take(&pool->idle))) {}
    ~Lease() { store_give(&pool_->idle, c_); }
    // A copied lease would give its connection back twice and let two threads share it.
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Connection* operator->() const { return c_; }
    Connection* get() const { return c_; }

private:
    Pool* pool_;
    Connection* c_;
};

// sqlite3_errmsg describes the connection's latest call, so this must run before anything else is
// called on db. It returns false so that callers can fail in one expression.
bool _fail(sqlite3* db, std::string* error) {
    *error = std::string("SQLite: ") + sqlite3_errmsg(db);
    return false;
}

// The connection's prepared statement of `sql`, reset and with its bindings cleared.
sqlite3_stmt* _statement(Connection* c, const char* sql, std::string* error) {
    // A reference to the map's own slot, so that preparing fills the cache directly. A failed
    // prepare leaves null there, and the next call tries again.
    sqlite3_stmt*& stmt = c->statements[sql];
    if (stmt == nullptr && sqlite3_prepare_v3(c->db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        _fail(c->db, error);
        stmt = nullptr;
        return nullptr;
    }
    // This also tidies up after an earlier use that returned on an error without resetting.
    // Resetting keeps old bindings, hence the separate call to clear them.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return stmt;
}

void _text(sqlite3_stmt* s, int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so v need not outlive this call.
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

// Runs a whole list of statements and stops at the first that fails; _migrate depends on that.
bool _exec(sqlite3* db, const char* sql, std::string* error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    *error = std::string("SQLite: ") + (message ? message : "failed");
    sqlite3_free(message);
    return false;
}

// Brings the file's schema to kVersion, one transaction per step.
bool _migrate(sqlite3* db, std::string* error) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) != SQLITE_OK) return _fail(db, error);
    // A new file reports 0, so it goes through every step.
    int version = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    if (version > kVersion) {
        *error = "the database's schema (version " + std::to_string(version) + ") is newer than this board's (" +
                 std::to_string(kVersion) + ")";
        return false;
    }
    for (; version < kVersion; ++version) {
        // The step and its new version number commit together. A file at version 1 runs
        // kMigrations[1] and is then marked 2; if the process dies midway it is still at 1, and
        // the step runs again at the next start.
        const std::string step = std::string("BEGIN IMMEDIATE;") + kMigrations[version] +
                                 "PRAGMA user_version = " + std::to_string(version + 1) + ";COMMIT;";
        if (!_exec(db, step.c_str(), error)) {
            // The failing statement kept COMMIT from being reached, so the transaction may still
            // be open.
            _exec(db, "ROLLBACK", error);
            return false;
        }
    }
    return true;
}

bool _openOne(const std::string& path, Connection* c, std::string* error) {
    // SQLITE_OPEN_NOMUTEX turns off SQLite's own locking of the connection, which is why no two
    // threads may use one at the same time.
    if (sqlite3_open_v2(path.c_str(), &c->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        *error = "SQLite: " + path + ": " + (c->db ? sqlite3_errmsg(c->db) : "cannot be opened");
        // SQLite usually leaves a handle even when opening fails. It stays in c->db for _close to
        // release.
        return false;
    }
    // Waits up to 10 seconds for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(c->db, 10000);
    // synchronous and foreign_keys are settings of the connection and not of the file, so each
    // connection must run this.
    return _exec(c->db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;", error);
}

void _close(void* db) {
    auto* pool = static_cast<Pool*>(db);
    for (Connection& c : pool->all) {
        // Statements go first, because sqlite3_close refuses to close a connection that still has
        // any. A null slot from a failed prepare does no harm here.
        for (auto& [sql, stmt] : c.statements) sqlite3_finalize(stmt);
        if (c.db) sqlite3_close(c.db);
    }
    delete pool;
}

// One row's first integer column of a statement that returns one.
bool _oneInteger(Connection* c, sqlite3_stmt* s, int64_t* value, bool* found, std::string* error) {
    const int rc = sqlite3_step(s);
    *found = rc == SQLITE_ROW;
    // value is left alone when there is no row, so callers must look at found or set a default.
    if (rc == SQLITE_ROW) *value = sqlite3_column_int64(s, 0);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return _fail(c->db, error);
    // Ends the read; an unfinished statement would otherwise keep its view of the database open.
    sqlite3_reset(s);
    return true;
}

// The name's token hash ("" for a free name).
bool _owner(Connection* c, const std::string& nameKey, std::string* owner, std::string* error) {
    sqlite3_stmt* s = _statement(c, kFindName, error);
    if (!s) return false;
    _text(s, 1, nameKey);
    const int rc = sqlite3_step(s);
    owner->clear();
    if (rc == SQLITE_ROW)
        owner->assign(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    else if (rc != SQLITE_DONE)
        return _fail(c->db, error);
    sqlite3_reset(s);
    return true;
}

bool _precheck(void* db, const std::string& hash, const std::string& nameKey, const std::string& tokenHash,
               BoardStoreOutcome* outcome, int64_t* id, std::string* error) {
    // These checks run without a transaction and may be overtaken by another submission; _submitIn
    // repeats them under the write lock.
    Lease c(static_cast<Pool*>(db));
    sqlite3_stmt* s = _statement(c.get(), kFindHash, error);
    if (!s) return false;
    _text(s, 1, hash);
    bool found = false;
    if (!_oneInteger(c.get(), s, id, &found, error)) return false;
    if (found) {
        *outcome = STORE_DUPLICATE;
        return true;
    }
    std::string owner;
    if (!_owner(c.get(), nameKey, &owner, error)) return false;
    *outcome = !owner.empty() && owner != tokenHash ? STORE_NAME_TAKEN : STORE_ACCEPTED;
    return true;
}

// Neither begins nor ends a transaction: the caller must have opened one, and must roll back on
// any outcome but STORE_ACCEPTED, since a name or run may already have been written.
BoardStoreOutcome _submitIn(Connection* c, const BoardRun& run, int64_t* id, int64_t* rank, std::string* error) {
    sqlite3_stmt* s = _statement(c, kFindHash, error);
    if (!s) return STORE_FAILED;
    _text(s, 1, run.hash);
    bool found = false;
    if (!_oneInteger(c, s, id, &found, error)) return STORE_FAILED;
    if (found) return STORE_DUPLICATE;
    std::string owner;
    if (!_owner(c, run.nameKey, &owner, error)) return STORE_FAILED;
    if (!owner.empty() && owner != run.tokenHash) return STORE_NAME_TAKEN;
    if (owner.empty()) {
        if (!(s = _statement(c, kAddName, error))) return STORE_FAILED;
        _text(s, 1, run.nameKey);
        _text(s, 2, run.name);
        _text(s, 3, run.tokenHash);
        sqlite3_bind_int64(s, 4, run.submitted);
        // The comma runs _fail for its message and then returns STORE_FAILED.
        if (sqlite3_step(s) != SQLITE_DONE) return _fail(c->db, error), STORE_FAILED;
        sqlite3_reset(s);
    }
    if (!(s = _statement(c, kAddRun, error))) return STORE_FAILED;
    _text(s, 1, run.day);
    _text(s, 2, run.nameKey);
    sqlite3_bind_int(s, 3, run.escaped ? 1 : 0);
    sqlite3_bind_int(s, 4, run.doubloons);
    sqlite3_bind_int(s, 5, run.deepest);
    sqlite3_bind_int64(s, 6, run.turns);
    sqlite3_bind_int64(s, 7, run.steps);
    sqlite3_bind_int64(s, 8, run.restores);
    // Bound as 64 bits because a seed above 2147483647 would turn negative as an int.
    sqlite3_bind_int64(s, 9, run.seed);
    _text(s, 10, run.hash);
    _text(s, 11, run.verdict);
    sqlite3_bind_int64(s, 12, run.submitted);
    // SQLITE_STATIC spares a copy of the recording: SQLite reads run's own bytes, so they must
    // stay unchanged until the step below is done.
    sqlite3_bind_blob(s, 13, run.recording.data(), static_cast<int>(run.recording.size()), SQLITE_STATIC);
    if (sqlite3_step(s) != SQLITE_DONE) return _fail(c->db, error), STORE_FAILED;
    sqlite3_reset(s);
    *id = sqlite3_last_insert_rowid(c->db);
    // The id had to be read before this step: the first run of a day inserts a row into days,
    // which changes the connection's last insert rowid.
    if (!(s = _statement(c, kCountRun, error))) return STORE_FAILED;
    _text(s, 1, run.day);
    if (sqlite3_step(s) != SQLITE_DONE) return _fail(c->db, error), STORE_FAILED;
    sqlite3_reset(s);
    if (!(s = _statement(c, kRank, error))) return STORE_FAILED;
    _text(s, 1, run.day);
    sqlite3_bind_int(s, 2, run.escaped ? 1 : 0);
    sqlite3_bind_int(s, 3, run.doubloons);
    sqlite3_bind_int(s, 4, run.deepest);
    sqlite3_bind_int64(s, 5, run.turns);
    // The new run is already in the table, but the strict comparisons keep it from counting
    // itself. With no run ahead, the count is 0 and the rank 1.
    sqlite3_bind_int64(s, 6, *id);
    int64_t before = 0;
    if (!_oneInteger(c, s, &before, &found, error)) return STORE_FAILED;
    *rank = before + 1;
    return STORE_ACCEPTED;
}

BoardStoreOutcome _submit(void* db, const BoardRun& run, int64_t* id, int64_t* rank, std::string* error) {
    Lease c(static_cast<Pool*>(db));
    // IMMEDIATE takes the write lock now and not at the first write, so what the checks in
    // _submitIn find stays true until COMMIT.
    if (!_exec(c->db, "BEGIN IMMEDIATE", error)) return STORE_FAILED;
    const BoardStoreOutcome outcome = _submitIn(c.get(), run, id, rank, error);
    std::string ignored;
    if (outcome != STORE_ACCEPTED) {
        // The rollback's own error goes to a separate string, so that it does not replace the
        // reason already in error.
        _exec(c->db, "ROLLBACK", &ignored);
        return outcome;
    }
    if (!_exec(c->db, "COMMIT", error)) {
        // A COMMIT that fails, for instance as busy, can leave the transaction open, and the
        // connection must not go back to the pool in that state.
        _exec(c->db, "ROLLBACK", &ignored);
        return STORE_FAILED;
    }
    return STORE_ACCEPTED;
}

// The shared reader interface passes rows as const, while SQLite's column functions take a plain
// pointer, hence the cast.
int64_t _integerColumn(const void* row, int column) {
    return sqlite3_column_int64(static_cast<sqlite3_stmt*>(const_cast<void*>(row)), column);
}
// SQLite owns this text, and it lasts only until the statement is stepped or reset;
// store_appendRanked copies it before the next step.
const char* _textColumn(const void* row, int column) {
    return reinterpret_cast<const char*>(
        sqlite3_column_text(static_cast<sqlite3_stmt*>(const_cast<void*>(row)), column));
}
constexpr StoreRowReader kRowReader = {_integerColumn, _textColumn};

// The day's count; with `rows`, its page too.
bool _dayIn(Connection* c, const std::string& day, int64_t offset, int64_t limit, std::vector<BoardRow>* rows,
            int64_t* total, std::string* error) {
    sqlite3_stmt* s = _statement(c, kDayCount, error);
    if (!s) return false;
    _text(s, 1, day);
    bool found = false;
    if (!_oneInteger(c, s, total, &found, error)) return false;
    // A day without runs has no row in days, and _oneInteger then leaves total as it was.
    if (!found) *total = 0;
    // Needed before the loop below, because store_appendRanked derives each rank from the number
    // of rows present.
    rows->clear();
    if (*total == 0 || limit == 0) return true;
    if (!(s = _statement(c, kDay, error))) return false;
    _text(s, 1, day);
    sqlite3_bind_int64(s, 2, limit);
    sqlite3_bind_int64(s, 3, offset);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) store_appendRanked(rows, offset, kRowReader, s);
    // _fail runs only when the loop ended on something other than SQLITE_DONE; rows read before an
    // error stay in rows, but the call returns false.
    const bool ok = rc == SQLITE_DONE || _fail(c->db, error);
    sqlite3_reset(s);
    return ok;
}

bool _day(void* db, const std::string& day, int64_t offset, int64_t limit, std::vector<BoardRow>* rows, int64_t* total,
          std::string* error) {
    Lease c(static_cast<Pool*>(db));
    // The count alone is one statement; with the rows, one read transaction holds both at the
    // same moment.
    if (limit == 0) return _dayIn(c.get(), day, offset, limit, rows, total, error);
    // A plain BEGIN takes no lock yet. The view of the database is fixed by the first read in
    // _dayIn, and the second query then uses the same one.
    if (!_exec(c->db, "BEGIN", error)) return false;
    const bool ok = _dayIn(c.get(), day, offset, limit, rows, total, error);
    std::string ignored;
    // Run after a failure too: a connection given back with its transaction open would make the
    // next BEGIN on it fail. Nothing was written, so the result does not matter.
    _exec(c->db, "COMMIT", &ignored);
    return ok;
}

bool _days(void* db, int64_t limit, std::vector<std::pair<std::string, int64_t>>* days, std::string* error) {
    Lease c(static_cast<Pool*>(db));
    sqlite3_stmt* s = _statement(c.get(), kDays, error);
    if (!s) return false;
    sqlite3_bind_int64(s, 1, limit);
    days->clear();
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        days->emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), sqlite3_column_int64(s, 1));
    const bool ok = rc == SQLITE_DONE || _fail(c->db, error);
    sqlite3_reset(s);
    return ok;
}

bool _recording(void* db, int64_t id, std::vector<uint8_t>* bytes, bool* found, std::string* error) {
    Lease c(static_cast<Pool*>(db));
    sqlite3_stmt* s = _statement(c.get(), kRecording, error);
    if (!s) return false;
    sqlite3_bind_int64(s, 1, id);
    const int rc = sqlite3_step(s);
    *found = rc == SQLITE_ROW;
    if (*found) {
        const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(s, 0));
        // The bytes belong to SQLite until the reset below, so they are copied first. An empty
        // blob comes back as a null pointer with length 0, which makes an empty range.
        bytes->assign(data, data + sqlite3_column_bytes(s, 0));
    }
    const bool ok = rc == SQLITE_ROW || rc == SQLITE_DONE || _fail(c->db, error);
    sqlite3_reset(s);
    return ok;
}

// Loads every recording into memory, so the cost grows with the whole table.
bool _all(void* db, std::vector<BoardStoredRun>* runs, std::string* error) {
    Lease c(static_cast<Pool*>(db));
    sqlite3_stmt* s = _statement(c.get(), kAll, error);
    if (!s) return false;
    runs->clear();
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        BoardStoredRun r;
        r.id = sqlite3_column_int64(s, 0);
        r.hash = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(s, 2));
        r.recording.assign(data, data + sqlite3_column_bytes(s, 2));
        runs->push_back(std::move(r));
    }
    const bool ok = rc == SQLITE_DONE || _fail(c->db, error);
    sqlite3_reset(s);
    return ok;
}

}  // namespace

void* store_sqliteOpen(const std::string& path, int connections, std::string* error) {
    auto* pool = new Pool;
    pool->all.resize(static_cast<size_t>(connections < 1 ? 1 : connections));
    // The first connection creates the file and brings its schema up to date before the others
    // open; if either part fails, the loop opens nothing more.
    bool ok = _openOne(path, &pool->all[0], error) && _migrate(pool->all[0].db, error);
    for (size_t i = 1; ok && i < pool->all.size(); ++i) ok = _openOne(path, &pool->all[i], error);
    if (!ok) {
        // This works on a half-opened pool: connections not yet opened have a null db and no
        // statements.
        _close(pool);
        return nullptr;
    }
    // store_take pops from the back, so with three connections the third is handed out first, and
    // the one given back last is used again next.
    for (Connection& c : pool->all) pool->idle.connections.push_back(&c);
    return pool;
}

// The order must follow the fields of BoardStoreOps. Several entries share a signature only in
// part, so most swaps would not compile, but the names should still be checked against the struct.
const BoardStoreOps STORE_SQLITE = {"sqlite", _close, _submit, _precheck, _day, _days, _recording, _all};
