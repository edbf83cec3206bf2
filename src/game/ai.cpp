// Creature behaviour: notice the diver, fire conches in line, hunt along A* routes, flee, wander.
#include <memory>

#include "game/game_local.h"
#include "lib/libastar/astar.h"
#include "world/tilemap.h"

namespace {
constexpr int kFireReach = 4;

struct AstarDestroy {
    void operator()(astar_t* as) const { astar_destroy(as); }
};
struct DirectionsFree {
    void operator()(direction_t* directions) const { astar_free_directions(directions); }
};
}  // namespace

void game_local::_fillRouteCosts(const FathomData* fathom, Point start, Point finish, uint8_t* costs) {
    // Rock, then whoever stands somewhere, then the two ends: each cell as game_pointFree tells it,
    // with the entity table read once for the whole fathom, not once per cell.
    const Tile* tiles = fathom->tileMap.tiles;
    for (int i = 0; i < MAP_TILES; ++i) costs[i] = tiles[i].type == TILE_WALL ? ASTAR_BLOCKED : 1;
    for (const Entity& e : fathom->entities)
        if (e.active && e.pos.x >= 0 && e.pos.x < MAP_WIDTH && e.pos.y >= 0 && e.pos.y < MAP_HEIGHT)
            costs[e.pos.y * MAP_WIDTH + e.pos.x] = ASTAR_BLOCKED;
    costs[start.y * MAP_WIDTH + start.x] = 1;
    costs[finish.y * MAP_WIDTH + finish.x] = 1;
}

Point game_local::_get_aiPath(const FathomData* fathom, Point start, Point end) {
    // The search does not check its endpoints; a position off the grid would index past it.
    if (tilemap_indexFromTilePosition(&fathom->tileMap, start) < 0 ||
        tilemap_indexFromTilePosition(&fathom->tileMap, end) < 0)
        return {0, 0};
    // The search reads a couple of hundred cells; filling the grid of all of them costs less than
    // a call for each.
    uint8_t costs[MAP_TILES];
    _fillRouteCosts(fathom, start, end, costs);

    const std::unique_ptr<astar_t, AstarDestroy> as(astar_new(MAP_WIDTH, MAP_HEIGHT, nullptr, nullptr, nullptr));
    astar_set_origin(as.get(), 0, 0);
    astar_set_steering_penalty(as.get(), 0);
    astar_set_movement_mode(as.get(), 0);
    astar_set_costs(as.get(), costs, MAP_WIDTH);
    astar_run(as.get(), start.x, start.y, end.x, end.y);

    Point step{0, 0};
    if (as->have_route && as->steps > 0) {
        direction_t* raw = nullptr;
        if (astar_get_directions(as.get(), &raw) > 0 && raw != nullptr) {
            const std::unique_ptr<direction_t, DirectionsFree> directions(raw);
            const direction_t d = directions.get()[0];
            step = {as->dx[d], as->dy[d]};
        }
    }
    return step;
}

bool game_local::_game_aiFire(GameContext* ctx, GameData* game, int mover, Point playerPos) {
    const Entity* e = &game->fathoms[game->current].entities[mover];
    if (!(e->flags & EF_TOOLED)) return false;
    if (sys_randint(&ctx->sys, 4) != 0) return false;

    int conch = -1;
    for (int i = 0; i < INVENTORY_SLOTS && conch < 0; ++i)
        if (e->inventory[i].active && e->inventory[i].type == IT_CONCH) conch = i;
    if (conch < 0) return false;

    const int dx = playerPos.x - e->pos.x;
    const int dy = playerPos.y - e->pos.y;
    Direction direction;
    if (dx == 0 && dy >= 1 && dy <= kFireReach)
        direction = DIR_DOWN;
    else if (dx == 0 && dy <= -1 && dy >= -kFireReach)
        direction = DIR_UP;
    else if (dy == 0 && dx >= 1 && dx <= kFireReach)
        direction = DIR_RIGHT;
    else if (dy == 0 && dx <= -1 && dx >= -kFireReach)
        direction = DIR_LEFT;
    else
        return false;

    _do_fire(ctx, game, mover, conch, direction);
    return true;
}

namespace {
// Only a sentient creature that is not blinded acts on what it sees: it notices the diver, hunts
// and flees.
bool _senses(const Entity* e) { return (e->flags & EF_SENTIENT) && e->blindTimer == 0; }

// The diver's slot when the creature sees the diver now, else -1. The view is the diver's:
// whoever stands on a cell the diver sees sees the diver.
int _diverSeenBy(const FathomData* fathom, const Entity* e) {
    if (!_senses(e)) return -1;
    const int player = _get_playerIndex(fathom);
    if (player == -1 || !tilemap_visible(&fathom->tileMap, e->pos)) return -1;
    return player;
}

// What the creature in `slot` notices: in view of the diver, a sentient creature that can see
// learns where the diver is and starts hunting. True when it saw the diver.
bool _notice(FathomData* fathom, int slot) {
    Entity* e = &fathom->entities[slot];
    const int player = _diverSeenBy(fathom, e);
    if (player == -1) return false;
    e->lastKnownPlayerPos = fathom->entities[player].pos;
    e->hunting = true;
    return true;
}

// The step of a creature that did not fire: along a route toward the diver while hunting, away
// while scared (and sometimes not at all), else a random direction. Routes are four-way, and so
// is the random step: a creature's step, and so its blow, reaches the four cells beside it.
Point _chooseStep(GameContext* ctx, const FathomData* fathom, Entity* e) {
    Point move{0, 0};
    if (_senses(e) && (e->hunting || e->scared)) {
        move = _get_aiPath(fathom, e->pos, e->lastKnownPlayerPos);
        if (e->scared) {
            move = pointInverse(move);
            if (sys_randint(&ctx->sys, 3) == 0) move = {0, 0};
        }
        if (sys_randint(&ctx->sys, 10) == 0) e->hunting = false;
        if (sys_randint(&ctx->sys, 30) == 0) e->scared = false;
    }
    if (move == Point{0, 0}) move = directionToPoint(static_cast<Direction>(sys_randint(&ctx->sys, 4)));
    return move;
}
}  // namespace

void game_local::_game_ai(GameContext* ctx, GameData* game, int slot) {
    FathomData* fathom = &game->fathoms[game->current];
    // Firing may spawn and so re-sort the table; a creature that fired has acted.
    if (_notice(fathom, slot) && _game_aiFire(ctx, game, slot, fathom->entities[slot].lastKnownPlayerPos)) return;
    const Point move = _chooseStep(ctx, fathom, &fathom->entities[slot]);
    _do_move(ctx, fathom, slot, move);
}

bool game_huntsDiver(const FathomData* fathom, const Entity* creature) {
    // Its next action notices the diver when it sees it, and a hunter that is not frightened
    // steps along its route toward where it knows the diver to be (a rooted one strikes when the
    // diver is beside it); with no step of a route to take, it swims at random.
    if (!_senses(creature) || creature->scared) return false;
    const int player = _diverSeenBy(fathom, creature);
    if (player == -1 && !creature->hunting) return false;
    const Point target = player != -1 ? fathom->entities[player].pos : creature->lastKnownPlayerPos;
    return _get_aiPath(fathom, creature->pos, target) != Point{0, 0};
}

bool game_fleesDiver(const Entity* creature) { return _senses(creature) && creature->scared; }

bool game_strikesAt(const Entity* creature, Point cell) {
    const int dx = cell.x - creature->pos.x;
    const int dy = cell.y - creature->pos.y;
    return (dx == 0 && (dy == 1 || dy == -1)) || (dy == 0 && (dx == 1 || dx == -1));
}
