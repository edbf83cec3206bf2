// feature: hand-drawn rooms of rock and seaweed, some holding creatures or items, stamped into a
// freshly generated fathom. Depends on datatypes, tilemap, spawn and the game's placement
// services.
#pragma once

#include "datatypes.h"

// Zero to three attempts to stamp a random room into `fathom` (fathom index `level`, 0 to 19).
void feature_process(const GameData* game, FathomData* fathom, int level);
