#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sys/rng.h"
#include "sys/sys.h"

namespace {

// Every seed, every runs-file line and every kept recording names a sea by what the C library's
// srand(seed) and rand() dealt when it was made: the generator must deal the same numbers.
TEST(Rng, DealsWhatTheCLibraryDealsForEverySeed) {
    const uint32_t kSeeds[] = {0u, 1u, 2u, 42u, 127773u, 2147483646u, 2147483647u,
                               2147483648u, 3000000000u, 4294967295u, 1797337856u};
    for (uint32_t seed : kSeeds) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::srand(seed);
        SysRng rng = rng_seeded(seed);
        for (int i = 0; i < 1000000; ++i) {
            const uint32_t expected = static_cast<uint32_t>(std::rand());
            const uint32_t got = rng_next(&rng);
            if (got != expected) FAIL() << "draw " << i << ": " << got << " != " << expected;
        }
    }
    // And the first hundred draws of many more seeds, spread over the whole range.
    for (uint64_t seed = 3; seed < (1ull << 32); seed += 4294967ull * 7) {
        std::srand(static_cast<uint32_t>(seed));
        SysRng rng = rng_seeded(static_cast<uint32_t>(seed));
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(rng_next(&rng), static_cast<uint32_t>(std::rand())) << "seed " << seed << " draw " << i;
    }
}

TEST(Rng, IsAValueThatCopiesSkipsAndInterleaves) {
    SysRng a = rng_seeded(99);
    SysRng b = rng_seeded(7);
    rng_skip(&a, 12345);
    SysRng copy = a;
    EXPECT_TRUE(rng_valid(&copy));
    // Draws from another generator in between change nothing of this one.
    for (int i = 0; i < 1000; ++i) {
        const uint32_t x = rng_next(&a);
        (void)rng_next(&b);
        ASSERT_EQ(x, rng_next(&copy)) << "draw " << i;
    }
    SysRng fresh = rng_seeded(99);
    for (int i = 0; i < 12345 + 1000; ++i) (void)rng_next(&fresh);
    EXPECT_EQ(std::memcmp(&fresh, &a, sizeof a), 0);
    SysRng broken = a;
    broken.front = RNG_WORDS;
    EXPECT_FALSE(rng_valid(&broken));
    // All words zero: the sums stay zero for ever, and no seed leads there (each draw can be
    // undone, and zero leads only to zero).
    const SysRng zero{};
    EXPECT_FALSE(rng_valid(&zero));
}

// A long skip jumps instead of dealing every draw: it must land exactly where dealing them does,
// from any place of the table, on both sides of where the jump takes over.
TEST(Rng, ALongSkipLandsWhereDealingEveryDrawDoes) {
    const uint64_t kCounts[] = {0, 1, 2, 3, 28, 30, 31, 32, 62, 1000, 1023, 1024, 1025, 4096, 65537, 109112, 1000003};
    for (uint32_t seed : {1u, 5u, 4294967295u}) {
        for (uint64_t before : {0, 1, 17, 30}) {
            SysRng start = rng_seeded(seed);
            for (uint64_t i = 0; i < before; ++i) (void)rng_next(&start);
            for (uint64_t count : kCounts) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << before << " draws in, skip " << count);
                SysRng dealt = start;
                for (uint64_t i = 0; i < count; ++i) (void)rng_next(&dealt);
                SysRng skipped = start;
                rng_skip(&skipped, count);
                ASSERT_EQ(std::memcmp(&dealt, &skipped, sizeof dealt), 0);
                ASSERT_EQ(rng_next(&dealt), rng_next(&skipped));
            }
        }
    }
    // As many draws as a recording may hold, at once: a jump of the same length twice is one of
    // twice the length.
    SysRng twice = rng_seeded(9);
    rng_skip(&twice, 1ull << 28);
    rng_skip(&twice, 1ull << 28);
    SysRng once = rng_seeded(9);
    rng_skip(&once, 1ull << 29);
    EXPECT_EQ(std::memcmp(&twice, &once, sizeof once), 0);
}

TEST(Rng, SysRandintIsTheGeneratorModuloItsBound) {
    SysState sys = sys_newState();
    sys_setRandomSource(&sys, nullptr, nullptr);
    sys_seedRandom(&sys, 2026);
    SysRng rng = rng_seeded(2026);
    for (int max : {1, 2, 3, 7, 100, 1000, 2147483647})
        EXPECT_EQ(sys_randint(&sys, max), static_cast<int>(rng_next(&rng) % max));
    EXPECT_EQ(sys_randint(&sys, 0), 0) << "no draw for an empty range";
    EXPECT_EQ(sys_randint(&sys, -5), -5);
    EXPECT_EQ(sys_randomDraws(&sys), 7u);
}

}  // namespace
