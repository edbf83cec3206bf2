// The board's database, whichever it is: the address picks SQLite or PostgreSQL, and every call
// goes to the one opened.
#include "board/store.h"

#include <utility>

// An open store pairs a table of functions with the pool made by the same database's opener. The
// two must match, because those functions cast db back to their own Pool type unchecked.
struct BoardStore {
    const BoardStoreOps* ops;
    void* db;
};

namespace {
// rfind limited to position 0 can match only at the start, so this is a prefix test. It is
// case-sensitive: a scheme written in capitals falls through to SQLite and is taken as a file
// name.
bool _isPostgres(const std::string& address) {
    return address.rfind("postgresql://", 0) == 0 || address.rfind("postgres://", 0) == 0;
}
}  // namespace

BoardStorePtr store_open(const std::string& address, int connections, std::string* error) {
    const bool pg = _isPostgres(address);
    const BoardStoreOps* ops = pg ? &STORE_PG : &STORE_SQLITE;
    void* db = pg ? store_pgOpen(address, connections, error) : store_sqliteOpen(address, connections, error);
    // The opener has put its reason in error. Stopping here means no BoardStore exists without a
    // pool, so the calls below need not check for one.
    if (db == nullptr) return nullptr;
    return BoardStorePtr(new BoardStore{ops, db});
}

// BoardStoreDeleter calls this too, so a store still owned by a BoardStorePtr must not be closed
// by hand: it would be freed twice.
void store_close(BoardStore* store) {
    if (store == nullptr) return;
    store->ops->close(store->db);
    delete store;
}

const char* store_kind(const BoardStore* store) { return store->ops->kind; }

bool store_remote(const BoardStore* store) { return store->ops == &STORE_PG; }

BoardStoreOutcome store_submit(BoardStore* store, const BoardRun& run, int64_t* id, int64_t* rank, std::string* error) {
    return store->ops->submit(store->db, run, id, rank, error);
}

bool store_precheck(BoardStore* store, const std::string& hash, const std::string& nameKey,
                    const std::string& tokenHash, BoardStoreOutcome* outcome, int64_t* id, std::string* error) {
    return store->ops->precheck(store->db, hash, nameKey, tokenHash, outcome, id, error);
}

bool store_day(BoardStore* store, const std::string& day, int64_t offset, int64_t limit, std::vector<BoardRow>* rows,
               int64_t* total, std::string* error) {
    return store->ops->day(store->db, day, offset, limit, rows, total, error);
}

bool store_days(BoardStore* store, int64_t limit, std::vector<std::pair<std::string, int64_t>>* days,
                std::string* error) {
    return store->ops->days(store->db, limit, days, error);
}

bool store_recording(BoardStore* store, int64_t id, std::vector<uint8_t>* bytes, bool* found, std::string* error) {
    return store->ops->recording(store->db, id, bytes, found, error);
}

bool store_all(BoardStore* store, std::vector<BoardStoredRun>* runs, std::string* error) {
    return store->ops->all(store->db, runs, error);
}

// The rank comes from position alone: at offset 20 with 3 rows already on the page, the next is 20
// + 3 + 1 = 24. Callers must clear rows first and append in ranking order.
void store_appendRanked(std::vector<BoardRow>* rows, int64_t offset, const StoreRowReader& reader, const void* row) {
    BoardRow r{};
    r.rank = offset + static_cast<int64_t>(rows->size()) + 1;
    r.id = reader.integer(row, 0);
    r.name = reader.text(row, 1);
    r.escaped = reader.integer(row, 2) != 0;
    r.doubloons = static_cast<int32_t>(reader.integer(row, 3));
    r.deepest = static_cast<int32_t>(reader.integer(row, 4));
    r.turns = reader.integer(row, 5);
    r.restores = reader.integer(row, 6);
    r.submitted = reader.integer(row, 7);
    rows->push_back(std::move(r));
}

void* store_take(StoreIdle* idle) {
    std::unique_lock<std::mutex> hold(idle->lock);
    // The predicate is tested again after each wake-up, so a thread whose connection went to
    // another simply waits on. There is no time limit: a thread that holds the only connection and
    // takes a second would wait for itself.
    idle->freed.wait(hold, [&] { return !idle->connections.empty(); });
    void* connection = idle->connections.back();
    idle->connections.pop_back();
    return connection;
}

void store_give(StoreIdle* idle, void* connection) {
    const std::lock_guard<std::mutex> hold(idle->lock);
    idle->connections.push_back(connection);
    idle->freed.notify_one();
}
