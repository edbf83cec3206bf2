// Route-query speed: one query as a hunting creature makes it (new search
// object for the 60 x 20 fathom, 4-way, no steering penalty, run, first
// direction, destroy), over generated caves and random pairs of open cells;
// beside libtcod's A* on the same maps and pairs when it is available.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "lib/libastar/astar.h"

#ifdef MURKSHOAL_HAVE_LIBTCOD
#include <libtcod/fov.h>
#include <libtcod/path.h>
#endif

namespace {

constexpr int kW = 60;
constexpr int kH = 20;
constexpr int kCaves = 16;
constexpr int kPairsPerCave = 64;

enum Cell : char { ROCK = '#', WATER = '.', WEED = '~' };

using Cave = std::vector<std::string>;

// A walker paints `tile` along a random walk of `length` steps, never entering
// `avoid`; one that starts on `avoid` paints nothing. The same walk the game
// digs its fathoms with, on its own fixed-seed generator.
void walk(Cave& cave, std::mt19937& rng, int length, char tile, char avoid) {
    int x = static_cast<int>(rng() % kW);
    int y = static_cast<int>(rng() % kH);
    if (cave[y][x] == avoid) return;
    static const int step[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    for (int i = 0; i < length; i++) {
        cave[y][x] = tile;
        const int* s = step[rng() % 4];
        const int nx = x + s[0], ny = y + s[1];
        if (nx >= 0 && nx < kW && ny >= 0 && ny < kH && cave[ny][nx] != avoid) {
            x = nx;
            y = ny;
        }
    }
}

Cave make_cave(std::mt19937& rng) {
    Cave cave(kH, std::string(kW, ROCK));
    walk(cave, rng, 4 * kW * kH, WATER, '\0');
    for (int i = 0; i < 8; i++)
        walk(cave, rng, static_cast<int>(rng() % (kW * kH / 10)), WEED, ROCK);
    return cave;
}

struct Query {
    int cave;
    int x0, y0, x1, y1;
};

struct World {
    std::vector<Cave> caves;
    std::vector<std::vector<uint8_t>> costs;  // per cave, row-major: 255 rock, 1 open
    std::vector<Query> queries;
};

const World& world() {
    static const World w = [] {
        World out;
        std::mt19937 rng(20240611);
        for (int c = 0; c < kCaves; c++) {
            out.caves.push_back(make_cave(rng));
            std::vector<uint8_t> cost(kW * kH);
            for (int y = 0; y < kH; y++)
                for (int x = 0; x < kW; x++)
                    cost[y * kW + x] = out.caves[c][y][x] == ROCK ? 255 : 1;
            out.costs.push_back(cost);
            std::vector<std::pair<int, int>> open;
            for (int y = 0; y < kH; y++)
                for (int x = 0; x < kW; x++)
                    if (out.caves[c][y][x] != ROCK) open.push_back({x, y});
            for (int i = 0; i < kPairsPerCave; i++) {
                auto [x0, y0] = open[rng() % open.size()];
                auto [x1, y1] = open[rng() % open.size()];
                out.queries.push_back({c, x0, y0, x1, y1});
            }
        }
        return out;
    }();
    return w;
}

// ---- this library, called as the game calls it ---------------------------------

const uint8_t* g_cost = nullptr;  // the queried cave's cost table
Query g_query;

// As the game's: start and end cost 1 even if occupied, rock blocks, every
// other cell costs 1. Reads a flat table, as libtcod reads its own map.
uint8_t cave_cost(uint32_t x, uint32_t y, void*) {
    if (static_cast<int>(x) == g_query.x0 && static_cast<int>(y) == g_query.y0) return 1;
    if (static_cast<int>(x) == g_query.x1 && static_cast<int>(y) == g_query.y1) return 1;
    if (x >= static_cast<uint32_t>(kW) || y >= static_cast<uint32_t>(kH)) return ASTAR_BLOCKED;
    return g_cost[y * kW + x];
}

struct Answer {
    int steps;  // -1: no route
    int first;  // first direction code, -1 without one
};

Answer astar_query(const World& w, const Query& q) {
    g_cost = w.costs[q.cave].data();
    g_query = q;
    astar_t* as = astar_new(kW, kH, cave_cost, nullptr, nullptr);
    astar_set_origin(as, 0, 0);
    astar_set_steering_penalty(as, 0);
    astar_set_movement_mode(as, 0);
    astar_run(as, static_cast<uint32_t>(q.x0), static_cast<uint32_t>(q.y0),
              static_cast<uint32_t>(q.x1), static_cast<uint32_t>(q.y1));
    Answer a = {-1, -1};
    direction_t* dirs = nullptr;
    if (as->have_route && astar_get_directions(as, &dirs) > 0) {
        a = {static_cast<int>(as->steps), dirs[0]};
        astar_free_directions(dirs);
    }
    const bool found = as->result == ASTAR_FOUND;
    astar_destroy(as);
    if (!found) a.steps = -1;
    return a;
}

void BM_AstarQuery(benchmark::State& state) {
    const World& w = world();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(astar_query(w, w.queries[i]));
        i = (i + 1) % w.queries.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AstarQuery);

// ---- the baseline ---------------------------------------------------------------

#ifdef MURKSHOAL_HAVE_LIBTCOD

std::vector<TCOD_map_t> tcod_maps(const World& w) {
    std::vector<TCOD_map_t> maps;
    for (const Cave& cave : w.caves) {
        TCOD_map_t map = TCOD_map_new(kW, kH);
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++)
                TCOD_map_set_properties(map, x, y, cave[y][x] == WATER, cave[y][x] != ROCK);
        maps.push_back(map);
    }
    return maps;
}

Answer tcod_query(TCOD_map_t map, const Query& q) {
    TCOD_path_t path = TCOD_path_new_using_map(map, 0.0f);
    Answer a = {-1, -1};
    if (TCOD_path_compute(path, q.x0, q.y0, q.x1, q.y1)) {
        a.steps = TCOD_path_size(path);
        int x = q.x0, y = q.y0;
        if (TCOD_path_walk(path, &x, &y, false)) a.first = (x - q.x0) * 10 + (y - q.y0);
    }
    TCOD_path_delete(path);
    return a;
}

void BM_LibtcodQuery(benchmark::State& state) {
    const World& w = world();
    const std::vector<TCOD_map_t> maps = tcod_maps(w);
    // Both must find routes of the same length, or the race means nothing.
    for (const Query& q : w.queries) {
        const Answer ours = astar_query(w, q);
        const Answer theirs = tcod_query(maps[q.cave], q);
        if (ours.steps != theirs.steps) {
            char msg[128];
            snprintf(msg, sizeof msg, "route lengths differ for (%d,%d)->(%d,%d): %d vs %d", q.x0,
                     q.y0, q.x1, q.y1, ours.steps, theirs.steps);
            state.SkipWithError(msg);
            break;
        }
    }
    size_t i = 0;
    for (auto _ : state) {
        const Query& q = w.queries[i];
        benchmark::DoNotOptimize(tcod_query(maps[q.cave], q));
        i = (i + 1) % w.queries.size();
    }
    state.SetItemsProcessed(state.iterations());
    for (TCOD_map_t map : maps) TCOD_map_delete(map);
}

#else

void BM_LibtcodQuery(benchmark::State& state) {
    state.SkipWithError("built without libtcod: no baseline to compare with");
    for (auto _ : state) {
    }
}

#endif
BENCHMARK(BM_LibtcodQuery);

}  // namespace
