// The board's database and limits without HTTP: the ranking's order with its ties, names held by
// their first token, duplicates, and the per-address bucket of submissions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "board/board.h"
#include "board/store.h"

namespace {

// The fields are the ranking's keys in their order of weight, so a brace list such as {true, 3,
// 200, 4000} reads escaped, doubloons, depth, turns.
struct Row {
    bool escaped;
    int doubloons, deepest;
    int64_t turns;
};

// The run's day is fixed, so runs built here compete in one ranking. The key is the name in lower
// case, which makes "Ann" and "ANN" the same name to the store, while the hash alone tells one
// recording from another. A test that wants a run accepted must therefore pass a hash it has not
// used before.
BoardRun _run(const std::string& hash, const Row& r, const std::string& name = "Ann", const std::string& token = "t1") {
    BoardRun run;
    run.day = "2026-12-20";
    run.name = name;
    run.nameKey = name;
    // The cast to unsigned char comes first because tolower is undefined for negative values,
    // which a plain char may hold.
    for (char& c : run.nameKey) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    run.tokenHash = token;
    run.escaped = r.escaped;
    run.doubloons = r.doubloons;
    run.deepest = r.deepest;
    run.turns = r.turns;
    run.hash = hash;
    run.verdict = "recording: verified";
    run.recording = {1, 2, 3};
    return run;
}

// Each test starts from an empty database in a folder named after the process id, so test
// processes running at the same time do not share one.
class BoardStoreTest : public testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("murkshoal-store-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        std::string error;
        store_ = store_open((folder_ / "board.db").string(), 2, &error);
        ASSERT_TRUE(store_) << error;
    }
    void TearDown() override {
        // The store is let go before its folder is deleted, so the database is no longer held when
        // its file goes.
        store_.reset();
        std::filesystem::remove_all(folder_);
    }
    std::filesystem::path folder_;
    BoardStorePtr store_;
};

TEST_F(BoardStoreTest, RanksEscapedFirstThenDoubloonsDepthTurnsAndTheEarlierRun) {
    // Submitted in this order; ranked by the board's rules, ties going to the earlier run.
    const Row rows[] = {
        {false, 0, 200, 900},  // 1: died deep
        {true, 0, 10, 50},     // 2: escaped with nothing
        {false, 2, 50, 300},   // 3: died with two doubloons
        {true, 3, 200, 4000},  // 4: escaped rich
        {true, 3, 200, 3000},  // 5: as rich, in fewer turns
        {false, 2, 50, 300},   // 6: the same as 3, later
        {false, 2, 60, 900},   // 7: as rich as 3, deeper
    };
    // These are ids, which follow the order of submission from 1. Run 5 beats 4 by 3000 turns to
    // 4000, and run 2 precedes 7 because an escape with nothing outranks a death with two
    // doubloons. Run 7 beats 3 by depth, 60 to 50, run 3 beats its equal 6 by coming earlier, and
    // run 1 is last because its depth of 200 counts after its lack of doubloons.
    const int64_t expected[] = {5, 4, 2, 7, 3, 6, 1};
    for (int i = 0; i < 7; ++i) {
        int64_t id = 0, rank = 0;
        std::string error;
        // The hashes run from "1000" to "1006" under one name and token, so neither the duplicate
        // rule nor the name rule can refuse a row.
        ASSERT_EQ(store_submit(store_.get(), _run(std::to_string(1000 + i), rows[i]), &id, &rank, &error), STORE_ACCEPTED) << error;
        EXPECT_EQ(id, i + 1);
    }
    std::vector<BoardRow> ranked;
    int64_t total = 0;
    std::string error;
    ASSERT_TRUE(store_day(store_.get(), "2026-12-20", 0, 100, &ranked, &total, &error)) << error;
    ASSERT_EQ(total, 7);
    ASSERT_EQ(ranked.size(), 7u);
    for (size_t i = 0; i < ranked.size(); ++i) {
        EXPECT_EQ(ranked[i].id, expected[i]) << "rank " << i + 1;
        EXPECT_EQ(ranked[i].rank, static_cast<int64_t>(i + 1));
    }
    // The rank a submission is told is the place it takes.
    int64_t id = 0, rank = 0;
    // With 3500 turns this run falls between run 5 (3000) and run 4 (4000), hence rank 2.
    ASSERT_EQ(store_submit(store_.get(), _run("late", {true, 3, 200, 3500}), &id, &rank, &error), STORE_ACCEPTED);
    EXPECT_EQ(rank, 2);
    // Skipping one row and asking for one gives the second place. Its rank still counts from the
    // top of the day, and the total is all 8 runs, not the size of the page.
    ASSERT_TRUE(store_day(store_.get(), "2026-12-20", 1, 1, &ranked, &total, &error));
    ASSERT_EQ(ranked.size(), 1u);
    EXPECT_EQ(ranked[0].id, id);
    EXPECT_EQ(ranked[0].rank, 2);
    EXPECT_EQ(total, 8);
    // The vector still holds the row of the last query, so a day without runs must also empty it.
    ASSERT_TRUE(store_day(store_.get(), "2026-12-21", 0, 100, &ranked, &total, &error));
    EXPECT_EQ(total, 0);
    EXPECT_TRUE(ranked.empty());
}

