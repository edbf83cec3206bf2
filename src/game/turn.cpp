// The turn scheduler: one actor per step, its charge, the re-sort and the diver's view, and the
// restart once the diver is gone.
#include <algorithm>
#include <cstring>

#include "game/game_local.h"
#include "game/item.h"
#include "world/tilemap.h"

namespace {
constexpr int kRestartPromptStep = 50;
constexpr int kFovRange = 9;
constexpr int kDarkFovRange = 4;
constexpr int kDrownEvery = 4;  // one O2 is lost when the timer passes this
}  // namespace

uint64_t game_actionsPlayed(const GameContext* ctx) { return ctx->actions; }
uint64_t game_diverTurnsPlayed(const GameContext* ctx) { return ctx->diverTurns; }

bool game_anyPlayer(const GameData* game) {
    for (const Entity& e : game->fathoms[game->current].entities)
        if (e.player && e.active) return true;
    return false;
}

bool game_waitsForKey(const GameContext* ctx, const GameData* game) {
    if (!game_anyPlayer(game)) return ctx->ui.restartTimer > kRestartPromptStep;
    const Entity& actor = game->fathoms[game->current].entities[0];
    return actor.active && actor.player;
}

bool game_update(GameContext* ctx, GameData* game) {
    if (!game_anyPlayer(game)) {
        GameInterface* ui = _game_interface(ctx);
        if (ui->restartTimer < kRestartPromptStep) {
            ++ui->restartTimer;
            return true;
        }
        if (ui->restartTimer == kRestartPromptStep) {
            game_addGlobalMessage(ctx, "Press 'r' to restart.");
            ui->restartTimer = kRestartPromptStep + 1;
        }
        if (sys_inputPressed(&ctx->sys, INPUT_RISE)) {
            game_newRun(ctx, game);
            game_reset_gamedata(ctx, game);
            game_reset_interface(ctx);
        }
        return true;
    }

    const FathomData* fathom = &game->fathoms[game->current];
    // The entity whose turn it is sits in slot 0.
    const Entity& actor = fathom->entities[0];
    if (!actor.active) return true;

    bool acted = true;
    const bool diver = actor.player;
    if (diver)
        acted = _game_player(ctx, game, 0);
    else
        _game_ai(ctx, game, 0);

    if (acted) {
        ++ctx->actions;
        ctx->diverTurns += diver;
        // The action may have taken the diver to another fathom: charge whoever is first there.
        FathomData* now = &game->fathoms[game->current];
        // An actor that died in its own action leaves the empty entity behind, whose turn is
        // already the largest int: there is nothing to charge.
        if (now->entities[0].active) _do_turn(ctx, now, 0);
        _game_sortEntities(ctx, now);
        _game_updateView(ctx, now);
    }
    return game->fathoms[game->current].entities[0].player;
}

namespace {
// An air-breather without water breathing loses one O2 when its timer, counted up at each of its
// turns, passes kDrownEvery.
bool _breathesAir(const Entity* e, bool waterBreath) { return (e->flags & EF_O2DEPLETES) && !waterBreath; }
bool _outOfBreath(int o2timer) { return o2timer > kDrownEvery; }

// Water breathing caps the air at a third; an air-breather loses one O2 every few turns. True
// when the entity drowned: its slot now holds the empty entity, which must not be charged.
bool _breathe(GameContext* ctx, FathomData* fathom, const TrackedSlot& slot) {
    Entity* e = slot.get();
    const bool waterBreath = game_hasCharm(e, CHARM_WATERBREATH);
    if (waterBreath && e->o2 > e->maxo2 / 3) e->o2 = e->maxo2 / 3;
    if (!_breathesAir(e, waterBreath)) return false;

    if (!_outOfBreath(++e->o2timer)) return false;
    const Entity before = *e;
    if (game_hurt(ctx, fathom, e, 1)) {
        game_addMessage(ctx, fathom, before.pos, "%s drowned.", _getName(before.name));
        return true;
    }
    // Harm can bud off a copy, which re-sorts the table.
    slot.get()->o2timer = 0;
    return false;
}
}  // namespace

void game_local::_do_turn(GameContext* ctx, FathomData* fathom, int slot) {
    const TrackedSlot charged(ctx, fathom, slot);
    if (_breathe(ctx, fathom, charged)) return;

    Entity* e = charged.get();
    if (e->player) {
        for (const Item& item : fathom->items)
            if (item.active && item.pos == e->pos)
                game_addMessage(ctx, fathom, item.pos, "%s see a %s.", _getName(e->name), item_name(item).text);
    }

    int cost = e->speed + sys_randint(&ctx->sys, e->speed);
    if (game_hasCharm(e, CHARM_HASTE)) cost = (cost * 2) / 3;
    if (e->blindTimer > 0) --e->blindTimer;
    e->turn += cost;
}

namespace {
// A darkness charm worn by anyone in the fathom darkens the diver's view and memory.
bool _darkened(const FathomData* fathom) {
    for (const Entity& e : fathom->entities)
        if (game_hasCharm(&e, CHARM_DARKNESS)) return true;
    return false;
}
}  // namespace

void game_local::_game_recalcFov(FathomData* fathom) {
    int range = kFovRange;
    if (_darkened(fathom)) {
        tilemap_forgetSeen(&fathom->tileMap);
        range = kDarkFovRange;
    }
    for (const Entity& e : fathom->entities)
        if (e.player) tilemap_recalcFov(&fathom->tileMap, e.pos, range);
}

void game_local::_game_updateView(GameContext* ctx, FathomData* fathom) {
    // What the view depends on besides the map: the darkness charm anywhere in the fathom and
    // every diver record's cell, in one pass over the table.
    bool dark = false;
    int viewers = 0;
    Point from[GAME_VIEW_VIEWERS] = {};
    for (const Entity& e : fathom->entities) {
        // Worn or not, read for all five slots at once: almost nobody wears anything.
        uint8_t worn = 0;
        for (const Item& item : e.inventory) worn |= static_cast<uint8_t>(item.worn);
        if (worn != 0) dark = dark || game_hasCharm(&e, CHARM_DARKNESS);
        if (e.player) {
            if (viewers < GAME_VIEW_VIEWERS) from[viewers] = e.pos;
            ++viewers;
        }
    }
    GameViewMemo* memo = &ctx->view;
    const bool kept = viewers <= GAME_VIEW_VIEWERS;
    // Working the view out again from the same cells and charm over a map that is bit for bit the
    // one the last working-out left changes nothing: the view clears and sets again the very cells
    // it set, and the memory it wipes under the charm is the view itself. So the map stands.
    if (kept && memo->valid && memo->dark == dark && memo->viewers == viewers &&
        std::equal(from, from + viewers, memo->from) &&
        std::memcmp(&memo->map, &fathom->tileMap, sizeof memo->map) == 0)
        return;
    _game_recalcFov(fathom);
    memo->valid = kept;
    memo->dark = dark;
    memo->viewers = viewers;
    std::copy(from, from + GAME_VIEW_VIEWERS, memo->from);
    std::memcpy(&memo->map, &fathom->tileMap, sizeof memo->map);
}

void game_recalcFov(FathomData* fathom) { _game_recalcFov(fathom); }

bool game_darkened(const FathomData* fathom) { return _darkened(fathom); }

int game_breathLoss(const Entity* e) {
    if (!_breathesAir(e, game_hasCharm(e, CHARM_WATERBREATH))) return 0;
    return _outOfBreath(e->o2timer + 1) ? 1 : 0;
}
