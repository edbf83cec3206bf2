// astar_heap: the open list of the A* search, a binary min-heap of unsigned
// 32-bit keys, each carrying a pointer to the grid square it belongs to.
//
// Depends on: the C runtime only (std::malloc/realloc/free, perror, exit, abort).
// Knows the square type of astar.h in one place: a key update reads the
// square's `f` field. Never owns the squares, never logs through the game.
//
// Also home of ASTAR_CHECK, the library's always-on precondition check
// (it stays in Release builds, unlike assert).
#ifndef MURKSHOAL_INPUT_LIBASTAR_ASTAR_HEAP_H
#define MURKSHOAL_INPUT_LIBASTAR_ASTAR_HEAP_H

#include <cstdint>
#include <cstdio>

struct square_t;

// ---- precondition checks ----------------------------------------------------

// Writes "file:line: function: Assertion `expr' failed." to stderr and aborts.
[[noreturn]] void astar_check_failed(const char* expr, const char* file, unsigned line, const char* function);

// Always-on check; a broken precondition is a caller bug, so the program stops
// with the expression's text, the file and the line, in every build type.
#define ASTAR_CHECK(expr) ((expr) ? (void)0 : astar_check_failed(#expr, __FILE__, __LINE__, __func__))

// ASTAR_CHECK(ptr != nullptr), reported as "ptr != NULL": the text the
// library's users know from its C days.
#define ASTAR_CHECK_NOT_NULL(ptr) \
    ((ptr) != nullptr ? (void)0 : astar_check_failed(#ptr " != NULL", __FILE__, __LINE__, __func__))

// ---- the heap ---------------------------------------------------------------

// Parallel arrays: data[i] is the key of entry i, squares[i] its payload.
// Invariant: data[(i - 1) / 2] <= data[i] for every 0 < i < length.
struct asheap_t {
    uint32_t* data;
    square_t** squares;
    uint32_t length;        // entries in use
    uint32_t alloc;         // capacity of both arrays, in entries
    uint32_t delta;         // entries added to the capacity whenever a push finds it full
    uint32_t borrowed : 1;  // data and squares live in a caller's block (astar_heap_place):
                            // never freed, and copied out before growing
    uint32_t placed : 1;    // the record itself lives in a caller's block
};

// A new empty heap of capacity initial_length (both arguments must be >= 1).
// Allocation failure: perror("heap_new(), ...") and exit(1).
asheap_t* astar_heap_new(uint32_t initial_length, uint32_t delta);

// Builds an empty heap of capacity `alloc` in caller-owned memory: the record
// at `heap`, the arrays at `data` and `squares`. Growing moves the arrays to
// memory of the heap's own; the caller releases the block.
void astar_heap_place(asheap_t* heap, uint32_t* data, square_t** squares, uint32_t alloc, uint32_t delta);

// Releases both arrays and the record (heap must be valid; unchecked). For a
// heap built by astar_heap_place, only arrays it grew into of its own.
void astar_heap_destroy(asheap_t* heap);

// length = 0; the capacity is kept. Requires heap != NULL.
void astar_heap_clear(asheap_t* heap);

// Bytes held: the record plus alloc * (key + payload pointer). Unchecked.
uint32_t astar_heap_sizeof(const asheap_t* heap);

// Inserts (val, square), growing by delta when full (exit(1) on failure).
// Among equal keys the entry that was there first stays above.
inline void astar_heap_add(asheap_t* heap, uint32_t val, square_t* square);

// Nonzero when the heap holds no entry. Requires heap != NULL.
inline int astar_heap_is_empty(const asheap_t* heap);

// Removes the entry with the smallest key and returns that key; stores its
// payload through `square` unless it is null. Requires a non-empty heap.
inline uint32_t astar_heap_pop(asheap_t* heap, square_t** square);

// Decrease-key: sets the payload's key to payload->f (which must not exceed
// the old key) and sifts it up past strictly greater parents only.
// Returns the entry's new index. Requires the payload to be in the heap.
int32_t astar_heap_update(asheap_t* heap, const square_t* payload);

// One line "index -> key ptr=payload" per entry, in array order. Unchecked.
void astar_heap_fprint(const asheap_t* heap, FILE* fp);

// astar_heap_fprint to stdout.
void astar_heap_print(const asheap_t* heap);

// Internal to astar_heap_add: capacity += delta, entries kept (exit(1) on failure).
void astar_heap_grow(asheap_t* heap);

// ---- hot path ---------------------------------------------------------------
// Push, pop and the empty test run once or more per square the search
// touches; defined here so that the search's loop absorbs them.

inline void astar_heap_add(asheap_t* heap, uint32_t val, square_t* square) {
    ASTAR_CHECK_NOT_NULL(heap);
    if (heap->length == heap->alloc) astar_heap_grow(heap);
    // Sift up past strictly greater parents only, so an equal key already in
    // place stays above the newcomer.
    uint32_t* const data = heap->data;
    square_t** const squares = heap->squares;
    uint32_t i = heap->length;
    while (i > 0) {
        const uint32_t p = (i - 1) / 2;
        if (data[p] <= val) break;
        data[i] = data[p];
        squares[i] = squares[p];
        i = p;
    }
    data[i] = val;
    squares[i] = square;
    heap->length++;
}

inline int astar_heap_is_empty(const asheap_t* heap) {
    ASTAR_CHECK_NOT_NULL(heap);
    return heap->length == 0;
}

inline uint32_t astar_heap_pop(asheap_t* heap, square_t** square) {
    ASTAR_CHECK_NOT_NULL(heap);
    ASTAR_CHECK(heap->length > 0);
    uint32_t* const data = heap->data;
    square_t** const squares = heap->squares;
    const uint32_t result = data[0];
    if (square != nullptr) *square = squares[0];
    const uint32_t length = --heap->length;
    if (length == 0) return result;

    // Move the last entry to the root and sift it down. It stops as soon as it
    // is <= both children (a missing child counting as the largest key), so it
    // never sinks below children of equal key; on a tie between the children
    // the left one moves up. The child is chosen without a branch: on the
    // search's hot path the comparison is a coin toss for the predictor.
    const uint32_t val = data[length];
    square_t* const payload = squares[length];
    uint32_t i = 0;
    for (;;) {
        const uint32_t c1 = 2 * i + 1;
        uint32_t pick;
        uint32_t key;
        if (c1 + 1 < length) {
            const uint32_t k1 = data[c1];
            const uint32_t k2 = data[c1 + 1];
            pick = c1 + (k2 < k1 ? 1u : 0u);
            key = k2 < k1 ? k2 : k1;
        } else if (c1 < length) {
            pick = c1;
            key = data[c1];
        } else {
            break;
        }
        if (val <= key) break;
        data[i] = key;
        squares[i] = squares[pick];
        i = pick;
    }
    data[i] = val;
    squares[i] = payload;
    return result;
}

#endif  // MURKSHOAL_INPUT_LIBASTAR_ASTAR_HEAP_H
