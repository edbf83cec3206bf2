// astar: grid A* search with lazily read cell costs; see astar.h.
#include "input/libastar/astar.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

// The main loop's per-neighbour steps: each must fold into the unrolled loop
// (a call per neighbour costs more than the step itself).
#define ASTAR_ALWAYS_INLINE inline __attribute__((always_inline))

// ---- constant tables --------------------------------------------------------

// Default offsets and move costs by direction code, clockwise from "up";
// every new object gets its own copy.
static constexpr int32_t _dx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
static constexpr int32_t _dy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
static constexpr int32_t _mc[8] = {10, 14, 10, 14, 10, 14, 10, 14};

static constexpr const char* _astar_result_names[] = {
    "ASTAR_FOUND",          "ASTAR_NOTHING",     "ASTAR_NOTFOUND",
    "ASTAR_TRIVIAL",        "ASTAR_TIMEOUT",     "ASTAR_GRID_NOT_INITIALISED",
    "ASTAR_ORIGIN_NOT_SET", "ASTAR_AMONTILLADO",
};
static_assert(std::size(_astar_result_names) == ASTAR_RESULT_MAX);

static constexpr uint32_t kNoScore = 0xFFFFFFFFu;
static constexpr int32_t kDefaultSteeringPenalty = 5;
static constexpr int32_t kDefaultHeuristicFactor = 8;

// ---- helpers ----------------------------------------------------------------

static inline uint32_t manhattan_distance(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    const int32_t dx = static_cast<int32_t>(x1 - x0);
    const int32_t dy = static_cast<int32_t>(y1 - y0);
    return static_cast<uint32_t>(dx < 0 ? -dx : dx) + static_cast<uint32_t>(dy < 0 ? -dy : dy);
}

static uint32_t to_usecs(const struct timeval& tv) {
    return static_cast<uint32_t>(static_cast<uint64_t>(tv.tv_sec) * 1000000u +
                                 static_cast<uint64_t>(tv.tv_usec));
}

// Microseconds since t0 on the wall clock, wrapping like any uint32_t.
static uint32_t get_time_difference(const struct timeval& t0) {
    struct timeval now;
    gettimeofday(&now, nullptr);
    return to_usecs(now) - to_usecs(t0);
}

// Stores and returns a result code with its name and the search's duration.
static uint32_t _astar_finish(astar_t* as, uint32_t result) {
    as->result = result;
    as->str_result = _astar_result_names[result];
    as->usecs = get_time_difference(as->t0);
    return result;
}

// Reads s's cost on its first touch in this search; (x, y) is its position.
static ASTAR_ALWAYS_INLINE void _astar_read_square(astar_t* as, square_t* s, uint32_t x,
                                                   uint32_t y) {
    if (s->init) return;
    // Built in a local and stored whole: setting the bit-fields one by one in
    // memory costs a store-forwarding stall per field on this hot path.
    // dir and rdir are kept: they mean nothing until this search sets them.
    square_t fresh = *s;
    fresh.f = fresh.g = fresh.h = 0;
    fresh.cost = as->get(x + as->origin_x, y + as->origin_y);
    fresh.open = fresh.closed = fresh.route = 0;
    fresh.init = 1;
    ASTAR_CHECK(fresh.init);
    *s = fresh;
    as->gets++;
}

// The square at ofs (grid position x, y), its cost read on first touch.
static inline square_t* get_square(astar_t* as, uint32_t ofs, uint32_t x, uint32_t y) {
    ASTAR_CHECK(as != NULL);
    square_t* s = &as->grid[ofs];
    _astar_read_square(as, s, x, y);
    return s;
}

static void astar_reset_grid(astar_t* as) {
    const uint32_t n = as->w * as->h;
    for (uint32_t i = 0; i < n; i++) {
        as->grid[i].init = 0;
        as->grid[i].route = 0;
    }
}

