// Replay in the window: a recording played back at a chosen speed, with a line on the screen
// that tells its state and where it stands, the panels the live game showed over it, and jumps
// to any turn (seek.cpp), played a slice an update step so that the window answers throughout.
// The game's input tables only ever hold the recorded keys; the viewer's keys are interface keys
// (sys_uiPressed), the game's own among them (sys_shareGameKeys).
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iterator>

#include "base/logging.h"
#include "game/game.h"
#include "interface/screens.h"
#include "playback/playback.h"
#include "record/record.h"
#include "session/session.h"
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

bool _isFathom(RecordStoryKind kind) { return kind == STORY_FATHOM; }
bool _isEnd(RecordStoryKind kind) { return kind == STORY_DIED || kind == STORY_ESCAPED; }

// A difference from the recording is told once, in --verify's words.
void _tellDifference(RecordReplay* r, SysState* sys) {
    if (r->player.error.empty() || r->differenceTold) return;
    r->differenceTold = true;
    LOG(&sys->log, "Replay: %s", r->player.error.c_str());
}

// A slice of the jump under way. Once it is over the viewer stands where it took it: a jump that
// landed pauses there, one that found nothing to land on leaves the replay as it was.
void _jumpOn(RecordReplay* r, Session* session) {
    RecordSeeker* k = &r->seeker;
    if (record_jumpOn(k, &r->player, session, RECORD_JUMP_SECONDS)) return;
    if (!k->jump.put) return;
    r->paused = true;
    r->finished = r->player.done;
    _tellDifference(r, &session->rules.sys);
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
    record_playerShowScreens(&r->player, session);
    // No game reads the keyboard here: the arrows and the rest are the replay's.
    sys_shareGameKeys(sys, true);
    RecordSeeker* k = &r->seeker;
    record_seekerOpen(k, r->player.rec);
    // Step 0 is the game as built, before the rules first worked out what the diver sees: no
    // jump lands there, a jump to the start shows the first step as playing from the start does.
    k->start = std::min<uint64_t>(1, r->player.rec.steps);
    record_seekerAdvance(k, kScoutHeadStart);
    LOG(&sys->log, "Replaying %s: seed %u, %llu steps.", path, r->player.rec.seed,
        static_cast<unsigned long long>(r->player.rec.steps));
    // Paused, it opens on the start as a jump there shows it (in slices if a recording's restores
    // before its first step take longer than one).
    if (paused) {
        record_jumpBegin(k, JUMP_STEP, k->start);
        _jumpOn(r, session);
    }
    return true;
}

namespace {

// The jump the viewer asked for in this step with the keys of `sys`, if any, reckoned from where
// the viewer stands: true when one was begun.
bool _jump(Session* session, const SysState* sys, RecordReplay* r) {
    const RecordPlayer* p = &r->player;
    RecordSeeker* k = &r->seeker;
    const uint64_t turn = record_playerTurn(p, session);
    Point at{};
    if (sys_uiPressed(sys, UIKEY_TURN_BACK)) {
        record_jumpBegin(k, JUMP_TURN, turn > 0 ? turn - 1 : 0);
    } else if (sys_uiPressed(sys, UIKEY_TURN_ON)) {
        record_jumpBegin(k, JUMP_TURN, turn + 1);
    } else if (sys_uiPressed(sys, UIKEY_PAGE_BACK)) {
        record_jumpBegin(k, JUMP_TURN, turn > kPageTurns ? turn - kPageTurns : 0);
    } else if (sys_uiPressed(sys, UIKEY_PAGE_ON)) {
        record_jumpBegin(k, JUMP_TURN, turn + kPageTurns);
    } else if (sys_uiPressed(sys, UIKEY_FIRST)) {
        record_jumpBegin(k, JUMP_STEP, 0);
    } else if (sys_uiPressed(sys, UIKEY_LAST)) {
        record_jumpBegin(k, JUMP_END);
    } else if (sys_uiPressed(sys, UIKEY_FATHOM_BACK)) {
        // Before the first change the game stands on the fathom it began on: the start.
        record_jumpBegin(k, JUMP_PREVIOUS, p->step, _isFathom);
    } else if (sys_uiPressed(sys, UIKEY_FATHOM_ON)) {
        record_jumpBegin(k, JUMP_NEXT, p->step, _isFathom);
    } else if (sys_uiPressed(sys, UIKEY_DEATH)) {
        // A game that neither died nor escaped has no such turn: the key does nothing.
        record_jumpBegin(k, JUMP_BEFORE, 0, _isEnd);
    } else if (sys_clicked(sys, &at) && at.y >= kLineCell.y * FONT_SPRITE.size.y) {
        // The bottom row is the recording from its first step (left edge) to its last.
        const int width = MAP_WIDTH * FONT_SPRITE.size.x;
        const uint64_t x = static_cast<uint64_t>(std::clamp(at.x, 0, width - 1));
        record_jumpBegin(k, JUMP_STEP, x * p->rec.steps / static_cast<uint64_t>(width - 1));
    } else {
        return false;
    }
    return true;
}

}  // namespace

