// shell: the program's frame, the same on the desktop and in the browser page. One frame reads
// the clock, runs the update steps that real time asks for (60 a second), then draws the title,
// the game and its screens, or a replay. The desktop program calls it in its own loop; the page
// calls it from the browser's animation frame. Holds no game state: the frame works on the
// session it is given.
// Depends on session, game (drawing), record (replay) and sys.
#pragma once

#include <cstdint>

#include "base/datatypes.h"

struct RecordReplay;
struct Session;

// The virtual screen: 60 x 23 font cells.
inline constexpr Point SHELL_RESOLUTION = {480, 345};
// The window (or the page's canvas) opens at twice the virtual screen: 960 x 690.
inline constexpr int SHELL_START_PIXEL_SCALE = 2;

// The clock of one frame loop and what it has done.
struct ShellLoop {
    Session* session;
    RecordReplay* replay;  // the recording the session plays back (record_replayOpen), or null
    double totalTime;      // the clock at the last reading
    double elapsedTime;    // real time not yet run as update steps
    uint64_t steps;        // update steps run
    uint64_t frames;       // frames drawn
};

// A loop over `session` whose clock starts now; with `replay`, a replay of a recording in it.
ShellLoop shell_start(Session* session, RecordReplay* replay);
// Restarts the clock: time spent away from the loop (a replay watched instead, a hidden page) is
// not run as a burst of steps.
void shell_resetClock(ShellLoop* loop);
// Nothing on the screen can change until input comes (a key, a click, the pointer moving, the
// window resized): the last step left every key up, no pilot flies, and the title shows, the game
// waits for the diver's key, or the replay is paused or over (with its snapshots all taken). The
// program may then stop running frames and wait for input, and call shell_wake when it comes.
bool shell_idle(const ShellLoop* loop);
// Input came after the loop stood idle: the time it waited is not run as steps (nothing would
// have changed in them), and one step is due at once, so that the input is read without delay.
void shell_wake(ShellLoop* loop);
// One frame: reads the clock (waiting for the next step when the platform's sleep can, except in
// the loop's first frame, which shows at once), runs the steps due, draws. The title's banner, the scene offset and the background are the program's.
void shell_frame(ShellLoop* loop);
