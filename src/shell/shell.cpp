// The program's frame; see shell.h.
#include "shell/shell.h"

#include <iterator>

#include "game/game.h"
#include "interface/screens.h"
#include "playback/playback.h"
#include "record/record.h"
#include "session/session.h"
#include "sys/sys.h"

namespace {

// One sixtieth of a second computed in single precision, the length of an update step.
constexpr double kTimePerFrame = static_cast<double>(1.0f / 60.0f);
constexpr Color kBackground = {30, 35, 39, 255};
constexpr Point kSceneOffset = {0, 1};  // the map starts one cell row down

// The title banner: five lines of which the first 55 characters are drawn, line i in colour
// i + 2, at cells (2, 7) to (56, 11).
constexpr int kBannerWidth = 55;
constexpr Point kBannerCell = {2, 7};
constexpr const char* kBanner[] = {
    "   __  __            _      ____  _                 _  ",
    "  |  \\/  |_   _ _ __| | __ / ___|| |__   ___   __ _| | ",
    "  | |\\/| | | | | `__| |/ / \\___ \\| `_ \\ / _ \\ / _` | | ",
    "  | |  | | |_| | |  |   <   ___) | | | | (_) | (_| | | ",
    "  |_|  |_|\\__,_|_|  |_|\\_\\ |____/|_| |_|\\___/ \\__,_|_| ",
};
static_assert(std::size(kBanner) == 5);

void _drawBanner(SysState* sys) {
    for (int i = 0; i < static_cast<int>(std::size(kBanner)); ++i) {
        const char* line = kBanner[i];
        // Stops early only if a line were shorter than the banner, never reading past its end.
        for (int j = 0; j < kBannerWidth && line[j] != '\0'; ++j)
            sys_drawSprite(sys, FONT_SPRITE, getFrameFromAscii(line[j], i + 2), {j + kBannerCell.x, i + kBannerCell.y});
    }
}

// Adds the real time since the last reading to the step accumulator.
void _advanceClock(ShellLoop* loop) {
    const double time = sys_getTime(&loop->session->rules.sys);
    loop->elapsedTime += time - loop->totalTime;
    loop->totalTime = time;
}

}  // namespace

ShellLoop shell_start(Session* session, RecordReplay* replay) {
    ShellLoop loop{};
    loop.session = session;
    loop.replay = replay;
    shell_resetClock(&loop);
    return loop;
}

void shell_resetClock(ShellLoop* loop) {
    loop->totalTime = sys_getTime(&loop->session->rules.sys);
    loop->elapsedTime = 0.0;
}

bool shell_idle(const ShellLoop* loop) {
    const Session* session = loop->session;
    const SysState* sys = &session->rules.sys;
    if (const RecordReplay* replay = loop->replay) {
        // A replay plays on until paused or over, its game on the recording's keys (held as the
        // recording left them while it is paused); its scout takes snapshots while it is paused.
        if (!sys_uiQuiet(sys) || !replay->seeker.scoutDone) return false;
        if (replay->paused) return true;
        return replay->finished && sys_inputsQuiet(sys) && game_waitsForKey(&session->rules, &session->game);
    }
    if (!sys_inputsQuiet(sys)) return false;
    const ScreensState& screens = session->screens;
    if (session->screensOn && (pilot_active(&screens.pilot) || screens.pilotKey != SCREENS_PILOT_KEY_UP)) return false;
    return session->preGame || game_waitsForKey(&session->rules, &session->game);
}

void shell_wake(ShellLoop* loop) {
    shell_resetClock(loop);
    loop->elapsedTime = kTimePerFrame * 1.5;
}

void shell_frame(ShellLoop* loop) {
    Session* session = loop->session;
    SysState* sys = &session->rules.sys;
    const Color bgCol = kBackground;
    _advanceClock(loop);

    // Where the buffer swap does not wait for the display, nothing else would slow the loop
    // down: wait for the next step instead of redrawing the same picture on a busy core. The
    // first frame has no picture to redraw: it shows at once, a step's wait sooner.
    const double idle = loop->frames == 0 ? 0.0 : sys_idleSeconds(loop->elapsedTime, kTimePerFrame);
    if (idle > 0.0) {
        sys_sleep(sys, idle);
        _advanceClock(loop);
    }

    const int steps = sys_consumeSteps(&loop->elapsedTime, kTimePerFrame);
    for (int i = 0; i < steps; ++i) loop->replay ? record_replayUpdate(loop->replay, session) : session_step(session);
    loop->steps += static_cast<uint64_t>(steps);

    sys_drawInit(sys, bgCol);
    // A replay shows the game and its own line, where the hover line would go.
    if (loop->replay) {
        game_draw(&session->rules, &session->game, kSceneOffset);
        record_replayDraw(loop->replay, session);
    } else {
        screens_draw(&session->screens, &session->rules, &session->game, session->preGame, _drawBanner, kSceneOffset);
    }
    sys_drawFinish(sys);
    ++loop->frames;
}
