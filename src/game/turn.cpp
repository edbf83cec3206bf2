// The turn scheduler: one actor per step, its charge, the re-sort and the diver's view, and the
// restart once the diver is gone.
#include "game/game_local.h"
#include "game/item.h"
#include "world/tilemap.h"

namespace {
constexpr int kRestartPromptStep = 50;
constexpr int kFovRange = 9;
constexpr int kDarkFovRange = 4;
constexpr int kDrownEvery = 4;  // one O2 is lost when the timer passes this
uint64_t _actions = 0;
}  // namespace

uint64_t game_actionsPlayed() { return _actions; }

bool game_anyPlayer(const GameData* game) {
    for (const Entity& e : game->fathoms[game->current].entities)
        if (e.player && e.active) return true;
    return false;
}

bool game_update(GameData* game) {
    if (!game_anyPlayer(game)) {
        if (restartTimer < kRestartPromptStep) {
            ++restartTimer;
            return true;
        }
        if (restartTimer == kRestartPromptStep) {
            game_addGlobalMessage("Press 'r' to restart.");
            restartTimer = kRestartPromptStep + 1;
        }
        if (sys_inputPressed(INPUT_RISE)) {
            game_newRun(game);
            game_reset_gamedata(game);
            game_reset_interface();
        }
        return true;
    }

    FathomData* fathom = &game->fathoms[game->current];
    Entity* e = &fathom->entities[0];
    if (!e->active) return true;

    bool acted = true;
    if (e->player)
        acted = _game_player(game, e);
    else
        _game_ai(game, e);

    if (acted) {
        ++_actions;
        // The action may have taken the diver to another fathom: charge whoever is first there.
        fathom = &game->fathoms[game->current];
        e = &fathom->entities[0];
        // An actor that died in its own action leaves the empty entity behind, whose turn is
        // already the largest int: there is nothing to charge.
        if (e->active) _do_turn(fathom, e);
        _game_sortEntities(fathom);
        _game_recalcFov(fathom);
    }
    return fathom->entities[0].player;
}

void _do_turn(FathomData* fathom, Entity* e) {
    const bool waterBreath = game_hasCharm(e, CHARM_WATERBREATH);
    if (waterBreath && e->o2 > e->maxo2 / 3) e->o2 = e->maxo2 / 3;

    if ((e->flags & EF_O2DEPLETES) && !waterBreath) {
        ++e->o2timer;
        if (e->o2timer > kDrownEvery) {
            const Entity before = *e;
            if (game_hurt(fathom, e, 1)) {
                game_addMessage(fathom, before.pos, "%s drowned.", _getName(before.name));
                // The slot now holds the empty entity; charging it would overflow its turn.
                return;
            }
            e->o2timer = 0;
        }
    }

    if (e->player) {
        for (const Item& item : fathom->items)
            if (item.active && item.pos == e->pos)
                game_addMessage(fathom, item.pos, "%s see a %s %s.", _getName(e->name),
                                item_subtypeDescription(item.subtype), item_typeName(item.type));
    }

    int cost = e->speed + sys_randint(e->speed);
    if (game_hasCharm(e, CHARM_HASTE)) cost = (cost * 2) / 3;
    if (e->blindTimer > 0) --e->blindTimer;
    e->turn += cost;
}

void _game_recalcFov(FathomData* fathom) {
    int range = kFovRange;
    // A darkness charm worn by anyone in the fathom darkens the diver's view and memory.
    for (const Entity& e : fathom->entities) {
        if (game_hasCharm(&e, CHARM_DARKNESS)) {
            tilemap_forgetSeen(&fathom->tileMap);
            range = kDarkFovRange;
        }
    }
    for (const Entity& e : fathom->entities)
        if (e.player) tilemap_recalcFov(&fathom->tileMap, e.pos, range);
}
