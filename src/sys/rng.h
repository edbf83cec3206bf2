// rng: the game's random generator, a small record and the functions over it. It deals exactly
// the numbers that glibc's srand(seed) and rand() deal (an additive lagged Fibonacci generator,
// lags 31 and 3, seeded by a multiplicative congruential one), so every seed keeps its sea, but
// it belongs to whoever holds the record: its state can be copied, saved and compared, and it is
// the same on every platform and C library. Depends on nothing.
#pragma once

#include <cstdint>

inline constexpr int RNG_WORDS = 31;
inline constexpr uint32_t RNG_LAG = 3;  // the second tap: rand()'s separation

struct SysRng {
    uint32_t words[RNG_WORDS];  // the last 31 sums
    uint32_t front;             // index of the word the next draw adds to (the one RNG_LAG
                                // behind it is read from (front + 28) % 31)
};

// The generator as srand(seed) leaves it (seed 0 counts as 1, as it does there).
SysRng rng_seeded(uint32_t seed);
// The next number in [0, 2^31), as rand() would give it. Inline: a new game's caves draw a
// hundred thousand times.
inline uint32_t rng_next(SysRng* rng) {
    // The word RNG_LAG behind the front, and the front's successor, wrapped without a division.
    const uint32_t front = rng->front;
    const uint32_t back = front >= RNG_LAG ? front - RNG_LAG : front + (RNG_WORDS - RNG_LAG);
    const uint32_t sum = rng->words[front] + rng->words[back];
    rng->words[front] = sum;
    rng->front = front + 1 == RNG_WORDS ? 0 : front + 1;
    return sum >> 1;
}
// Advances by `count` draws that nobody uses.
void rng_skip(SysRng* rng, uint64_t count);
// True when the record is one the generator can be in (`front` below 31).
bool rng_valid(const SysRng* rng);
