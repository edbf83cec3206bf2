// Route-query speed: one query as a hunting creature makes it (a new search object for the
// 60 x 20 fathom, 4-way, no steering penalty, the default estimate, run, first direction,
// destroy), over 200 generated caves and 10,000 random pairs of open cells; beside libtcod's 4-way
// A* on the same caves and pairs when it is available. Every route's length is checked against a
// breadth-first search first, so that all of them answer the same question.
//
// BM_AstarQuery gives the search the cave's costs as a grid, as the game does; BM_AstarQueryLazy
// reads every cell through the cost function instead, as a caller that reads lazily does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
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
constexpr int kCaves = 200;
constexpr int kPairsPerCave = 50;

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
    int bfs;  // steps of a shortest route, -1 without one
};

// Steps of a shortest 4-way route over open cells, -1 without one.
int bfs_steps(const Cave& cave, const Query& q) {
    std::vector<int> dist(kW * kH, -1);
    std::vector<int> queue;
    queue.push_back(q.y0 * kW + q.x0);
    dist[queue[0]] = 0;
    for (size_t head = 0; head < queue.size(); head++) {
        const int at = queue[head];
        if (at == q.y1 * kW + q.x1) return dist[at];
        const int x = at % kW, y = at / kW;
        const int next[4][2] = {{x, y - 1}, {x + 1, y}, {x, y + 1}, {x - 1, y}};
        for (const auto& n : next) {
            if (n[0] < 0 || n[0] >= kW || n[1] < 0 || n[1] >= kH || cave[n[1]][n[0]] == ROCK) continue;
            const int to = n[1] * kW + n[0];
            if (dist[to] >= 0) continue;
            dist[to] = dist[at] + 1;
            queue.push_back(to);
        }
    }
    return -1;
}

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
                Query q{c, x0, y0, x1, y1, -1};
                q.bfs = bfs_steps(out.caves[c], q);
                out.queries.push_back(q);
            }
        }
        return out;
    }();
    return w;
}

// ---- this library, called as the game calls it ---------------------------------

struct Answer {
    int steps;  // -1: no route
    int first;  // first direction code, -1 without one
    uint32_t expanded, read;  // squares the search expanded and cells it read
};

// The query and its cave, handed to the cost function as its user pointer.
struct CaveQuery {
    const uint8_t* cost;
    Query q;
};

// As the game's: start and end cost 1 even if occupied, rock blocks, every other cell costs 1.
uint8_t cave_cost(uint32_t x, uint32_t y, void* user) {
    const CaveQuery* c = static_cast<const CaveQuery*>(user);
    if (static_cast<int>(x) == c->q.x0 && static_cast<int>(y) == c->q.y0) return 1;
    if (static_cast<int>(x) == c->q.x1 && static_cast<int>(y) == c->q.y1) return 1;
    if (x >= static_cast<uint32_t>(kW) || y >= static_cast<uint32_t>(kH)) return ASTAR_BLOCKED;
    return c->cost[y * kW + x];
}

Answer astar_answer(astar_t* as, const Query& q) {
    astar_run(as, static_cast<uint32_t>(q.x0), static_cast<uint32_t>(q.y0), static_cast<uint32_t>(q.x1),
              static_cast<uint32_t>(q.y1));
    Answer a = {-1, -1, as->loops, as->gets};
    direction_t* dirs = nullptr;
    if (as->have_route && astar_get_directions(as, &dirs) > 0) {
        a.steps = static_cast<int>(as->steps);
        a.first = dirs[0];
        astar_free_directions(dirs);
    }
    if (as->result != ASTAR_FOUND) a.steps = as->result == ASTAR_TRIVIAL ? 0 : -1;
    astar_destroy(as);
    return a;
}

astar_t* game_search(astar_get_t get, void* user) {
    astar_t* as = astar_new(kW, kH, get, user, nullptr);
    astar_set_origin(as, 0, 0);
    astar_set_steering_penalty(as, 0);
    astar_set_movement_mode(as, 0);
    return as;
}

// The game's way: the costs of the fathom filled into a grid (here copied from the cave's, with
// the two ends opened), handed to the search.
Answer astar_query(const World& w, const Query& q) {
    uint8_t costs[kW * kH];
    std::memcpy(costs, w.costs[q.cave].data(), sizeof costs);
    costs[q.y0 * kW + q.x0] = 1;
    costs[q.y1 * kW + q.x1] = 1;
    astar_t* as = game_search(nullptr, nullptr);
    astar_set_costs(as, costs, kW);
    return astar_answer(as, q);
}

// Every cell read through the cost function.
Answer astar_query_lazy(const World& w, const Query& q) {
    CaveQuery c{w.costs[q.cave].data(), q};
    return astar_answer(game_search(cave_cost, &c), q);
}

template <Answer (*query)(const World&, const Query&)>
void BM_Astar(benchmark::State& state) {
    const World& w = world();
    double expanded = 0, read = 0;
    for (const Query& q : w.queries) {
        const Answer a = query(w, q);
        expanded += a.expanded;
        read += a.read;
        if (a.steps != q.bfs) {
            char msg[128];
            std::snprintf(msg, sizeof msg, "(%d,%d)->(%d,%d): %d steps, breadth-first %d", q.x0, q.y0, q.x1,
                          q.y1, a.steps, q.bfs);
            state.SkipWithError(msg);
            return;
        }
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(query(w, w.queries[i]));
        i = (i + 1) % w.queries.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["expanded"] = expanded / static_cast<double>(w.queries.size());
    state.counters["read"] = read / static_cast<double>(w.queries.size());
}
void BM_AstarQuery(benchmark::State& state) { BM_Astar<astar_query>(state); }
void BM_AstarQueryLazy(benchmark::State& state) { BM_Astar<astar_query_lazy>(state); }
BENCHMARK(BM_AstarQuery);
BENCHMARK(BM_AstarQueryLazy);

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

// A path object per query, 4-way (no diagonal moves), as ours is a search object per query.
Answer tcod_query(TCOD_map_t map, const Query& q) {
    TCOD_path_t path = TCOD_path_new_using_map(map, 0.0f);
    Answer a = {-1, -1, 0, 0};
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
    for (const Query& q : w.queries) {
        if (q.bfs == 0) continue;  // from a cell to itself: nothing to compare
        const Answer theirs = tcod_query(maps[q.cave], q);
        if (theirs.steps != q.bfs) {
            char msg[128];
            std::snprintf(msg, sizeof msg, "(%d,%d)->(%d,%d): %d steps, breadth-first %d", q.x0, q.y0, q.x1,
                          q.y1, theirs.steps, q.bfs);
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
