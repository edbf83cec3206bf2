// The rankings a board keeps answered and the reads of a day's count that keep them honest: every
// answer is checked against a count read after its request came, the requests that wait at once
// share one read, a failed read is told to those who waited for it, and what is kept is bounded.
// The tests named BoardDaysThreaded run under ThreadSanitizer too (scripts/test).
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/board.h"

namespace {

// A database of one day's count for days_count: every read is counted, answers the count as it
// stood when the read began, and may be held until the test lets it go.
struct FakeCounts {
    std::atomic<int64_t> runs{0};
    std::atomic<int> reads{0};
    std::atomic<bool> failing{false};
    std::mutex lock;
    std::condition_variable changed;
    int holdRead = 0;   // the read (1, 2, ...) to hold until `released`; 0: none
    bool held = false;  // that read has begun and waits
    bool released = false;
};

bool _fakeRead(void* user, const std::string& day, int64_t* total, std::string* error) {
    auto* db = static_cast<FakeCounts*>(user);
    const int number = db->reads.fetch_add(1) + 1;
    const int64_t runs = db->runs.load();  // the read's moment: a run stored after it is not seen
    {
        std::unique_lock<std::mutex> hold(db->lock);
        if (number == db->holdRead) {
            db->held = true;
            db->changed.notify_all();
            db->changed.wait(hold, [&] { return db->released; });
        }
    }
    if (db->failing.load()) {
        *error = "no database for " + day;
        return false;
    }
    *total = runs;
    return true;
}

bool _count(BoardDayCache* cache, FakeCounts* db, int64_t* total, std::string* error = nullptr) {
    std::string ignored;
    return days_count(cache, "2026-12-20", _fakeRead, db, total, error ? error : &ignored);
}

TEST(BoardDays, EveryCountIsReadAgainAndSeesTheRunStoredJustBefore) {
    BoardDayCache cache;
    FakeCounts db;
    for (int64_t runs = 0; runs < 5; ++runs) {
        db.runs = runs;
        int64_t total = -1;
        ASSERT_TRUE(_count(&cache, &db, &total));
        EXPECT_EQ(total, runs);
    }
    EXPECT_EQ(db.reads.load(), 5);
}

TEST(BoardDays, AFailedReadIsToldAndTheNextRequestReadsAgain) {
    BoardDayCache cache;
    FakeCounts db;
    db.runs = 3;
    db.failing = true;
    int64_t total = -1;
    std::string error;
    EXPECT_FALSE(_count(&cache, &db, &total, &error));
    EXPECT_EQ(error, "no database for 2026-12-20");
    EXPECT_EQ(total, -1);
    db.failing = false;
    ASSERT_TRUE(_count(&cache, &db, &total, &error));
    EXPECT_EQ(total, 3);
    EXPECT_EQ(db.reads.load(), 2);
}

TEST(BoardDays, EachDayHasItsOwnReadsAndIdleDaysAreDropped) {
    BoardDayCache cache;
    FakeCounts db;
    db.runs = 7;
    for (int d = 1; d <= 200; ++d) {
        const std::string name = std::to_string(2000 + d) + "-01-01";  // 200 different days
        int64_t total = 0;
        std::string error;
        ASSERT_TRUE(days_count(&cache, name, _fakeRead, &db, &total, &error));
        EXPECT_EQ(total, 7);
    }
    EXPECT_EQ(db.reads.load(), 200);
    EXPECT_LE(cache.reads.size(), 64u);  // nobody waits on them: a bounded few are kept
}

TEST(BoardDays, AnAnswerIsKeptForItsCountOnlyAndTheLaterCountStays) {
    BoardDayCache cache;
    const std::string key = "2026-12-20 0 100";
    EXPECT_EQ(days_find(&cache, key, 0), nullptr);
    days_keep(&cache, key, 4, std::make_shared<const std::string>("at four"));
    ASSERT_NE(days_find(&cache, key, 4), nullptr);
    EXPECT_EQ(*days_find(&cache, key, 4), "at four");
    EXPECT_EQ(days_find(&cache, key, 5), nullptr);  // a run more: not the answer any longer
    EXPECT_EQ(days_find(&cache, "2026-12-20 100 100", 4), nullptr);
    // Two requests built the page at once; the one read at fewer runs comes last and is not kept.
    days_keep(&cache, key, 6, std::make_shared<const std::string>("at six"));
    days_keep(&cache, key, 5, std::make_shared<const std::string>("at five"));
    EXPECT_EQ(days_find(&cache, key, 5), nullptr);
    ASSERT_NE(days_find(&cache, key, 6), nullptr);
    EXPECT_EQ(*days_find(&cache, key, 6), "at six");
}

TEST(BoardDays, AFullCacheLetsGoTheAnswerAnsweredLongestAgo) {
    BoardDayCache cache;
    cache.capacity = 3;
    for (int i = 0; i < 3; ++i) days_keep(&cache, "page " + std::to_string(i), 1, std::make_shared<const std::string>("x"));
    ASSERT_NE(days_find(&cache, "page 0", 1), nullptr);  // answered again: now page 1 is the oldest
    days_keep(&cache, "page 3", 1, std::make_shared<const std::string>("x"));
    EXPECT_EQ(cache.entries.size(), 3u);
    EXPECT_NE(days_find(&cache, "page 0", 1), nullptr);
    EXPECT_EQ(days_find(&cache, "page 1", 1), nullptr);
    EXPECT_NE(days_find(&cache, "page 2", 1), nullptr);
    EXPECT_NE(days_find(&cache, "page 3", 1), nullptr);
    cache.capacity = 0;
    days_keep(&cache, "page 4", 1, std::make_shared<const std::string>("x"));
    EXPECT_EQ(days_find(&cache, "page 4", 1), nullptr);
}

// Waits (bounded) until `done` holds.
template <typename Done>
bool _until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(BoardDaysThreaded, RequestsThatCameDuringAReadShareTheNextOne) {
    // A read under way when a request comes may have begun before a run the request must see:
    // the requests that come meanwhile are answered by one read begun after them all.
    BoardDayCache cache;
    FakeCounts db;
    db.runs = 1;
    db.holdRead = 1;
    int64_t first = -1;
    std::thread leader([&] { ASSERT_TRUE(_count(&cache, &db, &first)); });
    {
        std::unique_lock<std::mutex> hold(db.lock);
        ASSERT_TRUE(db.changed.wait_for(hold, std::chrono::seconds(30), [&] { return db.held; }));
    }
    db.runs = 2;  // stored while the first read is under way
    constexpr int kCrowd = 16;
    std::vector<int64_t> totals(kCrowd, -1);
    std::vector<std::thread> crowd;
    for (int i = 0; i < kCrowd; ++i) crowd.emplace_back([&, i] { ASSERT_TRUE(_count(&cache, &db, &totals[i])); });
    const bool gathered = _until([&] {
        const std::shared_lock<std::shared_mutex> hold(cache.lock);
        const auto it = cache.reads.find("2026-12-20");
        return it != cache.reads.end() && it->second->waiting.load() == kCrowd + 1;
    });
    {
        const std::lock_guard<std::mutex> hold(db.lock);
        db.released = true;
        db.changed.notify_all();
    }
    leader.join();
    for (std::thread& t : crowd) t.join();
    ASSERT_TRUE(gathered) << "the crowd did not all wait for the read";
    EXPECT_EQ(first, 1);  // the leader came before the run
    for (int i = 0; i < kCrowd; ++i) EXPECT_EQ(totals[i], 2) << "request " << i;
    EXPECT_EQ(db.reads.load(), 2);
}

TEST(BoardDaysThreaded, NoCountIsOlderThanTheRequest) {
    // Runs are stored while readers read: each answer holds at least the runs stored before its
    // request began.
    BoardDayCache cache;
    FakeCounts db;
    std::atomic<bool> stop{false};
    std::atomic<int> stale{0};
    std::thread writer([&] {
        for (int i = 0; i < 20000 && !stop.load(); ++i) db.runs.fetch_add(1);
    });
    std::vector<std::thread> readers;
    for (int k = 0; k < 8; ++k)
        readers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                const int64_t before = db.runs.load();
                int64_t total = -1;
                std::string error;
                if (!days_count(&cache, "2026-12-20", _fakeRead, &db, &total, &error) || total < before)
                    stale.fetch_add(1);
            }
        });
    for (std::thread& t : readers) t.join();
    stop = true;
    writer.join();
    EXPECT_EQ(stale.load(), 0);
    EXPECT_LE(db.reads.load(), 8 * 2000);
}

