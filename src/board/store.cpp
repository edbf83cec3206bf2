// The board's database, whichever it is: the address picks SQLite or PostgreSQL, and every call
// goes to the one opened.
#include "board/store.h"

struct BoardStore {
    const BoardStoreOps* ops;
    void* db;
};

namespace {
bool _isPostgres(const std::string& address) {
    return address.rfind("postgresql://", 0) == 0 || address.rfind("postgres://", 0) == 0;
}
}  // namespace

BoardStorePtr store_open(const std::string& address, int connections, std::string* error) {
    const bool pg = _isPostgres(address);
    const BoardStoreOps* ops = pg ? &STORE_PG : &STORE_SQLITE;
    void* db = pg ? store_pgOpen(address, connections, error) : store_sqliteOpen(address, connections, error);
    if (db == nullptr) return nullptr;
    return BoardStorePtr(new BoardStore{ops, db});
}

void store_close(BoardStore* store) {
    if (store == nullptr) return;
    store->ops->close(store->db);
    delete store;
}

const char* store_kind(const BoardStore* store) { return store->ops->kind; }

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
