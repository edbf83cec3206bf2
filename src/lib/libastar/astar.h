// astar: a general A* search over a rectangular grid of w x h cells.
//
// Depends on: astar_heap (the open list), the C runtime and the standard
// library's wall clock. Knows nothing of the game: cell costs come from a grid of them that the
// caller filled, or from the caller's function, read lazily the first time a search touches a
// cell. Never logs; broken preconditions stop the program through ASTAR_CHECK (always on, and
// checked once per search, not in its loop), and a failed allocation of the object or its heap
// reports through perror and exits(1).
//
// Extras over plain A*: per-direction offsets and move costs, 4-way or 8-way
// moves, a steering penalty for changing direction, a multiplier on the
// distance estimate, an optional route-cost ceiling, an optional time limit,
// and a best-compromise route towards the closed square nearest the target
// when the target cannot be reached.
#ifndef MURKSHOAL_INPUT_LIBASTAR_ASTAR_H
#define MURKSHOAL_INPUT_LIBASTAR_ASTAR_H

#include <cstdint>

#include "lib/libastar/astar_heap.h"

// ---- codes and callbacks ----------------------------------------------------

// Result codes, stored in astar_t::result; str_result holds the name as text.
enum astar_result_t : uint32_t {
    ASTAR_FOUND = 0,                 // the target was reached
    ASTAR_NOTHING = 1,               // no search since the last reset
    ASTAR_NOTFOUND = 2,              // open list ran out before the target
    ASTAR_TRIVIAL = 3,               // start and target are the same cell
    ASTAR_TIMEOUT = 4,               // the time limit ran out
    ASTAR_GRID_NOT_INITIALISED = 5,  // no cost function and no grid of costs
    ASTAR_ORIGIN_NOT_SET = 6,        // neither astar_set_origin nor astar_init_grid called
    ASTAR_AMONTILLADO = 7,           // the start cell itself is blocked
    ASTAR_RESULT_MAX
};

// Direction code 0..7 indexing the dx/dy/mc tables; the opposite of d is d ^ 4.
// Defaults: 0 up, 1 up-right, 2 right, ... 7 up-left (y grows downwards);
// odd codes are the diagonals. A direction list ends with ASTAR_END_OF_ROUTE.
typedef uint8_t direction_t;
constexpr direction_t ASTAR_END_OF_ROUTE = 255;

// Cell cost callback, given absolute coordinates (grid position + origin).
// 255 (ASTAR_BLOCKED) means impassable; any other value is added to every step
// into that cell. Fixed-width: uint32_t coordinates, uint8_t cost. `user` is
// the pointer given with the function, so the caller's context travels with
// the search instead of waiting in a global.
typedef uint8_t (*astar_get_t)(uint32_t x, uint32_t y, void* user);
constexpr uint8_t ASTAR_BLOCKED = 255;

// Distance estimate from grid position (x0, y0) to the target (x1, y1); the
// search multiplies it by heuristic_factor. Null means Manhattan distance.
typedef uint32_t (*astar_heuristic_t)(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);

// ---- records ----------------------------------------------------------------

// One grid cell: three scores beside one word of bit-fields.
struct square_t {
    uint32_t f;           // g + h
    uint32_t g;           // cost from the start
    uint32_t h;           // weighted estimate to the target
    uint32_t cost : 8;    // cell cost from get()
    uint32_t open : 1;    // on the open list
    uint32_t closed : 1;  // expanded
    uint32_t dir : 3;     // direction from this square to its parent
    uint32_t rdir : 3;    // on a marked route: direction towards the route's end
    uint32_t route : 1;   // lies on the marked route
    uint32_t init : 1;    // cost has been read for this search
};

