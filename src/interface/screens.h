// screens: what the program shows around the game, none of which touches the game record or
// draws a random number: the title's hint and best runs, the help and message-history screens,
// the slot panel of the drop and use prompts, the line naming what lies under the mouse, and the
// summary at the end of a run with the file of finished runs.
// They also fly the pilot (explore and travel), which presses the game's keys as the keyboard would.
// Depends on game (read only), pilot, runs, item, spawn, tilemap and sys (interface keys, drawing).
#pragma once

#include "base/datatypes.h"
#include "game/game.h"
#include "interface/pilot.h"
#include "interface/runs.h"

enum ScreenKind { SCREEN_NONE, SCREEN_HELP, SCREEN_HISTORY };

// The file of the turn count beside the save: "<turns> <hash of the saved record>". The count is
// not part of the record (whose bytes are the save and do not change); it is written whenever
// the program writes the save, and read back only for the very record it was written with.
inline constexpr const char* SCREENS_TURNS_FILE_NAME = "murkshoal.turns";

inline constexpr int SCREENS_END_LINES = 3;  // messages of the final step kept for the summary
inline constexpr int SCREENS_BEST_RUNS = 5;

// Where the pilot's key press stands: it presses its key in one step and lets it go in the next,
// so that each of its presses reads as a fresh one.
enum ScreensPilotKey : uint8_t {
    SCREENS_PILOT_KEY_UP,         // free to press in this step
    SCREENS_PILOT_KEY_PRESSED,    // pressed in this step
    SCREENS_PILOT_KEY_RELEASING,  // pressed in the last step: this one reads the key up
};

// The summary at the end of a run.
struct ScreensSummary {
    bool shown;
    bool escaped;
    char lines[SCREENS_END_LINES][MESSAGE_LENGTH];
    int numLines;
    int deepest;
    int level;
    int xp;
    int doubloons;
    int turns;
    bool seedKnown;
    uint32_t seed;
};

// What the screens keep between calls, for one session.
struct ScreensState {
    ScreenKind screen;
    int historyBack;  // lines scrolled back from the newest
    // The run as the screens follow it.
    bool alive;               // a living diver was in the current fathom after the last step
    Entity lastDiver;         // the diver as of the last step it was alive
    int turns;                // turns the diver has taken in this game, as --verify counts them
    uint64_t diverTurnsSeen;  // game_diverTurnsPlayed() after the last step
    // Saves made through the session hooks (screens_watchSaves): the rules save inside a step, at
    // a change of fathom, and the turn count for that record is written once the step is counted.
    GameSessionHooks watchedHooks;
    bool savedInStep;
    uint64_t savedHash;  // of the record saved in the step
    ScreensSummary summary;
    uint32_t seed;
    bool seedKnown;
    // The program runs on a screen with no keyboard (the page on a phone): the title tells of taps
    // and the bar of keys instead of the keyboard's keys.
    bool touch;
    // The help's line on how to share a sea: null for the desktop's (its --seed); a program that
    // starts seeded games some other way sets its own, a constant of at most 58 characters.
    const char* shareLine;
    // The title's best runs, read once (-1: not yet): a damaged file is reported once.
    int bestCount;
    RunRecord best[SCREENS_BEST_RUNS];
    // False for a session that keeps to memory: neither the runs file nor the turn count is
    // read or written.
    bool files;
    // The game is watched, not played (a replay): the summary offers no new game.
    bool watching;
    // The keys of this step went to a screen that was open (the game's were held back).
    bool screenTookKeys;
    // The pilot: it presses its key in one step and lets it go in the next, so that each of its
    // presses reads as a fresh one; the step it pressed in is checked against `pilotBefore`.
    Pilot pilot;
    ScreensPilotKey pilotKey;
    PilotWatch pilotBefore;  // taken before the pressed step
    bool pilotStopShown;     // the last stop's text stands on the status line
    Point stopPointer;       // the screen cell under the pointer when it stopped
    Point sceneOffset;       // where the map was last drawn: the cell a click lands on
    // Giving the game up takes q twice: the first asks on the status line (on the title, under
    // its hint), any other key or click takes the question back, the second gives the game up.
    bool waitsOnTitle;  // the game on the title was restored from its save: it can be given up there
    bool giveUpAsked;
    bool giveUpConfirmed;  // the session gives the game up before the game plays this step
};
// A fresh state: no screen open, files read and written.
ScreensState screens_newState();

// Every call below is given the screens' state `s` and the context of the game they show, `ctx`
// (its keys, its interface, its drawing, its log).

