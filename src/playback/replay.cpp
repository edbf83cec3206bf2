// Replay in the window: a recording played back at a chosen speed, with a line on the screen
// that tells its state and where it stands, and jumps to any turn (seek.cpp). The game's input
// tables only ever hold the recorded keys; the viewer's keys are interface keys (sys_uiPressed),
// the game's own among them (sys_shareGameKeys).
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iterator>

#include "game/game.h"
#include "playback/playback.h"
#include "record/record.h"
#include "session/session.h"
#include "base/logging.h"
#include "sys/sys.h"

namespace {

constexpr int kMaxSpeed = 64;
// After the level line on the last row, over the depth, which the line tells itself.
constexpr Point kLineCell = {34, 22};
constexpr int kLineWidth = MAP_WIDTH - kLineCell.x;
constexpr int kLineColour = 3;
constexpr int kPageTurns = 100;
// The scout's play ahead in each update step: a small part of a 60th of a second; and its head
// start as the replay opens, before the first frame: a game of some 150,000 steps is played
// through in it, so that even a jump made at once only plays forward from a snapshot.
constexpr double kScoutSeconds = 0.002;
constexpr double kScoutHeadStart = 0.25;

// The list of the keys (?), over the map.
constexpr Point kHelpCell = {3, 3};
constexpr int kHelpWidth = 54;
constexpr int kHelpColour = 1;
constexpr const char* kHelp[] = {
    "Replay keys",
    "",
    "space        pause, play",
    "+  -         faster, slower (1x to 64x)",
    "Left  Right  one turn of the diver back, on",
    "PgUp  PgDn   100 turns back, on",
    "Home  End    the start, the end",
    "[  ]         the last, the next change of fathom",
    "d            the turn before the death or the escape",
    "a click on the bottom row: that point of the game",
    "?            this list        Escape  stop",
    "",
    "The bottom row: T the diver's turn, F the fathom,",
    "and how much of the recording has played.",
    "A jump pauses the replay.",
};

// A step with no key held, through the session's own step.
void _idleStep(Session* session) {
    session_setKeys(session, 0);
    session_step(session);
}

}  // namespace

bool record_replayOpen(RecordReplay* r, Session* session, const char* path, bool paused) {
    SysState* sys = &session->rules.sys;
    r->speed = 1;
    r->paused = paused;
    if (!record_playerOpen(&r->player, path, session)) {
        LOG(&sys->log, "%s", r->player.error.c_str());
        return false;
    }
    // No game reads the keyboard here: the arrows and the rest are the replay's.
    sys_shareGameKeys(sys, true);
    record_seekerOpen(&r->seeker, r->player.rec);
    record_seekerAdvance(&r->seeker, kScoutHeadStart);
    LOG(&sys->log, "Replaying %s: seed %u, %llu steps.", path, r->player.rec.seed,
        static_cast<unsigned long long>(r->player.rec.steps));
    return true;
}

namespace {

bool _isFathom(RecordStoryKind kind) { return kind == STORY_FATHOM; }
bool _isEnd(RecordStoryKind kind) { return kind == STORY_DIED || kind == STORY_ESCAPED; }

// The jump the viewer asked for in this step with the keys of `sys`, if any: true when one was made.
bool _jump(Session* session, const SysState* sys, RecordReplay* r) {
    RecordPlayer* p = &r->player;
    RecordSeeker* k = &r->seeker;
    const uint64_t turn = record_playerTurn(p, session);
    RecordStoryEvent e{};
    Point at{};
    if (sys_uiPressed(sys, UIKEY_TURN_BACK)) {
        record_seekTurn(k, p, session, turn > 0 ? turn - 1 : 0);
    } else if (sys_uiPressed(sys, UIKEY_TURN_ON)) {
        record_seekTurn(k, p, session, turn + 1);
    } else if (sys_uiPressed(sys, UIKEY_PAGE_BACK)) {
        record_seekTurn(k, p, session, turn > kPageTurns ? turn - kPageTurns : 0);
    } else if (sys_uiPressed(sys, UIKEY_PAGE_ON)) {
        record_seekTurn(k, p, session, turn + kPageTurns);
    } else if (sys_uiPressed(sys, UIKEY_FIRST)) {
        record_seekStep(k, p, session, 0);
    } else if (sys_uiPressed(sys, UIKEY_LAST)) {
        record_seekEnd(k, p, session);
    } else if (sys_uiPressed(sys, UIKEY_FATHOM_BACK)) {
        // Before the first change the game stands on the fathom it began on.
        record_seekStep(k, p, session, record_seekerPrevious(k, p->step, _isFathom, &e) ? e.step : 0);
    } else if (sys_uiPressed(sys, UIKEY_FATHOM_ON) && record_seekerNext(k, p->step, _isFathom, &e)) {
        record_seekStep(k, p, session, e.step);
    } else if (sys_uiPressed(sys, UIKEY_DEATH) && record_seekerNext(k, 0, _isEnd, &e)) {
        // A game that neither died nor escaped has no such turn: the key does nothing.
        record_seekTurn(k, p, session, e.turn > 0 ? e.turn - 1 : 0);
    } else if (sys_clicked(sys, &at) && at.y >= kLineCell.y * FONT_SPRITE.size.y) {
        // The bottom row is the recording from its first step (left edge) to its last.
        const int width = MAP_WIDTH * FONT_SPRITE.size.x;
        const uint64_t x = static_cast<uint64_t>(std::clamp(at.x, 0, width - 1));
        record_seekStep(k, p, session, x * r->player.rec.steps / static_cast<uint64_t>(width - 1));
    } else {
        return false;
    }
    return true;
}

}  // namespace

