// Tests for the grid A* search: result codes, routes, best compromises, lazy
// cost reading, reuse of one object, time limit and precondition checks.
// Maps are rows of text ('#' blocked, anything else open); routes are drawn
// back onto them so a failure shows the picture.
#include "lib/libastar/astar.h"

#include <gtest/gtest.h>

#include "support/address_limit.h"
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using Map = std::vector<std::string>;

// ---- the cost callback and its map ------------------------------------------

const Map* g_map = nullptr;
uint8_t g_open_cost = 1;  // cost of every open cell
int g_reads = 0;
std::vector<int> g_reads_per_cell;  // indexed y * width + x
// Reading this cell sleeps for g_sleep_us, to let a time limit pass on cue.
int g_slow_x = -1, g_slow_y = -1;
useconds_t g_sleep_us = 0;

uint8_t map_cost(uint32_t x, uint32_t y, void*) {
    g_reads++;
    const Map& m = *g_map;
    if (y >= m.size() || x >= m[y].size()) return ASTAR_BLOCKED;
    if (!g_reads_per_cell.empty()) g_reads_per_cell[y * m[0].size() + x]++;
    if (static_cast<int>(x) == g_slow_x && static_cast<int>(y) == g_slow_y) usleep(g_sleep_us);
    return m[y][x] == '#' ? ASTAR_BLOCKED : g_open_cost;
}

class AstarTest : public testing::Test {
protected:
    void use_map(const Map& m, uint8_t open_cost) {
        map = m;
        g_map = &map;
        g_open_cost = open_cost;
        g_reads = 0;
        g_reads_per_cell.clear();
        g_slow_x = g_slow_y = -1;
    }
    uint32_t width() const { return static_cast<uint32_t>(map[0].size()); }
    uint32_t height() const { return static_cast<uint32_t>(map.size()); }

    // The game's settings: 4-way, no steering penalty, origin (0, 0).
    astar_t* new_game_search() {
        astar_t* as = astar_new(width(), height(), map_cost, nullptr, nullptr);
        astar_set_origin(as, 0, 0);
        astar_set_steering_penalty(as, 0);
        astar_set_movement_mode(as, 0);
        return as;
    }
    // Everything at its default but the origin.
    astar_t* new_default_search(astar_heuristic_t heuristic = nullptr) {
        astar_t* as = astar_new(width(), height(), map_cost, nullptr, heuristic);
        astar_set_origin(as, 0, 0);
        return as;
    }

    Map map;
};

// ---- reading results ----------------------------------------------------------

struct Outcome {
    uint32_t result;
    bool have_route;
    uint32_t steps;
    std::string dirs;  // "3 3 2", without the closing 255
    uint32_t bestx, besty, score;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "{result " << o.result << ", route " << o.have_route << ", steps " << o.steps
              << ", dirs \"" << o.dirs << "\", best (" << o.bestx << ", " << o.besty << "), score "
              << o.score << "}";
}

// The direction list, checked for its closing byte.
std::vector<direction_t> directions_of(astar_t* as) {
    direction_t* list = nullptr;
    const uint32_t n = astar_get_directions(as, &list);
    if (list == nullptr) return {};
    EXPECT_EQ(list[n], ASTAR_END_OF_ROUTE) << "list of " << n << " steps must end with 255";
    std::vector<direction_t> dirs(list, list + n);
    astar_free_directions(list);
    return dirs;
}

Outcome search(astar_t* as, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    const uint32_t returned = astar_run(as, x0, y0, x1, y1);
    EXPECT_EQ(returned, as->result);
    std::string dirs;
    for (direction_t d : directions_of(as)) {
        if (!dirs.empty()) dirs += ' ';
        dirs += std::to_string(d);
    }
    return {as->result, as->have_route != 0, as->steps, dirs, as->bestx, as->besty, as->score};
}

// The map with the marked route drawn on it: 'S' start, '*' route squares.
std::string render_route(const astar_t* as, const Map& m) {
    std::string out;
    for (uint32_t y = 0; y < as->h; y++) {
        for (uint32_t x = 0; x < as->w; x++) {
            char c = m[y][x];
            if (as->grid[y * as->w + x].route) c = '*';
            if (x == as->x0 && y == as->y0) c = 'S';
            out += c;
        }
        out += '\n';
    }
    return out;
}

std::string join(const Map& rows) {
    std::string out;
    for (const std::string& r : rows) out += r + '\n';
    return out;
}

const Map kOpen10 = Map(10, std::string(10, '.'));

// ---- creation and refusals ------------------------------------------------------

