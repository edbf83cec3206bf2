// astar: grid A* search with lazily read cell costs; see astar.h.
#include "lib/libastar/astar.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// ---- constant tables --------------------------------------------------------

// Default offsets and move costs by direction code, clockwise from "up";
// every new object gets its own copy.
constexpr int32_t _dx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int32_t _dy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
constexpr int32_t _mc[8] = {10, 14, 10, 14, 10, 14, 10, 14};

constexpr const char* _astar_result_names[] = {
    "ASTAR_FOUND",          "ASTAR_NOTHING",     "ASTAR_NOTFOUND",
    "ASTAR_TRIVIAL",        "ASTAR_TIMEOUT",     "ASTAR_GRID_NOT_INITIALISED",
    "ASTAR_ORIGIN_NOT_SET", "ASTAR_AMONTILLADO",
};
static_assert(std::size(_astar_result_names) == ASTAR_RESULT_MAX);

constexpr uint32_t kNoScore = 0xFFFFFFFFu;
constexpr int32_t kDefaultSteeringPenalty = 5;
constexpr int32_t kDefaultHeuristicFactor = 8;

// ---- helpers ----------------------------------------------------------------

uint32_t manhattan_distance(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    const int32_t dx = static_cast<int32_t>(x1 - x0);
    const int32_t dy = static_cast<int32_t>(y1 - y0);
    return static_cast<uint32_t>(dx < 0 ? -dx : dx) + static_cast<uint32_t>(dy < 0 ? -dy : dy);
}

// Microseconds since the epoch on the wall clock, cut to 32 bits: differences wrap like any
// uint32_t, which is all the search asks of them.
uint32_t wall_clock_usecs() {
    const int64_t us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return static_cast<uint32_t>(us);
}

// Microseconds since t0 on the wall clock.
uint32_t get_time_difference(uint32_t t0) { return wall_clock_usecs() - t0; }

// Stores and returns a result code with its name and the search's duration.
uint32_t _astar_finish(astar_t* as, uint32_t result) {
    as->result = result;
    as->str_result = _astar_result_names[result];
    as->usecs = get_time_difference(as->t0);
    return result;
}

// `at` rounded up to a multiple of `alignment` (a power of two).
constexpr uint64_t _astar_align_up(uint64_t at, uint64_t alignment) { return (at + alignment - 1) & ~(alignment - 1); }

// The object, its heap (record and both arrays) and its grid in one block: a
// caller that creates an object per query pays one allocation, not five.
// Null when the area is empty, too large for the heap's 32-bit capacity or for
// one block of the address space, or the block cannot be had; the caller then
// allocates piece by piece.
astar_t* _astar_new_one_block(uint32_t w, uint32_t h) {
    // Sizes are counted in 64 bits: on a 32-bit target a size_t would wrap.
    const uint64_t n = static_cast<uint64_t>(w) * h;
    if (n == 0 || n > UINT32_MAX) return nullptr;
    // Each part starts at the next multiple of its own alignment: the parts' sizes depend on the
    // width of a pointer (n pointers of 4 bytes on a 32-bit target need not end on 8).
    static_assert(alignof(astar_t) <= alignof(std::max_align_t) && alignof(asheap_t) <= alignof(std::max_align_t));
    const uint64_t heap_at = _astar_align_up(sizeof(astar_t), alignof(asheap_t));
    // NOLINTBEGIN(bugprone-sizeof-expression): arrays of pointers to cells
    const uint64_t squares_at = _astar_align_up(heap_at + sizeof(asheap_t), alignof(square_t*));
    const uint64_t grid_at = _astar_align_up(squares_at + n * sizeof(square_t*), alignof(square_t));
    const uint64_t data_at = _astar_align_up(grid_at + n * sizeof(square_t), alignof(uint32_t));
    // NOLINTEND(bugprone-sizeof-expression)
    const uint64_t size = data_at + n * sizeof(uint32_t);
    if (size > SIZE_MAX) return nullptr;
    char* block = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
    if (block == nullptr) return nullptr;
    astar_t* as = reinterpret_cast<astar_t*>(block);
    std::memset(static_cast<void*>(as), 0, sizeof(astar_t));
    // Zero-filled, so every square starts unread; the heap's arrays need no fill.
    as->grid = reinterpret_cast<square_t*>(block + grid_at);
    std::memset(static_cast<void*>(as->grid), 0, static_cast<size_t>(n) * sizeof(square_t));
    as->heap = reinterpret_cast<asheap_t*>(block + heap_at);
    astar_heap_place(as->heap, reinterpret_cast<uint32_t*>(block + data_at),
                     reinterpret_cast<square_t**>(block + squares_at), w * h, w * h);
    as->one_block = 1;
    return as;
}

