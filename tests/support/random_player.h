// A random player for whole games played through the core: random draws for the rules and
// random game keys, each from a generator of its own, so that a seed replays the same game.
#pragma once

#include <random>

#include "sys/sys.h"

// A random source for ScopedRandomSource: draws from one std::mt19937, seeded here.
void random_seedDraws(unsigned seed);
int random_draw(int max);

// A key source for ScopedInputSource: the keys random_pressKeys chose for one update step
// (mostly moves, sometimes every other command, slot and prompt answer), held until released.
void random_pressKeys(std::mt19937& keyRng);
void random_releaseKeys();
bool random_keyDown(Input input);
