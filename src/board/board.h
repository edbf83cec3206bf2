// board: the daily sea's board, a server that ranks games it has verified itself. A game reaches
// it only as its recording; the board plays it through the rules (record_verifyBytes, on a
// bounded pool of verifying threads, each playback with a time limit), accepts it only when it
// verifies and is a whole game of the daily sea of today or yesterday (UTC) begun with a new game,
// and ranks what the rules say happened. Everything it keeps is in its database (store.h), so
// that any number of boards may share one; the records below are one board process's working
// state, each handed to the code that uses it.
// Depends on playback (the verifier), record (the format), sys (the daily sea, JSON) and base.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/logging.h"
#include "board/store.h"
#include "playback/playback.h"

// ---- what a board is started with ------------------------------------------------------------

struct BoardConfig {
    std::string host = "127.0.0.1";
    int port = 8088;                              // 0: any free port (the one taken is printed)
    std::string database = "murkshoal-board.db";  // an SQLite file, or a postgresql:// address
    std::string page;                             // the built page's folder served at / ("": none)
    int verifiers = 0;                            // threads that verify at once (0: one per core)
    int queue = 0;                                // submissions that may wait for one (0: twice the verifiers)
    double verifySeconds = 60;                    // a playback's time limit
    double requestSeconds = 30;                   // to send a request's head and body, whole
    double idleSeconds = 5;                       // a kept-alive connection's wait for its next request
    int httpThreads = 64;                         // connections served at once
    int connectionsPerAddress = 16;               // open connections from one address
    double submissionsPerMinute = 30;             // from one address, after a burst of ...
    int submissionBurst = 10;
    int databaseConnections = 0;  // 0: as many as it takes (the verifiers and HTTP threads)
    // Behind a load balancer: a client's address is the last entry of X-Forwarded-For (which the
    // balancer appends), not the socket's peer. Off: a client may write that header itself.
    bool trustForwardedFor = false;
};

// ---- the verifying threads (pool.cpp) ------------------------------------------------------

// One recording to verify, and what came of it.
struct BoardJob {
    std::vector<uint8_t> bytes;
    RecordVerdict verdict;
    RecordFacts facts;
    bool done = false;
};

struct BoardPool {
    std::mutex lock;
    std::condition_variable work;      // a job waits, or the pool stops
    std::condition_variable finished;  // a job is done
    std::deque<BoardJob*> waiting;
    int busy = 0;
    size_t limit = 0;  // jobs waiting or being verified, at most
    double seconds = 0;
    bool stopping = false;
    std::vector<std::thread> threads;
};
void pool_start(BoardPool* pool, int workers, int queue, double seconds);
// Verifies the job on one of the pool's threads and waits for it; false at once (nothing done)
// when the pool has as many jobs as it takes.
bool pool_verify(BoardPool* pool, BoardJob* job);
void pool_stop(BoardPool* pool);

// ---- submissions from one address (limits.cpp) -----------------------------------------------

// A bucket of submissions per address: `burst` at once, refilled at `perMinute`.
struct BoardLimiter {
    struct Bucket {
        double tokens;
        double at;  // seconds on the steady clock when `tokens` was counted
    };
    std::mutex lock;
    std::map<std::string, Bucket> buckets;
    double perMinute = 30;
    int burst = 10;
};
// Takes one submission from the address's bucket: 0 when it may go on, else the seconds to wait.
int limiter_take(BoardLimiter* limiter, const std::string& address, double now);

// ---- the rankings already answered (days.cpp) ----------------------------------------------

