// A long recorded game for the tests and benchmarks of seeking: the scripted player's escape of
// seed 342 (twenty fathoms down, the doubloons, and back up: 285 turns of the diver among many
// creatures), with `idleSteps` idle update steps after each action, at a person's pace.
#pragma once

#include "record/record.h"

// Plays the game in a temporary folder and reads its recording back (no steps on a failure).
Recording long_game(int idleSteps);
