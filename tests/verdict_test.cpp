// The verdict of --verify: an end is the one the rules reach (a forged END is refused, naming the
// step and what differs), a recording of other rules is refused as such whatever its fingerprint,
// and verifying many files at once survives threads the system cannot start, giving every file
// its line, with as many threads by default as the processors it may run on. (Threads refused on
// purpose are in session_test, whose threaded tests also run under ThreadSanitizer.)
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "game/game.h"
#include "playback/playback.h"
#include "record/record.h"
#include "session/session.h"
#include "support/address_limit.h"
#include "support/live_run.h"
#include "support/temp_dir.h"
#include "sys/file.h"

namespace {

// ---- recordings taken apart and put together again ---------------------------------------------

std::vector<RecordEvent> _events(const Recording& rec) {
    std::vector<RecordEvent> events;
    RecordCursor at = record_firstToken();
    for (RecordEvent e{}; record_next(rec, &at, &e);) events.push_back(e);
    return events;
}

// `events` written as the recording `rec` is (its seed, rules and version), to the file `name`.
void _write(const std::string& name, const Recording& rec, const std::vector<RecordEvent>& events) {
    RecordWriter w;
    record_writerInit(&w, rec.seed, rec.rules, rec.version);
    for (const RecordEvent& e : events) {
        switch (e.kind) {
            case REC_KEYS: for (uint64_t i = 0; i < e.count; ++i) record_addStep(&w, e.mask); break;
            case REC_BEGIN: record_addBegin(&w, e.mask); break;
            case REC_RESTORE: record_addRestore(&w, e.mask); break;
            case REC_SAVE: record_addSave(&w, e.draws, e.fingerprint, e.rng); break;
            case REC_END: record_addEnd(&w, e.result, e.doubloons, e.draws, e.fingerprint, e.rng); break;
        }
    }
    ASSERT_TRUE(record_write(nullptr, name.c_str(), record_body(&w)));
}

Recording _read(const std::string& path) {
    Recording rec;
    std::string error;
    EXPECT_TRUE(record_read(path.c_str(), &rec, &error)) << error;
    return rec;
}

// An END with the result and doubloons given, and every other figure from `like` (a save point
// or an end): its draws, generator and record.
RecordEvent _end(const RecordEvent& like, GameResult result, int doubloons) {
    RecordEvent e = like;
    e.kind = REC_END;
    e.result = result;
    e.doubloons = doubloons;
    return e;
}

std::string _tree(const char* name) { return (recordings_inTree() / name).string(); }

// ---- the end -----------------------------------------------------------------------------------

class Verdict : public testing::Test {
protected:
    TempWorkingDir dir;
};

// Regression: an END "lost" appended to the recording of a living diver, with the draws, record
// and generator of its last save point, verified as "lost" (with any doubloons it claimed).
TEST_F(Verdict, AnEndTheRulesDidNotReachIsRefusedNamingTheStepAndWhatDiffers) {
    {
        LiveRun run({true, 5});
        run.press(INPUT_RIGHT);  // leaves the title
        for (int i = 0; i < 4; ++i) run.press(i % 2 ? INPUT_DOWN : INPUT_RIGHT);
        run.press(INPUT_DIVE);  // saves
    }  // closed with the diver alive: saved again, the recording beside the save ends there
    const Recording live = _read(RECORD_FILE_NAME);
    ASSERT_FALSE(live.ended);
    ASSERT_EQ(live.last.kind, REC_SAVE);
    const RecordVerdict plain = record_verify(RECORD_FILE_NAME);
    ASSERT_EQ(plain.status, 0) << plain.line;
    EXPECT_NE(plain.line.find(", unfinished, seed 5,"), std::string::npos) << plain.line;

    const std::string step = "step " + std::to_string(live.steps) + ": the end of the game differs from the recording";
    const struct {
        GameResult result;
        int doubloons;
        const char* told;
    } forged[] = {
        {GAME_LOST, 5, "(recorded: lost with 5 doubloons; played: not ended, the diver alive)"},
        {GAME_LOST, 0, "(recorded: lost; played: not ended, the diver alive)"},
        {GAME_DIED, 0, "(recorded: died; played: not ended, the diver alive)"},
        {GAME_ESCAPED, 5, "(recorded: escaped with 5 doubloons; played: not ended, the diver alive)"},
    };
    for (const auto& f : forged) {
        std::vector<RecordEvent> events = _events(live);
        events.push_back(_end(live.last, f.result, f.doubloons));
        _write("forged.rec", live, events);
        const RecordVerdict verdict = record_verify("forged.rec");
        EXPECT_EQ(verdict.status, 1) << verdict.line;
        EXPECT_EQ(verdict.line, "forged.rec: " + step + " " + f.told);
    }
}

// The end of a finished game told otherwise, at its very place: every claim is the rules' own.
TEST_F(Verdict, AFinishedGameToldWithAnotherResultOrOtherDoubloonsIsRefused) {
    const struct {
        const char* file;
        GameResult result;
        int doubloons;
        const char* told;
    } cases[] = {
        {"death-drowned.rec", GAME_LOST, 0, "(recorded: lost; played: died)"},
        {"death-drowned.rec", GAME_ESCAPED, 0, "(recorded: escaped with 0 doubloons; played: died)"},
        {"death-drowned.rec", GAME_DIED, 3, "(recorded: died with 3 doubloons; played: died)"},
        {"escape-with-doubloons.rec", GAME_ESCAPED, 4, "(recorded: escaped with 4 doubloons; played: escaped with 5 doubloons)"},
        {"escape-with-doubloons.rec", GAME_DIED, 0, "(recorded: died; played: escaped with 5 doubloons)"},
        {"escape-with-doubloons.rec", GAME_LOST, 0, "(recorded: lost; played: escaped with 5 doubloons)"},
    };
    for (const auto& c : cases) {
        const Recording rec = _read(_tree(c.file));
        ASSERT_TRUE(rec.ended);
        std::vector<RecordEvent> events = _events(rec);
        events.back() = _end(rec.last, c.result, c.doubloons);
        _write("told.rec", rec, events);
        const RecordVerdict verdict = record_verify("told.rec");
        EXPECT_EQ(verdict.status, 1) << c.file;
        EXPECT_EQ(verdict.line, "told.rec: step " + std::to_string(rec.steps) +
                                    ": the end of the game differs from the recording " + c.told)
            << c.file;
    }
}

// A real game writes its END in the very step the rules end it: steps after the end, or no end
// at all, are a game the recording tells otherwise.
TEST_F(Verdict, ARecordingThatGoesOnAfterTheEndOrLeavesItOutIsRefused) {
    const Recording rec = _read(_tree("death-drowned.rec"));
    const std::vector<RecordEvent> events = _events(rec);
    const std::string died = "step " + std::to_string(rec.steps) + ": the game ended (died), but the recording ";

    std::vector<RecordEvent> idle = events;
    RecordEvent wait{};
    wait.kind = REC_KEYS;
    wait.count = 30;
    idle.insert(idle.end() - 1, wait);
    _write("idle.rec", rec, idle);
    EXPECT_EQ(record_verify("idle.rec").line, "idle.rec: " + died + "goes on");

    std::vector<RecordEvent> saved = events;
    RecordEvent save = rec.last;
    save.kind = REC_SAVE;
    saved.insert(saved.end() - 1, save);
    _write("saved.rec", rec, saved);
    EXPECT_EQ(record_verify("saved.rec").line, "saved.rec: " + died + "goes on");

    std::vector<RecordEvent> cut = events;
    cut.pop_back();
    _write("cut.rec", rec, cut);
    const RecordVerdict verdict = record_verify("cut.rec");
    EXPECT_EQ(verdict.status, 1);
    EXPECT_EQ(verdict.line, "cut.rec: " + died + "has no end");
}

// Takes the diver out of the sea without a death, as a dive into a fathom with no free cell does.
void _loseDiver(GameData* game) {
    for (Entity& e : game->fathoms[game->current].entities)
        if (e.player) e.active = false;
}

// Plays `rec` through a player in a session of its own whose new game lost its diver as the live
// one did; returns the player's error ("" when it verified).
std::string _playLost(const Recording& rec) {
    const std::unique_ptr<Session> session = session_new();
    RecordPlayer player;
    EXPECT_TRUE(record_playerStart(&player, rec, session.get()));
    _loseDiver(&session->game);
    while (record_playerStep(&player, session.get())) {
    }
    record_playerClose(session.get());
    EXPECT_FALSE(player.ended) << "the rules reported an end";
    return player.error;
}

// "Lost" is what the live recorder writes when 'r' replaces a game whose diver is gone with no
// death or escape: that game verifies as lost, and the same game claiming doubloons does not.
TEST_F(Verdict, AGameLostWithItsDiverVerifiesAsLostAndOnlyWithNoDoubloons) {
    {
        LiveRun run({true, 5});
        _loseDiver(run.game());
        run.press(INPUT_RIGHT);  // leaves the title
        run.idle(60);            // until the game offers a restart
        run.press(INPUT_RISE);   // 'r': a new game replaces the lost one
    }
    const std::vector<std::string> kept = live_keptRecordings();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("-lost.rec"), std::string::npos) << kept[0];
    const Recording rec = _read(kept[0]);
    ASSERT_TRUE(rec.ended);
    ASSERT_EQ(rec.last.result, GAME_LOST);
    EXPECT_EQ(_playLost(rec), "");

