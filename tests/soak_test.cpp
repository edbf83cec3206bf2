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
#include "support/sources.h"
#include "support/temp_dir.h"
#include "sys/file.h"
#include "world/tilemap.h"

namespace {

std::mt19937 _rng;
int _draw(int max) { return static_cast<int>(_rng() % static_cast<unsigned>(max)); }

bool _keys[INPUT_MAX];
bool _keyDown(Input input) { return _keys[input]; }

// One update step's keys: mostly moves, sometimes every other command and prompt answer.
void _pressRandomKeys(std::mt19937& keyRng) {
    std::memset(_keys, 0, sizeof _keys);
    const int roll = static_cast<int>(keyRng() % 100);
    if (roll < 55) {
        _keys[keyRng() % 4] = true;
        if (keyRng() % 8 == 0) _keys[keyRng() % 4] = true;  // diagonals and cancelling pairs
    } else if (roll < 60) {
        _keys[INPUT_DIVE] = true;
    } else if (roll < 63) {
        _keys[INPUT_RISE] = true;
    } else if (roll < 70) {
        _keys[INPUT_PICKUP] = true;
    } else if (roll < 75) {
        _keys[INPUT_DROP] = true;
    } else if (roll < 82) {
        _keys[INPUT_USE] = true;
    } else if (roll < 95) {
        _keys[INPUT_0 + keyRng() % 10] = true;
    } else if (roll < 97) {
        _keys[INPUT_ESC] = true;
    }
}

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
    ScopedInputSource keys(_keyDown);
    ScopedRandomSource draws(_draw);
    for (unsigned seed = 1; elapsed() < budget; ++seed) {
        ++seeds;
        _rng.seed(seed);
        std::mt19937 keyRng(seed * 7919u);
        game_reset_interface();
        game_reset_gamedata(game);
        bool hadDiver = true;
        // A few thousand update steps per seed, so that many seeds are visited.
        for (int step = 0; step < 4000 && elapsed() < budget; ++step, ++steps) {
            if (step % 2 == 0)
                _pressRandomKeys(keyRng);
            else
                std::memset(_keys, 0, sizeof _keys);  // release, so the next keys are presses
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
