// Changing fathom: diving and rising with the oxygen it costs, the creatures in view that follow
// the diver, the save after every change, and leaving the sea from the top fathom with the count
// of golden doubloons and its verdict.
#include <iterator>

#include "game/game_local.h"
#include "world/tilemap.h"

namespace {
constexpr int kDepthCost = 10;  // oxygen a change of fathom costs an air-breather

// Verdict by the number of golden doubloons carried out of the sea: one per inventory slot.
constexpr const char* kVerdicts[] = {
    "%s remain poor till your dying day.",  "%s can pay off your mortgage.",
    "%s can consider early retirement.",    "%s are independently wealthy.",
    "%s can buy a small island somewhere.", "%s are rich beyond your wildest dreams.",
};
static_assert(std::size(kVerdicts) == INVENTORY_SLOTS + 1);

int _goldenDoubloons(const Entity& e) {
    int count = 0;
    for (const Item& item : e.inventory) count += item.active && item.type == IT_DOUBLOON && item.subtype == IST_GOLDEN;
    return count;
}

// Rising from the top fathom: the first time warns, the second leaves the sea.
bool _surface(GameContext* ctx, FathomData* from, int entityIndex, const Entity& e) {
    const char* name = _getName(e.name);
    GameInterface* ui = _game_interface(ctx);
    if (!ui->escapeWarned) {
        game_addGlobalMessage(ctx, "%s are just under the surface.", name);
        game_addGlobalMessage(ctx, "Press 'R'ise again to escape.");
        ui->escapeWarned = true;
        return false;
    }
    const int count = _goldenDoubloons(e);
    game_addGlobalMessage(ctx, "%s escaped with %d golden doubloons.", name, count);
    game_addGlobalMessage(ctx, kVerdicts[count], name);
    // Only the flag: the rest of the record stays behind in the slot.
    from->entities[entityIndex].active = false;
    game_endRun(ctx, GAME_ESCAPED, count);
    return true;
}

// True when the fathom's table has an empty slot to take one more entity.
bool _hasRoom(const FathomData* fathom) {
    for (const Entity& e : fathom->entities)
        if (!e.active) return true;
    return false;
}

// A sentient creature that is free to swim and stands in the diver's view goes along when the
// diver changes fathom.
bool _follows(const FathomData* from, const Entity& f) {
    if (!f.active || f.player || !(f.flags & EF_SENTIENT) || (f.flags & EF_STATIONARY)) return false;
    return tilemap_visible(&from->tileMap, f.pos);
}

// Creatures that can see the diver leave with it, in table order, while the new fathom has room
// for them; the rest stay behind.
void _bringFollowers(GameContext* ctx, GameData* game, const FathomData* from, const Entity& diver, int depth) {
    const FathomData* to = &game->fathoms[game->current + depth];
    for (int i = 0; i < MAX_ENTITIES; ++i) {
        const Entity& f = from->entities[i];
        if (!_follows(from, f) || !_hasRoom(to)) continue;
        game_addGlobalMessage(ctx, "%s follows %s %s.", _getName(f.name), _getName(diver.name),
                              depth > 0 ? "down" : "up");
        // The follower's own move stores the empty entity in its slot without re-sorting this
        // fathom, so the slot numbers of the loop stay valid.
        _game_dive(ctx, game, i, depth);
    }
}
}  // namespace

bool game_local::_game_dive(GameContext* ctx, GameData* game, int entityIndex, int depth) {
    FathomData* from = &game->fathoms[game->current];
    const int target = game->current + depth;
    Entity e = from->entities[entityIndex];

    if (target < 0) return _surface(ctx, from, entityIndex, e);
    if (target >= NUM_FATHOMS) {
        game_addGlobalMessage(ctx, "%s are on the bottom of the ocean.", _getName(e.name));
        return false;
    }
    // A full table (splitting creatures can fill one) would drop the newcomer: the change does
    // not happen, and it costs neither oxygen nor time.
    if (!_hasRoom(&game->fathoms[target])) {
        if (e.player)
            game_addGlobalMessage(ctx, "%s can't %s, the fathom %s is too crowded.", _getName(e.name),
                                  depth > 0 ? "dive" : "rise", depth > 0 ? "below" : "above");
        return false;
    }

    from->entities[entityIndex] = game_null_entity();
    if ((e.flags & EF_O2DEPLETES) && !game_hasCharm(&e, CHARM_WATERBREATH)) {
        const Entity kept = e;
        // Harm is applied to the copy: a death drops its items on its old cell in `from`.
        if (game_hurt(ctx, from, &e, kDepthCost)) {
            game_addGlobalMessage(ctx, "%s drowned while %s.", _getName(kept.name), depth > 0 ? "diving" : "rising");
            return true;
        }
    }
    game_spawnAt(ctx, &game->fathoms[target], e, e.pos);

    if (e.player) {
        _bringFollowers(ctx, game, from, e, depth);
        game->current = target;
        game_save(ctx, game);
    }
    return true;
}

bool game_followsDive(const FathomData* fathom, const Entity* creature) { return _follows(fathom, *creature); }
