// A scripted player presses random commands for many thousands of turns over many seeds,
// checking the game's invariants after every update step, and every few hundred turns saving,
// loading, comparing byte for byte and carrying on from the loaded copy.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "game/game_local.h"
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

TEST(Soak, RandomPlayKeepsEveryInvariant) {
    TempWorkingDir dir;
    const char* secondsText = std::getenv("MURKSHOAL_SOAK_SECONDS");
    const double budget = secondsText ? std::atof(secondsText) : 20.0;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };

    auto a = std::make_unique<GameData>();
    auto b = std::make_unique<GameData>();
    GameData* game = a.get();
    GameData* spare = b.get();

    long turns = 0, steps = 0, finished = 0, roundTrips = 0, seeds = 0;
    ScopedInputSource keys(random_keyDown);
    ScopedRandomSource draws(random_draw);
    for (unsigned seed = 1; elapsed() < budget; ++seed) {
        ++seeds;
        random_seedDraws(seed);
        std::mt19937 keyRng(seed * 7919u);
        game_reset_interface();
        game_reset_gamedata(game);
        bool hadDiver = true;
        // A few thousand update steps per seed, so that many seeds are visited.
        for (int step = 0; step < 4000 && elapsed() < budget; ++step, ++steps) {
            if (step % 2 == 0)
                random_pressKeys(keyRng);
            else
                random_releaseKeys();  // release, so the next keys are presses
            sys_update();

            int calls = 0;
            while (!game_update(game)) {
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
                ASSERT_TRUE(file_save(SAVE_FILE_NAME, sizeof(GameData), game));
                ASSERT_TRUE(file_load(SAVE_FILE_NAME, sizeof(GameData), spare));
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