void record_replayUpdate(RecordReplay* r, Session* session) {
    SysState* sys = &session->rules.sys;
    sys_updateUi(sys);
    if (sys_uiPressed(sys, UIKEY_STOP)) r->stopped = true;
    if (sys_uiPressed(sys, UIKEY_PAUSE)) r->paused = !r->paused;
    if (sys_uiPressed(sys, UIKEY_FASTER) && r->speed < kMaxSpeed) r->speed *= 2;
    if (sys_uiPressed(sys, UIKEY_SLOWER) && r->speed > 1) r->speed /= 2;
    if (sys_uiPressed(sys, UIKEY_HELP)) r->help = !r->help;
    if (!r->stopped && _jump(session, sys, r)) {
        // A jump stops where it lands, so that the viewer sees that very turn.
        r->paused = true;
        r->finished = r->player.done;
    }
    record_seekerAdvance(&r->seeker, kScoutSeconds);
    if (r->paused || r->stopped) return;
    for (int i = 0; i < r->speed; ++i) {
        if (!r->finished && !record_playerStep(&r->player, session)) {
            r->finished = true;
            if (!r->player.error.empty())
                LOG(&sys->log, "Replay: %s", r->player.error.c_str());
            else
                LOG(&sys->log, "Replay finished after %llu steps.", static_cast<unsigned long long>(r->player.step));
        }
        if (r->finished) _idleStep(session);
    }
}

namespace {

// Text over whatever the game drew there: each cell covered first.
void _drawCovered(SysState* sys, Point at, const char* text, int width, int colour) {
    for (int x = 0; x < width; ++x) sys_drawSprite(sys, FONT_SPRITE, FONT_COVER_FRAME, {at.x + x, at.y});
    sys_drawString(sys, at, text, width, colour);
}

}  // namespace

void record_replayDraw(const RecordReplay* r, Session* session) {
    SysState* sys = &session->rules.sys;
    const RecordPlayer* p = &r->player;
    char line[80];  // drawn to kLineWidth
    const char* state = r->paused ? "PAUSED" : r->finished ? "END" : "REPLAY";
    const uint64_t steps = p->rec.steps;
    const int percent = steps == 0 || p->done ? 100 : static_cast<int>(p->step * 100 / steps);
    std::snprintf(line, sizeof line, "%-6s %2dx T%-5" PRIu64 " F%-2d %3d%%", state, r->speed,
                  record_playerTurn(p, session), session->game.current + 1, percent);
    _drawCovered(sys, kLineCell, line, kLineWidth, kLineColour);
    if (!r->help) return;
    for (int i = 0; i < static_cast<int>(std::size(kHelp)); ++i)
        _drawCovered(sys, {kHelpCell.x, kHelpCell.y + i}, kHelp[i], kHelpWidth, kHelpColour);
}

bool record_replayStopped(const RecordReplay* r) { return r->stopped; }

uint64_t record_replayStep(const RecordReplay* r) {
    return r->player.step;
}

int record_replaySpeed(const RecordReplay* r) { return r->speed; }
