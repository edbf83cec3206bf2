// Tests for the A* open-list heap: sift rules, growth, decrease-key, printing,
// and the checks that stop the program.
#include "lib/libastar/astar_heap.h"

#include <gtest/gtest.h>

#include "support/address_limit.h"
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "lib/libastar/astar.h"

namespace {

// Payloads are squares named by capital letters, so pop orders read as text.
struct Squares {
    // A letter's square is its offset from 'A', so 'A' is sq[0] and 'Z' is sq[25].
    square_t sq[26] = {};
    // The pointer handed out points into this object, so a heap filled from it must not be used
    // after the Squares is gone. Only capital letters are valid here, and name() reverses the
    // mapping by pointer subtraction, which holds only for squares of this same array.
    square_t* operator[](char name) { return &sq[name - 'A']; }
    char name(const square_t* s) const { return static_cast<char>('A' + (s - sq)); }
};

// "key+name" per entry in array order, e.g. "1A 5B 3C".
std::string render(const asheap_t* heap, const Squares& s) {
    std::string out;
    // Reads the two parallel arrays directly instead of popping, so a test can look at the layout
    // and carry on with the same heap.
    for (uint32_t i = 0; i < heap->length; i++) {
        if (!out.empty()) out += ' ';
        out += std::to_string(heap->data[i]) + s.name(heap->squares[i]);
    }
    return out;
}

struct Entry {
    uint32_t key;
    char name;
};

// Adds in list order, which matters because equal keys keep the positions their arrival gave them.
// The key goes to the heap alone; the square's f is not set.
void push_all(asheap_t* heap, Squares& s, const std::vector<Entry>& entries) {
    for (const Entry& e : entries) astar_heap_add(heap, e.key, s[e.name]);
}

// Drains the heap to show its pop order as text, such as "1Q 3A 3B 5P". The heap is empty
// afterwards but still has to be destroyed by the caller.
std::string pop_all(asheap_t* heap, const Squares& s) {
    std::string out;
    while (!astar_heap_is_empty(heap)) {
        square_t* payload = nullptr;
        const uint32_t key = astar_heap_pop(heap, &payload);
        if (!out.empty()) out += ' ';
        out += std::to_string(key) + s.name(payload);
    }
    return out;
}

struct PopOrderCase {
    const char* name;
    std::vector<Entry> pushes;
    const char* pops;
};

// In the equal-keys case the array starts as X A B C D. Popping X moves D to the root, where its
// children A and B are not smaller, so D stays and comes out next; C and B follow in the same way.
const PopOrderCase kPopOrderCases[] = {
    {"distinct_and_equal_keys", {{5, 'P'}, {3, 'A'}, {3, 'B'}, {1, 'Q'}}, "1Q 3A 3B 5P"},
    // The entry moved to the root on a pop stays above children of equal key,
    // so equal keys come out in reverse here, not in insertion order.
    {"equal_keys_follow_sift_rules",
     {{1, 'X'}, {2, 'A'}, {2, 'B'}, {2, 'C'}, {2, 'D'}},
     "1X 2D 2C 2B 2A"},
    {"ties_between_children_go_left", {{1, 'A'}, {4, 'B'}, {4, 'C'}, {9, 'D'}}, "1A 4B 4C 9D"},
    // A missing child counts as the largest key, so N (moved to the root)
    // stays above M of the same key.
    {"largest_key",
     {{0xFFFFFFFFu, 'M'}, {0, 'Z'}, {0xFFFFFFFFu, 'N'}},
     "0Z 4294967295N 4294967295M"},
};

class HeapPopOrder : public testing::TestWithParam<PopOrderCase> {};

TEST_P(HeapPopOrder, PopsInSiftOrder) {
    const PopOrderCase& c = GetParam();
    Squares s;
    // Sixteen slots exceed the longest push list, so growth plays no part in these orders.
    asheap_t* heap = astar_heap_new(16, 16);
    push_all(heap, s, c.pushes);
    EXPECT_EQ(pop_all(heap, s), c.pops);
    astar_heap_destroy(heap);
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Heap, HeapPopOrder, testing::ValuesIn(kPopOrderCases),
                         [](const testing::TestParamInfo<PopOrderCase>& info) {
                             return std::string(info.param.name);
                         });

// The plain textbook heap the open list must match entry for entry: push sifts up past strictly
// greater parents; pop moves the last entry to the root and sifts it down while a child is
// strictly smaller, the left child winning ties.
struct ModelHeap {
    std::vector<std::pair<uint32_t, square_t*>> e;
    void push(uint32_t key, square_t* sq) {
        e.push_back({key, sq});
        // The parent of i is (i - 1) / 2. Pushing 1 onto 2 5 3 starts at index 3, passes the 5 at
        // index 1, then the 2 at index 0, and ends as the root.
        for (size_t i = e.size() - 1; i > 0 && e[(i - 1) / 2].first > e[i].first; i = (i - 1) / 2)
            std::swap(e[i], e[(i - 1) / 2]);
    }
    // Needs at least one entry, since front() on an empty vector is undefined; the test pushes
    // whenever the model is empty.
    std::pair<uint32_t, square_t*> pop() {
        const auto top = e.front();
        // With a single entry this assigns it to itself, and after pop_back the loop breaks at
        // once because child index 1 is past the end.
        e.front() = e.back();
        e.pop_back();
        for (size_t i = 0;;) {
            size_t c = 2 * i + 1;
            if (c >= e.size()) break;
            // The bounds check covers a node with only a left child, and the strict comparison is
            // what gives ties to the left.
            if (c + 1 < e.size() && e[c + 1].first < e[c].first) ++c;
            if (e[i].first <= e[c].first) break;
            std::swap(e[i], e[c]);
            i = c;
        }
        return top;
    }
};

TEST(Heap, EveryPushAndPopLeavesTheEntriesWhereTheTextbookHeapDoes) {
    // Few distinct keys, so that ties decide nearly every move.
    Squares s;
    asheap_t* heap = astar_heap_new(4, 4);
    ModelHeap model;
    // A fixed seed repeats the same operations on each run, so a reported step number can be
    // reproduced.
    uint32_t rng = 12345;
    // Advances the generator, then returns its upper 16 bits, because the low bits of such a
    // generator repeat with short periods.
    const auto next = [&rng] { return rng = rng * 1103515245u + 12345u, rng >> 16; };
    for (int step = 0; step < 20000; ++step) {
        // An empty model forces a push, so neither heap is popped while empty. Otherwise three
        // remainders in five push, which makes the heap tend to grow past its four initial slots.
        if (model.e.empty() || next() % 5 < 3) {
            const uint32_t key = next() % 6;
            square_t* sq = &s.sq[next() % 26];
            astar_heap_add(heap, key, sq);
            model.push(key, sq);
        } else {
            square_t* got = nullptr;
            const uint32_t key = astar_heap_pop(heap, &got);
            const auto want = model.pop();
            ASSERT_EQ(key, want.first) << "step " << step;
            ASSERT_EQ(got, want.second) << "step " << step;
        }
        // Comparing the whole layout after each step shows a misplaced entry immediately, where
        // pop order might reveal it much later.
        ASSERT_EQ(heap->length, model.e.size());
        for (uint32_t i = 0; i < heap->length; i++) {
            ASSERT_EQ(heap->data[i], model.e[i].first) << "step " << step << ", entry " << i;
            ASSERT_EQ(heap->squares[i], model.e[i].second) << "step " << step << ", entry " << i;
        }
    }
    astar_heap_destroy(heap);
}

TEST(Heap, PopOfOnlyEntryEmptiesHeap) {
    Squares s;
    asheap_t* heap = astar_heap_new(1, 1);
    astar_heap_add(heap, 42, s['Q']);
    square_t* payload = nullptr;
    EXPECT_EQ(astar_heap_pop(heap, &payload), 42u);
    EXPECT_EQ(payload, s['Q']);
    // The test asks only for a nonzero value, not for exactly 1.
    EXPECT_NE(astar_heap_is_empty(heap), 0);
    astar_heap_destroy(heap);
}

TEST(Heap, PopWithNullOutPointerStillRemovesMinimum) {
    Squares s;
    asheap_t* heap = astar_heap_new(4, 4);
    push_all(heap, s, {{7, 'A'}, {2, 'B'}, {5, 'C'}});
    EXPECT_EQ(astar_heap_pop(heap, nullptr), 2u);
    EXPECT_EQ(pop_all(heap, s), "5C 7A");
    astar_heap_destroy(heap);
}

TEST(Heap, GrowsByExactlyDeltaAndKeepsEntries) {
    Squares s;
    asheap_t* heap = astar_heap_new(2, 3);
    // The size counts allocated slots, not entries: the heap is still empty here, yet two keys and
    // two pointers are included.
    EXPECT_EQ(astar_heap_sizeof(heap),
              sizeof(asheap_t) + 2 * (sizeof(uint32_t) + sizeof(square_t*)));
    push_all(heap, s, {{9, 'A'}, {4, 'B'}});
    EXPECT_EQ(heap->alloc, 2u);
    astar_heap_add(heap, 6, s['C']);
    EXPECT_EQ(heap->alloc, 5u);
    // These two fill all five slots, and a full heap does not grow until the next add needs room.
    push_all(heap, s, {{1, 'D'}, {8, 'E'}});
    EXPECT_EQ(heap->alloc, 5u);
    astar_heap_add(heap, 3, s['F']);
    EXPECT_EQ(heap->alloc, 8u);
    EXPECT_EQ(astar_heap_sizeof(heap),
              sizeof(asheap_t) + 8 * (sizeof(uint32_t) + sizeof(square_t*)));
    EXPECT_EQ(pop_all(heap, s), "1D 3F 4B 6C 8E 9A");
    astar_heap_destroy(heap);
}

TEST(Heap, UpdateMovesOnlyPastStrictlyGreaterKeys) {
    Squares s;
    asheap_t* heap = astar_heap_new(8, 8);
    push_all(heap, s, {{1, 'A'}, {5, 'B'}, {3, 'C'}, {5, 'D'}, {7, 'E'}});
    ASSERT_EQ(render(heap, s), "1A 5B 3C 5D 7E");

    // Unchanged f: stays put and reports its own index.
    s['D']->f = 5;
    // The new key is read from the square's f, so f has to be set before each update; the pushes
    // above stored keys without touching it.
    EXPECT_EQ(astar_heap_update(heap, s['D']), 3);
    // Equal to the parent's key: not moved past it.
    s['E']->f = 5;
    EXPECT_EQ(astar_heap_update(heap, s['E']), 4);
    EXPECT_EQ(render(heap, s), "1A 5B 3C 5D 5E");
    // Smaller than the parent, equal to the root: stops below the root.
    s['E']->f = 1;
    // E starts at index 4, swaps with B (5) at index 1 and stops under A, whose key 1 is equal,
    // hence the returned index 1.
    EXPECT_EQ(astar_heap_update(heap, s['E']), 1);
    EXPECT_EQ(render(heap, s), "1A 1E 3C 5D 5B");
    s['D']->f = 0;
    EXPECT_EQ(astar_heap_update(heap, s['D']), 0);
    EXPECT_EQ(render(heap, s), "0D 1A 3C 1E 5B");
    astar_heap_destroy(heap);
}

TEST(Heap, ClearEmptiesAndKeepsCapacity) {
    Squares s;
    asheap_t* heap = astar_heap_new(2, 2);
    push_all(heap, s, {{3, 'A'}, {1, 'B'}, {2, 'C'}});
    // The third push outgrew the initial two slots, so this records the enlarged capacity that
    // clearing must keep.
    const uint32_t alloc = heap->alloc;
    astar_heap_clear(heap);
    EXPECT_NE(astar_heap_is_empty(heap), 0);
    EXPECT_EQ(heap->alloc, alloc);
    push_all(heap, s, {{8, 'D'}, {6, 'E'}});
    EXPECT_EQ(pop_all(heap, s), "6E 8D");
    astar_heap_destroy(heap);
}

TEST(Heap, FprintWritesOneLinePerEntry) {
    Squares s;
    asheap_t* heap = astar_heap_new(4, 4);
    char* buffer = nullptr;
    size_t size = 0;
    FILE* fp = open_memstream(&buffer, &size);
    astar_heap_fprint(heap, fp);
    // A memory stream updates buffer and size only on a flush or close, so neither may be read
    // before this.
    fflush(fp);
    EXPECT_EQ(size, 0u) << "an empty heap prints nothing";

    push_all(heap, s, {{7, 'A'}, {2, 'B'}});
    astar_heap_fprint(heap, fp);
    fclose(fp);
    char expected[128];
    // Entries print in array order: B's key 2 moved it above A's 7, so it has index 0. Using the
    // same %p format avoids assuming how the platform writes pointers.
    snprintf(expected, sizeof expected, "0 -> 2 ptr=%p\n1 -> 7 ptr=%p\n",
             static_cast<void*>(s['B']), static_cast<void*>(s['A']));
    EXPECT_STREQ(buffer, expected);
    free(buffer);
    astar_heap_destroy(heap);
}

// ---- checks that end the program ----------------------------------------------

TEST(HeapDeathTest, NullHeapIsRejected) {
    square_t sq = {};
    // Each call runs in a child process that must die with error output matching the pattern, so
    // rewording a check in the heap breaks these tests.
    EXPECT_DEATH(astar_heap_clear(nullptr), "heap != NULL");
    EXPECT_DEATH(astar_heap_add(nullptr, 1, &sq), "heap != NULL");
    EXPECT_DEATH(astar_heap_is_empty(nullptr), "heap != NULL");
    EXPECT_DEATH(astar_heap_pop(nullptr, nullptr), "heap != NULL");
    EXPECT_DEATH(astar_heap_update(nullptr, &sq), "heap != NULL");
}

TEST(HeapDeathTest, EmptyHeapCannotPopOrUpdate) {
    Squares s;
    asheap_t* heap = astar_heap_new(2, 2);
    astar_heap_add(heap, 1, s['A']);
    // Leaves a heap that is allocated but has length zero, which is a different condition from a
    // null heap.
    astar_heap_pop(heap, nullptr);
    EXPECT_DEATH(astar_heap_pop(heap, nullptr), "heap->length > 0");
    EXPECT_DEATH(astar_heap_update(heap, s['A']), "heap->length > 0");
    astar_heap_destroy(heap);
}

TEST(HeapDeathTest, UpdateNeedsPayloadInHeapAndNoLargerKey) {
    Squares s;
    asheap_t* heap = astar_heap_new(2, 2);
    astar_heap_add(heap, 4, s['A']);
    EXPECT_DEATH(astar_heap_update(heap, s['B']), "ofs >= 0");
    s['A']->f = 5;
    // The stored key is 4 and f is now 5, so the entry would have to move down, while an update
    // only moves entries up. The brackets are escaped because the pattern is a regular expression.
    EXPECT_DEATH(astar_heap_update(heap, s['A']), "heap->data\\[ofs\\] >= payload->f");
    astar_heap_destroy(heap);
}

// ---- allocation failures ------------------------------------------------------


constexpr size_t kMiB = 1024 * 1024;

// The first two numbers go to astar_heap_new, then that many entries are added. With one initial
// slot the second push triggers growth: a delta of 2^27 asks for over 512 MiB of keys, while 2^25
// lets about 128 MiB of keys through and fails on the pointers.
struct AllocFailCase {
    const char* name;
    uint32_t initial_length;
    uint32_t delta;
    int pushes;
    const char* message;
};

// Headroom 256 MiB: 2^25 keys (128 MiB) fit, 2^25 pointers (256 MiB) then do not.
const AllocFailCase kAllocFailCases[] = {
    {"data_block", 1u << 28, 1, 0, "heap_new\\(\\), allocating data block: Cannot allocate memory"},
    {"payload_block", 1u << 25, 1, 0,
     "heap_new\\(\\), allocating payload block: Cannot allocate memory"},
    {"growing_data", 1, 1u << 27, 2, "heap_add\\(\\), growing data block: Cannot allocate memory"},
    {"growing_payload", 1, 1u << 25, 2,
     "heap_add\\(\\), growing payload block: Cannot allocate memory"},
};

// GoogleTest runs suites whose names end in DeathTest before the others, so the suffix matters.
class HeapAllocDeathTest : public testing::TestWithParam<AllocFailCase> {};

TEST_P(HeapAllocDeathTest, ReportsAndExitsWithStatusOne) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the cap allows";
#endif
    const AllocFailCase& c = GetParam();
    square_t sq = {};
    // The statement runs in a child process, so the address-space cap does not reach the other
    // tests. If every allocation succeeds, exit(0) gives the wrong status and the test fails.
    EXPECT_EXIT(
        {
            limit_address_space(256 * kMiB);
            asheap_t* heap = astar_heap_new(c.initial_length, c.delta);
            for (int i = 0; i < c.pushes; i++) astar_heap_add(heap, 1, &sq);
            exit(0);
        },
        testing::ExitedWithCode(1), c.message);
}

INSTANTIATE_TEST_SUITE_P(Heap, HeapAllocDeathTest, testing::ValuesIn(kAllocFailCases),
                         [](const testing::TestParamInfo<AllocFailCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
