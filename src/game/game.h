// game: the rules of Murk Shoal over one GameData record: new games and level population, the
// turn scheduler, the diver's commands, melee, harm and death, items, conches, diving, creature
// behaviour, the message log and the scene drawing.
// Depends on datatypes, sys (random source, input, drawing, log), file, item, spawn, tilemap,
// feature and libastar. Everything the rules keep besides the record, the interface state that
// is not saved (message log, prompts, history), the session hooks, the counters and the platform
// layer's state (generator, input tables, drawing, log), is one GameContext that every rule that
// needs it is given; the caller owns the GameData record and the context and passes both in.
#pragma once

#include "base/datatypes.h"
#include "sys/sys.h"

struct GameContext;

inline constexpr const char* SAVE_FILE_NAME = "murkshoal.sav";

// ---- the game record ------------------------------------------------------------------------

// The empty entity: inactive, turn 2147483647 (sorts last), speed 100, o2 and maxo2 100,
// strength 4, name NAME_YOU, flags EF_SENTIENT, null items, xp 1, level 0.
Entity game_null_entity();
// The empty item slot: all zero but type IT_MAX.
Item game_null_item();
// Experience total beyond which level `level` is complete: 0 below 0, else sum of k^2, k = 2..level+2.
int game_nextLevel(int level);
// Checks a loaded image against every invariant the code indexes by (current fathom, enums,
// sizes, positions of active entities and floor items, the appearance permutations). True when
// it is safe to play; false for any image the rules could not have produced safely.
bool game_validate(const GameData* game);

// ---- new game and the interface state ---------------------------------------------------------

// Empty tables and a newly generated cave.
FathomData game_null_fathomdata(GameContext* ctx);
// Builds a complete new game in place.
void game_reset_gamedata(GameContext* ctx, GameData* game);
// Clears the message log (posting "Welcome to Murk Shoal."), the prompt, the escape warning and
// the restart timer; the fire slot is left as it was.
void game_reset_interface(GameContext* ctx);

// ---- placement services ---------------------------------------------------------------------

// True when one of the entity's slots holds an active, worn charm of kind `charm`.
bool game_hasCharm(const Entity* e, CharmSubType charm);
// First active entity standing on `p`, or -1.
int game_pointEntityIndex(const FathomData* fathom, Point p);
// On the map, not rock, and no active entity there.
bool game_pointFree(const FathomData* fathom, Point p);
// Lays `item` (made active) on `pos` in the first free floor slot; a full floor logs and drops it.
void game_placeAt(GameContext* ctx, FathomData* fathom, Item item, Point pos);
// game_placeAt on a random free cell.
void game_place(GameContext* ctx, FathomData* fathom, Item item);
// Adds the entity on `pos` when both coordinates are above 0 and the cell is free, else on a
// random free cell; turn = speed; re-sorts the table. A full table logs and drops it.
void game_spawnAt(GameContext* ctx, FathomData* fathom, Entity entity, Point pos);
// game_spawnAt on a random free cell.
void game_spawn(GameContext* ctx, FathomData* fathom, Entity entity);

// ---- what the program around the rules reads (the screens, the pilot) -----------------------

