// pilot: travel and exploring for the diver, and the danger line of the hover. It lives around
// the rules, like the screens: from what the diver knows (the current fathom's remembered map,
// the creatures in view and the items it has seen) it decides the next step that the keyboard
// would press, and tells when to stop. It reads the game record and the interface state, never
// changes either, and never draws a random number, so a game played with it is recorded and
// verified as its key presses alone. What it remembers (the items seen, the creatures it has
// noticed, where exploring has been) is its own, kept with the screens, never in the record.
// Depends on game (read only), tilemap, and sys for the game keys' values.
//
// One update step, as the caller runs it:
//   if the pilot flies: const PilotStep step = pilot_next(&pilot, game);
//     on a stop: pilot_stop(&pilot, step.stop, step.name), and show pilot_stopLine;
//     else: before = pilot_watch(ctx, game); press the keys of pilot_keys(step.move);
//   run the game's step;
//   const PilotLook look = pilot_look(&pilot, game, pressedByThePilot);
//   if the pilot pressed: stop = pilot_check(before, pilot_watch(ctx, game), playerInput, look);
//     if (stop != PILOT_STOP_NONE) pilot_stop(&pilot, stop, look.name);
#pragma once

#include <cstdint>

#include "base/datatypes.h"
#include "game/game.h"
#include "sys/sys.h"

// Why the pilot stopped, or PILOT_STOP_NONE while it goes on. Each has its status-line text.
enum PilotStop : uint8_t {
    PILOT_STOP_NONE = 0,
    PILOT_STOP_CREATURE,     // a creature came into view that had not been since it began (see Pilot)
    PILOT_STOP_MESSAGE,      // the game posted a message (it is on the log already)
    PILOT_STOP_LOW_O2,       // O2 is below a third of its maximum, or the next breath takes it there
    PILOT_STOP_ITEM,         // an item lies under the diver
    PILOT_STOP_BLOCKED,      // no way, or none but past a creature near or where it has been, or
                             // the step went nowhere
    PILOT_STOP_INTERRUPTED,  // the player pressed a key or clicked
    PILOT_STOP_ARRIVED,      // travel reached its cell
    PILOT_STOP_EXPLORED,     // no reachable cell borders the unknown, and no item waits
    PILOT_STOP_BLIND,        // a blind diver sees no creature, so it is not flown blind
    PILOT_STOP_NO_DIVER,     // no living diver in the current fathom
    PILOT_STOP_HUNTED,       // a creature that can harm the diver is in view and coming at it
    PILOT_STOP_DARK,         // exploring under darkness, whose map is forgotten after every turn
    PILOT_STOP_UNSEEN,       // travel to a cell never seen
    PILOT_STOP_GUARDED,      // the only way left goes where a rooted creature strikes
    PILOT_STOP_IN_REACH,     // a rooted creature that can harm the diver can strike it where it is
    PILOT_STOP_MAX
};

enum PilotMode : uint8_t { PILOT_OFF = 0, PILOT_EXPLORE, PILOT_TRAVEL };

// A creature of the current fathom as the pilot follows it from step to step.
struct PilotCreature {
    Point pos;
    // Where the diver last saw it, and (`hunting`) whether it was then coming at the diver. A
    // hunter out of sight is remembered where it was last seen (a step out of sight is all it
    // takes to leave the cell it was seen on), until the diver sees it again not hunting, or some
    // turns pass (pilot_diverActed) without it coming into view: the pilot neither starts nor goes
    // on near that
    // place, and keeps its routes away from it, so that it never swims back into a hunter it has
    // just left.
    Point seenAt;
    Name name;
    int32_t speed;
    int32_t forgetIn;  // a hunter out of sight: the diver's turns until it is forgotten
    bool noticed;      // in view since the pilot started flying here (see Pilot)
    bool hunting;
    bool everSeen;  // in view at some look in this fathom: a rooted one stays where it was seen
};

// An item as the diver last saw it, and whether the diver has stood on its cell since.
struct PilotItem {
    Item item;
    bool stoodOn;
};

// The items seen in one fathom, where they lay when last seen.
struct PilotItems {
    PilotItem items[MAX_ITEMS];
    int count;
};

