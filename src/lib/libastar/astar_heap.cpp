// astar_heap: binary min-heap of (key, square) pairs for the A* open list.
#include "lib/libastar/astar_heap.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/libastar/astar.h"

namespace {

// Allocation failure is not recoverable for the search: report and leave.
[[noreturn]] void _astar_heap_die(const char* what) {
    std::perror(what);
    std::exit(1);  // NOLINT(concurrency-mt-unsafe): the library's contract on a failed allocation
}

// `old` resized to `count` entries (allocated when null), or null. A size beyond a size_t
// (count * sizeof(T) wraps on a 32-bit target) is refused like a failed allocation.
// NOLINTBEGIN(bugprone-sizeof-expression): the heap keeps arrays of pointers to cells
template <typename T>
T* _astar_heap_resize(T* old, uint32_t count) {
    if (static_cast<uint64_t>(count) * sizeof(T) > SIZE_MAX) return nullptr;
    return static_cast<T*>(std::realloc(old, static_cast<size_t>(count) * sizeof(T)));
}

void _astar_heap_swap(asheap_t* heap, uint32_t a, uint32_t b) {
    const uint32_t key = heap->data[a];
    heap->data[a] = heap->data[b];
    heap->data[b] = key;
    square_t* const square = heap->squares[a];
    heap->squares[a] = heap->squares[b];
    heap->squares[b] = square;
}

// Index of the first entry holding `payload`, or -1. Linear: decrease-key is
// rare next to pushes and pops, so no index map is kept.
int32_t astar_heap_getofs(const asheap_t* heap, const square_t* payload) {
    for (uint32_t i = 0; i < heap->length; i++) {
        if (heap->squares[i] == payload) return static_cast<int32_t>(i);
    }
    return -1;
}

// Moves the entry at heapofs up past strictly greater parents; returns where it stops.
int32_t astar_heap_bubble_up(asheap_t* heap, int32_t heapofs) {
    while (heapofs > 0) {
        const int32_t parent = (heapofs - 1) / 2;
        if (heap->data[parent] <= heap->data[heapofs]) break;
        _astar_heap_swap(heap, static_cast<uint32_t>(parent), static_cast<uint32_t>(heapofs));
        heapofs = parent;
    }
    return heapofs;
}

// Moves borrowed arrays into memory of the heap's own, so realloc may follow.
void _astar_heap_own(asheap_t* heap) {
    uint32_t* data = _astar_heap_resize<uint32_t>(nullptr, heap->alloc);
    if (data == nullptr) _astar_heap_die("heap_add(), growing data block");
    square_t** squares = _astar_heap_resize<square_t*>(nullptr, heap->alloc);
    if (squares == nullptr) _astar_heap_die("heap_add(), growing payload block");
    std::memcpy(data, heap->data, sizeof(uint32_t) * heap->length);
    std::memcpy(squares, heap->squares, sizeof(square_t*) * heap->length);
    heap->data = data;
    heap->squares = squares;
    heap->borrowed = 0;
}

}  // namespace

void astar_check_failed(const char* expr, const char* file, unsigned line, const char* function) {
    std::fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", file, line, function, expr);
    std::fflush(stderr);
    std::abort();
}

asheap_t* astar_heap_new(uint32_t initial_length, uint32_t delta) {
    asheap_t* heap = static_cast<asheap_t*>(std::malloc(sizeof(asheap_t)));
    if (heap == nullptr) _astar_heap_die("heap_new(), allocating memory");
    heap->length = 0;
    heap->delta = delta;
    heap->alloc = initial_length;
    heap->borrowed = 0;
    heap->placed = 0;
    heap->data = _astar_heap_resize<uint32_t>(nullptr, heap->alloc);
    if (heap->data == nullptr) _astar_heap_die("heap_new(), allocating data block");
    heap->squares = _astar_heap_resize<square_t*>(nullptr, heap->alloc);
    if (heap->squares == nullptr) _astar_heap_die("heap_new(), allocating payload block");
    return heap;
}

void astar_heap_place(asheap_t* heap, uint32_t* data, square_t** squares, uint32_t alloc, uint32_t delta) {
    heap->data = data;
    heap->squares = squares;
    heap->length = 0;
    heap->alloc = alloc;
    heap->delta = delta;
    heap->borrowed = 1;
    heap->placed = 1;
}

void astar_heap_grow(asheap_t* heap) {
    if (heap->borrowed) _astar_heap_own(heap);
    heap->alloc += heap->delta;
    uint32_t* data = _astar_heap_resize(heap->data, heap->alloc);
    if (data == nullptr) _astar_heap_die("heap_add(), growing data block");
    heap->data = data;
    square_t** squares = _astar_heap_resize(heap->squares, heap->alloc);
    if (squares == nullptr) _astar_heap_die("heap_add(), growing payload block");
    heap->squares = squares;
}

void astar_heap_destroy(asheap_t* heap) {
    if (!heap->borrowed) {
        std::free(heap->data);
        std::free(heap->squares);
    }
    if (!heap->placed) std::free(heap);
}

void astar_heap_clear(asheap_t* heap) {
    ASTAR_CHECK_NOT_NULL(heap);
    heap->length = 0;
}

uint32_t astar_heap_sizeof(const asheap_t* heap) {
    return static_cast<uint32_t>(sizeof(asheap_t) + heap->alloc * (sizeof(uint32_t) + sizeof(square_t*)));
}

int32_t astar_heap_update(asheap_t* heap, const square_t* payload) {
    ASTAR_CHECK_NOT_NULL(heap);
    ASTAR_CHECK(heap->length > 0);
    const int32_t ofs = astar_heap_getofs(heap, payload);
    ASTAR_CHECK(ofs >= 0);
    ASTAR_CHECK(heap->data[ofs] >= payload->f);
    heap->data[ofs] = payload->f;
    return astar_heap_bubble_up(heap, ofs);
}

void astar_heap_fprint(const asheap_t* heap, FILE* fp) {
    for (uint32_t i = 0; i < heap->length; i++) {
        std::fprintf(fp, "%d -> %d ptr=%p\n", static_cast<int>(i), static_cast<int>(heap->data[i]),
                     static_cast<void*>(heap->squares[i]));
    }
}

void astar_heap_print(const asheap_t* heap) { astar_heap_fprint(heap, stdout); }
// NOLINTEND(bugprone-sizeof-expression)
