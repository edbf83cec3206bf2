// Moving items between a fathom's floor and an entity's five slots, and putting them to use:
// wearing and removing charms, opening the fire prompt of a conch, looking at a doubloon.
#include "base/logging.h"
#include "game/game_local.h"
#include "game/item.h"

namespace {
// First inactive inventory slot, or -1 when all five are in use.
int _freeInventorySlot(const Entity* e) {
    for (int i = 0; i < INVENTORY_SLOTS; ++i)
        if (!e->inventory[i].active) return i;
    return -1;
}

// First inactive floor slot of the fathom, or -1 when all 32 are in use.
int _freeFloorSlot(const FathomData* fathom) {
    for (int i = 0; i < MAX_ITEMS; ++i)
        if (!fathom->items[i].active) return i;
    return -1;
}

bool _validSlot(int index) { return index >= 0 && index < INVENTORY_SLOTS; }
}  // namespace

void game_local::_do_pickup(GameContext* ctx, FathomData* fathom, Entity* e) {
    const char* name = _getName(e->name);
    for (Item& floor : fathom->items) {
        if (!floor.active || floor.pos != e->pos) continue;
        const ItemName item = item_name(floor);
        const int slot = _freeInventorySlot(e);
        if (slot < 0) {
            game_addMessage(ctx, fathom, e->pos, "%s have no room for %s.", name, item.text);
            continue;
        }
        e->inventory[slot] = floor;
        game_addMessage(ctx, fathom, e->pos, "%s picked up %s.", name, item.text);
        floor = game_null_item();
    }
}

bool game_local::_do_drop(GameContext* ctx, FathomData* fathom, Entity* e, int index) {
    if (!_validSlot(index) || !e->inventory[index].active) {
        LOG(&ctx->sys.log, "Dropping non existent item.");
        return false;
    }
    const Item item = e->inventory[index];
    const char* name = _getName(e->name);
    const ItemName itemName = item_name(item);
    const int floor = _freeFloorSlot(fathom);
    if (floor < 0) {
        game_addMessage(ctx, fathom, e->pos, "%s can't drop %s, too cluttered.", name, itemName.text);
        return false;
    }
    fathom->items[floor] = item;
    fathom->items[floor].pos = e->pos;
    // Items on the floor are never worn: a dropped charm stops acting.
    fathom->items[floor].worn = false;
    e->inventory[index] = game_null_item();
    game_addMessage(ctx, fathom, e->pos, "%s dropped %s.", name, itemName.text);
    return true;
}

bool game_local::_do_use(GameContext* ctx, FathomData* fathom, Entity* e, int index) {
    if (!_validSlot(index) || !e->inventory[index].active) {
        LOG(&ctx->sys.log, "using non existent item");
        return false;
    }
    Item& item = e->inventory[index];
    const char* name = _getName(e->name);
    const ItemName itemName = item_name(item);
    switch (item.type) {
    case IT_CHARM:
        item.worn = !item.worn;
        game_addMessage(ctx, fathom, e->pos, item.worn ? "%s put on %s." : "%s took off %s.", name, itemName.text);
        return true;
    case IT_CONCH: {
        // Aiming costs nothing: the turn is spent when a direction is given.
        game_addGlobalMessage(ctx, "point %s in which direction?", itemName.text);
        GameInterface* ui = _game_interface(ctx);
        ui->prompt = PROMPT_FIRE;
        ui->fireSlot = index;
        return false;
    }
    case IT_DOUBLOON: game_addGlobalMessage(ctx, "only valuable on the surface."); return true;
    default: return false;
    }
}
