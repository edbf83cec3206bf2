// feature: hand-drawn rooms of rock and seaweed, some holding creatures or items, stamped into a
// freshly generated fathom. Depends on datatypes, tilemap and sys (the random source). It makes
// and places nothing itself: each room letter is looked up, and each creature and item of a room
// handed over, through the placer its caller gives (population), in the room's order, so that the
// draws these make fall where they always did.
#pragma once

#include "base/datatypes.h"

struct SysState;

// What a room needs of the rules: `creatureOf` names the creature kind of a room letter (-1 for
// none), `item` makes an item of `type` and lays it on `cell`, `creature` makes a creature of the
// kind `creatureOf` named and adds it on `cell`; each is called with `user`.
struct FeaturePlacer {
    int (*creatureOf)(void* user, char letter);
    void (*item)(void* user, FathomData* fathom, ItemType type, Point cell);
    void (*creature)(void* user, FathomData* fathom, int kind, Point cell);
    void* user;
};

// Zero to three attempts to stamp a random room into `fathom` (fathom index `level`, 0 to 19).
void feature_process(SysState* sys, FathomData* fathom, int level, const FeaturePlacer& placer);