// ---- squares ----------------------------------------------------------------

// The one place a cell's cost is read: s (at grid position x, y) gets its
// cost and starts this search fresh. dir and rdir are kept: this search sets
// them before it reads them.
//
// The square is stored whole, not field by field: a bit-field store followed
// by a read of the whole flags word stalls the load until the store retires.
inline void read_square(astar_t* as, square_t* s, uint32_t x, uint32_t y) {
    square_t fresh = {};
    fresh.cost = as->get(x + as->origin_x, y + as->origin_y, as->user);
    fresh.dir = s->dir;
    fresh.rdir = s->rdir;
    fresh.init = 1;
    *s = fresh;
    as->gets++;
}

// The square at ofs (grid position x, y), its cost read on first touch.
inline square_t* get_square(astar_t* as, uint32_t ofs, uint32_t x, uint32_t y) {
    ASTAR_CHECK_NOT_NULL(as);
    square_t* s = &as->grid[ofs];
    if (!s->init) read_square(as, s, x, y);
    ASTAR_CHECK(s->init);
    return s;
}

void astar_reset_grid(astar_t* as) {
    const uint32_t n = as->w * as->h;
    for (uint32_t i = 0; i < n; i++) {
        as->grid[i].init = 0;
        as->grid[i].route = 0;
    }
}

// The weighted distance estimate from grid position (x, y) to the target.
// The default estimate is called directly, so that it folds into the loop.
inline uint32_t estimate(const astar_t* as, uint32_t x, uint32_t y) {
    const uint32_t d = as->heuristic == manhattan_distance ? manhattan_distance(x, y, as->x1, as->y1)
                                                           : as->heuristic(x, y, as->x1, as->y1);
    return d * static_cast<uint32_t>(as->heuristic_factor);
}

// ---- open and closed lists --------------------------------------------------

