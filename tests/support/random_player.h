// A random player for whole games played through the core: random draws for the rules and
// random game keys, each from a generator of its own, so that a seed replays the same game.
#pragma once

#include <random>

#include "sys/sys.h"

// The player's state: the generator of the rules' draws and the keys chosen for this step.
struct RandomPlayer {
    std::mt19937 draws;
    bool keys[INPUT_MAX] = {};
};

// A random source for ScopedRandomSource (its user a RandomPlayer): draws from the player's
// std::mt19937, seeded here.
void random_seedDraws(RandomPlayer* player, unsigned seed);
int random_draw(void* player, int max);

// A key source for ScopedInputSource (its user a RandomPlayer): the keys random_pressKeys chose
// for one update step (mostly moves, sometimes every other command, slot and prompt answer), held
// until released.
void random_pressKeys(RandomPlayer* player, std::mt19937& keyRng);
void random_releaseKeys(RandomPlayer* player);
bool random_keyDown(void* player, Input input);
