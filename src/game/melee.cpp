// One step of any entity: into the next cell, or, when something stands there, an attack with
// the hit roll, stealing, ink, the kill reward and the oxygen sucked from bubbles. The draws are
// made in a fixed order (stumble, roll, stolen slot, ink, oxygen) so that a game replays.
#include "game/game_local.h"
#include "game/item.h"
#include "world/tilemap.h"

namespace {
constexpr int kStumbleOdds = 15;     // a hasted step goes astray one time in this many
constexpr int kBruteBonus = 4;       // added to the bound of the attack roll
constexpr int kDamagePerPoint = 10;  // oxygen lost per point of the attack roll
constexpr int kInkAbove = 2;         // a roll above this makes an inky victim squirt
constexpr int kInkBase = 5;          // blindness is kInkBase + 0..kInkSpread-1 turns
constexpr int kInkSpread = 8;
constexpr int kLevelO2 = 10;    // maximum and current oxygen gained per level
constexpr int kBoostBase = 20;  // oxygen sucked from a kill: kBoostBase + kBoostStep * 0..4
constexpr int kBoostStep = 5;
constexpr int kBoostSteps = 5;

// Where nobody stands, a step goes into any cell on the map that is not rock, whatever lies on
// either side of it (a diagonal squeezes between two rocks), unless the mover is rooted.
bool _enters(const FathomData* fathom, const Entity* e, Point to) {
    return !tilemap_collides(&fathom->tileMap, to) && !(e->flags & EF_STATIONARY);
}

// First active entity other than the mover on `p`, searched from slot 1: slot 0 is never a
// victim (it is the mover whenever the game runs).
int _victimAt(const FathomData* fathom, int mover, Point p) {
    for (int i = 1; i < MAX_ENTITIES; ++i) {
        const Entity& other = fathom->entities[i];
        if (other.active && i != mover && other.pos == p) return i;
    }
    return -1;
}

// The thief's highest empty slot (the last empty one wins), or -1.
int _stashSlot(const Entity* thief) {
    int space = -1;
    for (int i = 0; i < INVENTORY_SLOTS; ++i)
        if (!thief->inventory[i].active) space = i;
    return space;
}

// True when the attack became a theft, which ends the step.
bool _steal(GameContext* ctx, FathomData* fathom, Entity* e, Entity* victim, Point at) {
    const int space = _stashSlot(e);
    // Drawn even when the thief has no room, to keep the order of draws fixed.
    const int slot = sys_randint(&ctx->sys, INVENTORY_SLOTS);
    if (!victim->inventory[slot].active || space < 0) return false;

    Item loot = victim->inventory[slot];
    loot.worn = false;
    e->inventory[space] = loot;
    victim->inventory[slot] = game_null_item();
    game_addMessage(ctx, fathom, at, "%s stole %s from %s.", _getName(e->name), item_name(loot).text,
                    _getName(victim->name));
    e->scared = true;
    return true;
}

// Experience, a level and perhaps oxygen for the killer; reads the victim before it is gone.
void _rewardKill(GameContext* ctx, FathomData* fathom, Entity* e, const Entity* victim) {
    // A victim that comes back to life was not really killed: no experience for it.
    if (!game_hasCharm(victim, CHARM_RESURRECT)) e->xp += victim->xp;
    if (e->xp >= game_nextLevel(e->level)) {
        ++e->level;
        e->maxo2 += kLevelO2;
        e->o2 += kLevelO2;
        ++e->strength;
        game_addMessage(ctx, fathom, e->pos, "%s leveled up.", _getName(e->name));
    }
    if ((victim->flags & EF_CONTAINSO2) && (e->flags & EF_O2DEPLETES)) {
        const int boost = kBoostBase + kBoostStep * sys_randint(&ctx->sys, kBoostSteps);
        const int newo2 = min(e->o2 + boost, e->maxo2);
        game_addMessage(ctx, fathom, e->pos, "%s sucked down %d o2.", _getName(e->name), newo2 - e->o2);
        e->o2 = newo2;
    }
}

void _attack(GameContext* ctx, FathomData* fathom, int attacker, int victimIndex, Point at) {
    Entity* e = &fathom->entities[attacker];
    Entity* victim = &fathom->entities[victimIndex];
    const int strength = _game_attackBound(e);
    // A bound of 0 or less draws nothing; never let it turn into a negative roll that heals.
    const int amount = max(0, sys_randint(&ctx->sys, strength));

    if (amount > 0 && (e->flags & EF_STEALS) && _steal(ctx, fathom, e, victim, at)) return;

    const int damage = amount * kDamagePerPoint;
    const bool killed = damage >= victim->o2;
    const char* attackerName = _getName(e->name);
    const char* target = _getName(victim->name);
    if (amount == 0)
        game_addMessage(ctx, fathom, at, "%s missed %s.", attackerName, target);
    else if (killed)
        game_addMessage(ctx, fathom, at, "%s killed %s.", attackerName, target);
    else if (victim->player)
        game_addMessage(ctx, fathom, at, "%s hit %s for %d damage.", attackerName, target, damage);
    else
        game_addMessage(ctx, fathom, at, "%s hit %s.", attackerName, target);

    if (amount > kInkAbove && (victim->flags & EF_INKY) && !killed) {
        e->blindTimer += sys_randint(&ctx->sys, kInkSpread) + kInkBase;
        game_addMessage(ctx, fathom, e->pos, "%s squirted %s with ink.", target, attackerName);
        // Each inky creature squirts once in its life.
        victim->flags &= ~EF_INKY;
    }

    if (killed) _rewardKill(ctx, fathom, e, victim);

    // Last: harm may empty the victim's slot or, by splitting, re-sort the whole table.
    game_hurt(ctx, fathom, victim, damage);
}
}  // namespace