// The search object. Callers may read result, str_result, have_route, steps,
// score, bestx, besty, usecs and the dx/dy tables; everything else is set
// through the functions below.
struct astar_t {
    uint32_t origin_x, origin_y;  // absolute position of grid cell (0, 0)
    uint32_t x0, y0;              // start, grid position
    uint32_t x1, y1;              // target, grid position
    uint32_t w, h;                // grid size
    uint32_t max_cost;            // ceiling on g of newly opened squares; 0 = none
    uint32_t timeout;             // microseconds per search; 0 = none
    int32_t dx[8], dy[8], mc[8];  // step offsets and move costs by direction code
    int32_t steering_penalty;     // added to a step that changes direction
    int32_t heuristic_factor;     // multiplier on every estimate
    astar_heuristic_t heuristic;
    astar_get_t get;
    void* user;                      // passed to every call of get
    const uint8_t* costs;            // the caller's grid of costs, or null (astar_set_costs)
    uint32_t costs_stride;           // its row length
    uint32_t ofs0, ofs1;             // grid offsets (y * w + x) of start and target
    uint32_t bestscore;              // smallest h among the squares closed so far
    asheap_t* heap;                  // the open list
    square_t* grid;                  // w * h squares, row-major; null if its allocation failed
    uint32_t origin_set : 1;         // an origin was given
    uint32_t must_reset : 1;         // the next search begins with a reset
    uint32_t grid_init : 1;          // the grid has been filled or searched
    uint32_t grid_clean : 1;         // filled by astar_init_grid, no search state yet
    uint32_t have_route : 1;         // a route is marked and can be read
    uint32_t have_best : 1;          // bestscore/bestofs name a closed square
    uint32_t move_8way : 1;          // diagonals allowed
    uint32_t one_block : 1;          // heap record, its arrays and the grid share this object's block
    uint32_t t0;                     // start of the current search: wall-clock microseconds, wrapping
    uint32_t steps;                  // moves in the marked route
    uint32_t score;                  // f of the route's end square (0 when trivial)
    uint32_t result;                 // an astar_result_t
    const char* str_result;          // its name, e.g. "ASTAR_FOUND"; null before any search
    uint32_t usecs;                  // duration of the last search
    uint32_t loops;                  // main-loop iterations since creation
    uint32_t gets;                   // squares read since the last reset
    uint32_t updates;                // key decreases since creation
    uint32_t open;                   // since creation: squares opened minus squares closed
    uint32_t closed;                 // since creation: squares closed
    uint32_t bestofs, bestx, besty;  // offset and grid position of the route's end
};

// ---- lifetime ---------------------------------------------------------------

// A new object for a w x h grid (get may be null until astar_init_grid; it is
// called with `user`; heuristic null = Manhattan). Defaults: 8-way, steering penalty 5, factor 8,
// no cost ceiling, no time limit, origin unset. Exits(1) if the object or its
// heap cannot be allocated; if only the grid cannot, grid stays null and any
// later search stops at the check "as->grid != NULL".
astar_t* astar_new(uint32_t w, uint32_t h, astar_get_t get, void* user, astar_heuristic_t heuristic);

// Releases the heap, the grid and the object.
void astar_destroy(astar_t* as);

// ---- settings (persist across searches) -------------------------------------

void astar_set_origin(astar_t* as, uint32_t x, uint32_t y);                // and marks the origin set
void astar_set_max_cost(astar_t* as, uint32_t max_cost);                   // 0 = no ceiling
void astar_set_timeout(astar_t* as, uint32_t timeout);                     // microseconds, 0 = none
void astar_set_movement_mode(astar_t* as, int mode);                       // bit 0: 0 = 4-way, 1 = 8-way
void astar_set_dxy(astar_t* as, direction_t dir, int32_t dx, int32_t dy);  // dir & 7
void astar_set_cost(astar_t* as, direction_t dir, int32_t cost);           // dir & 7
void astar_set_steering_penalty(astar_t* as, int32_t steering_penalty);
void astar_set_heuristic_factor(astar_t* as, int32_t heuristic_factor);
// The costs of every cell, filled in by the caller: costs[y * stride + x] for grid position
// (x, y) (not the absolute position), ASTAR_BLOCKED impassable, as the cost function would answer
// there. Searches read them in place of calling the function (which then may be null), with no
// call per cell; the grid is the caller's and must outlive the searches that read it. Null goes
// back to the function. Requires stride >= w.
void astar_set_costs(astar_t* as, const uint8_t* costs, uint32_t stride);
// Custom offsets must keep d ^ 4 the exact opposite of d: routes are marked by
// walking the reverse steps.

// ---- searching --------------------------------------------------------------

// Forgets the last search's results (result becomes ASTAR_NOTHING, gets 0,
// no route) and, unless the grid was just filled by astar_init_grid, marks
// every square unread. Cumulative counters are kept.
void astar_reset(astar_t* as);

// Stores the origin and cost function with its `user` pointer (get must not
// be null) and reads every
// square's cost now; the next search that reaches the main loop uses these
// costs instead of reading lazily. Requires a grid with w > 0 and h > 0.
void astar_init_grid(astar_t* as, uint32_t origin_x, uint32_t origin_y, astar_get_t get, void* user);

// Searches from grid position (x0, y0) to (x1, y1), both of which must lie
// inside the grid (checked). Returns the result code (also in as->result);
// have_route tells whether a route (to the target, or the best compromise)
// is marked.
uint32_t astar_run(astar_t* as, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);

// When a route is marked: stores a new list of steps + 1 bytes through
// `directions` (the direction codes from the start, then ASTAR_END_OF_ROUTE)
// and returns steps. Otherwise returns 0 and leaves *directions untouched.
// If the list cannot be allocated, reports it through perror and likewise
// returns 0 with *directions untouched. Requires directions != NULL.
uint32_t astar_get_directions(astar_t* as, direction_t** directions);

// Releases a list from astar_get_directions. Requires directions != NULL.
void astar_free_directions(direction_t* directions);

#endif  // MURKSHOAL_INPUT_LIBASTAR_ASTAR_H
