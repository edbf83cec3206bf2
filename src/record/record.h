// record: seeds, fingerprints and the recording of live games (playing them back is the playback
// room's). The format itself is recording.h.
// Depends on game (the rules and their session hooks), sys (the generator, the input tables),
// file and logging. The live recording writes the save, the recording beside it and the finished
// recordings under recordings/.
#pragma once

#include <cstdint>
#include <vector>

#include "base/datatypes.h"
#include "record/recording.h"
#include "sys/rng.h"

struct GameContext;
struct SysState;

// ---- fingerprints (fingerprint.cpp) ---------------------------------------------------------

// A 64-bit hash: FNV-1a's step over 64-bit words in four interleaved lanes, then the bytes left
// over (not plain FNV-1a: its values are stored in recordings, so it cannot change).
uint64_t record_hash(const void* data, size_t size, uint64_t hash = 0xcbf29ce484222325ull);
// The fingerprint of a game record (its bytes, as saved).
uint64_t record_gameFingerprint(const GameData* game);
// The fingerprint of the rules of this build: what a few fixed probe games played through the
// core (fixed seeds, fixed keys) end with. A constant of the source, so it costs nothing to ask;
// a test plays the probe games and fails when they end with another value.
uint64_t record_rulesFingerprint();
// The probe games themselves, played afresh at every call (some tens of milliseconds), in a
// context and a record of their own: nothing of them reaches any other game.
uint64_t record_playRulesProbes();

// ---- the live recording (live.cpp) ----------------------------------------------------------

struct RecordOptions {
    bool seedGiven;  // --seed: every new game of this run uses `seed`; a save that holds no game
    uint32_t seed;   // to go on with is left alone until the game first saves
    // Keep to memory: no save is read, and nothing is written (the save points and the finished
    // recordings are kept in RecordLive instead). For games run side by side in one process.
    bool inMemory = false;
};

// The live recording of one session's games.
struct RecordLive {
    RecordOptions options;
    uint32_t seed;
    bool recording;             // this game is recorded
    bool ownsFiles;             // the save and the recording beside it are this game's to write and delete
    bool begun;                 // the title was left (or the game began in its restart step)
    bool restored;              // the game came from its save: its first beginning is a RESTORE
    bool endPending;            // the rules reported the end during this step
    bool saveLeft;              // the game ended but its save could not be removed
    bool stopped;               // its recording reached a limit of the reader and was kept: the game goes
                                // on unrecorded, on its own seed
    uint64_t savedFingerprint;  // of the game the save file holds
    bool savedInWriter;         // ... which is a save point of the recording being written
    GameResult result;
    int doubloons;
    RecordWriter writer;
    // What the writer holds, against the reader's limits: its restores, its save points, the save
    // points at its end (with no step, restore or end after them) and the last one's draws and
    // fingerprint.
    uint64_t restores;
    uint64_t points;
    int savesInARow;
    struct {
        uint64_t draws, fingerprint;
    } lastSave;
    // In memory only: the fingerprint of every record saved, and the finished recordings' bodies.
    std::vector<uint64_t> saves;
    std::vector<std::vector<uint8_t>> kept;
};

// The functions below act on one game's live recording, `live`, and the context of that game,
// `ctx` (its generator, its hooks, its log); the session calls them from its own entry points.

// Installs the recording hooks in `ctx` (their user is `live`). Call once, before the game is
// set up.
void record_sessionInit(RecordLive* live, GameContext* ctx, RecordOptions options);
// A new game: seeds the generator (the given seed, else the time; logged) and starts its
// recording. The caller then builds the game.
void record_sessionNewGame(RecordLive* live, GameContext* ctx);
// A game restored from its save: reads the recording beside it and, when it belongs to this
// save (a save point holds its fingerprint, and the generator there is the one the seed deals
// after its draws), puts the generator where the game stopped and goes on recording it.
// Otherwise the game is played unrecorded (logged once) on a seed from the time.
void record_sessionRestored(RecordLive* live, GameContext* ctx, const GameData* game);
// A game carried in from its recording `rec`, which a playback has just played to its last step
// in this session: the generator stands where the recording left it, and the game goes on
// recording at the end of `rec`, with no marker between (the steps play on as if the program had
// never stopped, so that --verify reads the whole as one game). The files beside the save become
// this game's at its first save, as for a seeded game.
void record_sessionContinued(RecordLive* live, GameContext* ctx, const Recording& rec);
// The game is given up, its diver alive: its save goes, and its recording, as it stands (with no
// end: the rules did not end the game), is kept under recordings/ as abandoned. The caller then
// builds a new game (record_sessionNewGame).
void record_sessionAbandoned(RecordLive* live, GameContext* ctx, const GameData* game);
// True when the recording beside the save says that the game of this save has ended: its save
// could not be removed then (a read-only folder), and it must not be played again.
bool record_saveHasEnded(const GameData* game);
// The step that left the title, with these keys held.
void record_sessionBegin(RecordLive* live, GameContext* ctx, uint32_t mask);
// One update step of the game, before the game plays it, with these keys held.
void record_sessionStep(RecordLive* live, GameContext* ctx, uint32_t mask);
// After the step: a game that ended in it is closed and kept under recordings/.
void record_sessionStepDone(RecordLive* live, GameContext* ctx, const GameData* game);
// The seed of the game being played.
uint32_t record_sessionSeed(const RecordLive* live);
// True while the seed is the one the game being played was built from: while it is recorded,
// and after its recording was kept at a limit of the reader (false for a game restored without
// its recording, or once the game has ended).
bool record_sessionRecording(const RecordLive* live);

// Sets the generator of `sys` to where it stood at save point `save` of a game seeded with
// `seed`: directly when the save point holds the generator (version 2), else by seeding and
// skipping its draws.
void record_placeGenerator(SysState* sys, uint32_t seed, const RecordEvent& save);

// ---- the state of one session's recording ----------------------------------------------------

struct RecordState {
    RecordLive live;
};
