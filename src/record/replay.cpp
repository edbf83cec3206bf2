// Replay in the window: a recording played back at a chosen speed, with a line on the screen
// that tells its state. The game's input tables only ever hold the recorded keys; the viewer's
// keys are interface keys (sys_uiPressed).
#include <cstdio>

#include "game/game.h"
#include "record/record.h"
#include "session/session.h"
#include "sys/logging.h"
#include "sys/sys.h"

namespace {

constexpr int kMaxSpeed = 64;
constexpr Point kLineCell = {34, 22};  // between the level line and the depth on the last row
constexpr int kLineColour = 3;

// A step with no key held, through the session's own step.
void _idleStep(Session* session) {
    session_setKeys(session, 0);
    session_step(session);
}

}  // namespace

bool record_replayOpen(Session* session, const char* path, bool paused) {
    const SessionBinding bind(session);
    RecordState* state = record_state();
    state->replay = std::make_unique<RecordReplay>();
    RecordReplay* r = state->replay.get();
    r->speed = 1;
    r->paused = paused;
    if (!record_playerOpen(&r->player, path, session)) {
        LOG("%s", r->player.error.c_str());
        return false;
    }
    LOG("Replaying %s: seed %u, %llu steps.", path, r->player.rec.seed,
        static_cast<unsigned long long>(r->player.rec.steps));
    return true;
}

void record_replayUpdate(Session* session) {
    const SessionBinding bind(session);
    RecordReplay* r = session->record.replay.get();
    sys_updateUi();
    if (sys_uiPressed(UIKEY_STOP)) r->stopped = true;
    if (sys_uiPressed(UIKEY_PAUSE)) r->paused = !r->paused;
    if (sys_uiPressed(UIKEY_FASTER) && r->speed < kMaxSpeed) r->speed *= 2;
    if (sys_uiPressed(UIKEY_SLOWER) && r->speed > 1) r->speed /= 2;
    if (r->paused || r->stopped) return;
    for (int i = 0; i < r->speed; ++i) {
        if (!r->finished && !record_playerStep(&r->player, session)) {
            r->finished = true;
            if (!r->player.error.empty())
                LOG("Replay: %s", r->player.error.c_str());
            else
                LOG("Replay finished after %llu steps.", static_cast<unsigned long long>(r->player.step));
        }
        if (r->finished) _idleStep(session);
    }
}

void record_replayDraw(Session* session) {
    const SessionBinding bind(session);
    const RecordReplay* r = session->record.replay.get();
    char line[24];
    const char* state = r->paused ? "PAUSED" : r->finished ? "END" : "REPLAY";
    std::snprintf(line, sizeof line, "%-6s %2dx", state, r->speed);
    sys_drawString(kLineCell, line, static_cast<int>(sizeof line), kLineColour);
}

bool record_replayStopped(const Session* session) { return session->record.replay && session->record.replay->stopped; }

uint64_t record_replayStep(const Session* session) {
    return session->record.replay ? session->record.replay->player.step : 0;
}

int record_replaySpeed(const Session* session) { return session->record.replay ? session->record.replay->speed : 0; }