int game_local::_game_attackBound(const Entity* e) {
    return e->strength + (game_hasCharm(e, CHARM_BRUTE) ? kBruteBonus : 0);
}

int game_local::_game_hardestBlow(const Entity* e) {
    const int bound = _game_attackBound(e);
    return bound > 1 ? (bound - 1) * kDamagePerPoint : 0;
}

void game_local::_do_move(GameContext* ctx, FathomData* fathom, int slot, Point move) {
    Entity* e = &fathom->entities[slot];
    if (game_hasCharm(e, CHARM_HASTE) && sys_randint(&ctx->sys, kStumbleOdds) == 0)
        move = directionToPoint(static_cast<Direction>(sys_randint(&ctx->sys, 4)));

    const Point newPoint = pointAddPoint(e->pos, move);

    const int victim = _victimAt(fathom, slot, newPoint);
    if (victim >= 0) {
        _attack(ctx, fathom, slot, victim, newPoint);
        return;
    }
    if (!_enters(fathom, e, newPoint)) return;

    e->pos = newPoint;
    if (game_hasCharm(e, CHARM_BRUTE)) {
        const int index = tilemap_indexFromTilePosition(&fathom->tileMap, newPoint);
        // The brute flattens the seaweed it walks into.
        if (index >= 0 && fathom->tileMap.tiles[index].type == TILE_HIDE) {
            Tile flattened{};
            fathom->tileMap.tiles[index] = flattened;
        }
    }
}

int game_hardestBlow(const Entity* e) { return _game_hardestBlow(e); }

bool game_stepEnters(const FathomData* fathom, const Entity* mover, Point from, Point to) {
    // A move is the sum of the direction keys pressed: each coordinate changes by one at most.
    const int dx = to.x - from.x;
    const int dy = to.y - from.y;
    if (dx < -1 || dx > 1 || dy < -1 || dy > 1 || (dx == 0 && dy == 0)) return false;
    return _enters(fathom, mover, to);
}
