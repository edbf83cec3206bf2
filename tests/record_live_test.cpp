// The live recording against its own reader: a recording resumed beside its save only when the
// generator it holds is the one its seed deals after its draws, and a writer that never writes a
// file the reader refuses (the steps, restores, bytes and draws of recording.h, the save points
// in a row): near a limit the recording ends as unfinished, is kept, and reads back.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "record/record.h"
#include "support/live_run.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "sys/file.h"
#include "sys/sys.h"

namespace {

std::vector<RecordEvent> _events(const Recording& rec) {
    std::vector<RecordEvent> events;
    RecordCursor at = record_firstToken();
    for (RecordEvent e{}; record_next(rec, &at, &e);) events.push_back(e);
    return events;
}

void _put(RecordWriter* w, const RecordEvent& e) {
    switch (e.kind) {
        case REC_KEYS: for (uint64_t i = 0; i < e.count; ++i) record_addStep(w, e.mask); break;
        case REC_BEGIN: record_addBegin(w, e.mask); break;
        case REC_RESTORE: record_addRestore(w, e.mask); break;
        case REC_SAVE: record_addSave(w, e.draws, e.fingerprint, e.rng); break;
        case REC_END: record_addEnd(w, e.result, e.doubloons, e.draws, e.fingerprint, e.rng); break;
    }
}

Recording _read(const char* path) {
    Recording rec;
    std::string error;
    EXPECT_TRUE(record_read(path, &rec, &error)) << error;
    return rec;
}

// The recording beside the save written again token by token; `edit` is given each token (and
// may change it, or write more before it) before it is written, and the writer once more at the
// end with no token.
void _rewrite(const std::function<void(RecordWriter*, RecordEvent*, size_t index)>& edit) {
    const Recording rec = _read(RECORD_FILE_NAME);
    RecordWriter w;
    record_writerInit(&w, rec.seed, rec.rules, rec.version);
    const std::vector<RecordEvent> events = _events(rec);
    for (size_t i = 0; i < events.size(); ++i) {
        RecordEvent e = events[i];
        edit(&w, &e, i);
        _put(&w, e);
    }
    edit(&w, nullptr, events.size());
    ASSERT_TRUE(record_write(nullptr, RECORD_FILE_NAME, record_body(&w)));
}

// The index of the last save point of the recording beside the save (the one the close wrote).
size_t _lastSave() {
    const std::vector<RecordEvent> events = _events(_read(RECORD_FILE_NAME));
    for (size_t i = events.size(); i-- > 0;)
        if (events[i].kind == REC_SAVE) return i;
    ADD_FAILURE() << "no save point";
    return 0;
}

// A game of sea 5 walked, dived once (a save) and closed (a save): the save and its recording.
void _savedGame() {
    LiveRun run({true, 5});
    run.press(INPUT_RIGHT);
    run.press(INPUT_DOWN);
    run.press(INPUT_DIVE);
}

// A start of the program on the save, its log lines gathered in `log` (as standard output shows them).
struct Start {
    LogTarget out{};
    std::unique_ptr<LogCapture> capture = std::make_unique<LogCapture>(&out);
    std::unique_ptr<LiveRun> run = std::make_unique<LiveRun>(RecordOptions{false, 0}, &out);
    std::string log() const { return capture->text(); }
    RecordLive* live() { return &run->session()->record.live; }
};

class LiveRecording : public testing::Test {
protected:
    TempWorkingDir dir;
};

// ---- a resumed recording's generator ------------------------------------------------------------

// Regression: a recording whose save point held a generator its seed and draws never give (one bit
// flipped, or all zeros) was resumed as it stood; everything recorded after was refused by
// --verify, and a generator of zeros lost the diver at the next dive.
TEST_F(LiveRecording, AGeneratorThatItsSeedAndDrawsDoNotGiveIsNotResumed) {
    _savedGame();
    const std::string save = read_file(SAVE_FILE_NAME);
    const std::string recording = read_file(RECORD_FILE_NAME);
    const RecordEvent last = _events(_read(RECORD_FILE_NAME))[_lastSave()];
    struct Case {
        const char* name;
        std::function<void(RecordWriter*, RecordEvent*)> spoil;  // the last save point
        std::string line;
    };
    const std::string wrong = "This game is not recorded: its generator at the save is not the one its seed gives after ";
    const Case cases[] = {
        {"one bit of the generator flipped", [](RecordWriter*, RecordEvent* e) { e->rng.words[7] ^= 1u << 12; },
         wrong + std::to_string(last.draws) + " draws."},
        {"its front moved", [](RecordWriter*, RecordEvent* e) { e->rng.front = (e->rng.front + 1) % RNG_WORDS; },
         wrong + std::to_string(last.draws) + " draws."},
        {"one draw more, the generator left", [](RecordWriter*, RecordEvent* e) { ++e->draws; },
         wrong + std::to_string(last.draws + 1) + " draws."},
        {"another seed in the header", [](RecordWriter* w, RecordEvent*) { w->body[5] ^= 1; },
         wrong + std::to_string(last.draws) + " draws."},
        // Never read as a generator at all: the reader refuses it, naming the byte.
        {"all zeros", [](RecordWriter*, RecordEvent* e) { e->rng = SysRng{}; },
         "This game is not recorded: murkshoal.rec: byte " + std::to_string(4 + last.end - 1) +
             ": a generator state no generator can be in."},
    };
    const size_t at = _lastSave();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(SAVE_FILE_NAME, save);
        write_file(RECORD_FILE_NAME, recording);
        _rewrite([&](RecordWriter* w, RecordEvent* e, size_t i) {
            if (i == at) c.spoil(w, e);
        });
        const std::string spoiled = read_file(RECORD_FILE_NAME);
        Start start;
        ASSERT_TRUE(start.run->restored());
        EXPECT_NE(start.log().find(c.line), std::string::npos) << start.log();
        EXPECT_EQ(start.log().find("going on after"), std::string::npos) << start.log();
        EXPECT_FALSE(record_sessionRecording(start.live()));
        // The game goes on from its save, on a generator of its own: the diver lives through the
        // next dives, and nothing is written as if it were this game's recording.
        start.run->press(INPUT_LEFT);
        for (int i = 0; i < 3; ++i) start.run->press(INPUT_DIVE);
        EXPECT_TRUE(start.run->diverAlive());
        start.run->close();
        EXPECT_EQ(read_file(RECORD_FILE_NAME), spoiled);
        EXPECT_TRUE(live_keptRecordings().empty());
    }
}