// Exact ofs / w by multiplication: a hardware division on every iteration of
// the main loop sits on its critical path (the popped square's position).
// The reciprocal is exact for every 32-bit ofs when w >= 2; w == 1 keeps
// ofs itself.
struct _astar_divider {
    uint64_t m;
    uint32_t w;
};

static inline _astar_divider _astar_divider_new(uint32_t w) {
    return {w > 1 ? UINT64_C(0xFFFFFFFFFFFFFFFF) / w + 1 : 0, w};
}

static inline uint32_t _astar_div(const _astar_divider& d, uint32_t ofs) {
    if (d.w <= 1) return ofs;
    return static_cast<uint32_t>((static_cast<unsigned __int128>(d.m) * ofs) >> 64);
}

// ---- lifetime and settings --------------------------------------------------

// The object, its heap (record and both arrays) and its grid in one block: a
// caller that creates an object per query pays one allocation, not five.
// Null when the area is empty, too large for the heap's 32-bit capacity, or
// the block cannot be had; the caller then allocates piece by piece.
static astar_t* _astar_new_one_block(uint32_t w, uint32_t h) {
    const size_t n = static_cast<size_t>(w) * h;
    if (n == 0 || n > UINT32_MAX) return nullptr;
    // Every part's size is a multiple of 8 except the last, so each starts aligned.
    static_assert(sizeof(astar_t) % 8 == 0 && sizeof(asheap_t) % 8 == 0);
    static_assert(sizeof(square_t) % 8 == 0 && alignof(square_t) <= 8);
    const size_t heap_at = sizeof(astar_t);
    const size_t squares_at = heap_at + sizeof(asheap_t);
    const size_t grid_at = squares_at + n * sizeof(square_t*);
    const size_t data_at = grid_at + n * sizeof(square_t);
    const size_t size = data_at + n * sizeof(uint32_t);
    char* block = static_cast<char*>(malloc(size));
    if (block == nullptr) return nullptr;
    astar_t* as = reinterpret_cast<astar_t*>(block);
    memset(as, 0, sizeof(astar_t));
    // Zero-filled, so every square starts unread; the heap's arrays need no fill.
    as->grid = reinterpret_cast<square_t*>(block + grid_at);
    memset(static_cast<void*>(as->grid), 0, n * sizeof(square_t));
    as->heap = reinterpret_cast<asheap_t*>(block + heap_at);
    astar_heap_place(as->heap, reinterpret_cast<uint32_t*>(block + data_at),
                     reinterpret_cast<square_t**>(block + squares_at), w * h, w * h);
    as->one_block = 1;
    return as;
}

astar_t* astar_new(uint32_t w, uint32_t h, astar_get_t get, astar_heuristic_t heuristic) {
    astar_t* as = _astar_new_one_block(w, h);
    if (as == nullptr) {
        // calloc: every field not named below starts at 0 / null / clear.
        as = static_cast<astar_t*>(calloc(1, sizeof(astar_t)));
        if (as == nullptr) {
            perror("astar_new(), allocating memory");
            exit(1);
        }
        as->heap = astar_heap_new(w * h, w * h);
        // Zero-filled, so every square starts unread; on failure the object lives
        // on without a grid and every search stops at its precondition.
        as->grid = static_cast<square_t*>(calloc(static_cast<size_t>(w) * h, sizeof(square_t)));
    }
    as->w = w;
    as->h = h;
    for (int d = 0; d < 8; d++) {
        as->dx[d] = _dx[d];
        as->dy[d] = _dy[d];
        as->mc[d] = _mc[d];
    }
    as->steering_penalty = kDefaultSteeringPenalty;
    as->heuristic_factor = kDefaultHeuristicFactor;
    as->heuristic = heuristic != nullptr ? heuristic : manhattan_distance;
    as->get = get;
    as->bestscore = kNoScore;
    as->move_8way = 1;
    as->must_reset = 1;
    return as;
}

void astar_destroy(astar_t* as) {
    ASTAR_CHECK(as != NULL);
    astar_heap_destroy(as->heap);  // frees nothing of a shared block
    if (!as->one_block) free(as->grid);
    free(as);
}