    std::vector<RecordEvent> events = _events(rec);
    events.back() = _end(rec.last, GAME_LOST, 2);
    _write("rich.rec", rec, events);
    EXPECT_EQ(_playLost(_read("rich.rec")), "step " + std::to_string(rec.steps) +
                                                ": the end of the game differs from the recording (recorded: lost with "
                                                "2 doubloons; played: lost)");
}

// ---- other rules --------------------------------------------------------------------------------

// Regression: a recording whose rules fingerprint was 0 was told "recorded by rules that play
// differently" and given the status of a broken file (1), not that of other rules (3).
TEST_F(Verdict, ARecordingOfOtherRulesIsStatusThreeWhateverItsFingerprint) {
    const Recording rec = _read(_tree("death-drowned.rec"));
    for (uint64_t rules : {uint64_t{0}, record_rulesFingerprint() ^ 1, ~uint64_t{0}}) {
        Recording other = rec;
        other.rules = rules;
        _write("other.rec", other, _events(rec));
        const RecordVerdict verdict = record_verify("other.rec");
        EXPECT_EQ(verdict.status, 3) << verdict.line;
        char hex[32];
        std::snprintf(hex, sizeof hex, "(rules %016llx,", static_cast<unsigned long long>(rules));
        EXPECT_NE(verdict.line.find(std::string("other.rec: recorded by rules that play differently ") + hex),
                  std::string::npos)
            << verdict.line;
    }
    // A file that is not a recording stays a broken file, whatever its bytes 13 to 20 hold.
    write_file("short.rec", std::string("\x05\x00\x00\x00MSRC\x02", 9));
    EXPECT_EQ(record_verify("short.rec").status, 1);
}