// The check deals the draws again at once, however many: a save point that many draws in, with
// the generator its seed gives there, is resumed.
TEST_F(LiveRecording, AGeneratorAsFarInAsARecordingHoldsIsCheckedAndResumed) {
    _savedGame();
    const size_t at = _lastSave();
    const uint32_t seed = _read(RECORD_FILE_NAME).seed;
    _rewrite([&](RecordWriter*, RecordEvent* e, size_t i) {
        if (i != at) return;
        e->draws = RECORD_MAX_DRAWS;
        e->rng = rng_seeded(seed);
        rng_skip(&e->rng, e->draws);
    });
    Start start;
    ASSERT_TRUE(start.run->restored());
    EXPECT_NE(start.log().find("Seed 5, going on after 268435456 draws."), std::string::npos) << start.log();
    EXPECT_EQ(sys_randomDraws(&start.run->session()->rules.sys), RECORD_MAX_DRAWS);
}

// ---- the reader's limits ------------------------------------------------------------------------

// Pads the recording beside the save after its beginning so that its file is `slack` bytes short
// of the largest a recording may be: pairs of copies of its first save point (the largest
// tokens, so that the file is read quickly), each after a step, then one-byte steps (one key at a
// time, alternating between two keys that no other token holds).
void _bytesShort(size_t slack) {
    const Recording rec = _read(RECORD_FILE_NAME);
    RecordEvent save{};
    for (const RecordEvent& e : _events(rec))
        if (e.kind == REC_SAVE && save.kind != REC_SAVE) save = e;
    const size_t target = RECORD_MAX_BYTES - 4 - slack;
    _rewrite([&](RecordWriter* w, RecordEvent*, size_t i) {
        if (i != 1) return;
        // The bytes the padding may take: all but what the rest of the recording takes.
        const size_t rest = rec.body.size() - w->body.size();
        for (int n = 0;; ++n) {
            const size_t room = target - rest - w->body.size() - (w->runCount ? 1 : 0);
            if (room == 0) break;
            record_addStep(w, 1u << (n % 2 ? INPUT_8 : INPUT_9));
            if (room > 400) {
                _put(w, save);
                _put(w, save);
            }
        }
    });
    ASSERT_EQ(read_file(RECORD_FILE_NAME).size(), RECORD_MAX_BYTES - slack);
}