void astar_set_origin(astar_t* as, uint32_t x, uint32_t y) {
    ASTAR_CHECK(as != NULL);
    as->origin_x = x;
    as->origin_y = y;
    as->origin_set = 1;
}

void astar_set_max_cost(astar_t* as, uint32_t max_cost) {
    ASTAR_CHECK(as != NULL);
    as->max_cost = max_cost;
}

void astar_set_timeout(astar_t* as, uint32_t timeout) {
    ASTAR_CHECK(as != NULL);
    as->timeout = timeout;
}

void astar_set_movement_mode(astar_t* as, int mode) {
    ASTAR_CHECK(as != NULL);
    as->move_8way = static_cast<uint32_t>(mode) & 1u;
}

void astar_set_dxy(astar_t* as, direction_t dir, int32_t dx, int32_t dy) {
    ASTAR_CHECK(as != NULL);
    as->dx[dir & 7] = dx;
    as->dy[dir & 7] = dy;
}

void astar_set_cost(astar_t* as, direction_t dir, int32_t cost) {
    ASTAR_CHECK(as != NULL);
    as->mc[dir & 7] = cost;
}

void astar_set_steering_penalty(astar_t* as, int32_t steering_penalty) {
    ASTAR_CHECK(as != NULL);
    as->steering_penalty = steering_penalty;
}

void astar_set_heuristic_factor(astar_t* as, int32_t heuristic_factor) {
    ASTAR_CHECK(as != NULL);
    as->heuristic_factor = heuristic_factor;
}

void astar_reset(astar_t* as) {
    ASTAR_CHECK(as != NULL);
    as->steps = 0;
    as->score = 0;
    as->usecs = 0;
    as->gets = 0;
    as->bestofs = as->bestx = as->besty = 0;
    as->result = ASTAR_NOTHING;
    as->str_result = _astar_result_names[ASTAR_NOTHING];
    as->bestscore = kNoScore;
    as->have_best = 0;
    as->have_route = 0;
    astar_heap_clear(as->heap);
    // Costs read in advance by astar_init_grid survive until a search uses
    // them. Before the first search (grid_init clear) the grid is still all
    // zeros from creation, so there is nothing to clear.
    if (as->grid_init && !as->grid_clean && as->grid != nullptr) astar_reset_grid(as);
}

void astar_init_grid(astar_t* as, uint32_t origin_x, uint32_t origin_y, astar_get_t get) {
    ASTAR_CHECK(as != NULL);
    ASTAR_CHECK(as->grid != NULL);
    ASTAR_CHECK(as->w > 0);
    ASTAR_CHECK(as->h > 0);
    ASTAR_CHECK(get != NULL);
    astar_set_origin(as, origin_x, origin_y);
    as->get = get;
    // Every square is read afresh, whatever its init bit says: the caller
    // asks for the costs as they are now.
    square_t* square = as->grid;
    for (uint32_t y = 0; y < as->h; y++) {
        for (uint32_t x = 0; x < as->w; x++, square++) {
            square->cost = get(x + origin_x, y + origin_y);
            square->f = square->g = square->h = 0;
            square->open = square->closed = square->route = 0;
            square->init = 1;
            ASTAR_CHECK(square->init);
        }
    }
    as->gets += as->w * as->h;
    as->grid_init = 1;
    as->grid_clean = 1;
}

// The weighted estimate; the default one is called directly so it inlines.
static inline uint32_t _astar_estimate(const astar_t* as, uint32_t x, uint32_t y) {
    const uint32_t d = as->heuristic == manhattan_distance
                           ? manhattan_distance(x, y, as->x1, as->y1)
                           : as->heuristic(x, y, as->x1, as->y1);
    return d * static_cast<uint32_t>(as->heuristic_factor);
}

// ---- open and closed lists --------------------------------------------------

