#include "sys/rng.h"

namespace {
constexpr int kWarmUp = 10 * RNG_WORDS;
}  // namespace

SysRng rng_seeded(uint32_t seed) {
    SysRng rng{};
    if (seed == 0) seed = 1;
    // Park and Miller's minimal standard generator fills the table, computed with Schrage's
    // method; the word is signed 32 bits, the products 64, exactly as in the C library this
    // reproduces (a seed of 2^31 or more starts from a negative word, and wraps where it does).
    int32_t word = static_cast<int32_t>(seed);
    rng.words[0] = seed;
    for (int i = 1; i < RNG_WORDS; ++i) {
        const int64_t hi = word / 127773;
        const int64_t lo = word % 127773;
        word = static_cast<int32_t>(static_cast<uint32_t>(16807 * lo - 2836 * hi));
        if (word < 0) word += 2147483647;
        rng.words[i] = static_cast<uint32_t>(word);
    }
    rng.front = RNG_LAG;
    rng_skip(&rng, kWarmUp);
    return rng;
}

void rng_skip(SysRng* rng, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) (void)rng_next(rng);
}

bool rng_valid(const SysRng* rng) { return rng->front < RNG_WORDS; }
