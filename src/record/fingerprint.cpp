// Fingerprints: of a game record (its saved bytes), and of the rules of this build.
//
// Why the rules' fingerprint is behavioural. A recording can only be played again by rules that
// decide everything exactly as the rules that recorded it. A hash of the rule sources would change
// with every refactor that keeps the play identical (and force every kept recording to be made
// again, proving nothing); a version number kept by hand would be forgotten. So the fingerprint is
// what the rules do: a few probe games, each a fixed seed and a fixed script of keys that moves,
// attacks, picks up, uses, drops, dives and rises, played through the core with the standard
// generator, and the hash of the records and draw counts they end with. Rules that play
// differently in anything the probes reach give another fingerprint; a difference the probes miss
// still shows as a mismatch at the first save point of a recording that meets it.
#include <cstring>
#include <memory>

#include "base/logging.h"
#include "game/game.h"
#include "record/record.h"
#include "sys/sys.h"

namespace {

constexpr uint32_t kProbeSeeds[] = {1, 20261215};
constexpr int kProbeSteps = 400;

// The probe's keys: a fixed pseudo-random script. Every command is held for one step and released
// for one, so that each is a fresh press.
uint32_t _nextRandom(uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

uint32_t _probeCommand(uint32_t* state) {
    const uint32_t r = _nextRandom(state) % 100;
    if (r < 62) return 1u << (_nextRandom(state) % 4);                                       // a step or an attack
    if (r < 64) return (1u << (_nextRandom(state) % 4)) | (1u << (_nextRandom(state) % 4));  // diagonal
    if (r < 70) return 1u << INPUT_DIVE;
    if (r < 74) return 1u << INPUT_RISE;
    if (r < 82) return 1u << INPUT_PICKUP;
    if (r < 88) return 1u << INPUT_USE;
    if (r < 92) return 1u << INPUT_DROP;
    if (r < 95) return 1u << INPUT_ESC;
    return 1u << (INPUT_1 + _nextRandom(state) % 5);
}

void _noSave(void*, GameContext*, const GameData*) {}
void _noEnd(void*, GameContext*, GameResult, int) {}
void _noNewGame(void*, GameContext*, const GameData*) {}

}  // namespace

uint64_t record_playRulesProbes() {
    // The probe games are nobody's: they play in a context and a record of their own, whose log
    // lines, messages and generator reach no other. Each update step is the one a session plays
    // with no screens and no recording: the keys sampled, then every turn due before the diver's.
    const auto ctx = std::make_unique<GameContext>(game_newContext());
    const auto game = std::make_unique<GameData>();
    SysState* sys = &ctx->sys;
    const MutedLog muted(&sys->log);
    const GameSessionHooks quiet = {_noSave, _noEnd, _noNewGame, nullptr};
    game_setSessionHooks(ctx.get(), &quiet);
    sys_setInputSource(sys, sys_maskKeyDown, sys);
    uint64_t hash = record_hash("murkshoal rules", 15);
    for (uint32_t seed : kProbeSeeds) {
        uint32_t state = seed;
        sys_setKeyMask(sys, 0);
        sys_update(sys);
        sys_seedRandom(sys, seed);
        game_reset_interface(ctx.get());
        game_reset_gamedata(ctx.get(), game.get());
        for (int step = 0; step < kProbeSteps; ++step) {
            uint32_t mask = step % 2 == 0 ? _probeCommand(&state) : 0;
            // After an end the probe restarts at once, and goes on playing the new game.
            if (!game_anyPlayer(game.get()) && step % 2 == 0) mask = 1u << INPUT_RISE;
            sys_setKeyMask(sys, mask);
            sys_update(sys);
            while (!game_update(ctx.get(), game.get())) {}
        }
        const uint64_t draws = sys_randomDraws(sys);
        hash = record_hash(&draws, sizeof draws, hash);
        hash = record_hash(game.get(), sizeof *game, hash);
    }
    return hash;
}

uint64_t record_hash(const void* data, size_t size, uint64_t hash) {
    // FNV-1a over 64-bit words in four interleaved lanes (so that the multiplications overlap),
    // folded together, then the bytes left over one by one: a whole game record is hashed in well
    // under a millisecond, which matters at every save point of a verification.
    constexpr uint64_t kPrime = 0x100000001b3ull;
    const auto* bytes = static_cast<const unsigned char*>(data);
    uint64_t lane[4] = {hash, hash ^ 1, hash ^ 2, hash ^ 3};
    size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        for (int k = 0; k < 4; ++k) {
            uint64_t word;
            std::memcpy(&word, bytes + i + 8 * static_cast<size_t>(k), 8);
            lane[k] = (lane[k] ^ word) * kPrime;
        }
    }
    hash = lane[0];
    for (int k = 1; k < 4; ++k) hash = (hash ^ lane[k]) * kPrime;
    for (; i < size; ++i) hash = (hash ^ bytes[i]) * kPrime;
    return hash;
}

uint64_t record_gameFingerprint(const GameData* game) { return record_hash(game, sizeof *game); }

uint64_t record_rulesFingerprint() {
    // What record_playRulesProbes() gives with the rules of this source, written down as a golden
    // value is: no program start, page or verification plays the probe games to learn it. A test
    // plays them and fails when they give another value, so that a change of the rules cannot
    // ship with the fingerprint of the rules before it.
    constexpr uint64_t kRulesFingerprint = 0x4fb5e7949a7d69f4ull;
    return kRulesFingerprint;
}
