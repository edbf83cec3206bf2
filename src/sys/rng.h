// rng: the game's random generator, a small record and the functions over it. It deals exactly
// the numbers that glibc's srand(seed) and rand() deal (an additive lagged Fibonacci generator,
// lags 31 and 3, seeded by a multiplicative congruential one), so every seed keeps its sea, but
// it belongs to whoever holds the record: its state can be copied, saved and compared, and it is
// the same on every platform and C library. Depends on nothing.
#pragma once

#include <cstdint>

inline constexpr int RNG_WORDS = 31;

struct SysRng {
    uint32_t words[RNG_WORDS];  // the last 31 sums
    uint32_t front;             // index of the word the next draw adds to (the one 3 behind it
                                // is read from (front + 28) % 31)
};

// The generator as srand(seed) leaves it (seed 0 counts as 1, as it does there).
SysRng rng_seeded(uint32_t seed);
// The next number in [0, 2^31), as rand() would give it.
uint32_t rng_next(SysRng* rng);
// Advances by `count` draws that nobody uses.
void rng_skip(SysRng* rng, uint64_t count);
// True when the record is one the generator can be in (`front` below 31).
bool rng_valid(const SysRng* rng);
