#include "sys/rng.h"

namespace {
constexpr int kWarmUp = 10 * RNG_WORDS;
constexpr int kLag = static_cast<int>(RNG_LAG);
// Below this many draws a skip deals them one by one; above, it jumps (see _jump).
constexpr uint64_t kJumpFrom = 1024;

// A polynomial in t of degree below 31, its coefficients modulo 2^32: a combination of the last
// 31 sums, coefficient j weighing the j-th oldest.
struct Poly {
    uint32_t c[RNG_WORDS];
};

// a * b modulo t^31 - t^28 - 1, the recurrence of the sums: x[n] = x[n-31] + x[n-3], so
// t^31 = t^28 + 1 (and t^d = t^(d-3) + t^(d-31) for every d of 31 and more).
Poly _mulMod(const Poly& a, const Poly& b) {
    uint32_t r[2 * RNG_WORDS - 1] = {};
    for (int i = 0; i < RNG_WORDS; ++i)
        for (int j = 0; j < RNG_WORDS; ++j) r[i + j] += a.c[i] * b.c[j];
    for (int d = 2 * RNG_WORDS - 2; d >= RNG_WORDS; --d) {
        r[d - kLag] += r[d];
        r[d - RNG_WORDS] += r[d];
    }
    Poly out;
    for (int i = 0; i < RNG_WORDS; ++i) out.c[i] = r[i];
    return out;
}

// a * t modulo the same.
Poly _mulT(const Poly& a) {
    Poly out;
    const uint32_t top = a.c[RNG_WORDS - 1];
    out.c[0] = 0;
    for (int i = 1; i < RNG_WORDS; ++i) out.c[i] = a.c[i - 1];
    out.c[RNG_WORDS - kLag] += top;
    out.c[0] += top;
    return out;
}

// `count` draws at once. The sums are linear in the 31 held, so the sum `count` places on from
// the oldest is t^count modulo the recurrence, weighing the 31 held; the next 30 follow by one
// more t each. Costs some tens of polynomial products, whatever `count`, where dealing each draw
// of a long game's save point again would hold a restore for a second.
void _jump(SysRng* rng, uint64_t count) {
    Poly power{};  // t^count, by squaring
    power.c[0] = 1;
    Poly base{};
    base.c[1] = 1;
    for (uint64_t k = count; k != 0; k >>= 1) {
        if (k & 1) power = _mulMod(power, base);
        if (k > 1) base = _mulMod(base, base);
    }
    uint32_t held[RNG_WORDS];  // oldest first
    for (int j = 0; j < RNG_WORDS; ++j) held[j] = rng->words[(rng->front + j) % RNG_WORDS];
    const uint32_t front = static_cast<uint32_t>((rng->front + count) % RNG_WORDS);
    for (int i = 0; i < RNG_WORDS; ++i) {
        uint32_t sum = 0;
        for (int j = 0; j < RNG_WORDS; ++j) sum += power.c[j] * held[j];
        rng->words[(front + i) % RNG_WORDS] = sum;
        power = _mulT(power);
    }
    rng->front = front;
}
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
    if (count >= kJumpFrom) {
        _jump(rng, count);
        return;
    }
    for (uint64_t i = 0; i < count; ++i) (void)rng_next(rng);
}

bool rng_valid(const SysRng* rng) {
    if (rng->front >= RNG_WORDS) return false;
    for (uint32_t word : rng->words)
        if (word != 0) return true;
    return false;
}
