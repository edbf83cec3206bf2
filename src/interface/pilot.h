// pilot: travel and exploring for the diver, and the danger line of the hover. It lives around
// the rules, like the screens: from what the diver knows (the current fathom's remembered map and
// the creatures in view) it decides the next direction that the keyboard would press, and tells
// when to stop. It reads the game record and the interface state, never changes either, and
// never draws a random number, so a game played with it is recorded and verified as its key
// presses alone.
// Depends on game (read only), tilemap, libastar, and sys for the game keys' values.
//
// One update step with the pilot on, as the caller runs it:
//   const PilotStep step = pilot_next(&pilot, game);
//   if (step.stop != PILOT_STOP_NONE) { pilot_stop(&pilot, step.stop); show pilot_stopText; }
//   else { before = pilot_watch(ctx, game); press pilot_key(step.direction); run the game's step;
//          stop = pilot_check(before, pilot_watch(ctx, game), playerPressedOrClicked);
//          if (stop != PILOT_STOP_NONE) pilot_stop(&pilot, stop); }
#pragma once

#include <cstdint>

#include "base/datatypes.h"
#include "game/game.h"
#include "sys/sys.h"

// Why the pilot stopped, or PILOT_STOP_NONE while it goes on. Each has its status-line text.
enum PilotStop : uint8_t {
    PILOT_STOP_NONE = 0,
    PILOT_STOP_CREATURE,     // a creature came into view
    PILOT_STOP_MESSAGE,      // the game posted a message (it is on the log already)
    PILOT_STOP_LOW_O2,       // O2 fell below a third of its maximum
    PILOT_STOP_ITEM,         // an item lies under the diver
    PILOT_STOP_BLOCKED,      // no route, the next cell is occupied or rock, or the step went nowhere
    PILOT_STOP_INTERRUPTED,  // the player pressed a key or clicked
    PILOT_STOP_ARRIVED,      // travel reached its cell
    PILOT_STOP_EXPLORED,     // no reachable cell borders the unknown
    PILOT_STOP_BLIND,        // a blind diver sees no creature, so it is not flown blind
    PILOT_STOP_NO_DIVER,     // no living diver in the current fathom
    PILOT_STOP_MAX
};

enum PilotMode : uint8_t { PILOT_OFF = 0, PILOT_EXPLORE, PILOT_TRAVEL };

// The pilot's whole state: a plain value, kept by the caller (one per session).
struct Pilot {
    PilotMode mode;
    Point target;       // travel's cell, in the current fathom
    PilotStop stopped;  // why it last stopped (PILOT_STOP_NONE before it ever ran)
};

// The decision of one update step: a direction to press, or why not.
struct PilotStep {
    PilotStop stop;       // PILOT_STOP_NONE: press `direction`
    Direction direction;  // meaningful only when stop is PILOT_STOP_NONE
};

// ---- state ------------------------------------------------------------------------------------

// Off, never stopped.
Pilot pilot_new();
// Starts exploring: the nearest reachable remembered cell that borders the unknown, again and
// again until nothing is left.
void pilot_explore(Pilot* pilot);
// Starts travelling to the map cell `target` along the route over the remembered map.
void pilot_travel(Pilot* pilot, Point target);
// Turns the pilot off and keeps `reason` for the status line.
void pilot_stop(Pilot* pilot, PilotStop reason);
// Exploring or travelling.
bool pilot_active(const Pilot* pilot);
// The status-line text of a stop ("Nothing left to explore."); "" for none or an arrival.
// At most 27 characters.
const char* pilot_stopText(PilotStop reason);

// The game key that presses `direction`, as the keyboard would.
Input pilot_key(Direction direction);

// ---- deciding ---------------------------------------------------------------------------------

// The next direction for the active pilot, or the reason to stop (an off pilot gets
// PILOT_STOP_INTERRUPTED). Changes nothing; the caller turns the pilot off on a stop.
// Routes are 4-way over the remembered map: rock and never-seen cells are impassable, seaweed
// costs as much as three cells of open water, and cells where creatures in view stand are
// blocked except travel's own target, so that the diver stops beside a creature rather than
// attacking it. Before a new game's first action nothing is seen yet: it looks around on a copy
// of the fathom, as that action will.
PilotStep pilot_next(const Pilot* pilot, const GameData* game);

// ---- stop rules: what the caller saw before and after one update step -------------------------

// What the stop rules compare, taken before and after each update step.
struct PilotWatch {
    bool diver;      // a living diver stands in the current fathom
    int32_t fathom;  // the current fathom
    Point diverPos;
    int32_t o2, maxo2;
    bool itemUnderDiver;         // an active floor item lies on the diver's cell
    uint8_t inView[NAME_COUNT];  // creatures in view, by kind (none while blind)
    int32_t numMessages;         // lines on the message log
    uint64_t logHash;            // of the log's lines
    uint64_t historyHash;        // of the whole message history, oldest first
};

// Reads what the stop rules need from the record and from the interface state and message
// history of its context.
PilotWatch pilot_watch(const GameContext* ctx, const GameData* game);

// Each rule alone, pure. A creature of some kind is in view that was not before (counted by kind:
// one leaving and another of its kind arriving in the same step goes unseen).
bool pilot_creatureCameIntoView(const PilotWatch& before, const PilotWatch& after);
// The game posted a message: the log's lines changed and are not empty, or the history changed
// (which also catches the very same text posted again).
bool pilot_messagePosted(const PilotWatch& before, const PilotWatch& after);
// O2 went from at least a third of its maximum to below it (a third as the rules count it,
// maxo2 / 3 in whole numbers).
bool pilot_o2FellLow(const PilotWatch& before, const PilotWatch& after);
// An item lies under the diver now.
bool pilot_itemUnderDiver(const PilotWatch& after);
// The pressed step went nowhere: the diver is where it was (a bump into something unseen).
bool pilot_stepWentNowhere(const PilotWatch& before, const PilotWatch& after);

// All the rules in one, or PILOT_STOP_NONE. The first that holds wins, in this order: the
// player's key or click, no diver afterwards (PILOT_STOP_NO_DIVER), a creature, low O2, an item,
// a message, a step that went nowhere; so the status line names the most telling reason while
// the message itself stands on the log.
PilotStop pilot_check(const PilotWatch& before, const PilotWatch& after, bool playerInput);

// ---- the danger line ----------------------------------------------------------------------------

struct PilotDanger {
    char text[MESSAGE_LENGTH];  // "a kraken: O2 500, str 12, hunting you"
    bool warn;                  // one of its blows could take more than a quarter of the diver's O2
};

// What the diver can see of `creature`: its O2, its strength, whether it hunts the diver or
// flees, and whether its hardest blow takes more than a quarter of `diver`'s O2.
PilotDanger pilot_danger(const Entity& creature, const Entity& diver);
// The danger line of the creature on map cell `cell` of the current fathom, when the diver sees
// one there (in view, the diver not blind). False otherwise, with `out` untouched.
bool pilot_dangerAt(const GameData* game, Point cell, PilotDanger* out);