static ASTAR_ALWAYS_INLINE void astar_add_open(astar_t* as, square_t* s, uint32_t gridofs,
                                               uint32_t g, uint32_t h) {
    ASTAR_CHECK(as != NULL);
    ASTAR_CHECK(&(as->grid[gridofs]) == s);
    ASTAR_CHECK(s->init);
    ASTAR_CHECK(!s->open);
    s->g = g;
    s->h = h;
    s->f = g + h;
    s->open = 1;
    astar_heap_add(as->heap, s->f, s);
    as->open++;
}

// A cheaper way to an open square: lower its scores and its heap key.
static void astar_update(astar_t* as, square_t* square, uint32_t gridofs, uint32_t g) {
    ASTAR_CHECK(as != NULL);
    ASTAR_CHECK(square != NULL);
    ASTAR_CHECK(&(as->grid[gridofs]) == square);
    ASTAR_CHECK(square->g > g);
    square->f = g + square->h;
    square->g = g;
    const int32_t newofs = astar_heap_update(as->heap, square);
    ASTAR_CHECK(as->heap->data[newofs] == square->f);
    as->updates++;
}

// ---- routes -----------------------------------------------------------------

// Walks the parent chain from ofs back to the start, setting `route` and
// `rdir` (pointing towards ofs) on the way; steps counts the moves.
// Returns 1 on reaching the start, 0 if a step would leave the grid.
static int astar_mark_route(astar_t* as, uint32_t ofs) {
    ASTAR_CHECK(as != NULL);
    ASTAR_CHECK(as->grid != NULL);
    ASTAR_CHECK(as->heap != NULL);
    square_t* const grid = as->grid;
    grid[ofs].route = 1;
    as->steps = 0;
    uint32_t x = ofs % as->w;
    uint32_t y = ofs / as->w;
    // A parent chain never holds more than every square once; the bound only
    // matters if custom offsets broke the d / d ^ 4 symmetry.
    const uint32_t area = as->w * as->h;
    while (as->steps < area) {
        const uint32_t d = grid[ofs].dir;
        const uint32_t nx = x + static_cast<uint32_t>(as->dx[d]);
        const uint32_t ny = y + static_cast<uint32_t>(as->dy[d]);
        if (nx >= as->w || ny >= as->h) return 0;
        x = nx;
        y = ny;
        ofs = ny * as->w + nx;
        square_t marked = grid[ofs];  // one write of the flags word, not two
        marked.route = 1;
        marked.rdir = d ^ 4;
        grid[ofs] = marked;
        as->steps++;
        if (ofs == as->ofs0) return 1;
    }
    return 0;
}

// When no route to the target exists: lead to the closed square with the
// smallest estimate, unless that is the start itself.
static void astar_find_best_compromise(astar_t* as) {
    if (!as->have_best) return;
    as->bestx = as->bestofs % as->w;
    as->besty = as->bestofs / as->w;
    as->score = as->grid[as->bestofs].f;
    if (as->bestofs != as->ofs0) {
        astar_mark_route(as, as->bestofs);
        as->have_route = 1;
    }
}

// ---- main loop steps --------------------------------------------------------

static int _astar_main_found(astar_t* as, uint32_t ofs) {
    if (ofs != as->ofs1) return 0;
    astar_mark_route(as, ofs);
    as->bestofs = as->ofs1;
    as->bestx = as->x1;
    as->besty = as->y1;
    as->score = as->grid[ofs].f;
    as->have_route = 1;
    return 1;
}

static int _astar_main_timeout(astar_t* as) {
    if (as->timeout == 0 || get_time_difference(as->t0) < as->timeout) return 0;
    astar_find_best_compromise(as);
    return 1;
}

// Only once the current square is closed does an empty open list mean the
// end: a not-yet-closed current square is expanded first.
static int _astar_main_notfound(astar_t* as, const square_t* current) {
    if (!astar_heap_is_empty(as->heap) || !current->closed) return 0;
    astar_find_best_compromise(as);
    return 1;
}