TEST_F(BoardStoreTest, ANameIsItsFirstTokensAndARecordingIsTakenOnce) {
    int64_t id = 0, rank = 0;
    std::string error;
    ASSERT_EQ(store_submit(store_.get(), _run("a", {false, 0, 10, 5}, "Ann", "t1"), &id, &rank, &error), STORE_ACCEPTED);
    // "ANN" has the key that token t1 already holds. The hash is new, so the name is the reason
    // for the refusal.
    EXPECT_EQ(store_submit(store_.get(), _run("b", {false, 0, 10, 5}, "ANN", "t2"), &id, &rank, &error), STORE_NAME_TAKEN);
    // Bea is a free name here, so the repeated hash is what refuses the run, and the id expected
    // back is that of the run already stored.
    EXPECT_EQ(store_submit(store_.get(), _run("a", {false, 0, 10, 5}, "Bea", "t2"), &id, &rank, &error), STORE_DUPLICATE);
    EXPECT_EQ(id, 1);
    ASSERT_EQ(store_submit(store_.get(), _run("c", {false, 0, 10, 5}, "aNN", "t1"), &id, &rank, &error), STORE_ACCEPTED);
    BoardStoreOutcome outcome{};
    // The precheck takes the key in lower case, not the name as written. Its return value says
    // that the query worked, and the answer itself is in the outcome.
    ASSERT_TRUE(store_precheck(store_.get(), "zzz", "ann", "t2", &outcome, &id, &error));
    EXPECT_EQ(outcome, STORE_NAME_TAKEN);
    ASSERT_TRUE(store_precheck(store_.get(), "c", "bea", "t9", &outcome, &id, &error));
    EXPECT_EQ(outcome, STORE_DUPLICATE);
    std::vector<BoardRow> rows;
    int64_t total = 0;
    ASSERT_TRUE(store_day(store_.get(), "2026-12-20", 0, 10, &rows, &total, &error));
    EXPECT_EQ(total, 2);  // nothing refused was stored
    EXPECT_EQ(rows[0].name, "Ann");  // as first written
}

// The time is passed in as seconds, so the test moves the clock by changing a number instead of
// sleeping.
TEST(BoardLimiter, ABurstThenOneSubmissionPerRefill) {
    BoardLimiter limiter;
    limiter.perMinute = 6;  // one every 10 s
    limiter.burst = 3;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(limiter_take(&limiter, "10.0.0.1", 100.0), 0);
    // The burst of 3 is spent. At 6 a minute the next submission is 60 / 6 = 10 seconds away, and
    // the range of 9 to 10 leaves room for rounding.
    const int wait = limiter_take(&limiter, "10.0.0.1", 100.0);
    EXPECT_GE(wait, 9);
    EXPECT_LE(wait, 10);
    EXPECT_EQ(limiter_take(&limiter, "10.0.0.2", 100.0), 0);  // each address its own
    // After 10.5 seconds 1.05 submissions have refilled and one is taken. The 0.1 seconds to the
    // next call add just 0.01, so that one has to wait.
    EXPECT_EQ(limiter_take(&limiter, "10.0.0.1", 110.5), 0);
    EXPECT_GT(limiter_take(&limiter, "10.0.0.1", 110.6), 0);
}

TEST(BoardChecks, NamesAndTokens) {
    // The two long names stand on either side of the limit: 24 letters pass and 25 do not.
    struct Case {
        const char* name;
        bool ok;
    } names[] = {{"Ann", true}, {"Deep Diver_2-x", true}, {"abcdefghijklmnopqrstuvwx", true}, {"abcdefghijklmnopqrstuvwxy", false},
                 {"", false}, {" Ann", false}, {"Ann ", false}, {"A  B", false}, {"<b>", false}, {"O'Neil", false},
                 {"caf\xc3\xa9", false}, {"a\nb", false}, {"a;DROP", false}};
    for (const Case& c : names) {
        std::string why;
        EXPECT_EQ(board_nameValid(c.name, &why), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_FALSE(why.empty());
        }
    }
    std::string why;
    EXPECT_TRUE(board_tokenValid(std::string(64, 'f'), &why));
    EXPECT_FALSE(board_tokenValid(std::string(15, 'f'), &why));
    EXPECT_FALSE(board_tokenValid(std::string(129, 'f'), &why));
    EXPECT_FALSE(board_tokenValid("ffffffffffffffffffff ", &why));
    // This is the well-known SHA-256 example for "abc", expected as lower-case hex.
    EXPECT_EQ(board_sha256("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