// Regression: beside its save, a recording at the reader's limits (10,000 restores, 19,999,700
// steps, 8 MiB less 10 bytes) was resumed and written past them, and --verify refused the file
// the game wrote. Near a limit the recording now ends where it stands and is kept as unfinished
// (it reads back, and within the limit); the game plays on unrecorded, with its seed.
TEST_F(LiveRecording, ARecordingNearALimitEndsUnfinishedAndReadsBack) {
    struct Case {
        const char* name;
        std::function<void()> nearLimit;  // the recording beside the save, made so
        const char* why;
        std::function<void(const Recording&)> within;  // the kept recording, checked
    };
    const std::string fromHere = "This game is not recorded from here on: ";
    const Case cases[] = {
        {"three steps short of the most steps",
         [] {
             const uint64_t steps = _read(RECORD_FILE_NAME).steps;
             _rewrite([&](RecordWriter* w, RecordEvent*, size_t i) {
                 if (i == 1)
                     for (uint64_t n = steps + 3; n < RECORD_MAX_STEPS; ++n) record_addStep(w, 0);
             });
         },
         "its recording holds as many steps as a recording may",
         [](const Recording& rec) { EXPECT_EQ(rec.steps, RECORD_MAX_STEPS); }},
        {"as many restores as a recording may hold",
         [] {
             const size_t at = _lastSave();
             RecordEvent save{};
             _rewrite([&](RecordWriter* w, RecordEvent* e, size_t i) {
                 if (i == at) save = *e;
                 if (e != nullptr) return;
                 for (uint64_t n = 0; n < RECORD_MAX_RESTORES; ++n) {
                     record_addRestore(w, 0);
                     _put(w, save);
                 }
             });
         },
         "its recording holds as many restores as a recording may",
         [](const Recording& rec) {
             uint64_t restores = 0;
             for (const RecordEvent& e : _events(rec)) restores += e.kind == REC_RESTORE;
             EXPECT_EQ(restores, RECORD_MAX_RESTORES);
         }},
        {"10 bytes short of the largest file: no room for the restore", [] { _bytesShort(10); },
         "its recording is as large as a recording may be",
         [](const Recording& rec) { EXPECT_EQ(rec.last.kind, REC_SAVE); }},
        {"14 bytes short: the restore, then no room for a step", [] { _bytesShort(14); },
         "its recording is as large as a recording may be",
         [](const Recording& rec) { EXPECT_EQ(rec.last.kind, REC_RESTORE); }},
        {"100 bytes short: steps, then no room for the dive's save point", [] { _bytesShort(100); },
         "its recording is as large as a recording may be",
         [](const Recording& rec) { EXPECT_EQ(rec.last.kind, REC_KEYS); }},
        {"a few draws short of the most draws",
         [] {
             const size_t at = _lastSave();
             const uint32_t seed = _read(RECORD_FILE_NAME).seed;
             _rewrite([&](RecordWriter*, RecordEvent* e, size_t i) {
                 if (i != at) return;
                 e->draws = RECORD_MAX_DRAWS - 5;
                 e->rng = rng_seeded(seed);
                 rng_skip(&e->rng, e->draws);
             });
         },
         "its game has made more random draws than a recording holds",
         [](const Recording& rec) {
             // It ends with the steps before the dive: no save point after the one it went on from.
             uint64_t draws = 0;
             for (const RecordEvent& e : _events(rec))
                 if (e.kind == REC_SAVE) draws = e.draws;
             EXPECT_EQ(draws, RECORD_MAX_DRAWS - 5);
             EXPECT_EQ(rec.last.kind, REC_KEYS);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(RECORD_FOLDER);
        std::filesystem::remove(RECORD_FILE_NAME);
        _savedGame();
        c.nearLimit();
        {
            Start start;
            ASSERT_TRUE(start.run->restored());
            ASSERT_NE(start.log().find("Seed 5, going on after "), std::string::npos) << start.log();
            start.run->press(INPUT_LEFT);  // leaves the title
            start.run->press(INPUT_UP);
            start.run->press(INPUT_DIVE);  // a save point
            start.run->press(INPUT_RIGHT);
            const std::string log = start.log();
            EXPECT_NE(log.find(fromHere + c.why + "."), std::string::npos) << log;
            EXPECT_NE(log.find("Recording kept as recordings/"), std::string::npos) << log;
            EXPECT_TRUE(start.run->diverAlive());
            EXPECT_FALSE(start.live()->recording);
            EXPECT_TRUE(record_sessionRecording(start.live())) << "the game's seed is still its own";
            EXPECT_EQ(record_sessionSeed(start.live()), 5u);
        }
        EXPECT_FALSE(file_exists(RECORD_FILE_NAME)) << "the kept recording could be resumed again";
        const std::vector<std::string> kept = live_keptRecordings();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_NE(kept[0].find("-unfinished.rec"), std::string::npos) << kept[0];
        const Recording rec = _read(kept[0].c_str());
        EXPECT_FALSE(rec.ended);
        EXPECT_LE(std::filesystem::file_size(kept[0]), RECORD_MAX_BYTES);
        if (c.within) c.within(rec);
        // The next start restores the game, unrecorded.
        Start next;
        EXPECT_TRUE(next.run->restored());
        EXPECT_NE(next.log().find("This game is not recorded: murkshoal.rec: cannot be opened."), std::string::npos)
            << next.log();
    }
}

// Regression: a restored game closed at the title wrote one more save point after the two its
// last run closed on (a save in a step, then the close); the second such start made a third in a
// row, which the reader refuses, and from then on the game was not recorded.
TEST_F(LiveRecording, ARestoredGameClosedAtTheTitleAgainAndAgainStaysRecorded) {
    {
        LiveRun run({true, 5});
        run.press(INPUT_RIGHT);
        run.step(1u << INPUT_DIVE);  // the dive saves, and the close right after it
    }
    for (int i = 0; i < 3; ++i) {
        Start start;  // closed at the title
        ASSERT_TRUE(start.run->restored());
        EXPECT_NE(start.log().find("Seed 5, going on after "), std::string::npos) << i << ":\n" << start.log();
    }
    {
        Start start;
        EXPECT_NE(start.log().find("Seed 5, going on after "), std::string::npos) << start.log();
        start.run->press(INPUT_LEFT);
        for (int i = 0; i < 30 && start.run->diverAlive(); ++i) start.run->press(INPUT_DIVE);
        start.run->idle(60);
    }
    const std::vector<std::string> kept = live_keptRecordings();
    ASSERT_EQ(kept.size(), 1u);
    std::string told;
    int status = -1;
    told = live_standardOutput([&] { status = record_verifyFile(kept[0].c_str()); });
    EXPECT_EQ(status, 0) << told;
    EXPECT_NE(told.find(", died, seed 5,"), std::string::npos) << told;
}

}  // namespace

namespace {

// Regression: with a save that could neither be written nor removed (its name taken by a folder),
// a game's end put the mark that keeps the save from coming back in the place of the game's own
// recording, and that mark, which no rules could have played, was kept as the game.
TEST_F(LiveRecording, AnEndBesideASaveThatCannotGoKeepsTheGamesOwnRecording) {
    std::filesystem::create_directory(SAVE_FILE_NAME);
    {
        Start start;
        start.run->press(INPUT_LEFT);
        for (int i = 0; i < 30 && start.run->diverAlive(); ++i) start.run->press(INPUT_DIVE);
        ASSERT_FALSE(start.run->diverAlive());
        start.run->idle(60);
        EXPECT_NE(start.log().find("Failed to delete murkshoal.sav"), std::string::npos) << start.log();
    }
    const std::vector<std::string> kept = live_keptRecordings();
    ASSERT_EQ(kept.size(), 1u);
    int status = -1;
    const std::string told = live_standardOutput([&] { status = record_verifyFile(kept[0].c_str()); });
    EXPECT_EQ(status, 0) << told;
    EXPECT_NE(told.find(", died, seed "), std::string::npos) << told;
    // Beside the save that is still there, the mark says the game ended.
    Start again;
    EXPECT_FALSE(again.run->restored());
}

// Regression: a save whose fathom holds no diver (a file made by hand) was restored, and the
// game it began had no one to play and no end: every start came back to it.
TEST_F(LiveRecording, ASaveWithNoDiverIsRefusedAndANewGameBegins) {
    {
        LiveRun run({false, 0});
        run.press(INPUT_LEFT);
        run.step(1u << INPUT_DIVE);
    }
    auto game = std::make_unique<GameData>();
    ASSERT_TRUE(file_load(nullptr, SAVE_FILE_NAME, sizeof(GameData), game.get()));
    for (Entity& e : game->fathoms[game->current].entities)
        if (e.active && e.player) e.player = false;
    ASSERT_TRUE(file_save(nullptr, SAVE_FILE_NAME, sizeof(GameData), game.get()));
    Start start;
    EXPECT_FALSE(start.run->restored());
    EXPECT_NE(start.log().find("Save holds no diver, ignoring."), std::string::npos) << start.log();
    start.run->press(INPUT_WAIT);
    EXPECT_TRUE(start.run->diverAlive());
}

}  // namespace