void record_replayUpdate(RecordReplay* r, Session* session) {
    SysState* sys = &session->rules.sys;
    RecordSeeker* k = &r->seeker;
    sys_updateUi(sys);
    // Escape closes the list of keys first; with the list closed it ends the replay.
    if (sys_uiPressed(sys, UIKEY_STOP)) {
        if (r->help)
            r->help = false;
        else
            r->stopped = true;
    } else if (sys_uiPressed(sys, UIKEY_HELP)) {
        r->help = !r->help;
    }
    // Space during a jump ends it where the viewer stands, paused.
    if (sys_uiPressed(sys, UIKEY_PAUSE) && record_jumping(k)) {
        record_jumpCancel(k);
        r->paused = true;
        r->finished = r->player.done;
    } else if (sys_uiPressed(sys, UIKEY_PAUSE)) {
        r->paused = !r->paused;
    }
    if (sys_uiPressed(sys, UIKEY_FASTER) && r->speed < kMaxSpeed) r->speed *= 2;
    if (sys_uiPressed(sys, UIKEY_SLOWER) && r->speed > 1) r->speed /= 2;
    if (r->stopped) return;
    _jump(session, sys, r);
    // While a jump is under way it is all the replay plays: it drives the scout itself.
    if (record_jumping(k)) {
        _jumpOn(r, session);
        return;
    }
    record_seekerAdvance(k, kScoutSeconds);
    if (r->paused) return;
    for (int i = 0; i < r->speed; ++i) {
        if (!r->finished && !record_playerStepShown(&r->player, session)) {
            r->finished = true;
            if (!r->player.error.empty())
                _tellDifference(r, sys);
            else
                LOG(&sys->log, "Replay finished after %llu steps.", static_cast<unsigned long long>(r->player.step));
        }
        // The game after a difference is not the recorded one: the replay stops there.
        if (r->finished && !r->player.error.empty()) return;
        if (r->finished) _idleStep(session);
    }
}

namespace {

// Text over whatever the game drew there: each cell covered first.
void _drawCovered(SysState* sys, Point at, const char* text, int width, int colour) {
    for (int x = 0; x < width; ++x) sys_drawSprite(sys, FONT_SPRITE, FONT_COVER_FRAME, {at.x + x, at.y});
    sys_drawString(sys, at, text, width, colour);
}

int _percent(uint64_t step, uint64_t steps) {
    return steps == 0 ? 100 : static_cast<int>(std::min(step, steps) * 100 / steps);
}

}  // namespace

void record_replayDraw(const RecordReplay* r, Session* session) {
    SysState* sys = &session->rules.sys;
    const RecordPlayer* p = &r->player;
    const RecordSeeker* k = &r->seeker;
    // The key list stands alone over the map: no panel shows through it.
    if (!r->help) screens_drawPanels(&session->screens, &session->rules, &session->game);
    char line[80];  // drawn to kLineWidth
    const uint64_t steps = p->rec.steps;
    const uint64_t turn = record_playerTurn(p, session);
    const int fathom = session->game.current + 1;
    if (record_jumping(k)) {
        std::snprintf(line, sizeof line, "%-6s %2dx T%-5" PRIu64 " F%-2d %3d%%", "JUMP", r->speed, turn, fathom,
                      _percent(record_jumpReached(k, p), steps));
    } else if (!p->error.empty()) {
        std::snprintf(line, sizeof line, "DIFFERS at T%-5" PRIu64 " F%-2d %3d%%", turn, fathom,
                      _percent(p->step, steps));
    } else {
        const char* state = r->paused ? "PAUSED" : r->finished ? "END" : "REPLAY";
        const int percent = p->done ? 100 : _percent(p->step, steps);
        std::snprintf(line, sizeof line, "%-6s %2dx T%-5" PRIu64 " F%-2d %3d%%", state, r->speed, turn, fathom,
                      percent);
    }
    _drawCovered(sys, kLineCell, line, kLineWidth, kLineColour);
    if (!r->help) return;
    for (int i = 0; i < static_cast<int>(std::size(kHelp)); ++i)
        _drawCovered(sys, {kHelpCell.x, kHelpCell.y + i}, kHelp[i], kHelpWidth, kHelpColour);
}

bool record_replayStopped(const RecordReplay* r) { return r->stopped; }

uint64_t record_replayStep(const RecordReplay* r) { return r->player.step; }

int record_replaySpeed(const RecordReplay* r) { return r->speed; }
