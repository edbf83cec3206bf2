// The diver's commands: one read of this update step's key presses becomes a command, or opens,
// answers or cancels a prompt (a slot to drop or use, a direction to fire a conch).
#include "game/game_local.h"

namespace {
// The four direction inputs share their values with Direction, tested in this order.
constexpr Input kDirections[] = {INPUT_UP, INPUT_RIGHT, INPUT_DOWN, INPUT_LEFT};
static_assert(INPUT_UP == static_cast<int>(DIR_UP) && INPUT_RIGHT == static_cast<int>(DIR_RIGHT) &&
              INPUT_DOWN == static_cast<int>(DIR_DOWN) && INPUT_LEFT == static_cast<int>(DIR_LEFT));

Input _slotKey(int slot) { return static_cast<Input>(INPUT_1 + slot); }

// The fire prompt: a direction fires, any other key cancels. -1 when nothing decided.
int _answerFire(GameContext* ctx, GameData* game, int slot) {
    GameInterface* ui = _game_interface(ctx);
    for (Input direction : kDirections) {
        if (!sys_inputPressed(&ctx->sys, direction)) continue;
        ui->prompt = PROMPT_NONE;
        _do_fire(ctx, game, slot, ui->fireSlot, static_cast<Direction>(direction));
        return 1;
    }
    if (sys_inputPressed(&ctx->sys, INPUT_ANY)) {
        game_addGlobalMessage(ctx, "Nevermind.");
        ui->prompt = PROMPT_NONE;
        return 0;
    }
    return -1;
}

// The slot prompt of drop, use or both: keys 1 to 5 choose, any other key cancels.
bool _answerSlot(GameContext* ctx, FathomData* fathom, Entity* e) {
    GameInterface* ui = _game_interface(ctx);
    const GamePrompt prompt = ui->prompt;
    for (int slot = 0; slot < INVENTORY_SLOTS; ++slot) {
        if (!sys_inputPressed(&ctx->sys, _slotKey(slot))) continue;
        ui->prompt = PROMPT_NONE;
        if (!e->inventory[slot].active) {
            game_addGlobalMessage(ctx, "No item in slot %d. Nevermind.", slot + 1);
            return false;
        }
        // Drop and use pressed together drop the item and then use the emptied slot: the use
        // decides whether time passed. A conch's use opens the fire prompt from here.
        bool acted = false;
        if (prompt == PROMPT_DROP || prompt == PROMPT_DROP_USE) acted = _do_drop(ctx, fathom, e, slot);
        if (prompt == PROMPT_USE || prompt == PROMPT_DROP_USE) acted = _do_use(ctx, fathom, e, slot);
        return acted;
    }
    if (sys_inputPressed(&ctx->sys, INPUT_ANY)) {
        game_addGlobalMessage(ctx, "Nevermind.");
        ui->prompt = PROMPT_NONE;
    }
    return false;
}

Point _movement(GameContext* ctx) {
    Point move = {0, 0};
    if (sys_inputPressed(&ctx->sys, INPUT_UP)) move.y -= 1;
    if (sys_inputPressed(&ctx->sys, INPUT_RIGHT)) move.x += 1;
    if (sys_inputPressed(&ctx->sys, INPUT_DOWN)) move.y += 1;
    if (sys_inputPressed(&ctx->sys, INPUT_LEFT)) move.x -= 1;
    return move;
}

// Every command clears the lines of the last one. Any command but a rise also ends the warning
// at the surface, so that only two rises in a row leave the sea.
void _beginCommand(GameContext* ctx, bool keepEscapeWarning = false) {
    _game_clearLog(ctx);
    if (!keepEscapeWarning) _game_interface(ctx)->escapeWarned = false;
}

// Opens the slot prompt of drop or use; both in one step wait for one slot together.
void _openSlotPrompt(GameContext* ctx, GamePrompt prompt, const char* verb) {
    _beginCommand(ctx);
    game_addGlobalMessage(ctx, "%s which item %d-%d?", verb, 1, INVENTORY_SLOTS);
    GameInterface* ui = _game_interface(ctx);
    ui->prompt = ui->prompt == PROMPT_NONE ? prompt : PROMPT_DROP_USE;
}
}  // namespace

bool game_local::_game_player(GameContext* ctx, GameData* game, int slot) {
    FathomData* fathom = &game->fathoms[game->current];
    const GamePrompt prompt = _game_interface(ctx)->prompt;

    if (prompt == PROMPT_FIRE) {
        const int fired = _answerFire(ctx, game, slot);
        if (fired >= 0) return fired == 1;
    } else if (prompt != PROMPT_NONE) {
        return _answerSlot(ctx, fathom, &fathom->entities[slot]);
    }

    if (sys_inputPressed(&ctx->sys, INPUT_ESC)) _game_clearLog(ctx);

    const Point move = _movement(ctx);
    if (move != Point{0, 0}) {
        _beginCommand(ctx);
        // Every step takes time, a blocked one or an attack included.
        _do_move(ctx, fathom, slot, move);
        return true;
    }
    // Waiting lets the turn pass where the diver is, as a step into rock does, but with no
    // direction to stumble in: it draws nothing.
    if (sys_inputPressed(&ctx->sys, INPUT_WAIT)) {
        _beginCommand(ctx);
        return true;
    }
    if (sys_inputPressed(&ctx->sys, INPUT_DIVE)) {
        _beginCommand(ctx);
        return _game_dive(ctx, game, slot, 1);
    }
    if (sys_inputPressed(&ctx->sys, INPUT_RISE)) {
        _beginCommand(ctx, true);
        return _game_dive(ctx, game, slot, -1);
    }
    if (sys_inputPressed(&ctx->sys, INPUT_PICKUP)) {
        _beginCommand(ctx);
        _do_pickup(ctx, fathom, &fathom->entities[slot]);
        return true;
    }
    if (sys_inputPressed(&ctx->sys, INPUT_DROP)) _openSlotPrompt(ctx, PROMPT_DROP, "Drop");
    if (sys_inputPressed(&ctx->sys, INPUT_USE)) _openSlotPrompt(ctx, PROMPT_USE, "Use");
    return false;
}
