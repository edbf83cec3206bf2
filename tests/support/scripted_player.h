// A scripted player for whole recorded games: it reads the game record to choose its keys (the
// keys alone reach the game, so its games are real games, recorded and replayed like a person's).
// It dives while it has the oxygen for it, hunts oxygen bubbles when short, fights whatever stands
// next to it, gathers golden doubloons on the bottom fathom and rises to leave the sea.
#pragma once

#include <cstdint>

#include "base/datatypes.h"

enum PlayerGoal : int32_t {
    GOAL_DROWN,   // dive until the oxygen runs out
    GOAL_ESCAPE,  // down to the bottom, the doubloons, back up and out
};

// The keys for the diver's next action in `game` (the diver is first to act), or 0 for none.
uint32_t scripted_nextKeys(const GameData* game, PlayerGoal goal);