TEST(BoardDaysThreaded, AnswersKeptAndFoundAtOnce) {
    BoardDayCache cache;
    cache.capacity = 8;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; ++k)
        threads.emplace_back([&, k] {
            for (int i = 0; i < 3000; ++i) {
                const std::string key = "page " + std::to_string((i + k) % 12);
                const int64_t total = i / 100;
                if (const auto body = days_find(&cache, key, total)) {
                    if (*body != key + " at " + std::to_string(total)) wrong.fetch_add(1);
                } else {
                    days_keep(&cache, key, total, std::make_shared<const std::string>(key + " at " + std::to_string(total)));
                }
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(cache.entries.size(), 8u);
}

// board_day on a real SQLite file: the page answered again is the same bytes, and a run stored
// right after an answer is in the next one.
class BoardDayOnSqlite : public testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("murkshoal-days-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        BoardConfig config;
        config.database = (folder_ / "board.db").string();
        config.verifiers = 1;
        config.httpThreads = 2;
        std::string error;
        ASSERT_TRUE(board_open(&board_, config, &error)) << error;
    }
    void TearDown() override {
        board_close(&board_);
        std::filesystem::remove_all(folder_);
    }
    void store(int i, bool escaped, int doubloons) {
        BoardRun run;
        run.day = "2026-12-20";
        run.name = "Diver " + std::to_string(i % 3);
        run.nameKey = "diver " + std::to_string(i % 3);
        run.tokenHash = "token " + std::to_string(i % 3);
        run.escaped = escaped;
        run.doubloons = doubloons;
        run.deepest = 200;
        run.turns = 1000 + i;
        run.hash = "run " + std::to_string(i);
        run.verdict = "recording: verified";
        run.submitted = 1000 + i;
        run.recording = {1, 2, 3};
        int64_t id = 0, rank = 0;
        std::string error;
        ASSERT_EQ(store_submit(board_.store.get(), run, &id, &rank, &error), STORE_ACCEPTED) << error;
    }
    std::filesystem::path folder_;
    Board board_;
};

TEST_F(BoardDayOnSqlite, ARunStoredIsInTheNextAnswerAndAnAnswerKeptIsTheSameBytes) {
    for (int i = 0; i < 5; ++i) store(i, i == 2, i);
    const BoardAnswer first = board_day(&board_, "2026-12-20", 0, 100);
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(board_.days.entries.size(), 1u);
    const BoardAnswer again = board_day(&board_, "2026-12-20", 0, 100);
    EXPECT_EQ(again.body, first.body);
    EXPECT_NE(first.body.find("\"total\":5,"), std::string::npos) << first.body;
    store(5, true, 5);  // the best run of the day, right after the answer
    const BoardAnswer after = board_day(&board_, "2026-12-20", 0, 100);
    EXPECT_NE(after.body.find("\"total\":6,\"offset\":0,\"rows\":[{\"rank\":1,\"id\":6,"), std::string::npos)
        << after.body;
    // A page longer than the cache keeps is answered from the database every time, alike.
    const BoardAnswer longPage = board_day(&board_, "2026-12-20", 0, 1000);
    EXPECT_EQ(longPage.body, after.body);
    EXPECT_EQ(board_.days.entries.size(), 1u);
    // Another page of the same day is kept apart.
    const BoardAnswer second = board_day(&board_, "2026-12-20", 2, 2);
    EXPECT_NE(second.body.find("\"offset\":2,\"rows\":[{\"rank\":3,"), std::string::npos) << second.body;
    EXPECT_EQ(board_day(&board_, "2026-12-20", 2, 2).body, second.body);
    EXPECT_EQ(board_day(&board_, "2026-12-20", 0, 100).body, after.body);
}

}  // namespace
