// The screens fly the pilot: `x` and a click start it, and each update step it presses the
// game's next direction key through the normal input tables, so that the game, the recording and
// its verification see an ordinary key press. Its state lives in the session's ScreensState.
#include "game/game_local.h"
#include "game/screens.h"
#include "world/tilemap.h"

namespace {
ScreensState* st() { return screens_state(); }

// Any key press by the player in this sample, game key or not, or a click.
bool _playerInput() {
    Point at{};
    if (sys_clicked(&at) || sys_uiPressed(UIKEY_ANYKEY)) return true;
    for (int i = 0; i < INPUT_ANY; ++i)
        if (sys_inputRawPressed(static_cast<Input>(i))) return true;
    return false;
}

void _stop(PilotStop reason) {
    pilot_stop(&st()->pilot, reason);
    st()->pilotStopShown = pilot_stopText(reason)[0] != '\0';
    st()->stopPointer = screens_pointerCell();
}

// The map cell under a click, or false when the click is off the map or on a cell never seen.
bool _clickedCell(const GameData* game, Point* cell) {
    Point at{};
    if (!sys_clicked(&at) || at.x < 0 || at.y < 0) return false;
    *cell = {at.x / FONT_SPRITE.size.x - st()->sceneOffset.x, at.y / FONT_SPRITE.size.y - st()->sceneOffset.y};
    const TileMap& map = game->fathoms[game->current].tileMap;
    const int index = tilemap_indexFromTilePosition(&map, *cell);
    return index >= 0 && map.tiles[index].seen;
}
}  // namespace

bool screens_pilotInterrupted() {
    if (!pilot_active(&st()->pilot) || !_playerInput()) return false;
    _stop(PILOT_STOP_INTERRUPTED);
    st()->pilotReleasing = false;
    sys_releaseInputs();
    return true;
}

void screens_pilot(const GameData* game) {
    ScreensState* s = st();
    // The key it pressed in the last step reads up in this one: only then can it press again.
    const bool keyUp = !s->pilotReleasing;
    s->pilotReleasing = false;
    if (!pilot_active(&s->pilot)) {
        if (_playerInput()) s->pilotStopShown = false;
        if (s->screenTookKeys || s->screen != SCREEN_NONE || game_interface()->prompt != PROMPT_NONE) return;
        Point cell{};
        if (sys_uiPressed(UIKEY_EXPLORE)) {
            pilot_explore(&s->pilot);
        } else if (_clickedCell(game, &cell)) {
            pilot_travel(&s->pilot, cell);
        } else {
            return;
        }
        // A game key pressed with the starting one goes to the game on its own.
        if (sys_inputPressed(INPUT_ANY)) return;
    }
    if (!keyUp) return;
    const PilotStep step = pilot_next(&s->pilot, game);
    if (step.stop != PILOT_STOP_NONE) {
        _stop(step.stop);
        return;
    }
    s->pilotBefore = pilot_watch(game, game_interface());
    sys_pressInput(pilot_key(step.direction));
    s->pilotPressed = true;
}

void screens_pilotAfterStep(const GameData* game) {
    ScreensState* s = st();
    if (!s->pilotPressed) return;
    s->pilotPressed = false;
    s->pilotReleasing = true;
    const PilotStop stop = pilot_check(s->pilotBefore, pilot_watch(game, game_interface()), false);
    if (stop != PILOT_STOP_NONE) _stop(stop);
}
