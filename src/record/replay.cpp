// Replay in the window: a recording played back at a chosen speed, with a line on the screen
// that tells its state. The game's input tables only ever hold the recorded keys; the viewer's
// keys are interface keys (sys_uiPressed).
#include <cstdio>

#include "game/game.h"
#include "record/record.h"
#include "sys/logging.h"
#include "sys/sys.h"

namespace {

constexpr int kMaxSpeed = 64;
constexpr Point kLineCell = {34, 22};  // between the level line and the depth on the last row
constexpr int kLineColour = 3;

RecordPlayer _player;
int _speed = 1;
bool _paused = false;
bool _stopped = false;
bool _finished = false;  // every recorded step played; idle steps from now on

bool _noKey(Input) { return false; }

void _idleStep(GameData* game) {
    sys_setInputSource(_noKey);
    sys_update();
    while (!game_update(game)) {
    }
}

}  // namespace

bool record_replayOpen(const char* path, GameData* game, bool paused) {
    _speed = 1;
    _paused = paused;
    _stopped = _finished = false;
    if (!record_playerOpen(&_player, path, game)) {
        LOG("%s", _player.error.c_str());
        return false;
    }
    LOG("Replaying %s: seed %u, %llu steps.", path, _player.rec.seed,
        static_cast<unsigned long long>(_player.rec.steps));
    return true;
}

void record_replayUpdate(GameData* game) {
    sys_updateUi();
    if (sys_uiPressed(UIKEY_STOP)) _stopped = true;
    if (sys_uiPressed(UIKEY_PAUSE)) _paused = !_paused;
    if (sys_uiPressed(UIKEY_FASTER) && _speed < kMaxSpeed) _speed *= 2;
    if (sys_uiPressed(UIKEY_SLOWER) && _speed > 1) _speed /= 2;
    if (_paused || _stopped) return;
    for (int i = 0; i < _speed; ++i) {
        if (!_finished && !record_playerStep(&_player, game)) {
            _finished = true;
            if (!_player.error.empty())
                LOG("Replay: %s", _player.error.c_str());
            else
                LOG("Replay finished after %llu steps.", static_cast<unsigned long long>(_player.step));
        }
        if (_finished) _idleStep(game);
    }
}

void record_replayDraw() {
    char line[24];
    const char* state = _paused ? "PAUSED" : _finished ? "END" : "REPLAY";
    std::snprintf(line, sizeof line, "%-6s %2dx", state, _speed);
    sys_drawString(kLineCell, line, static_cast<int>(sizeof line), kLineColour);
}

bool record_replayStopped() { return _stopped; }

uint64_t record_replayStep() { return _player.step; }

int record_replaySpeed() { return _speed; }
