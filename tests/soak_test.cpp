// A scripted player presses random commands for many thousands of turns over many seeds,
// checking the game's invariants after every update step, and every few hundred turns saving,
// loading, comparing byte for byte and carrying on from the loaded copy.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "game/game_local.h"
#include "support/fixture.h"
#include "support/random_player.h"
#include "support/sources.h"
#include "support/temp_dir.h"
#include "sys/file.h"
#include "world/tilemap.h"

namespace {

// The invariants every step must keep; returns a description of the first one broken, or "".
std::string _brokenInvariant(const GameData* game) {
    if (!game_validate(game)) return "the record fails validation";
    const FathomData& f = game->fathoms[game->current];
    if (f.entities[0].active && f.entities[0].turn != 0) return "first turn is not 0";
    int divers = 0;
    bool polymorphed = false;
    for (int i = 0; i < MAX_ENTITIES; ++i) {
        const Entity& e = f.entities[i];
        if (i > 0 && e.turn < f.entities[i - 1].turn) return "table not sorted at slot " + std::to_string(i);
        if (!e.active) continue;
        if (tilemap_indexFromTilePosition(&f.tileMap, e.pos) < 0) return "active entity off the map";
        if (e.player) {
            ++divers;
            polymorphed = polymorphed || !(e.flags & EF_O2DEPLETES);
            if (tilemap_collides(&f.tileMap, e.pos)) return "the diver stands on rock";
        }
    }
    // A diver polymorphed into a splitting creature can bud off a second player; no other way.
    if (divers > 1 && !polymorphed) return "more than one diver";
    return "";
}

// Bounded by a count of seeds and of update steps per seed, not by the clock, so that every run
// plays the very same games, on any machine: some 30000 steps (about eight games a seed), a few
// seconds in a Release build, most of them the invariants' check of the whole record.
constexpr unsigned kSeeds = 12;
constexpr int kStepsPerSeed = 2500;

TEST(Soak, RandomPlayKeepsEveryInvariant) {
    TempWorkingDir dir;
    const std::unique_ptr<GameContext> context = fixture_newContext();
    GameContext* ctx = context.get();

    auto a = std::make_unique<GameData>();
    auto b = std::make_unique<GameData>();
    GameData* game = a.get();
    GameData* spare = b.get();

    long turns = 0, steps = 0, finished = 0, roundTrips = 0, seeds = 0;
    RandomPlayer player;
    ScopedInputSource keys(&ctx->sys, random_keyDown, &player);
    ScopedRandomSource draws(&ctx->sys, random_draw, &player);
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
        ++seeds;
        random_seedDraws(&player, seed);
        std::mt19937 keyRng(seed * 7919u);
        game_reset_interface(ctx);
        game_reset_gamedata(ctx, game);
        bool hadDiver = true;
        for (int step = 0; step < kStepsPerSeed; ++step, ++steps) {
            if (step % 2 == 0)
                random_pressKeys(&player, keyRng);
            else
                random_releaseKeys(&player);  // release, so the next keys are presses
            sys_update(&ctx->sys);

            int calls = 0;
            while (!game_update(ctx, game)) {
                ++turns;
                ASSERT_LT(++calls, 1000000) << "the creatures never hand the turn back (seed " << seed << ")";
            }
            ++turns;

            const std::string broken = _brokenInvariant(game);
            ASSERT_EQ(broken, "") << "seed " << seed << ", step " << step;

            const bool hasDiver = game_anyPlayer(game);
            if (hadDiver && !hasDiver) ++finished;
            hadDiver = hasDiver;

            if (step % 300 == 299) {
                ASSERT_TRUE(file_save(&ctx->sys.log, SAVE_FILE_NAME, sizeof(GameData), game));
                ASSERT_TRUE(file_load(&ctx->sys.log, SAVE_FILE_NAME, sizeof(GameData), spare));
                ASSERT_EQ(std::memcmp(game, spare, sizeof(GameData)), 0) << "seed " << seed;
                std::swap(game, spare);  // carry on from the loaded copy
                ++roundTrips;
            }
        }
    }
    std::printf("soak: %ld seeds, %ld update steps, %ld turns, %ld games finished, %ld saves round-tripped\n",
                seeds, steps, turns, finished, roundTrips);
    EXPECT_GT(turns, 0);
}

}  // namespace