// ---- many at once ---------------------------------------------------------------------------------

// Regression: a thread that could not be started threw std::system_error out of the verifier,
// which ended with no line at all (exit 134). Here the system's own threads run short, under an
// address space too small for all of them.
TEST(VerdictDeathTest, ThreadsTheSystemCannotStartLeaveEveryFileItsLine) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer ends the process where memory runs out, and reserves more than the cap allows";
#endif
    const std::string death = _tree("death-drowned.rec");
    const std::vector<const char*> files(48, death.c_str());
    record_rulesFingerprint();  // before the limit: its probe games need room of their own
    EXPECT_EXIT(
        {
            // Room for a few threads' stacks (8 MiB each by default), not for 48.
            limit_address_space(96u << 20);
            int status = -1;
            const std::string text = live_standardOutput([&] { status = record_verifyFiles(files, 48); });
            const std::vector<std::string> lines = live_lines(text);
            size_t verified = 0;
            for (const std::string& line : lines) verified += line.find(": verified: 42 steps,") != std::string::npos;
            const bool all = status == 0 && lines.size() == files.size() && verified == files.size();
            if (!all) std::fprintf(stderr, "status %d, %zu lines, %zu verified:\n%s", status, lines.size(), verified, text.c_str());
            std::exit(all ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The processors this thread may run on, by number.
std::vector<int> _allowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}

// Puts the thread's CPU mask back as it was.
class KeptAffinity {
public:
    KeptAffinity() { sched_getaffinity(0, sizeof set_, &set_); }
    ~KeptAffinity() { sched_setaffinity(0, sizeof set_, &set_); }
    KeptAffinity(const KeptAffinity&) = delete;
    KeptAffinity& operator=(const KeptAffinity&) = delete;

private:
    cpu_set_t set_;
};

// Regression: the default was one thread per processor of the machine (15 on a machine of 15
// where the process could run on 2).
TEST(VerdictJobs, TheDefaultIsOnePerProcessorTheProcessMayRunOn) {
    const std::vector<int> cpus = _allowedCpus();
    ASSERT_FALSE(cpus.empty());
    EXPECT_EQ(record_defaultJobs(), static_cast<int>(cpus.size()));
    const KeptAffinity kept;
    for (size_t n : {size_t{1}, size_t{2}}) {
        if (n > cpus.size()) continue;
        cpu_set_t set;
        CPU_ZERO(&set);
        for (size_t i = 0; i < n; ++i) CPU_SET(cpus[cpus.size() - 1 - i], &set);
        ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
        EXPECT_EQ(record_defaultJobs(), static_cast<int>(n)) << "on " << n << " of " << cpus.size() << " processors";
    }
}

}  // namespace
