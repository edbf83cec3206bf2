// Recordings: the file format (round trip, the compact runs, every kind of bad file), the
// generator's position across a restore, and the live session through the program's steps:
// seeds, saves and restores, the kept recording, and its verification.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "game/game_local.h"
#include "interface/runs.h"
#include "interface/screens.h"
#include "playback/playback.h"
#include "record/record.h"
#include "support/address_limit.h"
#include "support/draw_recorder.h"
#include "support/live_run.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "sys/file.h"
#include "sys/sys.h"
#include "world/tilemap.h"

namespace {


// The tokens of a recording, in order.
std::vector<RecordEvent> _events(const Recording& rec) {
    std::vector<RecordEvent> events;
    RecordCursor at = record_firstToken();
    for (RecordEvent e{}; record_next(rec, &at, &e);) events.push_back(e);
    return events;
}

std::string _framed(const std::vector<uint8_t>& body) {
    std::string out(4, '\0');
    const uint32_t n = static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(n >> (8 * i));
    return out + std::string(body.begin(), body.end());
}

// ---- the format ------------------------------------------------------------------------------

TEST(RecordFormat, RoundTripKeepsEveryTokenAndStep) {
    RecordWriter w;
    record_writerInit(&w, 4000000000u, 0x0123456789ABCDEFull);
    record_addBegin(&w, 1u << INPUT_RIGHT);
    for (int i = 0; i < 3; ++i) record_addStep(&w, 0);
    for (int i = 0; i < 20; ++i) record_addStep(&w, 1u << INPUT_9);                       // a long run
    record_addStep(&w, (1u << INPUT_UP) | (1u << INPUT_LEFT));                            // two keys
    SysRng rng = rng_seeded(99);
    rng_skip(&rng, 1000);
    record_addSave(&w, 123456789, 0xFEDCBA9876543210ull, rng);
    record_addRestore(&w, 1u << INPUT_DIVE);
    for (int i = 0; i < 70000; ++i) record_addStep(&w, 0);
    record_addEnd(&w, GAME_ESCAPED, 3, 123456790, 42, rng_seeded(5));

    Recording rec;
    std::string error;
    ASSERT_TRUE(record_decode(record_body(&w).data(), record_body(&w).size(), &rec, &error)) << error;
    EXPECT_EQ(rec.seed, 4000000000u);
    EXPECT_EQ(rec.rules, 0x0123456789ABCDEFull);
    EXPECT_EQ(rec.steps, 3u + 20 + 1 + 70000);
    EXPECT_TRUE(rec.ended);
    struct Want {
        RecordEventKind kind;
        uint32_t mask;
        uint64_t count;
        uint64_t step;
    };
    const std::vector<Want> want = {
        {REC_BEGIN, 1u << INPUT_RIGHT, 0, 0}, {REC_KEYS, 0, 3, 0}, {REC_KEYS, 1u << INPUT_9, 20, 3},
        {REC_KEYS, (1u << INPUT_UP) | (1u << INPUT_LEFT), 1, 23}, {REC_SAVE, 0, 0, 24},
        {REC_RESTORE, 1u << INPUT_DIVE, 0, 24}, {REC_KEYS, 0, 70000, 24}, {REC_END, 0, 0, 70024}};
    const std::vector<RecordEvent> events = _events(rec);
    ASSERT_EQ(events.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(events[i].kind, want[i].kind) << "token " << i;
        EXPECT_EQ(events[i].mask, want[i].mask) << "token " << i;
        EXPECT_EQ(events[i].count, want[i].count) << "token " << i;
        EXPECT_EQ(events[i].step, want[i].step) << "token " << i;
    }
    EXPECT_EQ(events[4].draws, 123456789u);
    EXPECT_EQ(events[4].fingerprint, 0xFEDCBA9876543210ull);
    EXPECT_EQ(events[7].result, GAME_ESCAPED);
    EXPECT_EQ(events[7].doubloons, 3);
    EXPECT_EQ(events[7].fingerprint, 42u);
    // Version 2: the generator at each save point and at the end.
    EXPECT_EQ(rec.version, 2);
    ASSERT_TRUE(events[4].hasRng && events[7].hasRng);
    EXPECT_EQ(std::memcmp(&events[4].rng, &rng, sizeof rng), 0);
    const SysRng five = rng_seeded(5);
    EXPECT_EQ(std::memcmp(&events[7].rng, &five, sizeof five), 0);
}

// The first wait raises a recording to version 3 and nothing else changes; a version-1 body is
// given the generator of each save point, dealt again from the seed, as version 2 would hold it.
// Without a wait the recording keeps its version, and version 3 holds one more key code.
TEST(RecordFormat, TheWaitKeyRaisesTheRecordingToVersionThree) {
    constexpr uint32_t kSeed = 31;
    constexpr uint64_t kDraws = 5000;
    SysRng atSave = rng_seeded(kSeed);
    rng_skip(&atSave, kDraws);
    for (uint8_t version : {1, 2}) {
        for (bool wait : {false, true}) {
            RecordWriter w;
            record_writerInit(&w, kSeed, 8, version);
            record_addBegin(&w, 0);
            record_addStep(&w, 1u << INPUT_UP);
            record_addSave(&w, kDraws, 77, atSave);
            const std::vector<uint8_t> before = record_body(&w);
            const uint32_t waitKey = wait ? 1u << INPUT_WAIT : 0;
            record_addStep(&w, waitKey);
            record_addStep(&w, waitKey | (1u << INPUT_LEFT));
            Recording rec;
            std::string error;
            ASSERT_TRUE(record_decode(record_body(&w).data(), record_body(&w).size(), &rec, &error)) << error;
            const std::vector<RecordEvent> events = _events(rec);
            ASSERT_EQ(events.size(), 5u);
            EXPECT_EQ(rec.version, wait ? RECORD_WAIT_VERSION : version) << int(version);
            EXPECT_EQ(events[3].mask, waitKey);
            EXPECT_EQ(events[4].mask, waitKey | (1u << INPUT_LEFT));
            EXPECT_EQ(events[2].hasRng, version == 2 || wait) << int(version);
            if (events[2].hasRng) {
                EXPECT_EQ(std::memcmp(&events[2].rng, &atSave, sizeof atSave), 0);
            }
            if (version == 2) {
                std::vector<uint8_t> after(record_body(&w).begin(), record_body(&w).begin() + before.size());
                after[4] = 2;
                EXPECT_EQ(after, before) << "raised to version 3, the bytes written before did not change";
            }
        }
    }
    // Key code 22 is beyond even version 3's 21 keys.
    RecordWriter w;
    record_writerInit(&w, 1, 2);
    record_addBegin(&w, 1u << INPUT_WAIT);
    std::vector<uint8_t> body = record_body(&w);
    for (uint8_t b : {0xA8, 0xC0, 21, 9}) body.push_back(b);
    Recording rec;
    std::string error;
    ASSERT_TRUE(record_decode(body.data(), body.size(), &rec, &error)) << error;
    EXPECT_EQ(rec.steps, 10u);
    body.insert(body.end(), {0xC0, 22, 1});
    EXPECT_FALSE(record_decode(body.data(), body.size(), &rec, &error));
    EXPECT_NE(error.find("a key code beyond the 21 game keys"), std::string::npos) << error;
}

TEST(RecordFormat, RunsAreCompact) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, int>> runs;  // mask, steps
        size_t bytes;                                 // after the header and the beginning
    };
    const Case cases[] = {
        {"one idle step", {{0, 1}}, 1},
        {"eight steps of one key", {{1u << INPUT_9, 8}}, 1},
        {"a tap: held three steps, released five", {{1u << INPUT_RIGHT, 3}, {0, 5}}, 2},
        {"nine idle steps take the long form", {{0, 9}}, 3},
        {"an hour of nothing", {{0, 216000}}, 5},
        {"two keys at once", {{0b11, 1}}, 3},
    };
    for (const Case& c : cases) {
        RecordWriter w;
        record_writerInit(&w, 1, 2);
        record_addBegin(&w, 0);
        const size_t before = record_body(&w).size();
        for (const auto& [mask, steps] : c.runs)
            for (int i = 0; i < steps; ++i) record_addStep(&w, mask);
        EXPECT_EQ(record_body(&w).size() - before, c.bytes) << c.name;
    }
}

