// Moving items between a fathom's floor and an entity's five slots, and putting them to use:
// wearing and removing charms, opening the fire prompt of a conch, looking at a doubloon.
#include "game/game_local.h"
#include "game/item.h"
#include "sys/logging.h"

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

void _do_pickup(FathomData* fathom, Entity* e) {
    const char* name = _getName(e->name);
    for (Item& floor : fathom->items) {
        if (!floor.active || floor.pos != e->pos) continue;
        const char* look = item_subtypeDescription(floor.subtype);
        const char* word = item_typeName(floor.type);
        const int slot = _freeInventorySlot(e);
        if (slot < 0) {
            game_addMessage(fathom, e->pos, "%s have no room for %s %s.", name, look, word);
            continue;
        }
        e->inventory[slot] = floor;
        game_addMessage(fathom, e->pos, "%s picked up %s %s.", name, look, word);
        floor = game_null_item();
    }
}

bool _do_drop(FathomData* fathom, Entity* e, int index) {
    if (!_validSlot(index) || !e->inventory[index].active) {
        LOG("Dropping non existent item.");
        return false;
    }
    const Item item = e->inventory[index];
    const char* name = _getName(e->name);
    const char* look = item_subtypeDescription(item.subtype);
    const char* word = item_typeName(item.type);
    const int floor = _freeFloorSlot(fathom);
    if (floor < 0) {
        game_addMessage(fathom, e->pos, "%s can't drop %s %s, too cluttered.", name, look, word);
        return false;
    }
    fathom->items[floor] = item;
    fathom->items[floor].pos = e->pos;
    // Items on the floor are never worn: a dropped charm stops acting.
    fathom->items[floor].worn = false;
    e->inventory[index] = game_null_item();
    game_addMessage(fathom, e->pos, "%s dropped %s %s.", name, look, word);
    return true;
}

bool _do_use(FathomData* fathom, Entity* e, int index) {
    if (!_validSlot(index) || !e->inventory[index].active) {
        LOG("using non existent item");
        return false;
    }
    Item& item = e->inventory[index];
    const char* name = _getName(e->name);
    const char* look = item_subtypeDescription(item.subtype);
    const char* word = item_typeName(item.type);
    switch (item.type) {
    case IT_CHARM:
        item.worn = !item.worn;
        game_addMessage(fathom, e->pos, item.worn ? "%s put on %s %s." : "%s took off %s %s.",
                        name, look, word);
        return true;
    case IT_CONCH:
        // Aiming costs nothing: the turn is spent when a direction is given.
        game_addGlobalMessage("point %s %s in which direction?", look, word);
        midFire = true;
        fireIndex = index;
        return false;
    case IT_DOUBLOON:
        game_addGlobalMessage("only valuable on the surface.");
        return true;
    default:
        return false;
    }
}