// One update step's worth of the screens, after sys_update and sys_updateUi and before the game
// (or the title) reads its inputs. `?` opens the help, `m` the history, any key closes them;
// none opens while the game waits for a slot or a direction. `q` asks to give the game up, and
// `q` again gives it up (in play with the diver alive and no prompt, or on the title of a
// restored game). While a screen is open, or when a key closes it, the game's inputs are released
// (sys_releaseInputs): the game sees nothing of the keys pressed for the screens.
void screens_update(ScreensState* s, GameContext* ctx, bool title);
// Where the player's key presses go, for the keys that repeat while held (sys_setRepeatPlace):
// the game, or the history (whose up and down scroll it), else nowhere a held key may repeat:
// the title, a prompt, the help, the pilot flying, a game that has ended. Asked before the step's
// keys are read.
inline constexpr int SCREENS_REPEAT_GAME = 1;
inline constexpr int SCREENS_REPEAT_HISTORY = 2;
int screens_repeatPlace(const ScreensState* s, const GameContext* ctx, const GameData* game, bool title);
// Before screens_update, while the pilot flies: any key press or click by the player stops it,
// and that step's keys are held back from the game and the screens alike (the stop is clean).
// True when it stopped so; the caller then skips screens_update and screens_pilot.
bool screens_pilotInterrupted(ScreensState* s, GameContext* ctx);
// After screens_update, before the game reads its keys: `x` starts exploring and a left click on
// a remembered map cell starts travel there (not while a screen or a prompt is up, nor with the
// keys that closed a screen); then the flying pilot presses its next direction through
// sys_pressInput, or stops with its reason on the status line.
void screens_pilot(ScreensState* s, GameContext* ctx, const GameData* game);
// After the game's step (called by screens_afterStep): the pilot looks at what the step brought
// (pilot_look: the items seen are remembered whether it flies or not), and when it pressed in
// it, stops if the step brought a reason to (pilot_check).
void screens_pilotAfterStep(ScreensState* s, GameContext* ctx, const GameData* game);
// Draws the items the diver remembers where it cannot see them now, dimmed as the remembered
// map is, beneath the log's lines.
void screens_drawRememberedItems(const ScreensState* s, GameContext* ctx, const GameData* game, Point sceneOffset);
// After the game's update step: notices the end of a run (the diver died or escaped), keeps its
// summary and appends it to the runs file; counts the diver's turns; checks the pilot's step.
void screens_afterStep(ScreensState* s, GameContext* ctx, const GameData* game);
// A game was restored from the save or built new: the turn count restarts or is read back.
void screens_gameStarted(ScreensState* s, GameContext* ctx, const GameData* game, bool restored);
// A game carried in from its recording goes on: as a new game's start, with the diver's turns
// that the recording played counted in.
void screens_gameContinued(ScreensState* s, GameContext* ctx, const GameData* game, uint64_t turns);
// True once q was pressed twice (screens_update): the session gives the game up.
bool screens_giveUpConfirmed(const ScreensState* s);
// The game is given up (its diver alive, in the game or on the title): its run goes in the runs
// file as abandoned, the turn count beside the save goes, and the title reads the best runs again.
void screens_gameAbandoned(ScreensState* s, GameContext* ctx, const GameData* game);
// The save was written (on close): the turn count is written beside it.
void screens_gameSaved(ScreensState* s, GameContext* ctx, const GameData* game);
// Watches the saves made through the session hooks installed in `ctx` now (call it after
// installing them; the hooks' user becomes `s`, which calls the watched ones with theirs): when
// the rules save inside a step (a change of fathom), the turn count is written beside that record
// once the step is done.
void screens_watchSaves(ScreensState* s, GameContext* ctx);
// The seed of the game being played, for the help screen, the summary and the runs file; `known`
// false when it is not (a game restored without its recording).
void screens_setSeed(ScreensState* s, uint32_t seed, bool known);
// The screen now open.
ScreenKind screens_open(const ScreensState* s);

// The screen cell under the pointer ((-1, -1) with none).
Point screens_pointerCell(ScreensState* s, GameContext* ctx);
// Draws the frame's screen. With a full screen open (help, history) it replaces the title or the
// game; otherwise the title (banner, hint, best runs) or the game with its panels over it.
// `drawBanner` draws the title's banner beneath.
void screens_draw(ScreensState* s, GameContext* ctx, const GameData* game, bool title,
                  void (*drawBanner)(SysState* sys), Point sceneOffset);
// The panels screens_draw puts over the game: the slot panel of a prompt and the summary at the
// end of a run. A replay, which draws the game and a line of its own, draws them itself.
void screens_drawPanels(const ScreensState* s, GameContext* ctx, const GameData* game);
