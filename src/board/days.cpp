// The rankings a board has answered, and the reads of a day's count of runs that tell whether one
// is still the answer. A ranking read costs the database one row (the day's count) however many
// rows the page holds. On a database server, where that row costs a round trip, the requests that
// wait for it at once share one read of it, begun after each of them came, so that a crowd of
// readers asks the server once at a time per day and a run stored a moment before a request
// (through any board) is still in its answer.
#include <utility>

#include "board/board.h"

namespace {

// Days whose reads are kept when nobody waits for them, at most: the others are made anew.
constexpr size_t kIdleDays = 64;

std::shared_ptr<BoardDayCache::Read> _readOf(BoardDayCache* cache, const std::string& day) {
    {
        const std::shared_lock<std::shared_mutex> hold(cache->lock);
        const auto it = cache->reads.find(day);
        if (it != cache->reads.end()) return it->second;
    }
    const std::unique_lock<std::shared_mutex> hold(cache->lock);
    if (cache->reads.size() >= kIdleDays) {
        // Only this lock hands a day's read out: one held by the map alone has nobody waiting.
        for (auto it = cache->reads.begin(); it != cache->reads.end();)
            it = it->second.use_count() == 1 ? cache->reads.erase(it) : std::next(it);
    }
    std::shared_ptr<BoardDayCache::Read>& r = cache->reads[day];
    if (!r) r = std::make_shared<BoardDayCache::Read>();
    return r;
}

// The read under way is let go however it ends, and whoever waits is woken to look again.
struct Reading {
    BoardDayCache::Read* r;
    ~Reading() {
        r->reading.store(false);
        r->ended.fetch_add(1);
        r->ended.notify_all();
    }
};

// A request counted among those waiting for a read while it is.
struct Waiting {
    explicit Waiting(BoardDayCache::Read* read) : r(read) { r->waiting.fetch_add(1); }
    ~Waiting() { r->waiting.fetch_sub(1); }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;
    BoardDayCache::Read* r;
};

}  // namespace

bool days_count(BoardDayCache* cache, const std::string& day, DaysReadCount read, void* user, int64_t* total,
                std::string* error) {
    const std::shared_ptr<BoardDayCache::Read> r = _readOf(cache, day);
    // A read under way may have begun before this request came, and so miss a run stored just
    // before it: the request takes one numbered past every read begun so far.
    const uint64_t wanted = r->begun.load() + 1;
    const Waiting waiting{r.get()};
    for (;;) {
        {
            const std::shared_lock<std::shared_mutex> hold(r->lock);
            if (r->read >= wanted) {
                if (r->ok)
                    *total = r->total;
                else
                    *error = r->error;
                return r->ok;
            }
        }
        const uint32_t ended = r->ended.load();
        bool idle = false;
        if (!r->reading.compare_exchange_strong(idle, true)) {
            r->ended.wait(ended);  // until the read under way ends
            continue;
        }
        const Reading reading{r.get()};
        const uint64_t number = r->begun.fetch_add(1) + 1;
        const bool ok = read(user, day, total, error);
        const std::unique_lock<std::shared_mutex> hold(r->lock);
        r->read = number;
        r->ok = ok;
        r->total = ok ? *total : 0;
        r->error = ok ? std::string() : *error;
        return ok;
    }
}

std::shared_ptr<const std::string> days_find(BoardDayCache* cache, const std::string& key, int64_t total) {
    const std::shared_lock<std::shared_mutex> hold(cache->lock);
    const auto it = cache->entries.find(key);
    if (it == cache->entries.end() || it->second.total != total) return nullptr;
    it->second.used.store(cache->uses.fetch_add(1) + 1, std::memory_order_relaxed);
    return it->second.body;
}

void days_keep(BoardDayCache* cache, const std::string& key, int64_t total, std::shared_ptr<const std::string> body) {
    const std::unique_lock<std::shared_mutex> hold(cache->lock);
    const uint64_t now = cache->uses.fetch_add(1) + 1;
    const auto it = cache->entries.find(key);
    if (it != cache->entries.end()) {
        // Two requests may build the same page at once, at different counts: the later count stays.
        if (it->second.total > total) return;
        it->second.total = total;
        it->second.body = std::move(body);
        it->second.used.store(now, std::memory_order_relaxed);
        return;
    }
    if (cache->capacity == 0) return;
    if (cache->entries.size() >= cache->capacity) {
        // A miss costs a page read from the database already: a walk over a few hundred entries
        // to find the one answered longest ago is small beside it.
        auto oldest = cache->entries.begin();
        for (auto e = cache->entries.begin(); e != cache->entries.end(); ++e)
            if (e->second.used.load(std::memory_order_relaxed) < oldest->second.used.load(std::memory_order_relaxed))
                oldest = e;
        cache->entries.erase(oldest);
    }
    auto& entry = cache->entries[key];
    entry.total = total;
    entry.body = std::move(body);
    entry.used.store(now, std::memory_order_relaxed);
}
