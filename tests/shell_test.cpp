// The program's frame (shared by the desktop window and the browser page) and the save of a game
// that goes on after it (a page hidden that may come back).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "game/game.h"
#include "playback/playback.h"
#include "record/record.h"
#include "session/session.h"
#include "shell/shell.h"
#include "interface/screens.h"
#include "support/live_run.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "sys/sys.h"

namespace {

// A session on the headless platform with the test's clock, which moves only when the test moves
// it, or when the frame waits (sleep); the clock at `start`. The clock is the platform's user.
struct ClockedSession {
    explicit ClockedSession(double start) : now(start) {
        platform.getTime = [](void* clock) { return *static_cast<double*>(clock); };
        platform.sleep = [](void* clock, double seconds) { *static_cast<double*>(clock) += seconds; };
        sys_setPlatform(&session->rules.sys, &platform, &now);
    }
    std::unique_ptr<Session> session = session_new();
    SysPlatform platform = *sys_headlessPlatform();
    double now;
};

// The turn count file beside the save, as written.
std::string _turns() { return read_file("murkshoal.turns"); }

// One step with `input` held, then one with nothing held.
void _press(Session* session, Input input) {
    for (uint32_t mask : {1u << input, 0u}) {
        session_setKeys(session, mask);
        session_step(session);
    }
}

}  // namespace

// Real time between frames becomes whole 60 Hz steps, the rest carried to the next frame; a frame
// with no step due waits for one (where the platform can wait), so it never draws more often
// than the game updates, but for the first, which shows at once.
TEST(ShellFrame, RunsTheStepsRealTimeAsksForAndWaitsForOneWhenNoneIsDue) {
    struct Case {
        const char* name;
        double between;  // seconds the clock moves between frames by itself
        int frames;
        uint64_t steps;  // run by all the frames
    };
    const Case cases[] = {
        {"a still clock: each frame after the first waits for one step", 0.0, 10, 9},
        {"a tenth of a second a frame: six steps each", 0.1 + 1e-4, 5, 30},
        {"a 30 Hz display: two steps a frame", 1.0 / 30.0 + 1e-6, 6, 12},
    };
    for (const Case& c : cases) {
        ClockedSession clocked(100.0);
        ShellLoop loop = shell_start(clocked.session.get(), nullptr);
        for (int i = 0; i < c.frames; ++i) {
            clocked.now += c.between;
            shell_frame(&loop);
        }
        EXPECT_EQ(loop.steps, c.steps) << c.name;
        EXPECT_EQ(loop.frames, static_cast<uint64_t>(c.frames)) << c.name;
    }
}

// Time spent away from a loop (a replay watched, a hidden page) is not run as a burst of steps.
TEST(ShellFrame, AResetClockForgetsTheTimeAway) {
    ClockedSession clocked(5.0);
    ShellLoop loop = shell_start(clocked.session.get(), nullptr);
    clocked.now += 60.0;
    shell_resetClock(&loop);
    clocked.now += 0.05 + 1e-4;  // three steps and a little
    shell_frame(&loop);
    EXPECT_EQ(loop.steps, 3u);
}

// ---- an idle loop: nothing on the screen can change until input comes -------------------------

namespace {

// The interface keys held: the key source's user is the table.
bool _uiHeld(void* held, UiKey key) { return static_cast<const bool*>(held)[key]; }

// A session of the program (the screens on) on a fixed sea, keys and interface keys scripted.
struct IdleSession {
    IdleSession() {
        session->screensOn = true;
        session->rules.sys.log = {[](const char*, void*) {}, nullptr};
        sys_setUiKeySource(&session->rules.sys, _uiHeld, ui);
        session_setKeys(session.get(), 0);
        session_start(session.get(), {true, 2});  // a sea that explores some strokes from the start
        loop = shell_start(session.get(), nullptr);
    }
    // One step with `input` held, then one with nothing.
    void press(Input input) { _press(session.get(), input); }
    bool idle() { return shell_idle(&loop); }