// First active diver slot of the fathom, or -1.
int game_playerIndex(const FathomData* fathom);
// The diver of the fathom is blind (blindTimer > 0).
bool game_playerBlind(const FathomData* fathom);
// Recomputes the diver's view of `fathom` as the rules do after every action: for a look at what
// a step would show, on a copy.
void game_recalcFov(FathomData* fathom);
// Display text of a name ("you" for the diver), or "" outside the names.
const char* game_nameText(Name name);
// The O2 the entity's hardest blow takes (the largest roll).
int game_hardestBlow(const Entity* e);
// Whether `mover`, stepping from `from` to `to`, one of the eight cells around it (a diagonal is
// two direction keys pressed together), goes into `to` when nobody stands there: any cell on the
// map but rock, whatever lies on either side of a diagonal, unless the mover is rooted.
bool game_stepEnters(const FathomData* fathom, const Entity* mover, Point from, Point to);
// Whether the creature's next action goes for the diver: a sentient creature that is neither
// blinded nor frightened hunts the diver when it hunts already or when it stands in the diver's
// view (which is also its own), and steps along its route toward where it knows the diver to be
// when it has one (else it swims at random). A rooted one strikes when the diver is beside it.
bool game_huntsDiver(const FathomData* fathom, const Entity* creature);
// Whether the creature's next step runs from where it last saw the diver: a frightened one that
// can see.
bool game_fleesDiver(const Entity* creature);
// Whether the creature goes along to the next fathom when the diver dives or rises now.
bool game_followsDive(const FathomData* fathom, const Entity* creature);
// Whether `cell` is one the creature's next step, and so its blow, can reach: one of the four
// cells beside it (creatures move four-way).
bool game_strikesAt(const Entity* creature, Point cell);
// The O2 that breathing takes at the entity's next turn: 1 when an air-breather's timer runs out
// then, else 0.
int game_breathLoss(const Entity* e);
// A darkness charm is worn in the fathom: the diver's memory of it is wiped after every action.
bool game_darkened(const FathomData* fathom);
// Draws a glyph that hides whatever was drawn in its cell before, and a text of such glyphs (up
// to `len` characters from `pos` rightwards).
void game_drawCovered(GameContext* ctx, SpriteData sprite, Point frame, Point pos);
void game_drawCoveredString(GameContext* ctx, Point pos, const char* text, int len, int colour);

// ---- harm -----------------------------------------------------------------------------------

// Takes `amount` O2 from `e` with fright, resurrection, death (items dropped, slot emptied, the
// diver's save deleted) and splitting. True only when `e` died and its slot was emptied.
bool game_hurt(GameContext* ctx, FathomData* fathom, Entity* e, int amount);

// ---- turns ----------------------------------------------------------------------------------

// One scheduling step. True when the frame loop should stop calling for this update step: the
// diver acts next, or there is no diver.
bool game_update(GameContext* ctx, GameData* game);
// A living diver stands in the current fathom.
bool game_anyPlayer(const GameData* game);
// An update step with no key pressed would change nothing: the diver's turn waits for a key, or
// a game without a diver has already asked for 'r' (before that, its steps count towards the ask).
// The program need not run such steps at all until a key or the pointer moves.
bool game_waitsForKey(const GameContext* ctx, const GameData* game);

// Entity actions played in this context, the diver's and the creatures' (a statistic; the
// rules never read it).
uint64_t game_actionsPlayed(const GameContext* ctx);
// Of those, the diver's: the turns it took (a move, a blow, a bump into rock, a dive, a use...).
uint64_t game_diverTurnsPlayed(const GameContext* ctx);

// ---- the run around the rules (session.cpp) --------------------------------------------------

// How a game ended.
enum GameResult : int32_t { GAME_DIED = 0, GAME_ESCAPED = 1, GAME_LOST = 2, GAME_RESULT_MAX = 3 };

// What happens outside the rules when a game is saved, ends or is replaced by a new one. The
// default does exactly the file work of a plain game: write the save, delete it. A recorder
// installs its own (writing its recording beside the save); playback installs hooks that never
// touch the disk. Each is called with `user` and the context of the game.
struct GameSessionHooks {
    // write the save (after a change of fathom, on close)
    void (*saved)(void* user, GameContext* ctx, const GameData* game);
    // the diver died or escaped: delete the save
    void (*ended)(void* user, GameContext* ctx, GameResult result, int doubloons);
    // 'r' after the end, just before the new game is built
    void (*newGame)(void* user, GameContext* ctx, const GameData* game);
    void* user;
};
// Installs `hooks` (copied); null restores the default.
void game_setSessionHooks(GameContext* ctx, const GameSessionHooks* hooks);
// The hooks in force.
GameSessionHooks game_sessionHooks(const GameContext* ctx);
// Saves the game through the hooks.
void game_save(GameContext* ctx, const GameData* game);
// Reports the end of the run through the hooks; `doubloons` carried out (0 for a death).
void game_endRun(GameContext* ctx, GameResult result, int doubloons);
// Reports that a new game is about to be built over `game`, a finished one.
void game_newRun(GameContext* ctx, const GameData* game);

