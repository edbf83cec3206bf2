// The pilot's decision: a cost map of what the diver knows, the nearest cell that borders the
// unknown, and the first step of an A* route to the chosen cell. Reads the record only.
#include "interface/pilot.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "game/game.h"
#include "lib/libastar/astar.h"
#include "world/tilemap.h"

namespace {
// Cell costs as the search adds them to the cost of a step. A step into open water costs
// kStepCost; seaweed hides what lies behind it, so a step into it counts as three.
constexpr int kStepCost = 10;
constexpr uint8_t kWaterCost = 0;
constexpr uint8_t kSeaweedCost = 2 * kStepCost;

// The four moves of the diver, as the search's direction codes and the keys' directions.
struct Move {
    direction_t code;
    Direction direction;
    Point step;
};
constexpr Move kMoves[] = {{0, DIR_UP, {0, -1}}, {2, DIR_RIGHT, {1, 0}}, {4, DIR_DOWN, {0, 1}}, {6, DIR_LEFT, {-1, 0}}};

constexpr const char* kStopTexts[] = {
    "",                             // PILOT_STOP_NONE
    "A creature came into view.",   // PILOT_STOP_CREATURE
    "Stopped: a new message.",      // PILOT_STOP_MESSAGE
    "Stopped: O2 is low.",          // PILOT_STOP_LOW_O2
    "Stopped: an item lies here.",  // PILOT_STOP_ITEM
    "The way is blocked.",          // PILOT_STOP_BLOCKED
    "Stopped.",                     // PILOT_STOP_INTERRUPTED
    "",                             // PILOT_STOP_ARRIVED
    "Nothing left to explore.",     // PILOT_STOP_EXPLORED
    "You can't see.",               // PILOT_STOP_BLIND
    "",                             // PILOT_STOP_NO_DIVER
};
static_assert(std::size(kStopTexts) == PILOT_STOP_MAX);

// What the diver knows of the fathom as search costs, row-major: ASTAR_BLOCKED for rock, cells
// never seen and cells where a creature in view stands.
struct KnownMap {
    uint8_t cost[MAP_TILES];
};

int _index(Point p) { return p.y * MAP_WIDTH + p.x; }
bool _onMap(Point p) { return p.x >= 0 && p.x < MAP_WIDTH && p.y >= 0 && p.y < MAP_HEIGHT; }

// A creature that the diver sees standing on `p` (the caller has ruled blindness out).
bool _creatureSeenAt(const FathomData* fathom, Point p) {
    for (const Entity& e : fathom->entities)
        if (e.active && !e.player && e.pos == p && tilemap_visible(&fathom->tileMap, p)) return true;
    return false;
}

// What a remembered tile costs, creatures aside.
uint8_t _tileCost(const Tile& tile) {
    if (!tile.seen || tile.type == TILE_WALL) return ASTAR_BLOCKED;
    return tile.type == TILE_HIDE ? kSeaweedCost : kWaterCost;
}

// The diver's own cell is always passable; `goal`, when given, is passable even under a creature.
// `creaturesBlock` false leaves the creatures out, to tell a way blocked by them from no way.
// True when some creature's cell was blocked.
bool _knownMap(const FathomData* fathom, Point from, const Point* goal, bool creaturesBlock, KnownMap* out) {
    const TileMap& map = fathom->tileMap;
    for (int i = 0; i < MAP_TILES; ++i) out->cost[i] = _tileCost(map.tiles[i]);
    bool creatures = false;
    if (creaturesBlock)
        for (const Entity& e : fathom->entities)
            if (e.active && !e.player && tilemap_visible(&map, e.pos) && out->cost[_index(e.pos)] != ASTAR_BLOCKED) {
                out->cost[_index(e.pos)] = ASTAR_BLOCKED;
                creatures = true;
            }
    if (out->cost[_index(from)] == ASTAR_BLOCKED) out->cost[_index(from)] = kWaterCost;
    if (goal != nullptr) out->cost[_index(*goal)] = _tileCost(map.tiles[_index(*goal)]);
    return creatures;
}

// A passable known cell with a never-seen cell beside it (off the map counts as rock, not as
// unknown).
bool _bordersUnknown(const KnownMap& known, const TileMap& map, Point p) {
    if (known.cost[_index(p)] == ASTAR_BLOCKED) return false;
    for (const Move& m : kMoves) {
        const Point n = pointAddPoint(p, m.step);
        if (_onMap(n) && !map.tiles[_index(n)].seen) return true;
    }
    return false;
}

// The cell bordering the unknown that is cheapest to reach from `from` (not `from` itself), by
// the same step costs as the search; of equally cheap ones the first in row order. A flood from
// the diver rather than a search to every candidate: one pass finds the nearest. Step costs are
// whole tens, so the flood keeps a ring of buckets, one per ten (a heap of cells took twice as
// long): every cell of one cost is waiting in its bucket before the first of them is taken.
bool _nearestFrontier(const KnownMap& known, const TileMap& map, Point from, Point* out) {
    constexpr int kUnit = kStepCost;
    static_assert(kWaterCost % kUnit == 0 && kSeaweedCost % kUnit == 0);
    // The ring spans the dearest step, so that a bucket is empty before it is filled again.
    constexpr int kRing = (kStepCost + kSeaweedCost) / kUnit + 1;
    constexpr int kDeltas[] = {-MAP_WIDTH, 1, MAP_WIDTH, -1};
    uint16_t best[MAP_TILES];  // cost in tens: at most three per cell
    std::fill(std::begin(best), std::end(best), UINT16_MAX);
    // A cell is queued again only when reached more cheaply, from at most four neighbours.
    int16_t queued[kRing][4 * MAP_TILES + 1];
    int sizes[kRing] = {};
    int waiting = 1;
    const int start = _index(from);
    best[start] = 0;
    queued[0][sizes[0]++] = static_cast<int16_t>(start);
    for (int level = 0; waiting > 0; ++level) {
        const int16_t* cells = queued[level % kRing];
        int& size = sizes[level % kRing];
        int found = -1;
        for (int i = 0; i < size; ++i) {
            const int c = cells[i];
            // Cells queued more cheaply since are stale here.
            if (best[c] != level || c == start || (found >= 0 && c > found)) continue;
            if (_bordersUnknown(known, map, tilemap_tilePositionFromIndex(&map, c))) found = c;
        }
        if (found >= 0) {
            *out = tilemap_tilePositionFromIndex(&map, found);
            return true;
        }
        for (int i = 0; i < size; ++i) {
            const int c = cells[i];
            if (best[c] != level) continue;
            const int x = c % MAP_WIDTH;
            for (int d = 0; d < 4; ++d) {
                // Off the map: above, below, or across the left or right edge.
                const int n = c + kDeltas[d];
                if (n < 0 || n >= MAP_TILES || (d == 1 && x == MAP_WIDTH - 1) || (d == 3 && x == 0)) continue;
                if (known.cost[n] == ASTAR_BLOCKED) continue;
                const int reached = level + (kStepCost + known.cost[n]) / kUnit;
                if (reached >= best[n]) continue;
                best[n] = static_cast<uint16_t>(reached);
                queued[reached % kRing][sizes[reached % kRing]++] = static_cast<int16_t>(n);
                ++waiting;
            }
        }
        waiting -= size;
        size = 0;
    }
    return false;
}

uint8_t _knownCost(uint32_t x, uint32_t y, void* user) {
    return static_cast<const KnownMap*>(user)->cost[y * MAP_WIDTH + x];
}

struct AstarDestroy {
    void operator()(astar_t* as) const { astar_destroy(as); }
};
struct DirectionsFree {
    void operator()(direction_t* directions) const { astar_free_directions(directions); }
};

// The first move of a route from `from` to `goal` that reaches it (a best-effort route towards
// an unreachable goal does not count), or null.
const Move* _firstMove(KnownMap* known, Point from, Point goal) {
    const std::unique_ptr<astar_t, AstarDestroy> as(astar_new(MAP_WIDTH, MAP_HEIGHT, _knownCost, known, nullptr));
    astar_set_origin(as.get(), 0, 0);
    astar_set_movement_mode(as.get(), 0);  // four-way, as the diver moves
    astar_set_steering_penalty(as.get(), 0);
    for (const Move& m : kMoves) astar_set_cost(as.get(), m.code, kStepCost);
    if (astar_run(as.get(), from.x, from.y, goal.x, goal.y) != ASTAR_FOUND || as->steps == 0) return nullptr;
    direction_t* raw = nullptr;
    if (astar_get_directions(as.get(), &raw) == 0 || raw == nullptr) return nullptr;
    const std::unique_ptr<direction_t, DirectionsFree> directions(raw);
    for (const Move& m : kMoves)
        if (m.code == directions.get()[0]) return &m;
    return nullptr;
}

PilotStep _stop(PilotStop reason) { return {reason, DIR_UP}; }
}  // namespace

