// The screens fly the pilot: `x` and a click start it, and each update step it presses the
// game's next direction keys (both of a diagonal at once) through the normal input tables, so
// that the game, the recording and its verification see an ordinary key press. Its state, and
// what it remembers of the items the diver has seen, live in the session's ScreensState.
#include <cstring>

#include "game/game.h"
#include "interface/screens.h"
#include "world/tilemap.h"

namespace {
// The sheet's dimmed glyphs, for what is remembered, stand this many columns right of their own.
constexpr int kDimmedColumns = 32;

// Any key press by the player in this sample, game key or not, or a click.
bool _playerInput(const SysState* sys) {
    Point at{};
    if (sys_clicked(sys, &at) || sys_uiPressed(sys, UIKEY_ANYKEY)) return true;
    for (int i = 0; i < INPUT_ANY; ++i)
        if (sys_inputRawPressed(sys, static_cast<Input>(i))) return true;
    return false;
}

void _stop(ScreensState* s, GameContext* ctx, PilotStop reason, Name name = NAME_COUNT) {
    pilot_stop(&s->pilot, reason, name);
    s->pilotStopShown = pilot_stopLine(&s->pilot).text[0] != '\0';
    s->stopPointer = screens_pointerCell(s, ctx);
}

// The map cell under a click, or false when there was none on the map.
bool _clickedCell(const ScreensState* s, const SysState* sys, const GameData* game, Point* cell) {
    Point at{};
    if (!sys_clicked(sys, &at) || at.x < 0 || at.y < 0) return false;
    *cell = {at.x / FONT_SPRITE.size.x - s->sceneOffset.x, at.y / FONT_SPRITE.size.y - s->sceneOffset.y};
    return tilemap_indexFromTilePosition(&game->fathoms[game->current].tileMap, *cell) >= 0;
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
    // The keys it pressed in the last step read up in this one: only then can it press again.
    const bool keyUp = s->pilotKey != SCREENS_PILOT_KEY_RELEASING;
    s->pilotKey = SCREENS_PILOT_KEY_UP;
    if (!pilot_active(&s->pilot)) {
        if (_playerInput(&ctx->sys)) s->pilotStopShown = false;
        if (s->screenTookKeys || s->screen != SCREEN_NONE || game_interface(ctx)->prompt != PROMPT_NONE) return;
        Point cell{};
        if (sys_uiPressed(&ctx->sys, UIKEY_EXPLORE)) {
            pilot_explore(&s->pilot, game);
        } else if (_clickedCell(s, &ctx->sys, game, &cell)) {
            const TileMap& map = game->fathoms[game->current].tileMap;
            if (!map.tiles[tilemap_indexFromTilePosition(&map, cell)].seen) {
                _stop(s, ctx, PILOT_STOP_UNSEEN);
                return;
            }
            pilot_travel(&s->pilot, game, cell);
        } else {
            return;
        }
        // A game key pressed with the starting one goes to the game on its own.
        if (sys_inputPressed(&ctx->sys, INPUT_ANY)) return;
    }
    if (!keyUp) return;
    const PilotStep step = pilot_next(&s->pilot, game);
    if (step.stop != PILOT_STOP_NONE) {
        _stop(s, ctx, step.stop, step.name);
        return;
    }
    s->pilotBefore = pilot_watch(ctx, game);
    Input keys[2];
    const int count = pilot_keys(step.move, keys);
    for (int i = 0; i < count; ++i) sys_pressInput(&ctx->sys, keys[i]);
    s->pilotKey = SCREENS_PILOT_KEY_PRESSED;
}

void screens_pilotAfterStep(ScreensState* s, GameContext* ctx, const GameData* game) {
    const bool pressed = s->pilotKey == SCREENS_PILOT_KEY_PRESSED;
    // The turns the diver took in this step (s->diverTurnsSeen is the count before it).
    for (uint64_t t = s->diverTurnsSeen; t < game_diverTurnsPlayed(ctx) && t < s->diverTurnsSeen + PILOT_HUNTER_TURNS;
         ++t)
        pilot_diverActed(&s->pilot);
    const PilotLook look = pilot_look(&s->pilot, game, pressed);
    if (!pressed) return;
    s->pilotKey = SCREENS_PILOT_KEY_RELEASING;
    const PilotStop stop = pilot_check(s->pilotBefore, pilot_watch(ctx, game), false, look);
    if (stop != PILOT_STOP_NONE) _stop(s, ctx, stop, look.name);
}

void screens_drawRememberedItems(const ScreensState* s, GameContext* ctx, const GameData* game, Point sceneOffset) {
    const FathomData& fathom = game->fathoms[game->current];
    const PilotItems* items = pilot_items(&s->pilot, game);
    if (items == nullptr || game_playerIndex(&fathom) < 0 || game_playerBlind(&fathom)) return;
    const GameInterface* ui = game_interface(ctx);
    for (int i = 0; i < items->count; ++i) {
        const Item& item = items->items[i].item;
        const int index = tilemap_indexFromTilePosition(&fathom.tileMap, item.pos);
        // Where the map is remembered and out of view; what is in view the game draws itself.
        if (index < 0 || !fathom.tileMap.tiles[index].seen || fathom.tileMap.tiles[index].visible) continue;
        const Point at = pointAddPoint(sceneOffset, item.pos);
        // Under a line of the log (and the cell after its last character), the message stands.
        if (at.y >= 0 && at.y < ui->numMessages &&
            at.x <= static_cast<int>(strnlen(ui->messages[at.y], MESSAGE_LENGTH)))
            continue;
        game_drawCovered(ctx, item.sprite, {item.frame.x + kDimmedColumns, item.frame.y}, at);
    }
}
