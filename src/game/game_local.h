// Private to the game module: the functions that the files of src/game share, and the interface
// record they change (the context's, GameContext::ui). Nothing outside src/game includes
// this (tests do, to reach them).
//
// Entities are named by their slot in the current fathom's table wherever a call may re-sort it
// (a spawn, harm that splits a creature, a conch that makes creatures): a pointer is taken from
// the slot only where nothing can re-sort before it is used, and a slot that must outlive such a
// call is held in a TrackedSlot, which the sort moves along with its entity.
#pragma once

#include "game/game.h"
#include "sys/sys.h"
#include "world/feature.h"

// The names keep the module's leading underscore; a namespace of their own keeps them legal.
namespace game_local {

// ---- interface state (interface.cpp) --------------------------------------------------------

// The context's interface record, for the rules to change.
GameInterface* _game_interface(GameContext* ctx);
// Empties the message log: every command clears the lines of the last one.
void _game_clearLog(GameContext* ctx);

// ---- population (population.cpp) ------------------------------------------------------------

// A slot of a fathom's entity table that follows its entity when the table is re-sorted. Lives
// for one scope (the sort updates every live one of its game's context, GameContext::tracked);
// resolve it with get() just before each use.
class TrackedSlot {
public:
    TrackedSlot(GameContext* ctx, FathomData* fathom, int slot);
    ~TrackedSlot();
    TrackedSlot(const TrackedSlot&) = delete;
    TrackedSlot& operator=(const TrackedSlot&) = delete;
    int slot() const { return slot_; }
    Entity* get() const { return &fathom_->entities[slot_]; }

private:
    friend void _game_sortEntities(GameContext* ctx, FathomData* fathom);
    GameContext* ctx_;
    FathomData* fathom_;
    int slot_;
    TrackedSlot* next_;  // the next live handle, newest first
};

// Display text of a name ("you" for the diver), or "" outside 0 to 14.
const char* _getName(Name name);
// A random free cell; false when 1200 candidates all failed (nothing to place on).
bool _game_getSpawnPoint(GameContext* ctx, const FathomData* fathom, Point* out);
// The rooms of a new fathom (world/feature.h) placed by the rules: creatures and items made from
// their templates on the context's generator and placed at once in `room->game`'s fathom.
struct GameRoomPlacement {
    GameContext* ctx;
    const GameData* game;
};
FeaturePlacer _game_roomPlacer(GameRoomPlacement* room);
// Sorts the 128 slots by turn (stable), moving every live TrackedSlot of the fathom with its
// entity, and renumbers active turns so the first is 0.
void _game_sortEntities(GameContext* ctx, FathomData* fathom);

// ---- turns (turn.cpp) -----------------------------------------------------------------------

// Charges slot `slot` for its action: water breathing, drowning, items underfoot, cost, blindness.
void _do_turn(GameContext* ctx, FathomData* fathom, int slot);
// Recomputes the diver's view (radius 9, or 4 and a wiped memory under a darkness charm).
void _game_recalcFov(FathomData* fathom);
// _game_recalcFov after an action: the same view, left as it stands when nothing it depends on
// has changed since the context last worked it out (GameContext::view).
void _game_updateView(GameContext* ctx, FathomData* fathom);

// ---- the diver's commands (commands.cpp) ----------------------------------------------------

// Reads this update step's presses once for the diver in `slot`; true when it did something
// that takes time.
bool _game_player(GameContext* ctx, GameData* game, int slot);

// ---- movement and melee (melee.cpp) ---------------------------------------------------------

// The exclusive bound of the entity's attack roll: its strength, raised by a worn brute charm.
int _game_attackBound(const Entity* e);
// The O2 its hardest blow takes (the largest roll), for what the diver sees of a creature.
int _game_hardestBlow(const Entity* e);

// One step of the entity in `slot` by `move`: moves, or attacks whatever stands there.
void _do_move(GameContext* ctx, FathomData* fathom, int slot, Point move);

// ---- items (inventory.cpp): none of these re-sorts, so they take the entity itself -----------

void _do_pickup(GameContext* ctx, FathomData* fathom, Entity* e);
// True when the item was dropped (a turn was taken).
bool _do_drop(GameContext* ctx, FathomData* fathom, Entity* e, int index);
// True when the use took a turn (charm on/off, doubloon); a conch only opens the fire prompt.
bool _do_use(GameContext* ctx, FathomData* fathom, Entity* e, int index);

// ---- conches (conch.cpp) --------------------------------------------------------------------

// The entity in `slot` fires the conch in its inventory slot `index`.
void _do_fire(GameContext* ctx, GameData* game, int slot, int index, Direction direction);

// ---- diving (dive.cpp) ----------------------------------------------------------------------

// Moves slot `entityIndex` of the current fathom by `depth` (+1 down, -1 up). True when time
// passes; false when refused (bottom, first rise at the surface).
bool _game_dive(GameContext* ctx, GameData* game, int entityIndex, int depth);

// ---- creatures (ai.cpp) ---------------------------------------------------------------------

// The creature in `slot` acts.
void _game_ai(GameContext* ctx, GameData* game, int slot);
// True when the creature in `slot` fired a conch at the diver.
bool _game_aiFire(GameContext* ctx, GameData* game, int slot, Point playerPos);
// First step of a route from start to end, or (0, 0).
Point _get_aiPath(const FathomData* fathom, Point start, Point end);
// The search's cost of every cell of the fathom (MAP_TILES of them, row by row): 1 for the
// searcher's cell, the goal and free cells; 255 (blocked) for rock and occupied cells. Both ends
// must lie on the map.
void _fillRouteCosts(const FathomData* fathom, Point start, Point finish, uint8_t* costs);

// ---- drawing (draw.cpp) ---------------------------------------------------------------------

// First active diver slot, or -1.
int _get_playerIndex(const FathomData* fathom);
// The active diver has blindTimer > 0.
bool _game_isBlind(const FathomData* fathom);
void _draw_hud(GameContext* ctx, const GameData* game, const Entity& e, Point offset);
// Draws a glyph that hides whatever was drawn in its cell before: the cell is first filled with
// the background colour.
void _draw_covered(GameContext* ctx, SpriteData sprite, Point frame, Point pos);
// Up to `len` characters of `text` from `pos` rightwards, each covering its cell.
void _draw_coveredString(GameContext* ctx, Point pos, const char* text, int len, int colour);

}  // namespace game_local

// The files of src/game and their tests name the shared functions unqualified.
using namespace game_local;
