// session: one game as a value. A Session holds everything one game needs: the game record, the
// rules' context (interface, message history, hooks, counters), the platform layer's state
// (generator, input tables, installed platform), the log target, the screens' state and the
// live recording or the playback. Sessions live on the heap (the record alone is 1.4 MB); any
// number may exist, and each may be advanced from any thread, one thread at a time.
//
// How the rules reach it. The rules' leaf services (sys_randint, the input tables, messages,
// hooks, the log) keep their signatures and act on the session bound to the calling thread. Every
// session_* entry point binds the session it is given for its duration (SessionBinding); a thread
// with none bound has a default session of its own, for code and tests that call the rules
// directly.
//
// Depends on game, record and sys.
#pragma once

#include <cstdint>
#include <memory>

#include "datatypes.h"
#include "game/game.h"
#include "game/screens.h"
#include "record/record.h"
#include "sys/logging.h"
#include "sys/sys.h"

struct Session {
    GameData game;
    GameContext rules;
    SysState sys;
    LogTarget log;
    ScreensState screens;
    RecordState record;
    bool preGame;  // the title shows: the first mapped key begins the game
    bool screensOn;  // the screens run around the game (the program); off for playback and tools
};

// A fresh session: headless, keys up, the default hooks, no game built (the record is zero), the
// title showing, the screens off.
std::unique_ptr<Session> session_new();

// Binds a session to the calling thread for the life of the binding; the one bound before is put
// back after. Bindings nest.
class SessionBinding {
public:
    explicit SessionBinding(Session* session);
    ~SessionBinding();
    SessionBinding(const SessionBinding&) = delete;
    SessionBinding& operator=(const SessionBinding&) = delete;

private:
    Session* previous_;
};

// The session bound to the calling thread, or the thread's default session when none is.
Session* session_bound();

// ---- the program's game ------------------------------------------------------------------------

// Reads the save file into the session's record. True when it holds a game that is safe to
// continue; each rejection logs one line.
bool session_loadSave(Session* session);
// Starts the program's game as the program does: installs the live recording, restores the save
// (unless a seed is given or the session keeps to memory) or builds a new game, and tells the
// screens. True when the save was restored.
bool session_start(Session* session, RecordOptions options);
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
