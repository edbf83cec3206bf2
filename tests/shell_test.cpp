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