TEST_F(AstarTest, NewObjectHasDefaults) {
    use_map(kOpen10, 0);
    astar_t* as = astar_new(10, 10, map_cost, nullptr, nullptr);
    EXPECT_EQ(as->steering_penalty, 5);
    EXPECT_EQ(as->heuristic_factor, 8);
    EXPECT_EQ(as->move_8way, 1u);
    EXPECT_EQ(as->max_cost, 0u);
    EXPECT_EQ(as->timeout, 0u);
    EXPECT_EQ(as->bestscore, 0xFFFFFFFFu);
    EXPECT_EQ(as->origin_set, 0u);
    EXPECT_EQ(as->must_reset, 1u);
    EXPECT_EQ(as->result, 0u);
    EXPECT_EQ(as->str_result, nullptr);
    EXPECT_NE(as->heuristic, nullptr);
    EXPECT_EQ(as->heap->alloc, 100u);
    EXPECT_EQ(as->heap->delta, 100u);
    const int32_t dx[8] = {0, 1, 1, 1, 0, -1, -1, -1}, dy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
    for (int d = 0; d < 8; d++) {
        EXPECT_EQ(as->dx[d], dx[d]) << d;
        EXPECT_EQ(as->dy[d], dy[d]) << d;
        EXPECT_EQ(as->mc[d], d % 2 ? 14 : 10) << d;
    }
    astar_destroy(as);
}

struct RefusalCase {
    const char* name;
    bool with_cost_function;
    bool with_origin;
    uint32_t x0, y0, x1, y1;
    uint32_t result;
    const char* str;
};

const RefusalCase kRefusals[] = {
    {"no_cost_function", false, true, 1, 1, 5, 5, ASTAR_GRID_NOT_INITIALISED,
     "ASTAR_GRID_NOT_INITIALISED"},
    {"no_origin", true, false, 1, 1, 5, 5, ASTAR_ORIGIN_NOT_SET, "ASTAR_ORIGIN_NOT_SET"},
    {"trivial", true, true, 3, 4, 3, 4, ASTAR_TRIVIAL, "ASTAR_TRIVIAL"},
};

class AstarRefusal : public AstarTest, public testing::WithParamInterface<RefusalCase> {};

// None of these reaches the main loop: no cell is read and no route is left.
TEST_P(AstarRefusal, EndsAtOnceWithoutReadingCells) {
    const RefusalCase& c = GetParam();
    use_map(kOpen10, 0);
    astar_t* as = astar_new(10, 10, c.with_cost_function ? map_cost : nullptr, nullptr, nullptr);
    if (c.with_origin) astar_set_origin(as, 0, 0);
    EXPECT_EQ(astar_run(as, c.x0, c.y0, c.x1, c.y1), c.result);
    EXPECT_STREQ(as->str_result, c.str);
    EXPECT_FALSE(as->have_route);
    EXPECT_EQ(g_reads, 0);
    EXPECT_EQ(as->gets, 0u);
    direction_t sentinel = 0;
    direction_t* list = &sentinel;
    EXPECT_EQ(astar_get_directions(as, &list), 0u);
    EXPECT_EQ(list, &sentinel) << "the out-pointer is left untouched";
    if (c.result == ASTAR_TRIVIAL) {
        EXPECT_EQ(as->score, 0u);
        EXPECT_EQ(as->bestx, c.x1);
        EXPECT_EQ(as->besty, c.y1);
    }
    astar_destroy(as);
}