// The pilot's whole state: a plain value, kept by the caller (one per session).
struct Pilot {
    PilotMode mode;
    Point target;       // travel's cell, in the current fathom
    PilotStop stopped;  // why it last stopped (PILOT_STOP_NONE before it ever ran)
    Name stopName;      // the creature that stop names (PILOT_STOP_HUNTED, _GUARDED, _IN_REACH)
    // Every creature of `followedFathom`, followed from step to step through the table's re-sorts,
    // and whether it has been in view since the pilot started flying here: from one `x` or click
    // to the next, through the player's waits and blows between, until the diver goes its own way
    // (a step not the pilot's) or to another fathom.
    PilotCreature creatures[MAX_ENTITIES];
    int numCreatures;
    int32_t followedFathom;  // -1 before the first look
    // The cells travel has stood on since it started: it never goes back to one.
    bool travelled[MAP_TILES];
    // The cells exploring has stood on since it last learnt something (a cell seen for the first
    // time, an item, a creature noticed), in `lookedFathom`: it never goes back to one, so it
    // cannot go round in circles. Kept from one `x` to the next; a step of the diver's by any
    // other way forgets them.
    bool sinceNews[MAP_TILES];
    // The cells of `lookedFathom` the diver had seen as of the last look, and where it stood.
    bool seen[MAP_TILES];
    int32_t lookedFathom;  // -1 before the first look
    Point lookedAt;
    PilotItems items[NUM_FATHOMS];
    // Per fathom, a bit a cell (cell i is bit i % 8 of byte i / 8): the cells that came to be
    // remembered without being in view (a mapping conch draws the whole fathom) and have not been
    // in view since. Exploring counts them as unknown, so that it still goes where the diver has
    // never looked (and the items there).
    uint8_t mapped[NUM_FATHOMS][(MAP_TILES + 7) / 8];
};

// The decision of one update step: a step to press, or why not.
struct PilotStep {
    PilotStop stop;  // PILOT_STOP_NONE: press `move`
    Point move;      // one of the eight steps (each coordinate -1, 0 or 1)
    Name name;       // the creature a PILOT_STOP_HUNTED, _GUARDED or _IN_REACH names
};

// What the look after an update step found.
struct PilotLook {
    bool news;            // a cell seen for the first time, an item seen, gone or stood on, a creature noticed
    bool noticed;         // a creature that can harm the diver came into view, not in view since the pilot began
    bool hunts;           // ... and it is coming at the diver
    Name name;            // that creature's
    bool rooted = false;  // ... which is rooted: it comes at the diver only by striking it in reach
};

// ---- state ------------------------------------------------------------------------------------

// Off, never stopped, nothing remembered: for a new game or one restored.
void pilot_init(Pilot* pilot);
// Starts exploring: items seen and not stood on, then the nearest reachable remembered cell that
// borders the unknown, again and again until nothing is left. The creatures in view now are
// noticed already, and so are those noticed since it began flying here (see Pilot).
void pilot_explore(Pilot* pilot, const GameData* game);
// Starts travelling to the map cell `target` along the shortest route over the remembered map.
void pilot_travel(Pilot* pilot, const GameData* game, Point target);
// Turns the pilot off and keeps `reason` (with the creature it names) for the status line.
void pilot_stop(Pilot* pilot, PilotStop reason, Name name = NAME_COUNT);
// Exploring or travelling.
bool pilot_active(const Pilot* pilot);
// The status-line text of a stop ("Nothing left to explore."); "" for none or an arrival. Texts
// that name a creature say "a creature" here: pilot_stopLine names it.
const char* pilot_stopText(PilotStop reason);
// The text of the pilot's last stop as the status line shows it ("A turtle is hunting you.").
// At most PILOT_LINE_LENGTH characters.
inline constexpr int PILOT_LINE_LENGTH = 47;
struct PilotLine {
    char text[PILOT_LINE_LENGTH + 1];
};
PilotLine pilot_stopLine(const Pilot* pilot);

// The game keys that press `move` as the keyboard would: its vertical and its horizontal
// direction, both in the same update step for a diagonal. How many (0 to 2) were written.
int pilot_keys(Point move, Input keys[2]);

// ---- deciding ---------------------------------------------------------------------------------

// The next step for the active pilot, or the reason to stop (an off pilot gets
// PILOT_STOP_INTERRUPTED). Changes nothing; the caller turns the pilot off on a stop.
// It neither starts nor goes on while the diver is blind, its O2 is below a third of its maximum
// (or the next breath takes it there), or a creature that can harm it is in view and coming at
// it; nor explores under darkness. Routes are eight-way over the remembered map, each step one
// the rules let the diver take (game_stepEnters), so that the fewest steps win; of routes as
// short, the one through less seaweed, which hides what lies behind it. Never-seen cells, cells
// where creatures stand (those on the move when they are near the diver, rooted ones it has seen
// anywhere), and the cells a creature that can harm the diver could strike are no way; travel's
// target is passable under a creature on the move, so that the diver stops beside it rather than
// attack it. When the only way left goes past those, the way is blocked (for now) or, past a
// rooted creature only, guarded (until the player deals with it). Before a new game's first
// action nothing is seen yet: it looks around on a copy of the fathom, as that action will.
PilotStep pilot_next(const Pilot* pilot, const GameData* game);