Pilot pilot_new() { return {PILOT_OFF, {0, 0}, PILOT_STOP_NONE}; }

void pilot_explore(Pilot* pilot) {
    pilot->mode = PILOT_EXPLORE;
    pilot->stopped = PILOT_STOP_NONE;
}

void pilot_travel(Pilot* pilot, Point target) {
    pilot->mode = PILOT_TRAVEL;
    pilot->target = target;
    pilot->stopped = PILOT_STOP_NONE;
}

void pilot_stop(Pilot* pilot, PilotStop reason) {
    pilot->mode = PILOT_OFF;
    pilot->stopped = reason;
}

bool pilot_active(const Pilot* pilot) { return pilot->mode != PILOT_OFF; }

Input pilot_key(Direction direction) {
    static_assert(INPUT_UP == static_cast<int>(DIR_UP) && INPUT_RIGHT == static_cast<int>(DIR_RIGHT) &&
                  INPUT_DOWN == static_cast<int>(DIR_DOWN) && INPUT_LEFT == static_cast<int>(DIR_LEFT));
    return static_cast<Input>(direction);
}

const char* pilot_stopText(PilotStop reason) { return reason < PILOT_STOP_MAX ? kStopTexts[reason] : ""; }

PilotStep pilot_next(const Pilot* pilot, const GameData* game) {
    if (!pilot_active(pilot)) return _stop(PILOT_STOP_INTERRUPTED);
    const FathomData* fathom = &game->fathoms[game->current];
    const int diver = game_playerIndex(fathom);
    if (diver < 0) return _stop(PILOT_STOP_NO_DIVER);
    if (game_playerBlind(fathom)) return _stop(PILOT_STOP_BLIND);
    const Point from = fathom->entities[diver].pos;
    if (!_onMap(from)) return _stop(PILOT_STOP_BLOCKED);
    // The view is computed after each action: before a new game's first one (the diver may act
    // first) nothing is seen, not even the diver's cell. Look around on a copy, as that action will.
    std::unique_ptr<FathomData> looked;
    if (!fathom->tileMap.tiles[_index(from)].seen) {
        looked = std::make_unique<FathomData>(*fathom);
        game_recalcFov(looked.get());
        fathom = looked.get();
    }

    KnownMap known;
    Point goal = pilot->target;
    if (pilot->mode == PILOT_TRAVEL) {
        if (from == goal) return _stop(PILOT_STOP_ARRIVED);
        if (!_onMap(goal)) return _stop(PILOT_STOP_BLOCKED);
        _knownMap(fathom, from, &goal, true, &known);
    } else {
        const bool creatures = _knownMap(fathom, from, nullptr, true, &known);
        if (!_nearestFrontier(known, fathom->tileMap, from, &goal)) {
            // Creatures in the only way in leave something to explore: say the way is blocked.
            if (creatures) {
                KnownMap open;
                _knownMap(fathom, from, nullptr, false, &open);
                Point beyond;
                if (_nearestFrontier(open, fathom->tileMap, from, &beyond)) return _stop(PILOT_STOP_BLOCKED);
            }
            return _stop(PILOT_STOP_EXPLORED);
        }
    }

    const Move* move = _firstMove(&known, from, goal);
    if (move == nullptr) return _stop(PILOT_STOP_BLOCKED);
    // The route may end on a creature (travel's target is passable under one): stop beside it
    // rather than attack.
    const Point next = pointAddPoint(from, move->step);
    if (tilemap_collides(&fathom->tileMap, next) || _creatureSeenAt(fathom, next)) return _stop(PILOT_STOP_BLOCKED);
    return {PILOT_STOP_NONE, move->direction};
}
