// The diver's commands: one read of this update step's key presses becomes a command, or opens,
// answers or cancels a prompt (a slot to drop or use, a direction to fire a conch).
#include "game/game_local.h"

namespace {
// The four direction inputs share their values with Direction, tested in this order.
constexpr Input kDirections[] = {INPUT_UP, INPUT_RIGHT, INPUT_DOWN, INPUT_LEFT};
static_assert(INPUT_UP == static_cast<int>(DIR_UP) && INPUT_RIGHT == static_cast<int>(DIR_RIGHT) &&
              INPUT_DOWN == static_cast<int>(DIR_DOWN) && INPUT_LEFT == static_cast<int>(DIR_LEFT));

Input _slotKey(int slot) { return static_cast<Input>(INPUT_1 + slot); }

void _clearLog() { numMessages = 0; }

// The fire prompt: a direction fires, any other key cancels. -1 when nothing decided.
int _answerFire(GameData* game, Entity* e) {
    for (Input direction : kDirections) {
        if (!sys_inputPressed(direction)) continue;
        midFire = false;
        _do_fire(game, e, fireIndex, static_cast<Direction>(direction));
        return 1;
    }
    if (sys_inputPressed(INPUT_ANY)) {
        game_addGlobalMessage("Nevermind.");
        midFire = false;
        return 0;
    }
    return -1;
}

// The slot prompt of drop, use or both: keys 1 to 5 choose, any other key cancels.
bool _answerSlot(FathomData* fathom, Entity* e) {
    for (int slot = 0; slot < INVENTORY_SLOTS; ++slot) {
        if (!sys_inputPressed(_slotKey(slot))) continue;
        if (!e->inventory[slot].active) {
            midDrop = midUse = false;
            game_addGlobalMessage("No item in slot %d. Nevermind.", slot + 1);
            return false;
        }
        // Drop and use pressed together drop the item and then use the emptied slot: the use
        // decides whether time passed.
        bool acted = false;
        if (midDrop) acted = _do_drop(fathom, e, slot);
        if (midUse) acted = _do_use(fathom, e, slot);
        midDrop = midUse = false;
        return acted;
    }
    if (sys_inputPressed(INPUT_ANY)) {
        game_addGlobalMessage("Nevermind.");
        midDrop = midUse = false;
    }
    return false;
}

Point _movement() {
    Point move = {0, 0};
    if (sys_inputPressed(INPUT_UP)) move.y -= 1;
    if (sys_inputPressed(INPUT_RIGHT)) move.x += 1;
    if (sys_inputPressed(INPUT_DOWN)) move.y += 1;
    if (sys_inputPressed(INPUT_LEFT)) move.x -= 1;
    return move;
}
}  // namespace

bool _game_player(GameData* game, Entity* e) {
    FathomData* fathom = &game->fathoms[game->current];

    if (midFire) {
        const int fired = _answerFire(game, e);
        if (fired >= 0) return fired == 1;
    }
    if (midDrop || midUse) return _answerSlot(fathom, e);

    if (sys_inputPressed(INPUT_ESC)) _clearLog();

    const Point move = _movement();
    if (move != Point{0, 0}) {
        _clearLog();
        midEscape = false;
        // Every step takes time, a blocked one or an attack included.
        _do_move(fathom, e, move);
        return true;
    }
    if (sys_inputPressed(INPUT_DIVE)) {
        _clearLog();
        midEscape = false;
        return _game_dive(game, 0, 1);
    }
    if (sys_inputPressed(INPUT_RISE)) {
        _clearLog();
        // midEscape stays: the second rise in a row at the top leaves the sea.
        return _game_dive(game, 0, -1);
    }
    if (sys_inputPressed(INPUT_PICKUP)) {
        _clearLog();
        midEscape = false;
        _do_pickup(fathom, e);
        return true;
    }
    if (sys_inputPressed(INPUT_DROP)) {
        _clearLog();
        midEscape = false;
        game_addGlobalMessage("Drop which item %d-%d?", 1, INVENTORY_SLOTS);
        midDrop = true;
    }
    if (sys_inputPressed(INPUT_USE)) {
        _clearLog();
        midEscape = false;
        game_addGlobalMessage("Use which item %d-%d?", 1, INVENTORY_SLOTS);
        midUse = true;
    }
    return false;
}