// Only the start can be current while blocked: blocked neighbours are never opened.
static int _astar_main_blocked(astar_t* as, const square_t* current, uint32_t ofs) {
    if (current->cost != ASTAR_BLOCKED) return 0;
    as->bestofs = ofs;
    as->bestx = ofs % as->w;
    as->besty = ofs / as->w;
    as->score = current->f;
    as->have_route = 0;
    return 1;
}

// The search's settings as the main loop sees them, copied into locals once:
// read through `as`, every store into a square (uint32_t, like most fields of
// astar_t) would force the compiler to load them again.
struct _astar_loop_t {
    square_t* grid;
    asheap_t* heap;
    astar_get_t get;
    astar_heuristic_t heuristic;
    uint32_t w, h;
    uint32_t origin_x, origin_y;
    uint32_t x1, y1;
    uint32_t factor;
    uint32_t max_cost;
    int32_t dx[8], dy[8], mc[8];
};

static inline _astar_loop_t _astar_loop_new(const astar_t* as) {
    _astar_loop_t l;
    l.grid = as->grid;
    l.heap = as->heap;
    l.get = as->get;
    l.heuristic = as->heuristic;
    l.w = as->w;
    l.h = as->h;
    l.origin_x = as->origin_x;
    l.origin_y = as->origin_y;
    l.x1 = as->x1;
    l.y1 = as->y1;
    l.factor = static_cast<uint32_t>(as->heuristic_factor);
    l.max_cost = as->max_cost;
    for (int d = 0; d < 8; d++) {
        l.dx[d] = as->dx[d];
        l.dy[d] = as->dy[d];
        l.mc[d] = as->mc[d];
    }
    return l;
}

// (nx, ny) is the position of adj_ofs, passed in to spare a division.
static ASTAR_ALWAYS_INLINE void _astar_main_maybe_update_square(astar_t* as,
                                                                const _astar_loop_t& l,
                                                                const square_t* square,
                                                                square_t* adj, uint32_t adj_ofs,
                                                                uint32_t dir, uint32_t nx,
                                                                uint32_t ny,
                                                                uint32_t turn_penalty,
                                                                uint32_t& opened) {
    const uint32_t back = dir ^ 4;
    // Added through a mask, not a branch: whether a step turns is a coin toss
    // for the branch predictor, and this runs for every neighbour.
    const uint32_t turns = square->dir != back;
    const uint32_t g = square->g + static_cast<uint32_t>(l.mc[back]) + adj->cost +
                       (turn_penalty & (0u - turns));
    if (adj->open) {
        if (g < adj->g) {
            astar_update(as, adj, adj_ofs, g);
            adj->dir = back;
        }
        return;
    }
    const uint32_t d = l.heuristic == manhattan_distance ? manhattan_distance(nx, ny, l.x1, l.y1)
                                                        : l.heuristic(nx, ny, l.x1, l.y1);
    const uint32_t h = d * l.factor;
    if (l.max_cost == 0 || g < l.max_cost) {
        ASTAR_CHECK(adj->init);
        adj->g = g;
        adj->h = h;
        adj->f = g + h;
        adj->open = 1;
        astar_heap_add(l.heap, g + h, adj);
        opened++;
    }
    adj->dir = back;
}

