// A long recorded game for the tests and benchmarks of seeking: the scripted player's escape of
// seed 342 (twenty fathoms down, the doubloons, and back up: 285 turns of the diver among many
// creatures), with `idleSteps` idle update steps after each action, at a person's pace.
#pragma once

#include "record/record.h"

// Plays the game in a temporary folder and reads its recording back (no steps on a failure).
Recording long_game(int idleSteps);

// `rec` with `idleSteps` more update steps with no key held, as a game left waiting that long:
// right after its first token (the step that left the title), or with `afterStep`, after the
// first run of steps with no key held that ends there or later (so that no key held across the
// wait reads as pressed anew). It plays and verifies as `rec` does (an idle step changes nothing
// in the game), only longer; no steps when there is no such place.
Recording padded_game(const Recording& rec, uint64_t idleSteps, uint64_t afterStep = 0);