// ---- what the pilot remembers, after every update step ------------------------------------------

// Looks at the current fathom after an update step, whether the pilot flies or not: remembers
// the items in view (and forgets those no longer where they lay), follows the creatures and tells
// whether one was noticed while it flies, and keeps exploring's cells since the last news.
// `pressed`: the pilot pressed this step's keys (a step of the diver's by any other way forgets
// exploring's cells, and what was noticed).
PilotLook pilot_look(Pilot* pilot, const GameData* game, bool pressed);
// The diver took a turn (the caller counts them): a hunter out of sight that has not come into
// view in PILOT_HUNTER_TURNS of them is forgotten, so that a hunter that gave up the chase stops
// no pilot for long (one that chases shows itself within a few turns: the slowest moves a cell in
// three of the diver's).
inline constexpr int PILOT_HUNTER_TURNS = 5;
void pilot_diverActed(Pilot* pilot);
// The items the diver remembers seeing in the current fathom, where it last saw them.
const PilotItems* pilot_items(const Pilot* pilot, const GameData* game);
// The first item remembered on `cell` of the current fathom, or null.
const Item* pilot_itemAt(const Pilot* pilot, const GameData* game, Point cell);

// ---- stop rules: what the caller saw before and after one update step -------------------------

// What the stop rules compare, taken before and after each update step.
struct PilotWatch {
    bool diver;      // a living diver stands in the current fathom
    int32_t fathom;  // the current fathom
    Point diverPos;
    int32_t o2, maxo2;
    bool itemUnderDiver;   // an active floor item lies on the diver's cell
    int32_t numMessages;   // lines on the message log
    uint64_t logHash;      // of the log's lines
    uint64_t historyHash;  // of the whole message history, oldest first
};

// Reads what the stop rules need from the record and from the interface state and message
// history of its context.
PilotWatch pilot_watch(const GameContext* ctx, const GameData* game);

// Each rule alone, pure.
// The game posted a message: the log's lines changed and are not empty, or the history changed
// (which also catches the very same text posted again).
bool pilot_messagePosted(const PilotWatch& before, const PilotWatch& after);
// O2 is below a third of its maximum (a third as the rules count it, maxo2 / 3 in whole numbers),
// however it got there.
bool pilot_o2Low(const PilotWatch& after);
// An item lies under the diver now.
bool pilot_itemUnderDiver(const PilotWatch& after);
// The pressed step went nowhere: the diver is where it was (a bump into something unseen).
bool pilot_stepWentNowhere(const PilotWatch& before, const PilotWatch& after);

// All the rules in one, or PILOT_STOP_NONE. The first that holds wins, in this order: the
// player's key or click, no diver afterwards (PILOT_STOP_NO_DIVER), a creature noticed that is
// coming at the diver (PILOT_STOP_HUNTED), another noticed (PILOT_STOP_CREATURE), low O2, an
// item, a message, a step that went nowhere; so the status line names the most telling reason
// while the message itself stands on the log.
PilotStop pilot_check(const PilotWatch& before, const PilotWatch& after, bool playerInput, const PilotLook& look);

// ---- the danger line ----------------------------------------------------------------------------

struct PilotDanger {
    char text[MESSAGE_LENGTH];  // "a kraken: O2 500, str 12, hunting you"
    bool warn;                  // one of its blows could take more than a quarter of the diver's O2
};

// What the diver can see of `creature` in `fathom`: its O2, its strength, whether the rules will
// bring it at the diver ("hunting you") or after it down a dive ("following you", or "fleeing,
// follows" for one that runs from it now), and whether its hardest blow takes more than a quarter of
// `diver`'s O2, whether it hunts or not.
PilotDanger pilot_danger(const FathomData* fathom, const Entity& creature, const Entity& diver);
// The danger line of the creature on map cell `cell` of the current fathom, when the diver sees
// one there (in view, the diver not blind). False otherwise, with `out` untouched.
bool pilot_dangerAt(const GameData* game, Point cell, PilotDanger* out);
// Whether `creature` (in view) can harm the diver and is coming at it: one of its blows takes
// O2, and it hunts the diver, on the move or, rooted, from beside it.
bool pilot_comesAt(const FathomData* fathom, const Entity& creature, Point diverPos);