inline void astar_add_open(astar_t* as, square_t* s, uint32_t gridofs, uint32_t g, uint32_t h) {
    ASTAR_CHECK_NOT_NULL(as);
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

// Strictly smaller: of equally near squares the first closed stays best.
inline void astar_add_closed(astar_t* as, square_t* s, uint32_t gridofs) {
    ASTAR_CHECK_NOT_NULL(as);
    ASTAR_CHECK(&(as->grid[gridofs]) == s);
    ASTAR_CHECK(s->init);
    ASTAR_CHECK(s->open == 1);
    as->open--;
    as->closed++;
    s->open = 0;
    s->closed = 1;
    // Selected, not branched to: whether a square is nearer is unpredictable.
    const bool nearer = s->h < as->bestscore;
    as->bestscore = nearer ? s->h : as->bestscore;
    as->bestofs = nearer ? gridofs : as->bestofs;
    as->have_best = as->have_best | nearer;
}

// A cheaper way to an open square: lower its scores and its heap key.
void astar_update(astar_t* as, square_t* square, uint32_t gridofs, uint32_t g) {
    ASTAR_CHECK_NOT_NULL(as);
    ASTAR_CHECK_NOT_NULL(square);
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
int astar_mark_route(astar_t* as, uint32_t ofs) {
    ASTAR_CHECK_NOT_NULL(as);
    ASTAR_CHECK_NOT_NULL(as->grid);
    ASTAR_CHECK_NOT_NULL(as->heap);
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
        grid[ofs].route = 1;
        grid[ofs].rdir = d ^ 4;
        as->steps++;
        if (ofs == as->ofs0) return 1;
    }
    return 0;
}

// When no route to the target exists: lead to the closed square with the
// smallest estimate, unless that is the start itself.
void astar_find_best_compromise(astar_t* as) {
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

int _astar_main_found(astar_t* as, uint32_t ofs) {
    if (ofs != as->ofs1) return 0;
    astar_mark_route(as, ofs);
    as->bestofs = as->ofs1;
    as->bestx = as->x1;
    as->besty = as->y1;
    as->score = as->grid[ofs].f;
    as->have_route = 1;
    return 1;
}

int _astar_main_timeout(astar_t* as) {
    if (as->timeout == 0 || get_time_difference(as->t0) < as->timeout) return 0;
    astar_find_best_compromise(as);
    return 1;
}

// Only once the current square is closed does an empty open list mean the
// end: a not-yet-closed current square is expanded first.
int _astar_main_notfound(astar_t* as, const square_t* current) {
    if (!astar_heap_is_empty(as->heap) || !current->closed) return 0;
    astar_find_best_compromise(as);
    return 1;
}

// Only the start can be current while blocked: blocked neighbours are never opened.
int _astar_main_blocked(astar_t* as, const square_t* current, uint32_t ofs) {
    if (current->cost != ASTAR_BLOCKED) return 0;
    as->bestofs = ofs;
    as->bestx = ofs % as->w;
    as->besty = ofs / as->w;
    as->score = current->f;
    as->have_route = 0;
    return 1;
}

// Cost from the start to `to` through `from`, stepping in direction d: the
// move back's cost, the cell's cost, and turn_penalty when the step turns
// away from the one that reached `from`. turn_penalty is the steering
// penalty, or 0 out of the start square, which no step reached.
inline uint32_t _astar_eval_g(const astar_t* as, const square_t* from, const square_t* to, uint32_t d,
                              uint32_t turn_penalty) {
    const uint32_t back = d ^ 4;
    // Whether a step turns is a coin toss for the branch predictor, so the
    // penalty is multiplied in, not branched to.
    const uint32_t turns = from->dir != back;
    return from->g + static_cast<uint32_t>(as->mc[back]) + to->cost + turns * turn_penalty;
}

// Opens adj (at adj_ofs, grid position nx, ny), reached from square in
// direction d, when its cost stays under the ceiling; either way square
// becomes its parent.
inline void _astar_main_open(astar_t* as, const square_t* square, square_t* adj, uint32_t adj_ofs, uint32_t d,
                             uint32_t nx, uint32_t ny, uint32_t turn_penalty) {
    const uint32_t g = _astar_eval_g(as, square, adj, d, turn_penalty);
    const uint32_t h = estimate(as, nx, ny);
    if (as->max_cost == 0 || g < as->max_cost) astar_add_open(as, adj, adj_ofs, g, h);
    adj->dir = d ^ 4;
}

// The neighbour adj of square in direction d, read before, neither blocked
// nor closed: lowers its scores if it is open and this way is cheaper, or
// opens it as a new square.
inline void _astar_main_maybe_update_square(astar_t* as, const square_t* square, square_t* adj, uint32_t adj_ofs,
                                            uint32_t d, uint32_t nx, uint32_t ny, uint32_t turn_penalty) {
    if (!adj->open) {
        _astar_main_open(as, square, adj, adj_ofs, d, nx, ny, turn_penalty);
        return;
    }
    const uint32_t g = _astar_eval_g(as, square, adj, d, turn_penalty);
    if (g < adj->g) {
        astar_update(as, adj, adj_ofs, g);
        adj->dir = d ^ 4;
    }
}

// Considers the neighbour of square (at ofs, grid position x, y) in
// direction d, which lies step_ofs[d] squares further on in the grid: reads
// it, and opens it or lowers its scores unless it is off the grid, blocked
// or closed.
inline void _astar_main_expand(astar_t* as, const square_t* square, uint32_t ofs, uint32_t x, uint32_t y, uint32_t d,
                               uint32_t turn_penalty, const uint32_t* step_ofs) {
    // Unsigned: a step left of or above the grid wraps to a huge value.
    const uint32_t nx = x + static_cast<uint32_t>(as->dx[d]);
    const uint32_t ny = y + static_cast<uint32_t>(as->dy[d]);
    if (nx >= as->w || ny >= as->h) return;
    const uint32_t adj_ofs = ofs + step_ofs[d];
    square_t* adj = &as->grid[adj_ofs];
    if (!adj->init) {
        // First touch in this search: once read it is neither open nor closed.
        read_square(as, adj, nx, ny);
        if (adj->cost != ASTAR_BLOCKED) {
            _astar_main_open(as, square, adj, adj_ofs, d, nx, ny, turn_penalty);
        }
        return;
    }
    // One test for both reasons to skip: each alone is hard to predict.
    if ((adj->cost == ASTAR_BLOCKED) | adj->closed) return;
    _astar_main_maybe_update_square(as, square, adj, adj_ofs, d, nx, ny, turn_penalty);
}

uint32_t astar_main_loop(astar_t* as) {
    square_t* square = get_square(as, as->ofs0, as->x0, as->y0);
    ASTAR_CHECK(square->g == 0);
    ASTAR_CHECK(square->h == 0);
    ASTAR_CHECK(square->open == 0);
    ASTAR_CHECK(square->closed == 0);
    astar_add_open(as, square, as->ofs0, 0, estimate(as, as->x0, as->y0));
    const square_t* const start = square;
    uint32_t ofs = as->ofs0;
    const uint32_t w = as->w;
    const uint32_t step = as->move_8way ? 1 : 2;  // 4-way skips the odd codes, the diagonals
    const uint32_t steering_penalty = static_cast<uint32_t>(as->steering_penalty);

    // How far each direction's neighbour lies in the grid, so that a step
    // costs an addition, not a multiplication.
    uint32_t step_ofs[8];
    for (int d = 0; d < 8; d++) {
        step_ofs[d] = static_cast<uint32_t>(as->dy[d]) * w + static_cast<uint32_t>(as->dx[d]);
    }

    for (;;) {
        const uint32_t x = ofs % w;
        const uint32_t y = ofs / w;
        as->loops++;
        if (_astar_main_found(as, ofs)) return ASTAR_FOUND;
        if (_astar_main_timeout(as)) return ASTAR_TIMEOUT;
        if (_astar_main_notfound(as, square)) return ASTAR_NOTFOUND;
        if (_astar_main_blocked(as, square, ofs)) return ASTAR_AMONTILLADO;

        const uint32_t turn_penalty = square == start ? 0 : steering_penalty;
        for (uint32_t d = 0; d < 8; d += step) {
            _astar_main_expand(as, square, ofs, x, y, d, turn_penalty, step_ofs);
        }
        astar_add_closed(as, square, ofs);
        ASTAR_CHECK(square->open == 0);
        ASTAR_CHECK(square->closed == 1);

        // The start square stays on the heap when it becomes current, and is
        // skipped here as closed when it comes up.
        while (!astar_heap_is_empty(as->heap)) {
            square_t* next = nullptr;
            const uint32_t current_f = astar_heap_pop(as->heap, &next);
            ASTAR_CHECK(next->f == current_f);
            if (!next->closed) {
                square = next;
                ofs = static_cast<uint32_t>(next - as->grid);
                break;
            }
        }
    }
}

}  // namespace

// ---- lifetime and settings --------------------------------------------------

astar_t* astar_new(uint32_t w, uint32_t h, astar_get_t get, void* user, astar_heuristic_t heuristic) {
    astar_t* as = _astar_new_one_block(w, h);
    if (as == nullptr) {
        // calloc: every field not named below starts at 0 / null / clear.
        as = static_cast<astar_t*>(std::calloc(1, sizeof(astar_t)));
        if (as == nullptr) {
            std::perror("astar_new(), allocating memory");
            std::exit(1);  // NOLINT(concurrency-mt-unsafe): the library's contract on a failed allocation
        }
        as->heap = astar_heap_new(w * h, w * h);
        // Zero-filled, so every square starts unread; on failure (or a count of
        // squares beyond a size_t) the object lives on without a grid and every
        // search stops at its precondition.
        const uint64_t squares = static_cast<uint64_t>(w) * h;
        as->grid = squares > SIZE_MAX
                       ? nullptr
                       : static_cast<square_t*>(std::calloc(static_cast<size_t>(squares), sizeof(square_t)));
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
    as->user = user;
    as->bestscore = kNoScore;
    as->move_8way = 1;
    as->must_reset = 1;
    return as;
}

void astar_destroy(astar_t* as) {
    ASTAR_CHECK_NOT_NULL(as);
    astar_heap_destroy(as->heap);  // frees nothing of a shared block
    if (!as->one_block) std::free(as->grid);
    std::free(as);
}

void astar_set_origin(astar_t* as, uint32_t x, uint32_t y) {
    ASTAR_CHECK_NOT_NULL(as);
    as->origin_x = x;
    as->origin_y = y;
    as->origin_set = 1;
}

void astar_set_max_cost(astar_t* as, uint32_t max_cost) {
    ASTAR_CHECK_NOT_NULL(as);
    as->max_cost = max_cost;
}

void astar_set_timeout(astar_t* as, uint32_t timeout) {
    ASTAR_CHECK_NOT_NULL(as);
    as->timeout = timeout;
}

void astar_set_movement_mode(astar_t* as, int mode) {
    ASTAR_CHECK_NOT_NULL(as);
    as->move_8way = static_cast<uint32_t>(mode) & 1u;
}

void astar_set_dxy(astar_t* as, direction_t dir, int32_t dx, int32_t dy) {
    ASTAR_CHECK_NOT_NULL(as);
    as->dx[dir & 7] = dx;
    as->dy[dir & 7] = dy;
}

void astar_set_cost(astar_t* as, direction_t dir, int32_t cost) {
    ASTAR_CHECK_NOT_NULL(as);
    as->mc[dir & 7] = cost;
}

void astar_set_steering_penalty(astar_t* as, int32_t steering_penalty) {
    ASTAR_CHECK_NOT_NULL(as);
    as->steering_penalty = steering_penalty;
}

void astar_set_heuristic_factor(astar_t* as, int32_t heuristic_factor) {
    ASTAR_CHECK_NOT_NULL(as);
    as->heuristic_factor = heuristic_factor;
}

// ---- searching --------------------------------------------------------------

void astar_reset(astar_t* as) {
    ASTAR_CHECK_NOT_NULL(as);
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

void astar_init_grid(astar_t* as, uint32_t origin_x, uint32_t origin_y, astar_get_t get, void* user) {
    ASTAR_CHECK_NOT_NULL(as);
    ASTAR_CHECK_NOT_NULL(as->grid);
    ASTAR_CHECK(as->w > 0);
    ASTAR_CHECK(as->h > 0);
    ASTAR_CHECK_NOT_NULL(get);
    astar_set_origin(as, origin_x, origin_y);
    as->get = get;
    as->user = user;
    // Every square is read afresh, whatever its init bit says: the caller
    // asks for the costs as they are now.
    square_t* square = as->grid;
    for (uint32_t y = 0; y < as->h; y++) {
        for (uint32_t x = 0; x < as->w; x++, square++) {
            read_square(as, square, x, y);
            ASTAR_CHECK(square->init);
        }
    }
    as->grid_init = 1;
    as->grid_clean = 1;
}

uint32_t astar_run(astar_t* as, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    ASTAR_CHECK_NOT_NULL(as);
    ASTAR_CHECK_NOT_NULL(as->grid);
    ASTAR_CHECK_NOT_NULL(as->heap);
    as->t0 = wall_clock_usecs();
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
    return _astar_finish(as, astar_main_loop(as));
}

uint32_t astar_get_directions(astar_t* as, direction_t** directions) {
    ASTAR_CHECK_NOT_NULL(as);
    ASTAR_CHECK_NOT_NULL(as->grid);
    ASTAR_CHECK_NOT_NULL(as->heap);
    ASTAR_CHECK_NOT_NULL(directions);
    if (!as->have_route) return 0;
    direction_t* list = static_cast<direction_t*>(std::malloc(as->steps + 1u));
    if (list == nullptr) {
        // The caller can carry on as if there were no route.
        std::perror("astar_get_directions(), allocating memory");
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
    ASTAR_CHECK_NOT_NULL(directions);
    std::free(directions);
}
