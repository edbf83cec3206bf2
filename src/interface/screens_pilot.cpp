// The screens fly the pilot: `x` and a click start it, and each update step it presses the
// game's next direction key through the normal input tables, so that the game, the recording and
// its verification see an ordinary key press. Its state lives in the session's ScreensState.
#include "game/game.h"
#include "interface/screens.h"
#include "world/tilemap.h"

namespace {
// Any key press by the player in this sample, game key or not, or a click.
bool _playerInput(const SysState* sys) {
    Point at{};
    if (sys_clicked(sys, &at) || sys_uiPressed(sys, UIKEY_ANYKEY)) return true;
    for (int i = 0; i < INPUT_ANY; ++i)
        if (sys_inputRawPressed(sys, static_cast<Input>(i))) return true;
    return false;
}

void _stop(ScreensState* s, GameContext* ctx, PilotStop reason) {
    pilot_stop(&s->pilot, reason);
    s->pilotStopShown = pilot_stopText(reason)[0] != '\0';
    s->stopPointer = screens_pointerCell(s, ctx);
}

// The map cell under a click, or false when the click is off the map or on a cell never seen.
bool _clickedCell(const ScreensState* s, const SysState* sys, const GameData* game, Point* cell) {
    Point at{};
    if (!sys_clicked(sys, &at) || at.x < 0 || at.y < 0) return false;
    *cell = {at.x / FONT_SPRITE.size.x - s->sceneOffset.x, at.y / FONT_SPRITE.size.y - s->sceneOffset.y};
    const TileMap& map = game->fathoms[game->current].tileMap;
    const int index = tilemap_indexFromTilePosition(&map, *cell);
    return index >= 0 && map.tiles[index].seen;
}
}  // namespace

bool screens_pilotInterrupted(ScreensState* s, GameContext* ctx) {
    if (!pilot_active(&s->pilot) || !_playerInput(&ctx->sys)) return false;
    _stop(s, ctx, PILOT_STOP_INTERRUPTED);
    s->pilotKey = SCREENS_PILOT_KEY_UP;
    sys_releaseInputs(&ctx->sys);
    return true;
}

void screens_pilot(ScreensState* s, GameContext* ctx, const GameData* game) {
    // The key it pressed in the last step reads up in this one: only then can it press again.
    const bool keyUp = s->pilotKey != SCREENS_PILOT_KEY_RELEASING;
    s->pilotKey = SCREENS_PILOT_KEY_UP;
    if (!pilot_active(&s->pilot)) {
        if (_playerInput(&ctx->sys)) s->pilotStopShown = false;
        if (s->screenTookKeys || s->screen != SCREEN_NONE || game_interface(ctx)->prompt != PROMPT_NONE) return;
        Point cell{};
        if (sys_uiPressed(&ctx->sys, UIKEY_EXPLORE)) {
            pilot_explore(&s->pilot);
        } else if (_clickedCell(s, &ctx->sys, game, &cell)) {
            pilot_travel(&s->pilot, cell);
        } else {
            return;
        }
        // A game key pressed with the starting one goes to the game on its own.
        if (sys_inputPressed(&ctx->sys, INPUT_ANY)) return;
    }
    if (!keyUp) return;
    const PilotStep step = pilot_next(&s->pilot, game);
    if (step.stop != PILOT_STOP_NONE) {
        _stop(s, ctx, step.stop);
        return;
    }
    s->pilotBefore = pilot_watch(ctx, game);
    sys_pressInput(&ctx->sys, pilot_key(step.direction));
    s->pilotKey = SCREENS_PILOT_KEY_PRESSED;
}

void screens_pilotAfterStep(ScreensState* s, GameContext* ctx, const GameData* game) {
    if (s->pilotKey != SCREENS_PILOT_KEY_PRESSED) return;
    s->pilotKey = SCREENS_PILOT_KEY_RELEASING;
    const PilotStop stop = pilot_check(s->pilotBefore, pilot_watch(ctx, game), false);
    if (stop != PILOT_STOP_NONE) _stop(s, ctx, stop);
}