// ---- the interface state: not saved ---------------------------------------------------------

inline constexpr int MAX_MESSAGES = 20;
inline constexpr int MESSAGE_LENGTH = 60;

// What the next key press answers. Drop and use opened in the same step wait for one slot
// together: the item is dropped, then the emptied slot is used.
enum GamePrompt : uint8_t { PROMPT_NONE, PROMPT_DROP, PROMPT_USE, PROMPT_DROP_USE, PROMPT_FIRE };

// Everything the game shows or asks that is not part of the record: the message log of the
// last action, the open prompt, the escape warning and the restart countdown.
struct GameInterface {
    char messages[MAX_MESSAGES][MESSAGE_LENGTH];
    int numMessages;
    GamePrompt prompt;
    int fireSlot;       // inventory slot of the conch waiting for a direction
    bool escapeWarned;  // the diver rose once at the top: rising again leaves the sea
    int restartTimer;   // update steps counted without a diver
};

// The interface state as it stands, for drawing and for the screens around the game.
const GameInterface* game_interface(const GameContext* ctx);

// Every message posted (also those the full log had no room for), the last MAX_HISTORY of them,
// in memory only: a new game or a restart of the program keeps or loses nothing of the record.
inline constexpr int MAX_HISTORY = 200;
// A ring of the last MAX_HISTORY messages, `next` the slot the next one takes.
struct GameHistory {
    char lines[MAX_HISTORY][MESSAGE_LENGTH];
    int count;
    int next;
};
// How many messages the history holds (0 to MAX_HISTORY).
int game_historyCount(const GameContext* ctx);
// Message `i` of the history, 0 the oldest kept; "" when `i` is out of range.
const char* game_historyLine(const GameContext* ctx, int i);

// ---- messages and drawing -------------------------------------------------------------------

// Posts a message about cell `p`, only when the diver can see `p`.
void game_addMessage(GameContext* ctx, const FathomData* fathom, Point p, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Posts a message unconditionally (capitalised, cut at 59 characters; dropped with a log line
// when the 20 lines are full).
void game_addGlobalMessage(GameContext* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Draws the current fathom, its items and creatures, the log and the status lines.
void game_draw(GameContext* ctx, const GameData* game, Point offset);

// ---- the state of the rules around the record ------------------------------------------------

namespace game_local {
class TrackedSlot;
}

// The diver's view as the rules last worked it out, so that an action that changed nothing it
// depends on (the viewers' cells, the map's rock and seaweed, the darkness charm, and what the map
// held in view and memory) does not work it out again. A cache only: it is checked against the
// record every time, so any copy of it, stale or not, gives the same game.
inline constexpr int GAME_VIEW_VIEWERS = 2;  // more divers in one fathom are never kept
struct GameViewMemo {
    bool valid;       // `map` is a fathom's map as a view left it
    bool dark;        // worked out under a darkness charm
    int32_t viewers;  // the diver records it was seen from, in table order
    Point from[GAME_VIEW_VIEWERS];
    TileMap map;
};

// What the rules keep between calls besides the GameData record, for one game. Plain data: a
// copy of it (with the record) is a snapshot of the game, except `tracked`, which is empty
// between rule calls.
struct GameContext {
    SysState sys;  // the generator and its draws, the input tables, the platform, the log
    GameInterface ui;
    GameHistory history;
    GameSessionHooks hooks;
    uint64_t actions;                  // entity actions played
    uint64_t diverTurns;               // of those, the diver's
    game_local::TrackedSlot* tracked;  // live TrackedSlot handles, newest first
    GameViewMemo view;                 // the diver's view as last worked out
};
// A fresh context: empty log and history, the default (file) hooks, a fresh platform state
// (sys_newState).
GameContext game_newContext();
