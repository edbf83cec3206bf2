// Harm: the one place an entity loses oxygen to injury, with what follows from it: fright,
// resurrection by a worn charm, death (items scattered, slot emptied, a dead diver's save
// deleted) and the splitting of creatures that bud off a copy when hurt.
#include "base/logging.h"
#include "game/game_local.h"
#include "world/tilemap.h"

namespace {
// A splitting creature halves only while it has more oxygen than this.
constexpr int kSplitAbove = 5;
// Oxygen short of the maximum that a resurrected entity comes back with.
constexpr int kResurrectShortfall = 10;

bool _isWornResurrectCharm(const Item& item) {
    return item.active && item.worn && item.type == IT_CHARM && item.charmSubtype == CHARM_RESURRECT;
}
}  // namespace

bool game_hurt(GameContext* ctx, FathomData* fathom, Entity* e, int amount) {
    e->o2 -= amount;
    // A bump that does no harm (a missed attack) never frightens.
    if (amount > 0 && (e->flags & EF_SCARES)) e->scared = true;

    if (e->o2 <= 0) {
        if (game_hasCharm(e, CHARM_RESURRECT)) {
            e->o2 = e->maxo2 - kResurrectShortfall;
            // One resurrection spends every worn resurrect charm, not just the first.
            for (Item& item : e->inventory)
                if (_isWornResurrectCharm(item)) item = game_null_item();
            game_addMessage(ctx, fathom, e->pos, "%s come back to life.", _getName(e->name));
            return false;
        }
        for (int slot = 0; slot < INVENTORY_SLOTS; ++slot)
            if (e->inventory[slot].active) _do_drop(ctx, fathom, e, slot);
        if (e->player) {
            // A dead diver must not be restored from disk.
            LOG(&ctx->sys.log, "Player died, deleting save");
            game_endRun(ctx, GAME_DIED, 0);
        }
        *e = game_null_entity();
        return true;
    }

    if ((e->flags & EF_SPLITS) && e->o2 > kSplitAbove) {
        e->o2 /= 2;
        const Point nearby = pointAddPoint(e->pos, directionToPoint(static_cast<Direction>(sys_randint(&ctx->sys, 4))));
        // A copy buds only where the diver can see it happen; out of sight the halving stands.
        if (tilemap_visible(&fathom->tileMap, e->pos) && game_pointFree(fathom, nearby)) {
            game_addMessage(ctx, fathom, nearby, "%s split.", _getName(e->name));
            // Spawning re-sorts the table, so `e` may name another slot afterwards: the copy is
            // taken here and `e` is not touched again.
            const Entity copy = *e;
            game_spawnAt(ctx, fathom, copy, nearby);
        }
    }
    return false;
}