    TempWorkingDir dir;
    std::unique_ptr<Session> session = session_new();
    bool ui[UIKEY_MAX] = {};
    ShellLoop loop{};
};

bool _saysRestart(const GameContext* ctx) {
    const GameInterface* ui = game_interface(ctx);
    for (int i = 0; i < ui->numMessages; ++i)
        if (std::string(ui->messages[i]) == "Press 'r' to restart.") return true;
    return false;
}

}  // namespace

// The title and a game waiting for the diver's key are idle; a key, held or just let go, is not,
// until a step has read it up with nothing held before.
TEST(ShellIdle, TheTitleAndAGameWaitingForItsKeyAreIdleUntilAKeyComes) {
    IdleSession t;
    Session* s = t.session.get();
    EXPECT_TRUE(t.idle()) << "the title";
    session_setKeys(s, 1u << INPUT_RIGHT);
    session_step(s);
    EXPECT_FALSE(s->preGame);
    EXPECT_FALSE(t.idle()) << "a key held";
    session_setKeys(s, 0);
    session_step(s);
    EXPECT_FALSE(t.idle()) << "a key let go in this very step";
    session_step(s);
    EXPECT_TRUE(t.idle()) << "the game waits for the diver's key";
    t.ui[UIKEY_HELP] = true;
    session_step(s);
    EXPECT_FALSE(t.idle()) << "an interface key held";
    t.ui[UIKEY_HELP] = false;
    session_step(s);
    EXPECT_TRUE(t.idle()) << "the help shows and waits for a key";
}

// Exploring plays on with no key from the player: never idle until it stops.
TEST(ShellIdle, AFlyingPilotIsNeverIdle) {
    IdleSession t;
    Session* s = t.session.get();
    t.press(INPUT_WAIT);  // begins the game
    t.ui[UIKEY_EXPLORE] = true;
    session_step(s);
    t.ui[UIKEY_EXPLORE] = false;
    ASSERT_TRUE(pilot_active(&s->screens.pilot));
    int steps = 0;
    for (; pilot_active(&s->screens.pilot) && steps < 5000; ++steps) {
        EXPECT_FALSE(t.idle()) << "step " << steps << " of exploring";
        session_step(s);
    }
    ASSERT_FALSE(pilot_active(&s->screens.pilot));
    session_step(s);
    session_step(s);
    EXPECT_TRUE(t.idle()) << "exploring stopped";
}

// Without a diver the steps count towards "Press 'r' to restart.": idle only once it is posted.
TEST(ShellIdle, AGameWithoutADiverIsIdleOnceItAsksForR) {
    IdleSession t;
    Session* s = t.session.get();
    for (int i = 0; i < 30 && (s->preGame || game_anyPlayer(&s->game)); ++i) t.press(INPUT_DIVE);
    ASSERT_FALSE(game_anyPlayer(&s->game)) << "the diver did not drown";
    int steps = 0;
    for (; !t.idle() && steps < 200; ++steps) {
        EXPECT_FALSE(_saysRestart(&s->rules)) << "asked for 'r' but still not idle, step " << steps;
        session_step(s);
    }
    EXPECT_TRUE(t.idle());
    EXPECT_TRUE(_saysRestart(&s->rules));
    EXPECT_GT(steps, 10) << "idle before the ask for 'r' was due";
}

