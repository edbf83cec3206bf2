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
    const uint64_t squares_at = _astar_align_up(heap_at + sizeof(asheap_t), alignof(square_t*));
    // NOLINTBEGIN(bugprone-sizeof-expression): an array of pointers to cells
    const uint64_t grid_at = _astar_align_up(squares_at + n * sizeof(square_t*), alignof(square_t));
    // NOLINTEND(bugprone-sizeof-expression)
    const uint64_t data_at = _astar_align_up(grid_at + n * sizeof(square_t), alignof(uint32_t));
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

// Starts square s afresh with `cost`, as the main loop's Search::fresh does, for the costs
// read in advance.
inline void fresh_square(astar_t* as, square_t* s, uint8_t cost) {
    square_t fresh = {};
    fresh.cost = cost;
    fresh.dir = s->dir;
    fresh.rdir = s->rdir;
    fresh.init = 1;
    *s = fresh;
    as->gets++;
}

void astar_reset_grid(astar_t* as) {
    const uint32_t n = as->w * as->h;
    for (uint32_t i = 0; i < n; i++) {
        as->grid[i].init = 0;
        as->grid[i].route = 0;
    }
}

// ---- routes -----------------------------------------------------------------

// Walks the parent chain from ofs back to the start, setting `route` and
// `rdir` (pointing towards ofs) on the way; steps counts the moves.
// Returns 1 on reaching the start, 0 if a step would leave the grid.
int astar_mark_route(astar_t* as, uint32_t ofs) {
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

// ---- the main loop ----------------------------------------------------------

// The main loop's working state, copied out of the search object while it runs. The loop stores
// squares and heap entries through uint32_t lvalues, which the compiler must assume may be any of
// the object's own uint32_t fields: read through the object, every setting and counter would be
// loaded again after every such store. Copied here, they stay in registers; the counters go back
// into the object whenever the loop ends or calls out.
//
// The loop's preconditions (the object with its grid and heap, ends inside the grid, a start
// square that is fresh) are checked once per search, in astar_run and at the start of the loop;
// what it does to each square (read it once, open it once, close it once) holds by its own
// construction, so nothing is checked square by square.
template <bool kGrid, bool k8way>
struct Search {
    astar_t* as;
    square_t* grid;
    asheap_t* heap;
    uint32_t* keys;  // the heap's arrays and its length, ...
    square_t** payloads;
    uint32_t length;  // ... which goes back into the heap before any call that reads it
    uint32_t w, h;
    uint32_t x1, y1, ofs1;
    uint32_t factor;
    bool manhattan;  // the default estimate, called directly so that it folds in
    astar_heuristic_t heuristic;
    uint32_t max_cost;
    const uint8_t* costs;
    uint32_t stride;
    int32_t dx[8], dy[8];
    uint32_t back_cost[8];  // mc of the move back: what a step in direction d costs
    uint32_t step_ofs[8];   // how far direction d's neighbour lies in the grid
    uint32_t gets, loops, open, closed, bestscore, bestofs;
    bool have_best;

    explicit Search(astar_t* search)
        : as(search),
          grid(search->grid),
          heap(search->heap),
          keys(search->heap->data),
          payloads(search->heap->squares),
          length(search->heap->length),
          w(search->w),
          h(search->h),
          x1(search->x1),
          y1(search->y1),
          ofs1(search->ofs1),
          factor(static_cast<uint32_t>(search->heuristic_factor)),
          manhattan(search->heuristic == manhattan_distance),
          heuristic(search->heuristic),
          max_cost(search->max_cost),
          costs(search->costs),
          stride(search->costs_stride),
          gets(search->gets),
          loops(search->loops),
          open(search->open),
          closed(search->closed),
          bestscore(search->bestscore),
          bestofs(search->bestofs),
          have_best(search->have_best) {
        for (int d = 0; d < 8; d++) {
            dx[d] = search->dx[d];
            dy[d] = search->dy[d];
            back_cost[d] = static_cast<uint32_t>(search->mc[d ^ 4]);
            step_ofs[d] = static_cast<uint32_t>(dy[d]) * w + static_cast<uint32_t>(dx[d]);
        }
    }

    // Puts the loop's state back into the object.
    void store() const {
        heap->length = length;
        as->gets = gets;
        as->loops = loops;
        as->open = open;
        as->closed = closed;
        as->bestscore = bestscore;
        as->bestofs = bestofs;
        as->have_best = have_best;
    }

    // The weighted distance estimate from grid position (x, y) to the target.
    uint32_t estimate(uint32_t x, uint32_t y) const {
        const uint32_t d = manhattan ? manhattan_distance(x, y, x1, y1) : heuristic(x, y, x1, y1);
        return d * factor;
    }

    // The cost of grid position (x, y): from the caller's grid of costs, with no call, or through
    // the caller's function at the absolute position.
    uint8_t cost(uint32_t x, uint32_t y) const {
        if constexpr (kGrid) {
            return costs[y * stride + x];
        } else {
            return as->get(x + as->origin_x, y + as->origin_y, as->user);
        }
    }

    // Starts square s afresh for this search with `c`. dir and rdir are kept: this search sets
    // them before it reads them. Stored whole, not field by field: a bit-field store followed by
    // a read of the whole flags word stalls the load until the store retires.
    void fresh(square_t* s, uint8_t c) {
        square_t f = {};
        f.cost = c;
        f.dir = s->dir;
        f.rdir = s->rdir;
        f.init = 1;
        *s = f;
        gets++;
    }

    // Inserts (key, s) into the heap as astar_heap_add does.
    void push(uint32_t key, square_t* s) {
        if (length == heap->alloc) {
            heap->length = length;
            astar_heap_grow(heap);
            keys = heap->data;
            payloads = heap->squares;
        }
        // Sift up past strictly greater parents only, so an equal key already in place stays
        // above the newcomer.
        uint32_t i = length;
        while (i > 0) {
            const uint32_t p = (i - 1) / 2;
            if (keys[p] <= key) break;
            keys[i] = keys[p];
            payloads[i] = payloads[p];
            i = p;
        }
        keys[i] = key;
        payloads[i] = s;
        length++;
    }

    // Removes the entry with the smallest key from the non-empty heap and returns its square, as
    // astar_heap_pop does: the last entry goes to the root and sinks while a child is smaller; on
    // a tie between the children the left one moves up. The child is chosen without a branch: on
    // this hot path the comparison is a coin toss for the predictor.
    square_t* pop() {
        square_t* const top = payloads[0];
        const uint32_t n = --length;
        if (n == 0) return top;
        const uint32_t key = keys[n];
        square_t* const payload = payloads[n];
        uint32_t i = 0;
        for (;;) {
            const uint32_t c1 = 2 * i + 1;
            uint32_t pick;
            uint32_t child;
            if (c1 + 1 < n) {
                const uint32_t k1 = keys[c1];
                const uint32_t k2 = keys[c1 + 1];
                pick = c1 + (k2 < k1 ? 1u : 0u);
                child = k2 < k1 ? k2 : k1;
            } else if (c1 < n) {
                pick = c1;
                child = keys[c1];
            } else {
                break;
            }
            if (key <= child) break;
            keys[i] = child;
            payloads[i] = payloads[pick];
            i = pick;
        }
        keys[i] = key;
        payloads[i] = payload;
        return top;
    }

    // Puts s, read and not open, on the open list with scores g and e.
    void add_open(square_t* s, uint32_t g, uint32_t e) {
        s->g = g;
        s->h = e;
        s->f = g + e;
        s->open = 1;
        push(s->f, s);
        open++;
    }

    // Closes the open square s at ofs. Strictly smaller: of equally near squares the first
    // closed stays best.
    void add_closed(square_t* s, uint32_t ofs) {
        open--;
        closed++;
        s->open = 0;
        s->closed = 1;
        // Selected, not branched to: whether a square is nearer is unpredictable.
        const bool nearer = s->h < bestscore;
        bestscore = nearer ? s->h : bestscore;
        bestofs = nearer ? ofs : bestofs;
        have_best = have_best | nearer;
    }

    // Cost from the start to `to` through `from`, stepping in direction d: the move back's cost,
    // the cell's cost, and turn_penalty when the step turns away from the one that reached
    // `from`. turn_penalty is the steering penalty, or 0 out of the start square, which no step
    // reached.
    uint32_t eval_g(const square_t* from, const square_t* to, uint32_t d, uint32_t turn_penalty) const {
        // Whether a step turns is a coin toss for the branch predictor, so the penalty is
        // multiplied in, not branched to.
        const uint32_t turns = from->dir != (d ^ 4);
        return from->g + back_cost[d] + to->cost + turns * turn_penalty;
    }

    // Opens adj (at grid position nx, ny), reached from square in direction d, when its cost
    // stays under the ceiling; either way square becomes its parent.
    void open_square(const square_t* square, square_t* adj, uint32_t d, uint32_t nx, uint32_t ny,
                     uint32_t turn_penalty) {
        const uint32_t g = eval_g(square, adj, d, turn_penalty);
        const uint32_t e = estimate(nx, ny);
        if (max_cost == 0 || g < max_cost) add_open(adj, g, e);
        adj->dir = d ^ 4;
    }

    // Considers the neighbour of square (at ofs, grid position x, y) in direction d: reads it,
    // and opens it or lowers its scores unless it is off the grid, blocked or closed.
    void expand(const square_t* square, uint32_t ofs, uint32_t x, uint32_t y, uint32_t d, uint32_t turn_penalty) {
        // Unsigned: a step left of or above the grid wraps to a huge value.
        const uint32_t nx = x + static_cast<uint32_t>(dx[d]);
        const uint32_t ny = y + static_cast<uint32_t>(dy[d]);
        if (nx >= w || ny >= h) return;
        square_t* adj = &grid[ofs + step_ofs[d]];
        if (!adj->init) {
            // First touch in this search: once read it is neither open nor closed.
            fresh(adj, cost(nx, ny));
            if (adj->cost != ASTAR_BLOCKED) open_square(square, adj, d, nx, ny, turn_penalty);
            return;
        }
        // One test for both reasons to skip: each alone is hard to predict.
        if ((adj->cost == ASTAR_BLOCKED) | adj->closed) return;
        if (!adj->open) {
            open_square(square, adj, d, nx, ny, turn_penalty);
            return;
        }
        const uint32_t g = eval_g(square, adj, d, turn_penalty);
        if (g < adj->g) {
            // A cheaper way to an open square: lower its scores and its heap key. Rare next to
            // the other steps, so the heap's own checked decrease-key serves.
            adj->f = g + adj->h;
            adj->g = g;
            heap->length = length;
            astar_heap_update(heap, adj);
            as->updates++;
            adj->dir = d ^ 4;
        }
    }

    // The search from the start to the target; the result code.
    uint32_t run() {
        square_t* square = &grid[as->ofs0];
        if (!square->init) fresh(square, cost(as->x0, as->y0));
        ASTAR_CHECK(square->g == 0);
        ASTAR_CHECK(square->h == 0);
        ASTAR_CHECK(square->open == 0);
        ASTAR_CHECK(square->closed == 0);
        add_open(square, 0, estimate(as->x0, as->y0));
        const square_t* const start = square;
        uint32_t ofs = as->ofs0;
        const uint32_t steering_penalty = static_cast<uint32_t>(as->steering_penalty);
        const uint32_t timeout = as->timeout;

        for (;;) {
            const uint32_t x = ofs % w;
            const uint32_t y = ofs / w;
            loops++;
            if (ofs == ofs1) return found(ofs);
            if (timeout != 0 && get_time_difference(as->t0) >= timeout) return compromise(ASTAR_TIMEOUT);
            // Only once the current square is closed does an empty open list mean the end: a
            // not-yet-closed current square is expanded first.
            if (length == 0 && square->closed) return compromise(ASTAR_NOTFOUND);
            if (square->cost == ASTAR_BLOCKED) return blocked(square, ofs);

            const uint32_t turn_penalty = square == start ? 0 : steering_penalty;
            // 4-way skips the odd codes, the diagonals. Written out, so that no loop's end is
            // left for the branch predictor to guess.
            expand(square, ofs, x, y, 0, turn_penalty);
            if (k8way) expand(square, ofs, x, y, 1, turn_penalty);
            expand(square, ofs, x, y, 2, turn_penalty);
            if (k8way) expand(square, ofs, x, y, 3, turn_penalty);
            expand(square, ofs, x, y, 4, turn_penalty);
            if (k8way) expand(square, ofs, x, y, 5, turn_penalty);
            expand(square, ofs, x, y, 6, turn_penalty);
            if (k8way) expand(square, ofs, x, y, 7, turn_penalty);
            add_closed(square, ofs);

            // The start square stays on the heap when it becomes current, and is skipped here as
            // closed when it comes up.
            while (length != 0) {
                square_t* next = pop();
                if (!next->closed) {
                    square = next;
                    ofs = static_cast<uint32_t>(next - grid);
                    break;
                }
            }
        }
    }

    uint32_t found(uint32_t ofs) {
        store();
        astar_mark_route(as, ofs);
        as->bestofs = as->ofs1;
        as->bestx = as->x1;
        as->besty = as->y1;
        as->score = grid[ofs].f;
        as->have_route = 1;
        return ASTAR_FOUND;
    }

    uint32_t compromise(uint32_t result) {
        store();
        astar_find_best_compromise(as);
        return result;
    }

    // Only the start can be current while blocked: blocked neighbours are never opened.
    uint32_t blocked(const square_t* current, uint32_t ofs) {
        store();
        as->bestofs = ofs;
        as->bestx = ofs % w;
        as->besty = ofs / w;
        as->score = current->f;
        as->have_route = 0;
        return ASTAR_AMONTILLADO;
    }
};

template <bool kGrid>
uint32_t astar_main_loop(astar_t* as) {
    if (as->move_8way) return Search<kGrid, true>(as).run();
    return Search<kGrid, false>(as).run();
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
            std::exit(1);  // NOLINT(concurrency-mt-unsafe): the contract on a failed allocation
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

void astar_set_costs(astar_t* as, const uint8_t* costs, uint32_t stride) {
    ASTAR_CHECK_NOT_NULL(as);
    ASTAR_CHECK(costs == nullptr || stride >= as->w);
    as->costs = costs;
    as->costs_stride = stride;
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
            fresh_square(as, square, get(x + origin_x, y + origin_y, user));
        }
    }
    as->grid_init = 1;
    as->grid_clean = 1;
}

uint32_t astar_run(astar_t* as, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    // Everything the main loop takes for granted, checked once here.
    ASTAR_CHECK_NOT_NULL(as);
    ASTAR_CHECK_NOT_NULL(as->grid);
    ASTAR_CHECK_NOT_NULL(as->heap);
    ASTAR_CHECK(x0 < as->w && y0 < as->h);
    ASTAR_CHECK(x1 < as->w && y1 < as->h);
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

    if (as->get == nullptr && as->costs == nullptr) {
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
    return _astar_finish(as, as->costs != nullptr ? astar_main_loop<true>(as) : astar_main_loop<false>(as));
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