// Considers the neighbour of square (at ofs, position x, y) in direction d:
// reads it, and opens it or lowers its scores unless it is off the grid,
// blocked or closed. kDefaultDxy: the offsets are the default table's, so with d known at
// compile time each neighbour's position folds to constants and only the
// bounds it can cross are tested.
template <bool kDefaultDxy>
static ASTAR_ALWAYS_INLINE void _astar_main_expand(astar_t* as, const _astar_loop_t& l,
                                                   const square_t* square, uint32_t ofs,
                                                   uint32_t x, uint32_t y, uint32_t d,
                                                   uint32_t turn_penalty, uint32_t& opened,
                                                   uint32_t& gets) {
    const int32_t ddx = kDefaultDxy ? _dx[d] : l.dx[d];
    const int32_t ddy = kDefaultDxy ? _dy[d] : l.dy[d];
    // Unsigned: a step left of or above the grid wraps to a huge value.
    const uint32_t nx = x + static_cast<uint32_t>(ddx);
    const uint32_t ny = y + static_cast<uint32_t>(ddy);
    uint32_t adj_ofs;
    if (kDefaultDxy) {
        // The current square is inside the grid: a zero offset cannot leave it.
        if (ddx != 0 && nx >= l.w) return;
        if (ddy != 0 && ny >= l.h) return;
        adj_ofs = ofs + static_cast<uint32_t>(ddy) * l.w + static_cast<uint32_t>(ddx);
    } else {
        if (nx >= l.w || ny >= l.h) return;
        adj_ofs = ny * l.w + nx;
    }
    square_t* adj = &l.grid[adj_ofs];
    if (!adj->init) {
        // Built in a local and stored whole, as in _astar_read_square.
        square_t fresh = *adj;
        fresh.f = fresh.g = fresh.h = 0;
        fresh.cost = l.get(nx + l.origin_x, ny + l.origin_y);
        fresh.open = fresh.closed = fresh.route = 0;
        fresh.init = 1;
        *adj = fresh;
        gets++;
    }
    // One branch for both reasons to skip: each alone is hard to predict.
    if ((adj->cost == ASTAR_BLOCKED) | adj->closed) return;
    _astar_main_maybe_update_square(as, l, square, adj, adj_ofs, d, nx, ny, turn_penalty, opened);
}

template <bool kDefaultDxy>
static uint32_t astar_main_loop(astar_t* as) {
    square_t* square = get_square(as, as->ofs0, as->x0, as->y0);
    ASTAR_CHECK(square->g == 0);
    ASTAR_CHECK(square->h == 0);
    ASTAR_CHECK(square->open == 0);
    ASTAR_CHECK(square->closed == 0);
    astar_add_open(as, square, as->ofs0, 0, _astar_estimate(as, as->x0, as->y0));
    uint32_t ofs = as->ofs0;
    const _astar_loop_t l = _astar_loop_new(as);
    const uint32_t w = l.w;
    const _astar_divider by_w = _astar_divider_new(w);
    const square_t* const start = &l.grid[as->ofs0];
    const uint32_t steering_penalty = static_cast<uint32_t>(as->steering_penalty);
    const bool move_8way = as->move_8way;

    // Running state kept in locals through the loop and stored back before
    // any way out, so the steps that end the search see it in `as`.
    uint32_t loops = as->loops, opened = as->open, closed = as->closed, gets = as->gets;
    uint32_t bestscore = as->bestscore, bestofs = as->bestofs;
    uint32_t have_best = as->have_best;
    const auto store_back = [&] {
        as->loops = loops;
        as->open = opened;
        as->closed = closed;
        as->gets = gets;
        as->bestscore = bestscore;
        as->bestofs = bestofs;
        as->have_best = have_best;
    };

    for (;;) {
        const uint32_t y = _astar_div(by_w, ofs);
        const uint32_t x = ofs - y * w;
        loops++;
        if (ofs == as->ofs1) {
            store_back();
            _astar_main_found(as, ofs);
            return ASTAR_FOUND;
        }
        if (as->timeout != 0) {
            store_back();
            if (_astar_main_timeout(as)) return ASTAR_TIMEOUT;
        }
        if (astar_heap_is_empty(l.heap) || square->cost == ASTAR_BLOCKED) {
            store_back();
            if (_astar_main_notfound(as, square)) return ASTAR_NOTFOUND;
            if (_astar_main_blocked(as, square, ofs)) return ASTAR_AMONTILLADO;
        }

        // Fixed trip counts, unrolled: a loop whose stride is only known at
        // run time costs a mispredicted exit on every square.
        // None out of the start square, which was reached from nowhere.
        const uint32_t turn_penalty = square == start ? 0u : steering_penalty;
        if (move_8way) {
#pragma GCC unroll 8
            for (uint32_t d = 0; d < 8; d++) {
                _astar_main_expand<kDefaultDxy>(as, l, square, ofs, x, y, d, turn_penalty, opened,
                                                gets);
            }
        } else {
#pragma GCC unroll 4
            for (uint32_t d = 0; d < 8; d += 2) {
                _astar_main_expand<kDefaultDxy>(as, l, square, ofs, x, y, d, turn_penalty, opened,
                                                gets);
            }
        }

        // Close the square. Strictly smaller: of equally near squares the
        // first closed stays best. Selected without a branch, as whether a
        // square is nearer is unpredictable.
        ASTAR_CHECK(square->open == 1);
        opened--;
        closed++;
        square->open = 0;
        square->closed = 1;
        const bool nearer = square->h < bestscore;
        bestscore = nearer ? square->h : bestscore;
        bestofs = nearer ? ofs : bestofs;
        have_best |= nearer;

        // The start square stays on the heap when it becomes current, and is
        // skipped here as closed when it comes up.
        while (!astar_heap_is_empty(l.heap)) {
            square_t* next = nullptr;
            const uint32_t current_f = astar_heap_pop(l.heap, &next);
            ASTAR_CHECK(next->f == current_f);
            if (!next->closed) {
                square = next;
                ofs = static_cast<uint32_t>(next - l.grid);
                break;
            }
        }
    }
}

