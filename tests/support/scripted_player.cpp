#include "support/scripted_player.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "game/game_local.h"
#include "sys/sys.h"

namespace {

constexpr int kDiveO2 = 45;   // oxygen wanted before changing fathom (it costs 10)
constexpr int kHuntO2 = 80;   // below this, a bubble close by is worth the detour
constexpr int kHuntReach = 25;  // steps a detour for a bubble may take
constexpr Point kSteps[] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
constexpr Input kStepKeys[] = {INPUT_UP, INPUT_RIGHT, INPUT_DOWN, INPUT_LEFT};

bool _onMap(Point p) { return p.x >= 0 && p.x < MAP_WIDTH && p.y >= 0 && p.y < MAP_HEIGHT; }

// Steps from `from` to every cell over free water (cells with an entity other than `from`'s are
// walls, except the goal cells, which may hold one).
struct Distances {
    int d[MAP_HEIGHT][MAP_WIDTH];
};

void _flood(const FathomData* f, Point start, Distances* out) {
    for (auto& row : out->d)
        for (int& v : row) v = INT_MAX;
    Point queue[MAP_WIDTH * MAP_HEIGHT];  // each cell enters it once at most
    int head = 0, tail = 0;
    out->d[start.y][start.x] = 0;
    queue[tail++] = start;
    while (head < tail) {
        const Point p = queue[head++];
        for (Point s : kSteps) {
            const Point q = {p.x + s.x, p.y + s.y};
            if (!_onMap(q) || out->d[q.y][q.x] != INT_MAX) continue;
            const bool free = game_pointFree(f, q);
            out->d[q.y][q.x] = out->d[p.y][p.x] + 1;
            if (free) queue[tail++] = q;  // an occupied cell is reached but not passed through
        }
    }
}

// The key of the first step from `from` towards `goal` along the distances from `goal`.
uint32_t _stepTowards(const FathomData* f, Point from, Point goal) {
    Distances back;
    _flood(f, goal, &back);
    int best = INT_MAX;
    uint32_t key = 0;
    for (int i = 0; i < 4; ++i) {
        const Point q = {from.x + kSteps[i].x, from.y + kSteps[i].y};
        if (!_onMap(q)) continue;
        if (q == goal) return 1u << kStepKeys[i];
        if (!game_pointFree(f, q)) continue;
        if (back.d[q.y][q.x] < best) {
            best = back.d[q.y][q.x];
            key = 1u << kStepKeys[i];
        }
    }
    return key;
}

int _doubloons(const Entity& e) {
    int n = 0;
    for (const Item& item : e.inventory) n += item.active && item.type == IT_DOUBLOON;
    return n;
}

int _freeSlots(const Entity& e) {
    int n = 0;
    for (const Item& item : e.inventory) n += !item.active;
    return n;
}

}  // namespace

uint32_t scripted_nextKeys(const GameData* game, PlayerGoal goal) {
    const FathomData* f = &game->fathoms[game->current];
    const int me = _get_playerIndex(f);
    if (me < 0) return 1u << INPUT_RISE;  // the end: 'r' starts again
    const Entity& diver = f->entities[me];
    const Point at = diver.pos;

    // Whatever stands next to the diver is fought.
    for (int i = 0; i < 4; ++i) {
        const Point q = {at.x + kSteps[i].x, at.y + kSteps[i].y};
        const int other = _onMap(q) ? game_pointEntityIndex(f, q) : -1;
        if (other >= 0 && other != me && f->entities[other].name != NAME_BUBBLE) return 1u << kStepKeys[i];
    }
    if (goal == GOAL_DROWN) return 1u << INPUT_DIVE;

    const bool down = game->current < NUM_FATHOMS - 1 && _doubloons(diver) == 0;
    Distances from;
    _flood(f, at, &from);

    // On the bottom fathom: the doubloons, while there is room for them.
    if (game->current == NUM_FATHOMS - 1 && _freeSlots(diver) > 0) {
        for (const Item& item : f->items)
            if (item.active && item.type == IT_DOUBLOON && item.pos == at) return 1u << INPUT_PICKUP;
        int best = INT_MAX;
        Point target = at;
        for (const Item& item : f->items)
            if (item.active && item.type == IT_DOUBLOON && from.d[item.pos.y][item.pos.x] < best) {
                best = from.d[item.pos.y][item.pos.x];
                target = item.pos;
            }
        if (best != INT_MAX && (best < 60 || _doubloons(diver) == 0)) return _stepTowards(f, at, target);
    }

    // Short of oxygen: the nearest bubble within reach.
    if (diver.o2 < kHuntO2) {
        int best = INT_MAX;
        Point target = at;
        for (const Entity& e : f->entities)
            if (e.active && e.name == NAME_BUBBLE && from.d[e.pos.y][e.pos.x] < best) {
                best = from.d[e.pos.y][e.pos.x];
                target = e.pos;
            }
        const int reach = diver.o2 < kDiveO2 ? 200 : kHuntReach;
        if (best <= reach) return _stepTowards(f, at, target);
    }
    if (diver.o2 <= 10) return 0;  // nothing left to do but wait
    return 1u << (down ? INPUT_DIVE : INPUT_RISE);
}