INSTANTIATE_TEST_SUITE_P(Astar, AstarRefusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- routes -------------------------------------------------------------------

TEST_F(AstarTest, OpenGridWithDefaults) {
    use_map(kOpen10, 0);
    astar_t* as = new_default_search();
    // Three diagonals, a turn (penalty 5) and one straight step: 14 * 3 + 15 + 10.
    EXPECT_EQ(search(as, 0, 0, 5, 3), (Outcome{ASTAR_FOUND, true, 5, "3 3 3 2 2", 5, 3, 67}));
    EXPECT_STREQ(as->str_result, "ASTAR_FOUND");
    EXPECT_EQ(search(as, 0, 0, 0, 5), (Outcome{ASTAR_FOUND, true, 5, "4 4 4 4 4", 0, 5, 50}));
    astar_destroy(as);
}

// A grid one square wide: positions are recovered from offsets without a
// division, and width 1 takes its own path there.
TEST_F(AstarTest, OneColumnGrid) {
    use_map({".", ".", "#", ".", "."}, 1);
    astar_t* as = new_game_search();
    EXPECT_EQ(search(as, 0, 4, 0, 3), (Outcome{ASTAR_FOUND, true, 1, "0", 0, 3, 11}));
    EXPECT_EQ(search(as, 0, 0, 0, 4), (Outcome{ASTAR_NOTFOUND, true, 1, "4", 0, 1, 11 + 3 * 8}));
    astar_destroy(as);
}

TEST_F(AstarTest, CorridorInGameSettingsFollowsTheCorridor) {
    use_map({"##########", "#S.....###", "######.###", "######...#", "########T#", "##########"},
            1);
    astar_t* as = new_game_search();
    // Each expansion opens one square and the heap is empty when it becomes
    // current: it must still be expanded for the search to go on.
    EXPECT_EQ(search(as, 1, 1, 8, 4),
              (Outcome{ASTAR_FOUND, true, 10, "2 2 2 2 2 4 4 2 2 4", 8, 4, 110}));
    EXPECT_EQ(render_route(as, map), join({"##########", "#S*****###", "######*###", "######***#",
                                           "########*#", "##########"}));
    astar_destroy(as);
}

TEST_F(AstarTest, WalledOffTargetGivesRouteToNearestClosedSquare) {
    use_map({"..........", ".#####....", ".#S..#..T.", ".#...#....", ".#####....", ".........."},
            0);
    astar_t* as = new_default_search();
    // (4, 2) is the room's square nearest the target: h 32, reached with g 20.
    EXPECT_EQ(search(as, 2, 2, 8, 2), (Outcome{ASTAR_NOTFOUND, true, 2, "2 2", 4, 2, 52}));
    EXPECT_STREQ(as->str_result, "ASTAR_NOTFOUND");
    EXPECT_EQ(render_route(as, map), join({"..........", ".#####....", ".#S**#..T.", ".#...#....",
                                           ".#####....", ".........."}));
    astar_destroy(as);
}

uint32_t constant_estimate(uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }

struct NoRouteCase {
    const char* name;
    Map map;
    astar_heuristic_t heuristic;
    uint32_t max_cost;
    uint32_t x0, y0, x1, y1;
    Outcome expected;
};

const NoRouteCase kNoRoutes[] = {
    // The only reachable square lies farther from the target than the start.
    {"start_is_nearest",
     {".S#T"},
     nullptr,
     0,
     1,
     0,
     3,
     0,
     {ASTAR_NOTFOUND, false, 0, "", 1, 0, 16}},
    // Every closed square ties with the start; the first closed stays best.
    {"ties_keep_the_start",
     {".S.#T"},
     constant_estimate,
     0,
     1,
     0,
     4,
     0,
     {ASTAR_NOTFOUND, false, 0, "", 1, 0, 8}},
    {"start_blocked",
     {".....", "..#..", "....."},
     nullptr,
     0,
     2,
     1,
     4,
     1,
     {ASTAR_AMONTILLADO, false, 0, "", 2, 1, 16}},
    // Every first step costs 10: nothing is opened, only the start is closed.
    {"max_cost_below_first_step",
     Map(10, std::string(10, '.')),
     nullptr,
     5,
     0,
     0,
     5,
     3,
     {ASTAR_NOTFOUND, false, 0, "", 0, 0, 64}},
    // The ceiling is exclusive: a step costing exactly max_cost opens nothing either.
    {"max_cost_equal_to_first_step",
     Map(10, std::string(10, '.')),
     nullptr,
     10,
     0,
     0,
     5,
     3,
     {ASTAR_NOTFOUND, false, 0, "", 0, 0, 64}},
};

class AstarNoRoute : public AstarTest, public testing::WithParamInterface<NoRouteCase> {};

TEST_P(AstarNoRoute, EndsWithoutRoute) {
    const NoRouteCase& c = GetParam();
    use_map(c.map, 0);
    astar_t* as = new_default_search(c.heuristic);
    astar_set_max_cost(as, c.max_cost);
    EXPECT_EQ(search(as, c.x0, c.y0, c.x1, c.y1), c.expected);
    astar_destroy(as);
}

INSTANTIATE_TEST_SUITE_P(Astar, AstarNoRoute, testing::ValuesIn(kNoRoutes),
                         [](const testing::TestParamInfo<NoRouteCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(AstarTest, BlockedStartIsNamedAmontillado) {
    use_map({"#.T"}, 0);
    astar_t* as = new_default_search();
    EXPECT_EQ(astar_run(as, 0, 0, 2, 0), ASTAR_AMONTILLADO);
    EXPECT_STREQ(as->str_result, "ASTAR_AMONTILLADO");
    astar_destroy(as);
}

TEST_F(AstarTest, SettersShapeTheRoute) {
    use_map(kOpen10, 0);
    astar_t* as = new_default_search();
    astar_set_movement_mode(as, 3);  // only the lowest bit counts: 8-way
    EXPECT_EQ(search(as, 0, 0, 5, 3).dirs, "3 3 3 2 2");
    for (direction_t d = 1; d < 8; d += 2) astar_set_cost(as, d + 8, 100);  // dir & 7
    const Outcome o = search(as, 0, 0, 5, 3);
    EXPECT_EQ(o.steps, 8u) << o;
    EXPECT_EQ(o.dirs.find_first_of("1357"), std::string::npos)
        << "diagonals now cost too much: " << o;
    // A step by direction d is charged mc[d ^ 4], the cost of the step back.
    astar_set_movement_mode(as, 0);
    astar_set_cost(as, 6, 50);
    EXPECT_EQ(search(as, 0, 0, 3, 0), (Outcome{ASTAR_FOUND, true, 3, "2 2 2", 3, 0, 150}));
    astar_destroy(as);
}

// ---- lazy reading and reuse ---------------------------------------------------

// The lowest coordinates asked for, kept in the search's user record.
struct LowestRead {
    uint32_t x = 0xFFFFFFFFu, y = 0xFFFFFFFFu;
};
uint8_t recording_cost(uint32_t x, uint32_t y, void* user) {
    LowestRead* lowest = static_cast<LowestRead*>(user);
    lowest->x = std::min(lowest->x, x);
    lowest->y = std::min(lowest->y, y);
    return map_cost(x - 100, y - 200, nullptr);
}

TEST_F(AstarTest, ReadsEachTouchedCellOnceAtItsAbsolutePosition) {
    use_map(kOpen10, 0);
    g_reads_per_cell.assign(100, 0);
    LowestRead lowest;
    astar_t* as = astar_new(10, 10, recording_cost, &lowest, nullptr);
    astar_set_origin(as, 100, 200);
    ASSERT_EQ(astar_run(as, 0, 0, 0, 5), ASTAR_FOUND);
    EXPECT_EQ(lowest.x, 100u);
    EXPECT_EQ(lowest.y, 200u);
    int touched = 0;
    for (int n : g_reads_per_cell) {
        EXPECT_LE(n, 1);
        touched += n;
    }
    EXPECT_EQ(as->gets, static_cast<uint32_t>(touched));
    EXPECT_LT(touched, 100) << "a search that finds its target early leaves cells unread";
    astar_destroy(as);
}

TEST_F(AstarTest, CostsReadInAdvanceServeTheNextRealSearch) {
    use_map({"T.....S"}, 1);
    astar_t* as = astar_new(7, 1, nullptr, nullptr, nullptr);
    astar_set_movement_mode(as, 0);
    astar_init_grid(as, 0, 0, map_cost, nullptr);
    EXPECT_EQ(as->gets, 7u);
    map = {"T..#..S"};  // the wall appears after the costs were read
    EXPECT_EQ(astar_run(as, 2, 0, 2, 0), ASTAR_TRIVIAL);
    EXPECT_EQ(as->gets, 0u) << "the reset zeroes the count";
    g_reads = 0;
    EXPECT_EQ(search(as, 6, 0, 0, 0).steps, 6u) << "the trivial search left the costs in place";
    EXPECT_EQ(as->result, ASTAR_FOUND);
    EXPECT_EQ(g_reads, 0);
    EXPECT_EQ(astar_run(as, 6, 0, 0, 0), ASTAR_NOTFOUND) << "later searches read afresh";
    EXPECT_GT(g_reads, 0);
    astar_destroy(as);
}

// A cave as the game digs one: a long random walk of open water through rock.
Map make_cave(unsigned seed, int w = 60, int h = 20) {
    std::mt19937 rng(seed);
    Map m(h, std::string(w, '#'));
    int x = static_cast<int>(rng() % w), y = static_cast<int>(rng() % h);
    for (int i = 0; i < 4 * w * h; i++) {
        m[y][x] = '.';
        static const int step[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
        const int* s = step[rng() % 4];
        if (x + s[0] >= 0 && x + s[0] < w && y + s[1] >= 0 && y + s[1] < h) {
            x += s[0];
            y += s[1];
        }
    }
    return m;
}

struct Query {
    uint32_t x0, y0, x1, y1;
};

// Random pairs of cells, mostly open, some rock (blocked start or target).
std::vector<Query> make_queries(const Map& m, unsigned seed, int n) {
    std::mt19937 rng(seed);
    std::vector<Query> q;
    const uint32_t w = static_cast<uint32_t>(m[0].size()), h = static_cast<uint32_t>(m.size());
    auto draw = [&rng](uint32_t max) { return static_cast<uint32_t>(rng() % max); };
    for (int i = 0; i < n; i++) q.push_back({draw(w), draw(h), draw(w), draw(h)});
    q.push_back({q[0].x0, q[0].y0, q[0].x0, q[0].y0});  // trivial, between real ones
    q.push_back(q[1]);
    return q;
}

// Guards the grid of costs against being read at absolute positions or past the end of its rows:
// a grid wider than the search (its spare columns free to cross, a shortcut if they were read)
// behind an origin far from (0, 0) gives the routes the function gives, and calls nothing.
TEST_F(AstarTest, AGridOfCostsIsReadAtGridPositionsRowByRow) {
    use_map({".#....", ".#.##.", ".#.#..", "...#.#"}, 1);
    const uint32_t stride = width() + 3;
    std::vector<uint8_t> costs(stride * height(), 1);
    for (uint32_t y = 0; y < height(); y++)
        for (uint32_t x = 0; x < width(); x++) costs[y * stride + x] = map_cost(x, y, nullptr);
    const Query queries[] = {{0, 0, 2, 0}, {2, 0, 0, 0}, {4, 3, 0, 3}, {5, 0, 0, 3}, {2, 2, 2, 2}};
    for (const Query& q : queries) {
        astar_t* lazy = new_game_search();
        const Outcome expected = search(lazy, q.x0, q.y0, q.x1, q.y1);
        const uint32_t gets = lazy->gets;
        astar_destroy(lazy);
        astar_t* as = astar_new(width(), height(), nullptr, nullptr, nullptr);
        astar_set_origin(as, 100, 200);
        astar_set_movement_mode(as, 0);
        astar_set_steering_penalty(as, 0);
        astar_set_costs(as, costs.data(), stride);
        g_reads = 0;
        EXPECT_EQ(search(as, q.x0, q.y0, q.x1, q.y1), expected)
            << "(" << q.x0 << ", " << q.y0 << ") to (" << q.x1 << ", " << q.y1 << ")\n" << render_route(as, map);
        EXPECT_EQ(as->gets, gets) << "each cell touched is counted once, as with the function";
        EXPECT_EQ(g_reads, 0);
        astar_destroy(as);
    }
}

TEST_F(AstarTest, ReusedObjectMatchesFreshObjects) {
    use_map(make_cave(7), 1);
    const std::vector<Query> queries = make_queries(map, 11, 12);
    for (bool game : {true, false}) {
        for (bool pre_read : {false, true}) {
            SCOPED_TRACE(std::string(game ? "game settings" : "defaults") +
                         (pre_read ? ", after astar_init_grid" : ""));
            astar_t* reused = game ? new_game_search() : new_default_search();
            if (pre_read) astar_init_grid(reused, 0, 0, map_cost, nullptr);
            for (const Query& q : queries) {
                astar_t* fresh = game ? new_game_search() : new_default_search();
                const Outcome expected = search(fresh, q.x0, q.y0, q.x1, q.y1);
                const uint32_t fresh_gets = fresh->gets;
                astar_destroy(fresh);
                EXPECT_EQ(search(reused, q.x0, q.y0, q.x1, q.y1), expected)
                    << "(" << q.x0 << ", " << q.y0 << ") to (" << q.x1 << ", " << q.y1 << ")\n"
                    << render_route(reused, map);
                if (!pre_read) {
                    EXPECT_EQ(reused->gets, fresh_gets);
                }
                pre_read = false;  // only the first real search uses the costs read in advance
            }
            astar_destroy(reused);
        }
    }
}

// Shortest 4-way distance by breadth-first search, -1 when unreachable.
int bfs_distance(const Map& m, Query q) {
    const int w = static_cast<int>(m[0].size()), h = static_cast<int>(m.size());
    std::vector<int> dist(w * h, -1);
    std::deque<int> todo = {static_cast<int>(q.y0) * w + static_cast<int>(q.x0)};
    dist[todo.front()] = 0;
    while (!todo.empty()) {
        const int c = todo.front();
        todo.pop_front();
        const int cx = c % w, cy = c / w;
        const int nb[4][2] = {{cx, cy - 1}, {cx + 1, cy}, {cx, cy + 1}, {cx - 1, cy}};
        for (const auto& n : nb) {
            if (n[0] < 0 || n[0] >= w || n[1] < 0 || n[1] >= h || m[n[1]][n[0]] == '#') continue;
            if (dist[n[1] * w + n[0]] >= 0) continue;
            dist[n[1] * w + n[0]] = dist[c] + 1;
            todo.push_back(n[1] * w + n[0]);
        }
    }
    return dist[q.y1 * w + q.x1];
}

// Over many caves: 4-way routes use even codes only, are shortest, and lead
// through open cells from the start to the reported end square.
TEST_F(AstarTest, RoutesOnCavesAreValidAndShortest) {
    for (unsigned seed = 1; seed <= 20; seed++) {
        use_map(make_cave(seed), 1);
        std::mt19937 rng(seed * 31);
        std::vector<std::pair<int, int>> open;
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 60; x++)
                if (map[y][x] == '.') open.push_back({x, y});
        for (bool four_way : {true, false}) {
            astar_t* as = four_way ? new_game_search() : new_default_search();
            for (int i = 0; i < 20; i++) {
                const auto [ax, ay] = open[rng() % open.size()];
                const auto [bx, by] = open[rng() % open.size()];
                const Query q = {static_cast<uint32_t>(ax), static_cast<uint32_t>(ay),
                                 static_cast<uint32_t>(bx), static_cast<uint32_t>(by)};
                const uint32_t result = astar_run(as, q.x0, q.y0, q.x1, q.y1);
                const std::vector<direction_t> dirs = directions_of(as);
                SCOPED_TRACE("seed " + std::to_string(seed) + " " + as->str_result + "\n" +
                             render_route(as, map));
                if (q.x0 == q.x1 && q.y0 == q.y1) {
                    EXPECT_EQ(result, ASTAR_TRIVIAL);
                    continue;
                }
                ASSERT_EQ(result, ASTAR_FOUND) << "caves are connected";
                ASSERT_EQ(dirs.size(), as->steps);
                if (four_way) {
                    EXPECT_EQ(static_cast<int>(as->steps), bfs_distance(map, q));
                }
                int x = ax, y = ay;
                for (direction_t d : dirs) {
                    if (four_way) {
                        ASSERT_EQ(d % 2, 0) << "diagonal in 4-way mode";
                    }
                    x += as->dx[d];
                    y += as->dy[d];
                    ASSERT_EQ(map[y][x], '.') << "route through rock at " << x << ", " << y;
                }
                EXPECT_EQ(x, bx);
                EXPECT_EQ(y, by);
            }
            astar_destroy(as);
        }
    }
}

// Cheapest 8-way route cost by Dijkstra: a step costs the move cost of its
// direction plus the digit of the cell entered ('#' blocked).
uint32_t dijkstra_cost(const Map& m, Query q) {
    const int w = static_cast<int>(m[0].size()), h = static_cast<int>(m.size());
    const int dx[8] = {0, 1, 1, 1, 0, -1, -1, -1}, dy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
    std::vector<uint32_t> dist(w * h, 0xFFFFFFFFu);
    std::vector<bool> done(w * h, false);
    dist[q.y0 * w + q.x0] = 0;
    for (;;) {
        int c = -1;
        for (int i = 0; i < w * h; i++)
            if (!done[i] && dist[i] != 0xFFFFFFFFu && (c < 0 || dist[i] < dist[c])) c = i;
        if (c < 0) break;
        done[c] = true;
        for (int d = 0; d < 8; d++) {
            const int nx = c % w + dx[d], ny = c / w + dy[d];
            if (nx < 0 || nx >= w || ny < 0 || ny >= h || m[ny][nx] == '#') continue;
            const uint32_t g = dist[c] + (d % 2 ? 14 : 10) + static_cast<uint32_t>(m[ny][nx] - '0');
            if (g < dist[ny * w + nx]) dist[ny * w + nx] = g;
        }
    }
    return dist[q.y1 * w + q.x1];
}

uint8_t digit_cost(uint32_t x, uint32_t y, void*) {
    const char c = (*g_map)[y][x];
    return c == '#' ? ASTAR_BLOCKED : static_cast<uint8_t>(c - '0');
}

// With no estimate and no steering penalty the search is Dijkstra's: its
// route must be a cheapest one, and cheaper ways found to open squares
// (decrease-key) must redirect the route through them.
TEST_F(AstarTest, WithoutEstimateRoutesAreCheapestOnWeightedMaps) {
    uint32_t updates = 0;
    for (unsigned seed = 1; seed <= 10; seed++) {
        std::mt19937 rng(seed);
        Map m(12, std::string(16, '.'));
        for (std::string& row : m)
            for (char& c : row) c = rng() % 5 == 0 ? '#' : static_cast<char>('0' + rng() % 10);
        use_map(m, 0);
        astar_t* as = astar_new(width(), height(), digit_cost, nullptr, nullptr);
        astar_set_origin(as, 0, 0);
        astar_set_heuristic_factor(as, 0);
        astar_set_steering_penalty(as, 0);
        for (int i = 0; i < 10; i++) {
            const Query q = {static_cast<uint32_t>(rng() % 16), static_cast<uint32_t>(rng() % 12),
                             static_cast<uint32_t>(rng() % 16), static_cast<uint32_t>(rng() % 12)};
            if (m[q.y0][q.x0] == '#' || m[q.y1][q.x1] == '#' || (q.x0 == q.x1 && q.y0 == q.y1))
                continue;
            const uint32_t best = dijkstra_cost(m, q);
            const uint32_t result = astar_run(as, q.x0, q.y0, q.x1, q.y1);
            SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + render_route(as, m));
            if (best == 0xFFFFFFFFu) {
                EXPECT_EQ(result, ASTAR_NOTFOUND);
                continue;
            }
            ASSERT_EQ(result, ASTAR_FOUND);
            EXPECT_EQ(as->score, best);
            uint32_t x = q.x0, y = q.y0, cost = 0;
            for (direction_t d : directions_of(as)) {
                x += static_cast<uint32_t>(as->dx[d]);
                y += static_cast<uint32_t>(as->dy[d]);
                cost += static_cast<uint32_t>(as->mc[d]) + digit_cost(x, y, nullptr);
            }
            EXPECT_EQ(cost, best) << "the directions walk a route of another cost than its score";
        }
        updates += as->updates;
        astar_destroy(as);
    }
    EXPECT_GT(updates, 0u) << "these maps are meant to exercise decrease-key";
}

// ---- pinned outcomes -------------------------------------------------------------

// 64-bit FNV-1a over everything a search leaves behind.
struct Fingerprint {
    uint64_t h = 1469598103934665603ull;
    void add(uint64_t v) {
        for (int i = 0; i < 8; i++) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
};

uint32_t chebyshev(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    const uint32_t dx = x0 > x1 ? x0 - x1 : x1 - x0, dy = y0 > y1 ? y0 - y1 : y1 - y0;
    return dx > dy ? dx : dy;
}

uint32_t no_estimate(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }

struct PinnedCase {
    const char* name;
    bool weighted;              // open cells cost a random digit instead of 1
    bool fresh_per_query;       // a new object per query, as the game makes them
    bool pre_read;              // astar_init_grid before the first query
    astar_heuristic_t heuristic;
    int mode;                   // movement mode
    int32_t steering_penalty, heuristic_factor;
    uint32_t max_cost;
    bool rotated;               // direction tables turned by a quarter, uneven move costs
    uint64_t expected;
};

const PinnedCase kPinned[] = {
    {"game", false, true, false, nullptr, 0, 0, 8, 0, false, 2531107110127330106ull},
    {"defaults_reused", false, false, false, nullptr, 1, 5, 8, 0, false, 7352735261831297522ull},
    {"defaults_pre_read", false, false, true, nullptr, 1, 5, 8, 0, false, 4043192415079397402ull},
    {"weighted_no_estimate", true, false, false, no_estimate, 1, 0, 8, 0, false, 1668248773807898251ull},
    {"weighted_chebyshev_steering", true, false, false, chebyshev, 1, 7, 3, 0, false, 10653365544383506508ull},
    {"weighted_4way_factor_1", true, true, false, nullptr, 0, 2, 1, 0, false, 10481683823688887927ull},
    {"game_with_cost_ceiling", false, false, false, nullptr, 0, 0, 8, 150, false, 126972206801078428ull},
    {"rotated_tables", true, false, false, nullptr, 1, 3, 5, 0, true, 16117831108663499511ull},
};

class AstarPinned : public AstarTest, public testing::WithParamInterface<PinnedCase> {
protected:
    // The hash of every outcome of the case's queries over its caves.
    uint64_t pinned_outcomes(const PinnedCase& c, bool grid);
};

// Guards a rewrite of the search against any change of behaviour: every result, route, score,
// compromise, cell read and counter over many caves and settings hashes to the figure the
// search gave when this test was written, whether the costs come through the function or from a
// grid of them filled in advance.
TEST_P(AstarPinned, OutcomesOnManyCavesKeepTheirHash) {
    for (bool grid : {false, true}) {
        SCOPED_TRACE(grid ? "costs from a grid" : "costs through the function");
        EXPECT_EQ(pinned_outcomes(GetParam(), grid), GetParam().expected) << GetParam().name;
    }
}

// Reads every cell of the map through `cost` into a grid, as a caller of astar_set_costs fills it.
std::vector<uint8_t> cost_grid(astar_get_t cost, uint32_t w, uint32_t h) {
    std::vector<uint8_t> costs(static_cast<size_t>(w) * h);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) costs[y * w + x] = cost(x, y, nullptr);
    return costs;
}

uint64_t AstarPinned::pinned_outcomes(const PinnedCase& c, bool grid) {
    Fingerprint fp;
    for (unsigned seed = 1; seed <= 40; seed++) {
        Map m = make_cave(seed + 1000);
        std::mt19937 rng(seed);
        if (c.weighted) {
            for (std::string& row : m)
                for (char& ch : row)
                    if (ch != '#') ch = static_cast<char>('0' + rng() % 10);
        }
        use_map(m, 1);
        const astar_get_t cost = c.weighted ? digit_cost : map_cost;
        const std::vector<uint8_t> costs = cost_grid(cost, width(), height());
        auto make = [&] {
            astar_t* as = astar_new(width(), height(), cost, nullptr, c.heuristic);
            if (grid) astar_set_costs(as, costs.data(), width());
            astar_set_origin(as, 0, 0);
            astar_set_movement_mode(as, c.mode);
            astar_set_steering_penalty(as, c.steering_penalty);
            astar_set_heuristic_factor(as, c.heuristic_factor);
            astar_set_max_cost(as, c.max_cost);
            if (c.rotated) {
                const int32_t dx[8] = {1, 1, 0, -1, -1, -1, 0, 1}, dy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
                for (direction_t d = 0; d < 8; d++) {
                    astar_set_dxy(as, d, dx[d], dy[d]);
                    astar_set_cost(as, d, 9 + 2 * d);
                }
            }
            return as;
        };
        astar_t* reused = c.fresh_per_query ? nullptr : make();
        if (reused != nullptr && c.pre_read) astar_init_grid(reused, 0, 0, cost, nullptr);
        for (const Query& q : make_queries(map, seed * 7, 60)) {
            astar_t* as = reused != nullptr ? reused : make();
            const uint32_t loops = as->loops, updates = as->updates, opened = as->open,
                           closed = as->closed;
            fp.add(astar_run(as, q.x0, q.y0, q.x1, q.y1));
            for (uint32_t v : {uint32_t{as->have_route}, as->steps, as->score, as->bestx, as->besty,
                               as->gets, as->loops - loops, as->updates - updates,
                               as->open - opened, as->closed - closed}) {
                fp.add(v);
            }
            for (direction_t d : directions_of(as)) fp.add(d);
            if (reused == nullptr) astar_destroy(as);
        }
        if (reused != nullptr) astar_destroy(reused);
    }
    return fp.h;
}

INSTANTIATE_TEST_SUITE_P(Astar, AstarPinned, testing::ValuesIn(kPinned),
                         [](const testing::TestParamInfo<PinnedCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- time limit ---------------------------------------------------------------

struct TimeoutCase {
    const char* name;
    int slow_x;  // reading this cell of the row lets the limit pass
    Outcome expected;
};

// Row "..........", start (2, 0), target (9, 0), 4-way: each iteration closes
// one square and reads the next one to the right.
const TimeoutCase kTimeouts[] = {
    // Passed before the first iteration: nothing closed, nothing recorded.
    {"first_iteration", 2, {ASTAR_TIMEOUT, false, 0, "", 0, 0, 0}},
    // Only the start is closed, so it is the best square: no route.
    {"start_still_best", 3, {ASTAR_TIMEOUT, false, 0, "", 2, 0, 56}},
    {"route_to_best_closed", 4, {ASTAR_TIMEOUT, true, 1, "2", 3, 0, 58}},
};

class AstarTimeout : public AstarTest, public testing::WithParamInterface<TimeoutCase> {};

TEST_P(AstarTimeout, EndsWithBestCompromise) {
    const TimeoutCase& c = GetParam();
    use_map({".........."}, 0);
    g_slow_x = c.slow_x;
    g_slow_y = 0;
    g_sleep_us = 40000;
    astar_t* as = new_default_search();
    astar_set_movement_mode(as, 0);
    astar_set_timeout(as, 20000);
    EXPECT_EQ(search(as, 2, 0, 9, 0), c.expected);
    EXPECT_STREQ(as->str_result, "ASTAR_TIMEOUT");
    EXPECT_GE(as->usecs, 20000u);
    astar_destroy(as);
}

INSTANTIATE_TEST_SUITE_P(Astar, AstarTimeout, testing::ValuesIn(kTimeouts),
                         [](const testing::TestParamInfo<TimeoutCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- checks that end the program ----------------------------------------------

TEST(AstarDeathTest, NullObjectIsRejected) {
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"destroy", [] { astar_destroy(nullptr); }},
        {"set_origin", [] { astar_set_origin(nullptr, 0, 0); }},
        {"set_max_cost", [] { astar_set_max_cost(nullptr, 1); }},
        {"set_timeout", [] { astar_set_timeout(nullptr, 1); }},
        {"set_movement_mode", [] { astar_set_movement_mode(nullptr, 0); }},
        {"set_dxy", [] { astar_set_dxy(nullptr, 0, 0, 1); }},
        {"set_cost", [] { astar_set_cost(nullptr, 0, 1); }},
        {"set_steering_penalty", [] { astar_set_steering_penalty(nullptr, 0); }},
        {"set_heuristic_factor", [] { astar_set_heuristic_factor(nullptr, 1); }},
        {"reset", [] { astar_reset(nullptr); }},
        {"init_grid", [] { astar_init_grid(nullptr, 0, 0, map_cost, nullptr); }},
        {"run", [] { astar_run(nullptr, 0, 0, 1, 1); }},
        {"get_directions",
         [] {
             direction_t* list = nullptr;
             astar_get_directions(nullptr, &list);
         }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_DEATH(call(), "as != NULL");
    }
}

TEST(AstarDeathTest, BadArgumentsAreRejected) {
    astar_t* as = astar_new(4, 4, map_cost, nullptr, nullptr);
    EXPECT_DEATH(astar_get_directions(as, nullptr), "directions != NULL");
    EXPECT_DEATH(astar_free_directions(nullptr), "directions != NULL");
    const uint8_t row[3] = {1, 1, 1};
    EXPECT_DEATH(astar_set_costs(as, row, 3), "stride >= as->w");
    // Ends off the grid are refused before a square is read, whatever the grid's origin.
    astar_set_origin(as, 0, 0);
    EXPECT_DEATH(astar_run(as, 4, 0, 1, 1), "x0 < as->w && y0 < as->h");
    EXPECT_DEATH(astar_run(as, 0, 7, 1, 1), "x0 < as->w && y0 < as->h");
    EXPECT_DEATH(astar_run(as, 0, 0, 1, 4), "x1 < as->w && y1 < as->h");
    astar_destroy(as);
    astar_t* flat = astar_new(0, 4, map_cost, nullptr, nullptr);
    EXPECT_DEATH(astar_init_grid(flat, 0, 0, map_cost, nullptr), "as->w > 0");
    astar_destroy(flat);
    astar_t* thin = astar_new(4, 0, map_cost, nullptr, nullptr);
    EXPECT_DEATH(astar_init_grid(thin, 0, 0, map_cost, nullptr), "as->h > 0");
    astar_destroy(thin);
}


void search_without_grid() {
    // 2^23 squares: the heap's 96 MiB fit in the headroom, the grid's 128 MiB do not.
    limit_address_space(160u << 20);
    astar_t* as = astar_new(1u << 12, 1u << 11, map_cost, nullptr, nullptr);
    if (as->grid != nullptr) exit(0);
    astar_set_origin(as, 0, 0);
    astar_run(as, 0, 0, 1, 1);
}

// The grid is the one allocation the object survives without; searching
// then stops at its check.
TEST(AstarDeathTest, MissingGridStopsTheSearch) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the cap allows";
#endif
    EXPECT_DEATH(search_without_grid(), "as->grid != NULL");
}

}  // namespace
