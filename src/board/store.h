// store: the board's database, SQLite in a file or PostgreSQL at a postgresql:// address, behind
// one set of functions. The board keeps nothing else: every run, name and ranking is here, so
// that any number of board processes may share one PostgreSQL. Every statement is prepared with
// its values bound as parameters; each submission is one transaction.
// Depends on nothing of the game.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A run the board verified and accepts, as it is stored.
struct BoardRun {
    std::string day;        // "YYYY-MM-DD", the daily sea it was played in
    std::string name;       // as the player wrote it
    std::string nameKey;    // the name in lower case: names differing only in case are one name
    std::string tokenHash;  // hex SHA-256 of the player's token
    bool escaped = false;
    int32_t doubloons = 0;
    int32_t deepest = 0;  // fathoms, 10 to 200
    int64_t turns = 0;    // the diver's
    int64_t steps = 0;
    int64_t restores = 0;
    uint32_t seed = 0;
    std::string hash;       // hex SHA-256 of the recording file
    std::string verdict;    // the verifier's line
    int64_t submitted = 0;  // milliseconds since 1970, UTC
    std::vector<uint8_t> recording;
};

// One row of a day's ranking.
struct BoardRow {
    int64_t rank;
    int64_t id;
    std::string name;
    bool escaped;
    int32_t doubloons;
    int32_t deepest;
    int64_t turns;
    int64_t restores;
    int64_t submitted;
};

enum BoardStoreOutcome {
    STORE_ACCEPTED,    // stored; `id` and `rank` set
    STORE_DUPLICATE,   // a run with this hash is stored already (its id in `id`)
    STORE_NAME_TAKEN,  // the name belongs to another token
    STORE_FAILED,      // the database failed (`error`); nothing was stored
};

struct BoardStore;
void store_close(BoardStore* store);
struct BoardStoreDeleter {
    void operator()(BoardStore* store) const { store_close(store); }
};
using BoardStorePtr = std::unique_ptr<BoardStore, BoardStoreDeleter>;

// Opens the database (a postgresql:// or postgres:// address, else a file name for SQLite),
// creating the schema or bringing an older one up to date. `connections`: how many may be in use
// at once. Null with the reason in `error`.
BoardStorePtr store_open(const std::string& address, int connections, std::string* error);
// "sqlite" or "postgresql".
const char* store_kind(const BoardStore* store);
// Whether the database is a server (PostgreSQL), where every read costs a round trip to it, rather
// than a file read in this very process (SQLite).
bool store_remote(const BoardStore* store);

// Stores the run in one transaction: the name is given to the token if nobody has it yet; the
// run is refused when its hash is stored already or the name is another token's.
BoardStoreOutcome store_submit(BoardStore* store, const BoardRun& run, int64_t* id, int64_t* rank, std::string* error);
// Read-only checks made before a recording is verified, so that what would be refused anyway
// costs no playback: a run of that hash (its id), the name held by another token.
bool store_precheck(BoardStore* store, const std::string& hash, const std::string& nameKey,
                    const std::string& tokenHash, BoardStoreOutcome* outcome, int64_t* id, std::string* error);
// A day's ranking from `offset`, at most `limit` rows, and how many runs the day has.
bool store_day(BoardStore* store, const std::string& day, int64_t offset, int64_t limit, std::vector<BoardRow>* rows,
               int64_t* total, std::string* error);
// The days that have runs, newest first (at most `limit`), with their counts.
bool store_days(BoardStore* store, int64_t limit, std::vector<std::pair<std::string, int64_t>>* days,
                std::string* error);
// The recording of run `id` as submitted; `found` false when there is no such run.
bool store_recording(BoardStore* store, int64_t id, std::vector<uint8_t>* bytes, bool* found, std::string* error);
// Every run's id, hash and recording, for checks that what is stored is whole.
struct BoardStoredRun {
    int64_t id;
    std::string hash;
    std::vector<uint8_t> recording;
};
bool store_all(BoardStore* store, std::vector<BoardStoredRun>* runs, std::string* error);

// ---- the two databases, behind the functions above (store_sqlite.cpp, store_pg.cpp) ----------

// What each database implements; `db` is its own connection pool.
struct BoardStoreOps {
    const char* kind;
    void (*close)(void* db);
    BoardStoreOutcome (*submit)(void* db, const BoardRun& run, int64_t* id, int64_t* rank, std::string* error);
    bool (*precheck)(void* db, const std::string& hash, const std::string& nameKey, const std::string& tokenHash,
                     BoardStoreOutcome* outcome, int64_t* id, std::string* error);
    bool (*day)(void* db, const std::string& day, int64_t offset, int64_t limit, std::vector<BoardRow>* rows,
                int64_t* total, std::string* error);
    bool (*days)(void* db, int64_t limit, std::vector<std::pair<std::string, int64_t>>* days, std::string* error);
    bool (*recording)(void* db, int64_t id, std::vector<uint8_t>* bytes, bool* found, std::string* error);
    bool (*all)(void* db, std::vector<BoardStoredRun>* runs, std::string* error);
};
// The connections of either database's pool that no thread is using: a thread takes one, waiting
// while none is free, and gives it back when done.
struct StoreIdle {
    std::mutex lock;
    std::condition_variable freed;
    std::vector<void*> connections;
};
void* store_take(StoreIdle* idle);
void store_give(StoreIdle* idle, void* connection);

// A ranking row as both databases' day queries select it: runs.id, players.name, escaped,
// doubloons, deepest, turns, restores, submitted. `row` is the database's own (an SQLite statement
// stepped onto it, a libpqxx row), read through its column readers.
struct StoreRowReader {
    int64_t (*integer)(const void* row, int column);
    const char* (*text)(const void* row, int column);
};
// Appends the row to `rows`, ranked next after those before it on a page from `offset`.
void store_appendRanked(std::vector<BoardRow>* rows, int64_t offset, const StoreRowReader& reader, const void* row);

void* store_sqliteOpen(const std::string& path, int connections, std::string* error);
extern const BoardStoreOps STORE_SQLITE;
// Null (with the reason) in a build without PostgreSQL.
void* store_pgOpen(const std::string& address, int connections, std::string* error);
extern const BoardStoreOps STORE_PG;
