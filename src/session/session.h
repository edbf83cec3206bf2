// session: one game as a value. A Session holds everything one game needs: the game record, the
// rules' context (interface, message history, hooks, counters, and the platform layer's state:
// generator, input tables, installed platform, log target), the screens' state and the live
// recording or the playback. Sessions live on the heap (the record alone is 1.4 MB); any number
// may exist, and each may be advanced from any thread, one thread at a time.
//
// Nothing reaches a session but through the pointer it is given: every session_* entry point
// hands the parts of its session to the modules it calls (the rules get &session->rules), so
// that two sessions never meet, whatever the order of the calls.
//
// Depends on game, screens, record and sys.
#pragma once

#include <cstdint>
#include <memory>

#include "base/datatypes.h"
#include "base/logging.h"
#include "game/game.h"
#include "interface/screens.h"
#include "record/record.h"
#include "sys/sys.h"

struct Session {
    GameData game;
    GameContext rules;  // with the platform layer's state, rules.sys, and the log, rules.sys.log
    ScreensState screens;
    RecordState record;
    bool preGame;    // the title shows: the first mapped key begins the game
    bool screensOn;  // the screens run around the game (the program); off for playback and tools
};

// A fresh session: headless, keys up, the default hooks, no game built (the record is zero), the
// title showing, the screens off.
std::unique_ptr<Session> session_new();

// ---- the program's game ------------------------------------------------------------------------

// Reads the save file into the session's record. True when it holds a game that is safe to
// continue; each rejection logs one line.
bool session_loadSave(Session* session);
// Starts the program's game as the program does: installs the live recording, restores the save
// (unless a seed is given or the session keeps to memory) or builds a new game, and tells the
// screens. True when the save was restored.
bool session_start(Session* session, RecordOptions options);
// Goes on live with the game that a playback of `rec` has just left in the session, played to
// its last step with `diverTurns` turns of the diver (the playback closed: its hooks and keys put
// back): installs the live recording, which goes on at the end of `rec`, and tells the screens.
// No title: the next step is the game's next, as it would have been had the game never stopped.
void session_continue(Session* session, RecordOptions options, const Recording& rec, uint64_t diverTurns);
// Gives the running game up (its diver alive, in play or on the title): it ends as abandoned (the
// runs file, its recording kept as it stands, its save gone) and a new game waits on the title.
// session_step calls it when the screens were asked twice (q).
void session_giveUp(Session* session);
// The one restore: the game continues from `saved` (copied in unless it is the session's own
// record) with the interface afresh and "Save game restored." posted. The caller places the
// generator (record_placeGenerator).
void session_restore(Session* session, const GameData* saved);
// One update step: the keys are sampled (and the interface keys, for the screens, which take
// their keys first); the title waits for any mapped key; then the game plays every turn due
// before the diver's next one. Every step after the title is recorded when the game is.
void session_step(Session* session);
// The keys the next steps sample (bit i for input i), in place of the keyboard: scripted and
// recorded keys.
void session_setKeys(Session* session, uint32_t mask);
// The program closes: a living diver's game is saved (and the screens write its turn count).
void session_close(Session* session);
// Saves as session_close does, for a game that goes on after it (a browser page hidden, which may
// come back): the save lies between two steps.
void session_saveGoingOn(Session* session);
