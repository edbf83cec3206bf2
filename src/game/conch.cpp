// Firing a conch along a line of 3 to 5 cells: bubbles, digging, a jump, death, polymorph or a
// map of the fathom; then the announcement, and the one-in-five chance that the conch breaks.
#include "base/logging.h"
#include "game/game_local.h"
#include "game/item.h"
#include "game/spawn.h"
#include "world/tilemap.h"

namespace {
constexpr int kMinDistance = 3;  // the line is kMinDistance + 0..kDistanceSpread-1 cells long
constexpr int kDistanceSpread = 3;
constexpr int kCreatureOdds = 4;    // a bubble conch spits a creature one time in this many
constexpr int kDeathCostAbove = 4;  // a death conch takes three quarters above this much oxygen
constexpr int kBreakOdds = 5;       // a conch falls apart after one firing in this many

void _fireBubbles(GameContext* ctx, FathomData* fathom, Point pos, Point vector, int distance) {
    // One kind of creature for the whole firing.
    const auto spawnType = static_cast<EntityType>(sys_randint(&ctx->sys, ET_MAX_ENEMY));
    for (int i = 0; i < distance; ++i) {
        const EntityType type = sys_randint(&ctx->sys, kCreatureOdds) == 0 ? spawnType : ET_BUBBLE;
        // A blocked cell sends the newcomer to a random free cell of the fathom.
        game_spawnAt(ctx, fathom, spawn_entity(&ctx->sys, type), pos);
        pos = pointAddPoint(pos, vector);
    }
}

void _fireDig(FathomData* fathom, Point pos, Point vector, int distance) {
    for (int i = 0; i < distance; ++i) {
        const int index = tilemap_indexFromTilePosition(&fathom->tileMap, pos);
        if (index != -1) {
            Tile opened{};
            fathom->tileMap.tiles[index] = opened;
        }
        pos = pointAddPoint(pos, vector);
    }
}

// Leaps to the farthest free cell from distance + 1 down to 3 cells ahead; stays when none is.
void _fireJump(FathomData* fathom, Entity* e, Point vector, int distance) {
    Point pos = pointAddPoint(e->pos, pointMultiply(vector, distance + 1));
    for (int i = 0; i < distance - 1; ++i) {
        if (game_pointFree(fathom, pos)) {
            e->pos = pos;
            return;
        }
        pos = pointAddPoint(pos, pointInverse(vector));
    }
}

void _fireDeath(FathomData* fathom, Entity* e, Point pos, Point vector, int distance) {
    if (e->o2 > kDeathCostAbove) e->o2 /= 4;
    for (int i = 0; i < distance; ++i) {
        // Wiped outright: no items dropped, no experience, none of the death handling of harm.
        const int index = game_pointEntityIndex(fathom, pos);
        if (index >= 0) fathom->entities[index] = game_null_entity();
        pos = pointAddPoint(pos, vector);
    }
}

void _firePolymorph(GameContext* ctx, const GameData* game, FathomData* fathom, Point pos, Point vector, int distance) {
    for (int i = 0; i < distance; ++i) {
        const int index = game_pointEntityIndex(fathom, pos);
        if (index >= 0) {
            // A polymorphed diver stays the player, as whatever creature it became.
            const bool wasPlayer = fathom->entities[index].player;
            fathom->entities[index] = game_null_entity();
            Entity creature = spawn_entity(&ctx->sys, static_cast<EntityType>(sys_randint(&ctx->sys, ET_MAX_ENEMY)));
            creature.player = wasPlayer;
            game_spawnAt(ctx, fathom, creature, pos);
        }
        for (Item& item : fathom->items) {
            if (!item.active || item.pos != pos) continue;
            Item fresh = spawn_item(&ctx->sys, game, item.type);
            fresh.pos = pos;
            fresh.active = true;
            item = fresh;
        }
        pos = pointAddPoint(pos, vector);
    }
}

void _fireMapping(FathomData* fathom) {
    TileMap& map = fathom->tileMap;
    const int tiles = min(map.size.x * map.size.y, MAP_TILES);
    for (int i = 0; i < tiles; ++i) map.tiles[i].seen = true;
}

}  // namespace

void game_local::_do_fire(GameContext* ctx, GameData* game, int slot, int index, Direction direction) {
    if (index < 0 || index >= INVENTORY_SLOTS) {
        LOG(&ctx->sys.log, "Firing from invalid slot %d.", index);
        return;
    }
    FathomData* fathom = &game->fathoms[game->current];
    // Bubbles and polymorph spawn, and a spawn re-sorts the table: the firer is tracked.
    const TrackedSlot firerSlot(ctx, fathom, slot);
    Entity* e = firerSlot.get();
    const Point vector = directionToPoint(direction);
    const Point start = pointAddPoint(e->pos, vector);
    const int distance = kMinDistance + sys_randint(&ctx->sys, kDistanceSpread);
    const Item conch = e->inventory[index];
    const char* firer = _getName(e->name);

    switch (conch.conchSubtype) {
    case CONCH_BUBBLE: _fireBubbles(ctx, fathom, start, vector, distance); break;
    case CONCH_DIG: _fireDig(fathom, start, vector, distance); break;
    case CONCH_JUMP: _fireJump(fathom, e, vector, distance); break;
    case CONCH_DEATH: _fireDeath(fathom, e, start, vector, distance); break;
    case CONCH_POLYMORPH: _firePolymorph(ctx, game, fathom, start, vector, distance); break;
    case CONCH_MAPPING: _fireMapping(fathom); break;
    default: LOG(&ctx->sys.log, "Trying to cast invalid conch."); break;
    }

    Entity& after = *firerSlot.get();
    const ItemName name = item_name(conch);
    game_addMessage(ctx, fathom, after.pos, "%s fired %s.", firer, name.text);
    if (sys_randint(&ctx->sys, kBreakOdds) == 0) {
        game_addMessage(ctx, fathom, after.pos, "the %s falls apart.", name.text);
        after.inventory[index] = game_null_item();
    }
}
