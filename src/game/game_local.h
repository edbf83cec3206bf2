// Private to the game module: the interface globals and the underscore functions that the
// files of src/game share. Nothing outside src/game includes this (tests do, to reach them).
#pragma once

#include "game/game.h"
#include "sys/sys.h"

// ---- interface state, not saved ---------------------------------------------------------------

inline constexpr int MAX_MESSAGES = 20;
inline constexpr int MESSAGE_LENGTH = 60;
extern char messages[MAX_MESSAGES][MESSAGE_LENGTH];
extern int numMessages;
extern bool midDrop, midUse, midFire, midEscape;
extern int fireIndex;      // inventory slot of the conch waiting for a direction
extern int restartTimer;   // update steps counted without a diver

// ---- population (population.cpp) ------------------------------------------------------------

// Display text of a name ("you" for the diver), or "" outside 0 to 14.
const char* _getName(Name name);
// A random free cell; false when 1200 candidates all failed (nothing to place on).
bool _game_getSpawnPoint(const FathomData* fathom, Point* out);
// -1, 0 or 1 by turn.
int _game_turnCmp(const void* a, const void* b);
// Sorts the 128 slots by turn (stable) and renumbers active turns so the first is 0.
void _game_sortEntities(FathomData* fathom);

// ---- turns (turn.cpp) -----------------------------------------------------------------------

// Charges `e` for its action: water breathing, drowning, items underfoot, cost, blindness.
void _do_turn(FathomData* fathom, Entity* e);
// Recomputes the diver's view (radius 9, or 4 and a wiped memory under a darkness charm).
void _game_recalcFov(FathomData* fathom);

// ---- the diver's commands (commands.cpp) ----------------------------------------------------

// Reads this update step's presses once; true when the diver did something that takes time.
bool _game_player(GameData* game, Entity* e);

// ---- movement and melee (melee.cpp) ---------------------------------------------------------

// One step of `e` (slot 0) by `move`: moves, or attacks whatever stands there.
void _do_move(FathomData* fathom, Entity* e, Point move);

// ---- items (inventory.cpp) ------------------------------------------------------------------

void _do_pickup(FathomData* fathom, Entity* e);
// True when the item was dropped (a turn was taken).
bool _do_drop(FathomData* fathom, Entity* e, int index);
// True when the use took a turn (charm on/off, doubloon); a conch only opens the fire prompt.
bool _do_use(FathomData* fathom, Entity* e, int index);

// ---- conches (conch.cpp) --------------------------------------------------------------------

void _do_fire(GameData* game, Entity* e, int index, Direction direction);

// ---- diving (dive.cpp) ----------------------------------------------------------------------

// Moves slot `entityIndex` of the current fathom by `depth` (+1 down, -1 up). True when time
// passes; false when refused (bottom, first rise at the surface).
bool _game_dive(GameData* game, int entityIndex, int depth);

// ---- creatures (ai.cpp) ---------------------------------------------------------------------

void _game_ai(GameData* game, Entity* e);
// True when `e` fired a conch at the diver.
bool _game_aiFire(GameData* game, Entity* e, Point playerPos);
// First step of a route from start to end, or (0, 0).
Point _get_aiPath(const FathomData* fathom, Point start, Point end);
// The search's cost of a cell: 1 for the searcher's cell, the goal and free cells; 255 (blocked)
// for rock, off the map and occupied cells. Reads the fathom of the current query.
uint8_t _get_map_cost(uint32_t x, uint32_t y);

// ---- drawing (draw.cpp) ---------------------------------------------------------------------

// First active diver slot, or -1.
int _get_playerIndex(const FathomData* fathom);
// The active diver has blindTimer > 0.
bool _game_isBlind(const FathomData* fathom);
void _draw_hud(const GameData* game, const Entity& e, Point offset);