TEST(RecordFormat, TenThousandStepsOfBusyPlayStayUnderTwentyKilobytes) {
    // A key every fourth step, held for two: far busier than a person plays.
    RecordWriter w;
    record_writerInit(&w, 1, 2);
    record_addBegin(&w, 0);
    for (int i = 0; i < 10000; ++i) record_addStep(&w, i % 4 < 2 ? 1u << (i / 4 % RECORD_KEYS) : 0);
    EXPECT_LT(record_body(&w).size(), 20000u);
}

// Every kind of bad recording gives an error naming the file and the byte.
TEST(RecordFormat, BadRecordingsNameTheFileAndTheByte) {
    TempWorkingDir dir;
    RecordWriter w;
    record_writerInit(&w, 7, 9, 1);  // version 1: save points without the generator
    record_addBegin(&w, 0);
    record_addStep(&w, 0);
    record_addSave(&w, 100, 5, rng_seeded(1));
    const std::vector<uint8_t> good = record_body(&w);  // 17 header + 2 begin + 1 run + 10 save = 30
    auto with = [&](std::vector<uint8_t> tail) {
        std::vector<uint8_t> b = good;
        b.insert(b.end(), tail.begin(), tail.end());
        return _framed(b);
    };
    std::vector<uint8_t> badMagic = good;
    badMagic[1] = 'X';
    std::vector<uint8_t> badVersion = good;
    badVersion[4] = 9;
    std::string cut = _framed(good);
    cut = cut.substr(0, cut.size() - 3);
    struct Case {
        const char* name;
        std::string file;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"empty file", "", "byte 0: the file ends inside its size field"},
        {"size field cut", std::string("\x05\x00", 2), "byte 2: the file ends inside its size field"},
        {"body cut short", cut, "byte 31: the file ends after 27 of its 30 bytes"},
        {"bytes after the frame", _framed(good) + "zz", "byte 34: 2 bytes after the recording's 30"},
        {"not a recording", _framed(badMagic), "byte 4: not a recording"},
        {"another format version", _framed(badVersion), "byte 8: format version 9, this build reads versions 1 to 3"},
        {"header cut", _framed(std::vector<uint8_t>(good.begin(), good.begin() + 10)),
         "byte 13: the header ends before its rules fingerprint"},
        {"unknown token", with({0xD7}), "byte 34: unknown token 0xD7"},
        {"key code out of range", with({0xC0, 21, 1}), "byte 35: a key code beyond the 20 game keys"},
        {"the wait key before version 3", with({0xA8}), "byte 34: unknown token 0xA8"},
        {"mask out of range", with({0xC1, 0x80, 0x80, 0x40, 1}), "byte 35: keys beyond the 20 game keys"},
        {"a run of no steps", with({0xC0, 0, 0}), "byte 34: a run of no steps"},
        {"a run cut", with({0xC1, 3}), "byte 36: the recording ends inside a run of steps"},
        {"a number too long", with({0xC0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),
         "byte 36: a number too large for 64 bits"},
        {"more steps than a game lasts", with({0xC0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), "byte 34: more steps than any game"},
        {"draws going back", with({0xC4, 99, 0, 0, 0, 0, 0, 0, 0, 0}),
         "byte 35: fewer random draws than at the save point before"},
        {"a save point cut", with({0xC4, 120, 1, 2}), "byte 36: the recording ends inside a save point"},
        {"a second beginning", with({0xC2, 0}), "byte 34: a second beginning"},
        {"an unknown result", with({0xC5, 7, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0}), "byte 35: an unknown result"},
        {"tokens after the end", [&] {
             std::vector<uint8_t> b = good;
             for (uint8_t x : {0xC5, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0x00}) b.push_back(x);
             return _framed(b);
         }(), "byte 46: bytes after the end of the game"},
    };
    for (const Case& c : cases) {
        write_file("bad.rec", c.file);
        Recording rec;
        std::string error;
        EXPECT_FALSE(record_read("bad.rec", &rec, &error)) << c.name;
        EXPECT_EQ(error.rfind("bad.rec: ", 0), 0u) << c.name << ": " << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
    Recording rec;
    std::string error;
    EXPECT_FALSE(record_read("missing.rec", &rec, &error));
    EXPECT_EQ(error, "missing.rec: cannot be opened");
    write_file("good.rec", _framed(good));
    EXPECT_TRUE(record_read("good.rec", &rec, &error)) << error;
}

// A version-2 save point carries the generator, read whole and only in a state it can be in.
TEST(RecordFormat, TheGeneratorOfASavePointIsReadWhole) {
    RecordWriter w;
    record_writerInit(&w, 7, 9);
    record_addBegin(&w, 0);
    record_addSave(&w, 100, 5, rng_seeded(3));
    const std::vector<uint8_t> good = record_body(&w);  // 17 header + 2 begin + 135 save = 154
    ASSERT_EQ(good.size(), 154u);
    const std::vector<uint8_t> cut(good.begin(), good.end() - 1);
    std::vector<uint8_t> badFront = good;
    badFront.back() = RNG_WORDS;
    const std::pair<std::vector<uint8_t>, const char*> cases[] = {
        {cut, "byte 157: the recording ends inside a save point"},
        {badFront, "byte 157: a generator state no generator can be in"},
    };
    for (const auto& [body, want] : cases) {
        Recording rec;
        std::string error;
        EXPECT_FALSE(record_decode(body.data(), body.size(), &rec, &error));
        EXPECT_EQ(error, want);
    }
}

// The order of tokens: keys need a beginning; a restore goes on from the save the program closed
// on, so it follows a save at once and never another restore; a game saves at most twice in a row
// (in a step, then as the window closes) and is restored no more often than anyone starts it.
// The cases below are written in version 1, whose save points hold no generator (the one given is
// not written), so that their byte offsets stay short to read.
const SysRng kAnyRng = rng_seeded(1);

TEST(RecordFormat, TokensOutOfOrderAreRefused) {
    struct Case {
        const char* name;
        void (*write)(RecordWriter* w);
        const char* error;
    };
    const Case cases[] = {
        {"steps before the beginning", [](RecordWriter* w) { record_addStep(w, 0); }, "byte 21: steps before the game began"},
        {"a restore with no save", [](RecordWriter* w) { record_addBegin(w, 0), record_addRestore(w, 0); },
         "byte 23: a restore with no save right before it"},
        {"a restore after steps after the save",
         [](RecordWriter* w) {
             record_addBegin(w, 0);
             record_addSave(w, 1, 2, kAnyRng);
             record_addStep(w, 0);
             record_addRestore(w, 0);
         },
         "byte 34: a restore with no save right before it"},
        {"two restores in a row",
         [](RecordWriter* w) {
             record_addBegin(w, 0);
             record_addSave(w, 1, 2, kAnyRng);
             record_addRestore(w, 0);
             record_addRestore(w, 0);
         },
         "byte 35: a restore with no save right before it"},
        {"a third save point in a row",
         [](RecordWriter* w) {
             record_addBegin(w, 0);
             for (int i = 0; i < 3; ++i) record_addSave(w, 1, 2, kAnyRng);
         },
         "byte 43: a third save point in a row"},
        {"more restores than any game has",
         [](RecordWriter* w) {
             record_addBegin(w, 0);
             for (uint64_t i = 0; i <= RECORD_MAX_RESTORES; ++i) record_addSave(w, 1, 2, kAnyRng), record_addRestore(w, 0);
         },
         "more restores than any game has"},
    };
    for (const Case& c : cases) {
        RecordWriter w;
        record_writerInit(&w, 7, 9, 1);
        c.write(&w);
        Recording rec;
        std::string error;
        EXPECT_FALSE(record_decode(record_body(&w).data(), record_body(&w).size(), &rec, &error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
    // What a game does write: a save in a step, one as the window closes, the restore, and the
    // restored game closed again at once.
    RecordWriter w;
    record_writerInit(&w, 7, 9, 1);
    record_addBegin(&w, 0);
    record_addStep(&w, 1);
    record_addSave(&w, 1, 2, kAnyRng);
    record_addSave(&w, 1, 2, kAnyRng);
    record_addRestore(&w, 0);
    record_addSave(&w, 1, 2, kAnyRng);
    record_addRestore(&w, 0);
    record_addStep(&w, 0);
    Recording rec;
    std::string error;
    EXPECT_TRUE(record_decode(record_body(&w).data(), record_body(&w).size(), &rec, &error)) << error;
}

// Regression: every token was kept as a record of its own, some 75 times the size of its byte, so
// a 50 MB recording of one-byte runs took 3.7 GB before it was refused or played.
TEST(RecordFormatDeathTest, ReadingCostsNoMoreMemoryThanTheFile) {
    TempWorkingDir dir;
    constexpr size_t kTokens = 4u << 20;  // one-byte runs, within the limits of steps and bytes
    RecordWriter w;
    record_writerInit(&w, 7, 9);
    record_addBegin(&w, 0);
    std::vector<uint8_t> body = record_body(&w);
    for (size_t i = 0; i < kTokens; ++i) body.push_back(static_cast<uint8_t>(i % 2 ? 0x00 : 0x08));
    write_file("long.rec", _framed(body));
    body = {};
    EXPECT_EXIT(
        {
            // The file once, and room to spare; nothing near a record per token.
            limit_address_space(3 * kTokens + (32u << 20));
            Recording rec;
            std::string error;
            const bool read = record_read("long.rec", &rec, &error);
            std::exit(read && rec.steps == kTokens ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// ---- the rules' fingerprint ----------------------------------------------------------------

// Guards against a change of the rules shipped with the fingerprint of the rules before it: the
// value the source holds must be the one the probe games play to.
TEST(RulesFingerprint, TheSourcesValueIsWhatTheProbeGamesPlayTo) {
    const uint64_t played = record_playRulesProbes();
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%016llxull", static_cast<unsigned long long>(played));
    EXPECT_EQ(played, record_rulesFingerprint())
        << "the probe games play differently from the rules whose fingerprint record_rulesFingerprint "
           "holds. If the rules are meant to change, write "
        << hex << " there; every recording made before is then refused as made by other rules.";
    EXPECT_EQ(record_playRulesProbes(), played) << "the probe games must play alike every time";
}

// ---- the generator's position --------------------------------------------------------------

TEST(RandomPosition, ReseedingAndSkippingGoesOnWithTheSameDraws) {
    SysState state = sys_newState();
    SysState* sys = &state;
    sys_setRandomSource(sys, nullptr, nullptr);
    sys_seedRandom(sys, 42);
    for (int i = 0; i < 1000; ++i) sys_randint(sys, i % 7 - 2);  // bounds of 0 or less draw nothing
    const uint64_t drawn = sys_randomDraws(sys);
    uint64_t positive = 0;
    for (int i = 0; i < 1000; ++i) positive += i % 7 - 2 > 0;
    EXPECT_EQ(drawn, positive);
    std::vector<int> next;
    for (int i = 0; i < 50; ++i) next.push_back(sys_randint(sys, 1000));

    sys_seedRandom(sys, 42);
    sys_skipDraws(sys, drawn);
    EXPECT_EQ(sys_randomDraws(sys), drawn);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(sys_randint(sys, 1000), next[i]) << "draw " << i;
}

// ---- the live session -------------------------------------------------------------------------

// Verifies a kept recording as the program's --verify does: its exit status, and in `*told` its
// verdict line, which goes to standard output.
int _verify(const std::string& path, std::string* told) {
    int status = -1;
    *told = live_standardOutput([&] { status = record_verifyFile(path.c_str()); });
    return status;
}

// Ten dives from a new game drown the diver on the way down (each costs 10 of its 100 O2).
void _diveToDeath(LiveRun& run, int maxDives = 30) {
    for (int i = 0; i < maxDives && run.diverAlive(); ++i) run.press(INPUT_DIVE);
}

// A game with no interruption, for comparison: the title left, `before` pressed, a dive, `after`
// pressed. Returns the record's fingerprint and leaves no file behind.
uint64_t _uninterrupted(uint32_t seed, const std::vector<Input>& before, const std::vector<Input>& after) {
    uint64_t fingerprint = 0;
    {
        LiveRun run({true, seed});
        run.press(INPUT_RIGHT);  // leaves the title
        for (Input k : before) run.press(k);
        run.press(INPUT_DIVE);
        for (Input k : after) run.press(k);
        fingerprint = record_gameFingerprint(run.game());
    }
    std::filesystem::remove_all(RECORD_FOLDER);
    std::filesystem::remove(SAVE_FILE_NAME);
    std::filesystem::remove(RECORD_FILE_NAME);
    return fingerprint;
}

class RecordSession : public testing::Test {
protected:
    TempWorkingDir dir;
};

TEST_F(RecordSession, SeededGamesStartAlikeAndTheSeedIsKept) {
    uint64_t first = 0;
    for (int i = 0; i < 2; ++i) {
        LiveRun run({true, 42});
        EXPECT_EQ(record_sessionSeed(&run.session()->record.live), 42u);
        if (i == 0) first = record_gameFingerprint(run.game());
        else EXPECT_EQ(record_gameFingerprint(run.game()), first);
    }
    LiveRun other({true, 43});
    EXPECT_NE(record_gameFingerprint(other.game()), first);
}

TEST_F(RecordSession, GamePlayedClosedRestoredAndPlayedToDeathVerifies) {
    const std::vector<Input> walk = {INPUT_RIGHT, INPUT_DOWN, INPUT_LEFT, INPUT_UP, INPUT_RIGHT, INPUT_PICKUP};
    // The same game without the interruption, for comparison: a restore must go on exactly.
    const uint64_t uninterrupted = _uninterrupted(1234, walk, walk);
    {
        LiveRun run({true, 1234});
        run.press(INPUT_RIGHT);
        for (Input k : walk) run.press(k);
        run.press(INPUT_DIVE);  // saves: the save and the recording are written
        ASSERT_TRUE(file_exists(SAVE_FILE_NAME));
        ASSERT_TRUE(file_exists(RECORD_FILE_NAME));
    }  // closed: saved again
    {
        LogTarget out{};  // the program's standard output, captured while it starts
        auto capture1 = std::make_unique<LogCapture>(&out);
        LiveRun run({false, 0}, &out);
        const std::string log = log_taken(capture1);
        ASSERT_TRUE(run.restored());
        EXPECT_NE(log.find("Seed 1234, going on after "), std::string::npos) << log;
        run.press(INPUT_RIGHT);  // leaves the title
        for (Input k : walk) run.press(k);
        EXPECT_EQ(record_gameFingerprint(run.game()), uninterrupted) << "the restored game went another way";
        _diveToDeath(run);
        ASSERT_FALSE(run.diverAlive());
        run.idle(60);
    }
    EXPECT_FALSE(file_exists(SAVE_FILE_NAME));
    EXPECT_FALSE(file_exists(RECORD_FILE_NAME)) << "the live recording outlived its game";
    const std::vector<std::string> kept = live_keptRecordings();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("-died.rec"), std::string::npos) << kept[0];

    Recording rec;
    std::string error;
    ASSERT_TRUE(record_read(kept[0].c_str(), &rec, &error)) << error;
    int saves = 0, restores = 0;
    for (const RecordEvent& e : _events(rec)) {
        saves += e.kind == REC_SAVE;
        restores += e.kind == REC_RESTORE;
    }
    EXPECT_GE(saves, 3);  // the first dive, the close, the dives after the restore
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(rec.version, RECORD_VERSION) << "a new recording is written in the newest format";
    EXPECT_EQ(rec.last.result, GAME_DIED);
    std::string log;
    EXPECT_EQ(_verify(kept[0], &log), 0);
    EXPECT_NE(log.find("verified"), std::string::npos) << log;
    EXPECT_NE(log.find(", died, seed 1234,"), std::string::npos) << log;
}

// The diver's place in a game.
Point _diverAt(const GameData* game) {
    const FathomData& fathom = game->fathoms[game->current];
    return fathom.entities[_get_playerIndex(&fathom)].pos;
}

// Waiting plays exactly as swimming into rock: the same record, draws and turns. A game that
// waits is recorded as version 3 and verifies; the same game that swims into rock instead stays
// version 2.
TEST_F(RecordSession, WaitingPlaysAsASwimIntoRockAndIsRecordedAsVersionThree) {
    // A seed whose diver starts beside rock, and the direction of that rock.
    uint32_t seed = 0;
    Input intoRock = INPUT_UP;
    for (uint32_t s = 1; s < 100 && seed == 0; ++s) {
        LiveRun run({true, s});
        const FathomData& fathom = run.game()->fathoms[run.game()->current];
        for (Input d : {INPUT_UP, INPUT_RIGHT, INPUT_DOWN, INPUT_LEFT}) {
            const Point next = pointAddPoint(_diverAt(run.game()), directionToPoint(static_cast<Direction>(d)));
            if (seed == 0 && tilemap_collides(&fathom.tileMap, next)) {
                seed = s;
                intoRock = d;
            }
        }
        run.close();
        std::filesystem::remove_all(RECORD_FOLDER);
        std::filesystem::remove(SAVE_FILE_NAME);
        std::filesystem::remove(RECORD_FILE_NAME);
    }
    ASSERT_NE(seed, 0u);
    struct Played {
        uint64_t fingerprint, draws, turns;
        Point at;
        std::string kept;
        uint8_t version;
    };
    auto play = [&](Input key) {
        Played p{};
        {
            LiveRun run({true, seed});
            run.press(INPUT_RIGHT);  // leaves the title
            const Point start = _diverAt(run.game());
            const GameContext* ctx = &run.session()->rules;
            const uint64_t turns = game_diverTurnsPlayed(ctx);
            for (int i = 0; i < 12; ++i) run.press(key);
            p = {record_gameFingerprint(run.game()), sys_randomDraws(&ctx->sys), game_diverTurnsPlayed(ctx) - turns,
                 _diverAt(run.game()), "", 0};
            EXPECT_EQ(p.at, start);
            _diveToDeath(run);
            run.idle(60);
        }
        const std::vector<std::string> kept = live_keptRecordings();
        EXPECT_EQ(kept.size(), 1u);
        if (kept.size() != 1) return p;
        p.kept = kept[0];
        Recording rec;
        std::string error;
        EXPECT_TRUE(record_read(p.kept.c_str(), &rec, &error)) << error;
        p.version = rec.version;
        std::string told;
        EXPECT_EQ(_verify(p.kept, &told), 0) << told;
        std::filesystem::remove_all(RECORD_FOLDER);
        return p;
    };
    const Played swum = play(intoRock);
    const Played waited = play(INPUT_WAIT);
    EXPECT_EQ(waited.fingerprint, swum.fingerprint);
    EXPECT_EQ(waited.draws, swum.draws);
    EXPECT_EQ(waited.turns, 12u);
    EXPECT_EQ(swum.turns, 12u);
    EXPECT_EQ(swum.version, RECORD_VERSION);
    EXPECT_EQ(waited.version, RECORD_WAIT_VERSION);
}

TEST_F(RecordSession, HandEditedKeysAreCaughtAtTheNextSavePointNamingTheStep) {
    {
        LiveRun run({true, 99});
        run.press(INPUT_RIGHT);
        for (int i = 0; i < 6; ++i) run.press(i % 2 ? INPUT_DOWN : INPUT_RIGHT);
        _diveToDeath(run);
    }
    const std::string kept = live_keptRecordings().at(0);
    std::string bytes = read_file(kept);
    // Turn the first step to the right (one step held: key code 2, tag 0x10) into one to the left
    // (key code 4, tag 0x20). The tokens start after the size field, the header and BEGIN.
    const size_t right = bytes.find('\x10', 4 + RECORD_HEADER_SIZE + 2);
    ASSERT_NE(right, std::string::npos);
    bytes[right] = '\x20';
    write_file("edited.rec", bytes);
    std::string log;
    EXPECT_EQ(_verify("edited.rec", &log), 1);
    EXPECT_NE(log.find("edited.rec: step "), std::string::npos) << log;
    EXPECT_NE(log.find("differs from the recording"), std::string::npos) << log;

    // Another build's rules: refused, not reported as a mismatch.
    bytes = read_file(kept);
    bytes[4 + 9] = static_cast<char>(bytes[4 + 9] ^ 1);
    write_file("other-rules.rec", bytes);
    EXPECT_EQ(_verify("other-rules.rec", &log), 3);
    EXPECT_NE(log.find("recorded by rules that play differently"), std::string::npos);
}

// A save point cut out of a recording: the playback names the step where the rules saved, and
// never goes on to a restore without the game it would restore.
TEST_F(RecordSession, ASavePointCutOutIsCaughtAtTheStepThatSaved) {
    {
        LiveRun run({true, 99});
        run.press(INPUT_RIGHT);
        run.press(INPUT_DIVE);
        _diveToDeath(run);
    }
    const std::string kept = live_keptRecordings().at(0);
    Recording rec;
    std::string error;
    ASSERT_TRUE(record_read(kept.c_str(), &rec, &error)) << error;
    std::vector<uint8_t> body = rec.body;
    size_t start = RECORD_HEADER_SIZE;  // of each token
    for (const RecordEvent& e : _events(rec)) {
        if (e.kind == REC_SAVE) {
            body.erase(body.begin() + static_cast<std::ptrdiff_t>(start), body.begin() + static_cast<std::ptrdiff_t>(e.end));
            break;
        }
        start = e.end;
    }
    write_file("cut.rec", _framed(body));
    std::string log;
    EXPECT_EQ(_verify("cut.rec", &log), 1);
    EXPECT_NE(log.find("the game saved where the recording has no save point"), std::string::npos) << log;
}

TEST_F(RecordSession, SeededGameLeavesAnotherGamesSaveAloneUntilItSaves) {
    write_file(SAVE_FILE_NAME, "another game's save");
    write_file(RECORD_FILE_NAME, "another game's recording");
    {
        LiveRun run({true, 5});
        run.press(INPUT_RISE);  // leaves the title
        run.press(INPUT_RISE);  // just under the surface
        run.press(INPUT_RISE);  // escapes: a plain game would delete the save here
        ASSERT_FALSE(run.diverAlive());
        run.idle(60);
        run.press(INPUT_RISE);  // 'r': the same seed again
        EXPECT_EQ(record_sessionSeed(&run.session()->record.live), 5u);
        EXPECT_TRUE(run.diverAlive());
        run.close();
    }
    // The retry was closed alive: that wrote the save (now its own).
    EXPECT_NE(read_file(SAVE_FILE_NAME), "another game's save");
    const std::vector<std::string> kept = live_keptRecordings();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("-escaped.rec"), std::string::npos);
    std::string log;
    EXPECT_EQ(_verify(kept[0], &log), 0);
    EXPECT_NE(log.find(", escaped, seed 5,"), std::string::npos);
}

TEST_F(RecordSession, SeededGameThatNeverSavesTouchesNoFile) {
    write_file(SAVE_FILE_NAME, "another game's save");
    write_file(RECORD_FILE_NAME, "another game's recording");
    {
        LiveRun run({true, 5});
        run.press(INPUT_RIGHT);
        run.press(INPUT_RISE);
        run.press(INPUT_RISE);
        ASSERT_FALSE(run.diverAlive());
    }
    EXPECT_EQ(read_file(SAVE_FILE_NAME), "another game's save");
    EXPECT_EQ(read_file(RECORD_FILE_NAME), "another game's recording");
}

TEST_F(RecordSession, SaveWithoutItsRecordingIsRestoredUnrecorded) {
    {
        LiveRun run({true, 8});
        run.press(INPUT_RIGHT);
        run.press(INPUT_DIVE);
    }
    struct Case {
        const char* name;
        void (*spoil)();
        const char* line;
    };
    const Case cases[] = {
        {"no recording", [] { std::filesystem::remove(RECORD_FILE_NAME); },
         "This game is not recorded: murkshoal.rec: cannot be opened."},
        {"a recording of another game",
         [] {
             RecordWriter w;
             record_writerInit(&w, 1, record_rulesFingerprint());
             record_addSave(&w, 10, 11, rng_seeded(1));
             record_write(nullptr, RECORD_FILE_NAME, record_body(&w));
         },
         "This game is not recorded: it does not match the save."},
        {"a broken recording", [] { write_file(RECORD_FILE_NAME, std::string("\x03\x00\x00\x00MS", 6)); },
         "This game is not recorded: murkshoal.rec: byte 6: the file ends after 2 of its 3 bytes."},
    };
    const std::string save = read_file(SAVE_FILE_NAME);
    const std::string recording = read_file(RECORD_FILE_NAME);
    for (const Case& c : cases) {
        write_file(SAVE_FILE_NAME, save);
        write_file(RECORD_FILE_NAME, recording);
        c.spoil();
        LogTarget out{};  // the program's standard output, captured while it runs
        auto capture6 = std::make_unique<LogCapture>(&out);
        {
            LiveRun run({false, 0}, &out);
            EXPECT_TRUE(run.restored()) << c.name;
            run.press(INPUT_RIGHT);
            _diveToDeath(run);
        }
        const std::string log = log_taken(capture6);
        EXPECT_NE(log.find(c.line), std::string::npos) << c.name << ":\n" << log;
        EXPECT_TRUE(live_keptRecordings().empty()) << c.name << ": an unrecorded game kept a recording";
    }
}

// After a crash between the recording and the save, the recording is a save point ahead: the
// restore cuts it back to the save point that matches and the kept recording still verifies.
TEST_F(RecordSession, RecordingOneSavePointAheadOfTheSaveIsCutBack) {
    std::string save;
    {
        LiveRun run({true, 21});
        run.press(INPUT_RIGHT);
        run.press(INPUT_DIVE);
        save = read_file(SAVE_FILE_NAME);
        ASSERT_EQ(save.size(), sizeof(GameData) + 4);
        run.press(INPUT_RIGHT);
        run.press(INPUT_DIVE);
    }
    write_file(SAVE_FILE_NAME, save);  // the second dive's save was "lost"
    {
        LiveRun run;
        ASSERT_TRUE(run.restored());
        run.press(INPUT_LEFT);
        _diveToDeath(run);
    }
    ASSERT_EQ(live_keptRecordings().size(), 1u);
    std::string log;
    EXPECT_EQ(_verify(live_keptRecordings()[0], &log), 0);
    EXPECT_NE(log.find("verified"), std::string::npos) << log;
}

// Plays `play` to the end in a run restored from the save while the save cannot be deleted
// (something no delete may touch stands at its name), then puts the save back as a read-only
// folder would have kept it. True when the next start restores it.
bool _restoredAfterAnEndThatCouldNotDelete(void (*play)(LiveRun& run)) {
    const std::string save = read_file(SAVE_FILE_NAME);
    {
        LiveRun run;
        EXPECT_TRUE(run.restored());
        std::filesystem::remove(SAVE_FILE_NAME);
        std::filesystem::create_directory(SAVE_FILE_NAME);
        play(run);
        EXPECT_FALSE(run.diverAlive());
    }
    std::filesystem::remove(SAVE_FILE_NAME);
    write_file(SAVE_FILE_NAME, save);
    LiveRun again;
    return again.restored();
}

// Regression: in a folder made read-only after the last save, the save of a game that ended could
// not be deleted and the next start restored the ended game. The recording beside the save now
// says the game ended (for a game played unrecorded too, and for a new game begun with 'r' that
// ended before it ever saved), and the start refuses that save.
TEST_F(RecordSession, AnEndedGameWhoseSaveCouldNotBeDeletedIsNotPlayedAgain) {
    struct Case {
        const char* name;
        bool recorded;
        void (*play)(LiveRun& run);
    };
    const Case cases[] = {
        {"recorded", true, [](LiveRun& run) { run.press(INPUT_RIGHT), _diveToDeath(run); }},
        {"unrecorded", false, [](LiveRun& run) { run.press(INPUT_RIGHT), _diveToDeath(run); }},
        {"a new game after the end", true,
         [](LiveRun& run) {
             run.press(INPUT_RIGHT);
             _diveToDeath(run);
             run.idle(60);
             run.press(INPUT_RISE);  // 'r'
             _diveToDeath(run);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(RECORD_FOLDER);
        std::filesystem::remove(RECORD_FILE_NAME);
        std::filesystem::remove(SAVE_FILE_NAME);
        {
            LiveRun run;
            run.press(INPUT_RIGHT);
            run.press(INPUT_DIVE);  // saves
        }
        if (!c.recorded) std::filesystem::remove(RECORD_FILE_NAME);
        EXPECT_FALSE(_restoredAfterAnEndThatCouldNotDelete(c.play)) << "the ended game came back";
    }
}

// ---- replay -----------------------------------------------------------------------------------------

// The viewer's interface keys held (the key source's user).
bool _viewerKey(void* held, UiKey key) { return static_cast<const std::set<int>*>(held)->count(key) > 0; }

// One update step of the replay with these interface keys held (after one with none held).
void _replayStep(RecordReplay* replay, Session* session, std::set<int>* held, std::set<int> keys) {
    *held = {};
    sys_updateUi(&session->rules.sys);
    *held = std::move(keys);
    record_replayUpdate(replay, session);
}

std::string _replayLine(const RecordReplay* replay, Session* session, DrawRecorder* recorder) {
    draw_recorder_clear(recorder);
    record_replayDraw(replay, session);
    const DrawCall* line = draw_recorder_stringAt(recorder, {34, 22});
    return line ? line->text : "";
}

TEST_F(RecordSession, ReplayPlaysAtItsSpeedPausesStopsAndGoesOnAfterTheEnd) {
    {
        LiveRun run({true, 3});
        run.press(INPUT_RIGHT);
        _diveToDeath(run);
    }
    const std::string kept = live_keptRecordings().at(0);
    const std::unique_ptr<Session> replay = session_new();
    Session* viewer = replay.get();
    DrawRecorder recorder(&viewer->rules.sys);
    std::set<int> held;
    sys_setUiKeySource(&viewer->rules.sys, _viewerKey, &held);
    auto capture8 = std::make_unique<LogCapture>(&viewer->rules.sys.log);
    const auto state = std::make_unique<RecordReplay>();
    RecordReplay* r = state.get();
    ASSERT_TRUE(record_replayOpen(r, viewer, kept.c_str()));
    EXPECT_EQ(_replayLine(r, viewer, &recorder), "REPLAY  1x T0     F1    0%");
    _replayStep(r, viewer, &held, {});
    EXPECT_EQ(record_replayStep(r), 1u);
    for (int i = 0; i < 3; ++i) _replayStep(r, viewer, &held, {UIKEY_FASTER});  // 2x, 4x, then 8 steps
    EXPECT_EQ(record_replaySpeed(r), 8);
    EXPECT_EQ(record_replayStep(r), 1u + 2 + 4 + 8);
    _replayStep(r, viewer, &held, {UIKEY_SLOWER});
    EXPECT_EQ(record_replaySpeed(r), 4);
    _replayStep(r, viewer, &held, {UIKEY_PAUSE});
    const uint64_t paused = record_replayStep(r);
    _replayStep(r, viewer, &held, {});
    EXPECT_EQ(record_replayStep(r), paused) << "a paused replay went on";
    EXPECT_EQ(_replayLine(r, viewer, &recorder), "PAUSED  4x T9     F9  100%");
    _replayStep(r, viewer, &held, {UIKEY_PAUSE});
    for (int i = 0; i < 7; ++i) _replayStep(r, viewer, &held, {UIKEY_FASTER});
    EXPECT_EQ(record_replaySpeed(r), 64) << "the speed stops at 64x";
    for (int i = 0; i < 40; ++i) _replayStep(r, viewer, &held, {});
    EXPECT_EQ(_replayLine(r, viewer, &recorder), "END    64x T9     F9  100%");
    // The end-of-run panel of the live game, over the game.
    const DrawCall* panel = draw_recorder_stringAt(&recorder, {1, 5});
    EXPECT_EQ(panel ? panel->text : "", "You died.");
    // Regression: the replay's panel offered a new game, which no key of a replay starts.
    for (const DrawCall& call : draw_recorder_calls(&recorder))
        EXPECT_EQ(call.text.find("a new game"), std::string::npos) << call.text;
    EXPECT_FALSE(game_anyPlayer(&viewer->game));
    EXPECT_EQ(game_interface(&viewer->rules)->restartTimer, 51) << "after its end the game goes on as it did on screen";
    EXPECT_FALSE(record_replayStopped(r));
    _replayStep(r, viewer, &held, {UIKEY_STOP});
    EXPECT_TRUE(record_replayStopped(r));
    const std::string log = log_taken(capture8);
    EXPECT_NE(log.find("Replay finished after"), std::string::npos) << log;
    record_playerClose(viewer);
    sys_setUiKeySource(&viewer->rules.sys, nullptr, nullptr);
    EXPECT_EQ(live_keptRecordings().size(), 1u);
    EXPECT_FALSE(file_exists(SAVE_FILE_NAME)) << "the replay wrote a save";
    EXPECT_FALSE(file_exists(RECORD_FILE_NAME)) << "the replay wrote a recording";
    EXPECT_FALSE(file_exists(RUNS_FILE_NAME)) << "the replay wrote a run";
    EXPECT_FALSE(file_exists(SCREENS_TURNS_FILE_NAME)) << "the replay wrote a turn count";
}

}  // namespace