// Rankings already answered, each with the day's count of runs it was read at: runs are only
// ever added, and the count (one row of the database) grows in the transaction that stores a
// run, so an answer is current while the day's count is the same. Kept by each board for itself
// (a few megabytes at most); the database stays the one truth that boards share, and every answer
// given from here was checked against a count read from it after the request came.
struct BoardDayCache {
    struct Entry {
        int64_t total;
        std::shared_ptr<const std::string> body;
        std::atomic<uint64_t> used;  // when it was last answered, on the cache's own count
    };
    // The reads of one day's count that requests wait for: one at a time, each shared by every
    // request that came before it began. The crowd a read wakes takes its count under a shared
    // lock, none waiting for another.
    struct Read {
        std::atomic<bool> reading{false};
        std::atomic<uint64_t> begun{0};  // reads begun
        std::atomic<uint32_t> ended{0};  // moves on at each read's end: what the waiting wait on
        std::atomic<int> waiting{0};     // requests that know which read they want and wait for it
        std::shared_mutex lock;          // over the last read's result:
        uint64_t read = 0;               // which read it was (0: none yet)
        bool ok = false;
        int64_t total = 0;
        std::string error;
    };
    // Over the two maps: shared to look up, alone to add or drop.
    std::shared_mutex lock;
    std::map<std::string, Entry> entries;                // by "day offset limit"
    std::map<std::string, std::shared_ptr<Read>> reads;  // by day
    std::atomic<uint64_t> uses{0};
    size_t capacity = 256;  // entries kept, at most
};

// How a day's count of runs is read from the database (the board's: store_day with no rows).
using DaysReadCount = bool (*)(void* user, const std::string& day, int64_t* total, std::string* error);

// The day's count of runs as the database gives it in a read begun after this call was made:
// one read at a time for each day, and every request that waits shares it, so that a crowd of
// readers costs the database one read at a time and none of them is answered from a count read
// before it came. False (the reason in `error`) when that read failed.
bool days_count(BoardDayCache* cache, const std::string& day, DaysReadCount read, void* user, int64_t* total,
                std::string* error);
// The answer kept for `key` if it was built at `total` runs; null otherwise.
std::shared_ptr<const std::string> days_find(BoardDayCache* cache, const std::string& key, int64_t total);
// Keeps an answer built at `total` runs, unless one built at more is kept already; the one
// answered longest ago goes when the cache is full.
void days_keep(BoardDayCache* cache, const std::string& key, int64_t total, std::shared_ptr<const std::string> body);

// ---- the board ------------------------------------------------------------------------------

struct Board {
    BoardConfig config;
    BoardStorePtr store;
    BoardPool pool;
    BoardLimiter limiter;
    BoardDayCache days;
    LogTarget log;
};

// Opens the database and starts the verifying threads; false (the reason in `error`) when the
// database cannot be used.
bool board_open(Board* board, const BoardConfig& config, std::string* error);
void board_close(Board* board);

// A submission as it reached the board.
struct BoardSubmission {
    std::string address;  // the client's
    std::string name;
    std::string token;
    std::vector<uint8_t> recording;
    std::time_t now;  // the day is today's or yesterday's of this time (UTC)
};
// The board's answer: an HTTP status, a JSON body, and for 429 and 503 the seconds to wait.
struct BoardAnswer {
    int status;
    std::string body;
    int retryAfter = 0;
};
// Verifies and, when it is a run the board takes, stores the submission.
BoardAnswer board_submit(Board* board, BoardSubmission submission);
// The ranking of `day` ("YYYY-MM-DD") from `offset`, at most `limit` rows.
BoardAnswer board_day(Board* board, const std::string& day, int64_t offset, int64_t limit);
// The days with runs, newest first, and today's and yesterday's seas.
BoardAnswer board_days(Board* board, std::time_t now);

// The checks of what a client sends before anything is read or verified, with the reason.
bool board_nameValid(const std::string& name, std::string* why);
bool board_tokenValid(const std::string& token, std::string* why);
// The hex SHA-256 of `size` bytes.
std::string board_sha256(const void* data, size_t size);
// A JSON refusal: {"accepted": false, "reason": ...} with the status.
BoardAnswer board_refusal(int status, const std::string& reason);

// ---- the HTTP server (http.cpp) -------------------------------------------------------------

// Serves the board on its host and port until board_httpStop is called from another thread;
// `ready` is called with the port once it listens. False (the reason in `error`) when it cannot
// listen.
struct BoardHttp;
BoardHttp* board_httpNew(Board* board);
bool board_httpListen(BoardHttp* http, void (*ready)(void* user, int port), void* user, std::string* error);
void board_httpStop(BoardHttp* http);
void board_httpDelete(BoardHttp* http);