// ---- public search ----------------------------------------------------------

uint32_t astar_run(astar_t* as, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    ASTAR_CHECK(as != NULL);
    ASTAR_CHECK(as->grid != NULL);
    ASTAR_CHECK(as->heap != NULL);
    gettimeofday(&as->t0, nullptr);
    if (as->must_reset) astar_reset(as);
    as->must_reset = 1;

    as->x0 = x0;
    as->y0 = y0;
    as->x1 = x1;
    as->y1 = y1;
    as->ofs0 = as->w * y0 + x0;
    as->ofs1 = as->w * y1 + x1;
    if (as->heuristic == nullptr) as->heuristic = manhattan_distance;

    if (as->get == nullptr) {
        as->have_route = 0;
        return _astar_finish(as, ASTAR_GRID_NOT_INITIALISED);
    }
    as->grid_init = 1;
    if (!as->origin_set) {
        as->have_route = 0;
        return _astar_finish(as, ASTAR_ORIGIN_NOT_SET);
    }
    if (x0 == x1 && y0 == y1) {
        as->bestofs = as->ofs1;
        as->bestx = x1;
        as->besty = y1;
        as->score = 0;
        as->have_route = 0;
        return _astar_finish(as, ASTAR_TRIVIAL);
    }
    // From here on the grid holds search state, so the next reset clears it.
    as->grid_clean = 0;
    bool default_dxy = true;
    for (int d = 0; d < 8; d++) {
        default_dxy = default_dxy && as->dx[d] == _dx[d] && as->dy[d] == _dy[d];
    }
    return _astar_finish(as, default_dxy ? astar_main_loop<true>(as) : astar_main_loop<false>(as));
}

uint32_t astar_get_directions(astar_t* as, direction_t** directions) {
    ASTAR_CHECK(as != NULL);
    ASTAR_CHECK(as->grid != NULL);
    ASTAR_CHECK(as->heap != NULL);
    ASTAR_CHECK(directions != NULL);
    if (!as->have_route) return 0;
    direction_t* list = static_cast<direction_t*>(malloc(as->steps + 1u));
    if (list == nullptr) {
        // The caller can carry on as if there were no route.
        perror("astar_get_directions(), allocating memory");
        return 0;
    }
    uint32_t ofs = as->ofs0;
    for (uint32_t i = 0; i < as->steps; i++) {
        const uint32_t d = as->grid[ofs].rdir;
        list[i] = static_cast<direction_t>(d);
        ofs += static_cast<uint32_t>(as->dx[d]) + static_cast<uint32_t>(as->dy[d]) * as->w;
    }
    list[as->steps] = ASTAR_END_OF_ROUTE;
    *directions = list;
    return as->steps;
}

void astar_free_directions(direction_t* directions) {
    ASTAR_CHECK(directions != NULL);
    free(directions);
}