// A paused replay is idle though the recording left keys of its game held (it stayed awake for
// good once paused on such a step); one that plays is not; one that ended is, once its game asks
// for 'r'.
TEST(ShellIdle, APausedReplayIsIdleWhateverKeysTheRecordingHolds) {
    const std::unique_ptr<Session> session = session_new();
    Session* s = session.get();
    s->rules.sys.log = {[](const char*, void*) {}, nullptr};
    bool ui[UIKEY_MAX] = {};
    sys_setUiKeySource(&s->rules.sys, _uiHeld, ui);
    const std::string path = (recordings_inTree() / "restores-many.rec").string();
    const auto replay = std::make_unique<RecordReplay>();
    ASSERT_TRUE(record_replayOpen(replay.get(), s, path.c_str()));
    const ShellLoop loop = shell_start(s, replay.get());
    const auto step = [&](UiKey key) {
        if (key != UIKEY_MAX) ui[key] = true;
        record_replayUpdate(replay.get(), s);
        if (key != UIKEY_MAX) ui[key] = false;
    };
    int steps = 0;
    for (; sys_inputMask(&s->rules.sys) == 0 && steps < 1000; ++steps) {
        EXPECT_FALSE(shell_idle(&loop)) << "a replay playing, step " << steps;
        step(UIKEY_MAX);
    }
    ASSERT_NE(sys_inputMask(&s->rules.sys), 0u) << "no recorded key held";
    step(UIKEY_PAUSE);
    step(UIKEY_MAX);
    ASSERT_TRUE(replay->paused);
    ASSERT_NE(sys_inputMask(&s->rules.sys), 0u) << "the pause let the recorded keys go";
    while (!replay->seeker.scoutDone) {
        EXPECT_FALSE(shell_idle(&loop)) << "the scout takes its snapshots";
        step(UIKEY_MAX);
    }
    EXPECT_TRUE(shell_idle(&loop)) << "paused, with a key of the recording held";
    step(UIKEY_LAST);  // a jump to the end pauses there
    step(UIKEY_MAX);
    EXPECT_TRUE(replay->paused && replay->finished && shell_idle(&loop));
    step(UIKEY_PAUSE);
    EXPECT_FALSE(shell_idle(&loop)) << "the ended game's steps count towards 'r'";
    for (steps = 0; !shell_idle(&loop) && steps < 200; ++steps) step(UIKEY_MAX);
    EXPECT_TRUE(shell_idle(&loop));
    EXPECT_TRUE(_saysRestart(&s->rules));
    record_playerClose(s);
}

// Input after the loop stood idle: the time it waited is no burst of steps, and the step that
// reads the input runs in the very next frame.
TEST(ShellFrame, AWakeRunsOneStepAtOnceAndForgetsTheTimeAsleep) {
    ClockedSession clocked(3.0);
    ShellLoop loop = shell_start(clocked.session.get(), nullptr);
    shell_frame(&loop);
    ASSERT_TRUE(shell_idle(&loop));
    clocked.platform.sleep = [](void*, double) { FAIL() << "a woken frame waited"; };
    clocked.now += 600.0;
    const uint64_t before = loop.steps;  // the first frame shows at once, before any step is due
    shell_wake(&loop);
    shell_frame(&loop);
    EXPECT_EQ(loop.steps, before + 1u);
}

// A game saved between two steps plays on: its recording holds that save point and verifies,
// and the steps after it leave the turn count beside that save alone (they once wrote it again,
// with their own turns counted in, beside the bytes of the earlier save).
TEST(SessionSaveGoingOn, TheGamePlaysOnRecordedAndTheTurnCountStaysThatOfTheSave) {
    TempWorkingDir dir;
    const std::unique_ptr<Session> session = session_new();
    LogCapture log(&session->rules.sys.log);
    session->screensOn = true;
    Session* s = session.get();
    sys_setInputSource(&s->rules.sys, sys_maskKeyDown, &s->rules.sys);
    session_start(s, {true, 42});
    for (Input k : {INPUT_RIGHT, INPUT_RIGHT, INPUT_DOWN}) _press(s, k);
    session_saveGoingOn(s);
    const std::string turnsAtSave = _turns();
    ASSERT_FALSE(turnsAtSave.empty());
    for (Input k : {INPUT_LEFT, INPUT_DOWN, INPUT_RIGHT}) _press(s, k);
    EXPECT_EQ(_turns(), turnsAtSave);
    session_saveGoingOn(s);
    EXPECT_NE(_turns(), turnsAtSave);
    for (Input k : {INPUT_UP, INPUT_UP}) _press(s, k);
    session_close(s);

    int status = -1;
    const std::string verdict = live_standardOutput([&] { status = record_verifyFile(RECORD_FILE_NAME); });
    EXPECT_EQ(status, 0) << verdict;
    EXPECT_NE(verdict.find("verified"), std::string::npos) << verdict;
}
