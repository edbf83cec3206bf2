// The run as the screens follow it: the diver's turns counted step by step, the turn count kept
// beside the save, the summary of a run that ended and its line in the runs file, and the saves
// watched through the session hooks. Reads the game record and the interface state, never
// changes either, and draws no random number.
#include "interface/screens.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "base/logging.h"
#include "game/game.h"
#include "interface/runs.h"
#include "sys/file.h"

namespace {
uint64_t _hash(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

// The watching hooks (screens_watchSaves): their user is the screens' state, which keeps the
// watched hooks and hands each call on to them with their own user.
void _saveWatched(void* user, GameContext* ctx, const GameData* game) {
    ScreensState* s = static_cast<ScreensState*>(user);
    s->watchedHooks.saved(s->watchedHooks.user, ctx, game);
    s->savedHash = _hash(game, sizeof(GameData));
    s->savedInStep = true;
}

void _endedWatched(void* user, GameContext* ctx, GameResult result, int doubloons) {
    const ScreensState* s = static_cast<const ScreensState*>(user);
    s->watchedHooks.ended(s->watchedHooks.user, ctx, result, doubloons);
}

void _newGameWatched(void* user, GameContext* ctx, const GameData* game) {
    const ScreensState* s = static_cast<const ScreensState*>(user);
    s->watchedHooks.newGame(s->watchedHooks.user, ctx, game);
}

void _writeTurns(const ScreensState* s, GameContext* ctx, uint64_t recordHash) {
    if (!s->files) return;
    char text[64];
    const int length =
        std::snprintf(text, sizeof text, "%d %016llx", s->turns, static_cast<unsigned long long>(recordHash));
    // The save's own atomic replace: never through a link at the temporary name, never half written.
    if (!file_save(&ctx->sys.log, SCREENS_TURNS_FILE_NAME, length, text))
        LOG(&ctx->sys.log, "Could not write %s.", SCREENS_TURNS_FILE_NAME);
}

int _doubloons(const Entity& e) {
    int n = 0;
    for (const Item& item : e.inventory) n += item.active && item.type == IT_DOUBLOON;
    return n;
}

// The deepest fathom the diver has seen anything of, in fathoms (10 to 200). Every fathom the
// diver has been to holds at least the cell it stood on marked seen; the rules never mark a cell
// seen elsewhere.
int _deepest(const GameData* game) {
    int deepest = game->current;
    for (int i = NUM_FATHOMS - 1; i > deepest; --i) {
        const TileMap& map = game->fathoms[i].tileMap;
        bool seen = false;
        for (int t = 0; t < MAP_TILES && !seen; ++t) seen = map.tiles[t].seen;
        if (seen) deepest = i;
    }
    return (deepest + 1) * 10;
}

// The line of `run` (its result, fathom, doubloons and level) in the runs file, dated, with the
// turns and the seed the screens followed; the turn count beside the save goes with the save.
void _recordRun(const ScreensState* screens, GameContext* ctx, RunRecord run) {
    runs_now(run.date, sizeof run.date);
    run.turns = screens->turns;
    run.seedKnown = screens->seedKnown;
    run.seed = screens->seed;
    if (!screens->files) return;
    runs_append(&ctx->sys.log, RUNS_FILE_NAME, run);
    // The save it counted for is gone. Quietly: there is none when the game never saved.
    std::string why;
    if (!file_remove(SCREENS_TURNS_FILE_NAME, &why))
        LOG(&ctx->sys.log, "Could not remove %s: %s.", SCREENS_TURNS_FILE_NAME, why.c_str());
}

void _endRun(ScreensState* screens, GameContext* ctx, const GameData* game) {
    ScreensSummary s{};
    s.shown = true;
    // An escaped diver's record stays in its slot with only the flag cleared; a dead one is gone.
    for (const Entity& e : game->fathoms[game->current].entities)
        if (e.player && !e.active) s.escaped = true;
    const GameInterface* ui = game_interface(ctx);
    const int first = ui->numMessages > SCREENS_END_LINES ? ui->numMessages - SCREENS_END_LINES : 0;
    for (int i = first; i < ui->numMessages; ++i)
        std::snprintf(s.lines[s.numLines++], MESSAGE_LENGTH, "%s", ui->messages[i]);
    s.deepest = _deepest(game);
    s.level = screens->lastDiver.level + 1;
    s.xp = screens->lastDiver.xp;
    s.doubloons = _doubloons(screens->lastDiver);
    s.turns = screens->turns;
    s.seedKnown = screens->seedKnown;
    s.seed = screens->seed;
    screens->summary = s;

    RunRecord run{};
    run.result = s.escaped ? RUN_ESCAPED : RUN_DIED;
    run.deepest = s.deepest;
    run.doubloons = s.doubloons;
    run.level = s.level;
    _recordRun(screens, ctx, run);
}
}  // namespace

// ---- the run ------------------------------------------------------------------------------------

ScreensState screens_newState() {
    ScreensState s{};
    s.screen = SCREEN_NONE;
    pilot_init(&s.pilot);
    s.bestCount = -1;
    s.files = true;
    return s;
}

ScreenKind screens_open(const ScreensState* s) { return s->screen; }

void screens_setSeed(ScreensState* s, uint32_t seed, bool known) {
    s->seed = seed;
    s->seedKnown = known;
}

void screens_gameStarted(ScreensState* s, GameContext* ctx, const GameData* game, bool restored) {
    s->turns = 0;
    s->waitsOnTitle = restored;
    s->giveUpAsked = false;
    s->giveUpConfirmed = false;
    s->summary = ScreensSummary{};
    // What the pilot remembered was of another game.
    pilot_init(&s->pilot);
    s->pilotKey = SCREENS_PILOT_KEY_UP;
    s->alive = game_anyPlayer(game);
    s->savedInStep = false;
    s->diverTurnsSeen = game_diverTurnsPlayed(ctx);
    const FathomData& fathom = game->fathoms[game->current];
    if (s->alive) s->lastDiver = fathom.entities[game_playerIndex(&fathom)];
    if (!restored || !s->files) return;
    // Read quietly, as a regular file only: the size field that file_save puts first, then the text.
    std::vector<unsigned char> bytes;
    int turns = 0;
    unsigned long long hash = 0;
    bool read = false;
    if (file_readAll(SCREENS_TURNS_FILE_NAME, 64, &bytes) == FILE_READ_OK && bytes.size() > 4) {
        // "<turns> <hash>", as _writeTurns writes it: each number read whole, or nothing is.
        const std::string text(bytes.begin() + 4, bytes.end());
        const char* end = text.data() + text.size();
        const auto [gap, turnsError] = std::from_chars(text.data(), end, turns);
        if (turnsError == std::errc() && gap < end && *gap == ' ') {
            const auto [last, hashError] = std::from_chars(gap + 1, end, hash, 16);
            read = hashError == std::errc() && last == end && turns >= 0;
        }
    }
    if (read && hash == _hash(game, sizeof(GameData))) {
        s->turns = turns;
    } else {
        LOG(&ctx->sys.log, "No turn count for this save; counting turns from here.");
    }
}

void screens_gameContinued(ScreensState* s, GameContext* ctx, const GameData* game, uint64_t turns) {
    screens_gameStarted(s, ctx, game, false);
    s->turns = turns > static_cast<uint64_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                              : static_cast<int>(turns);
}

bool screens_giveUpConfirmed(const ScreensState* s) { return s->giveUpConfirmed; }

void screens_gameAbandoned(ScreensState* s, GameContext* ctx, const GameData* game) {
    // The diver as the last step left it, alive: its level and what it carried.
    RunRecord run{};
    run.result = RUN_ABANDONED;
    run.deepest = _deepest(game);
    run.doubloons = _doubloons(s->lastDiver);
    run.level = s->lastDiver.level + 1;
    _recordRun(s, ctx, run);
    s->giveUpAsked = false;
    s->giveUpConfirmed = false;
    s->screen = SCREEN_NONE;
    pilot_init(&s->pilot);
    s->pilotStopShown = false;
    s->bestCount = -1;  // the title lists this run among the best when it is one
}

void screens_gameSaved(ScreensState* s, GameContext* ctx, const GameData* game) {
    _writeTurns(s, ctx, _hash(game, sizeof(GameData)));
}

void screens_watchSaves(ScreensState* s, GameContext* ctx) {
    s->watchedHooks = game_sessionHooks(ctx);
    GameSessionHooks hooks{};
    hooks.saved = _saveWatched;
    hooks.ended = _endedWatched;
    hooks.newGame = _newGameWatched;
    hooks.user = s;
    game_setSessionHooks(ctx, &hooks);
}

void screens_afterStep(ScreensState* s, GameContext* ctx, const GameData* game) {
    screens_pilotAfterStep(s, ctx, game);
    const FathomData& fathom = game->fathoms[game->current];
    // The diver's own actions of the step (none in a step of creatures only, or at a prompt).
    const uint64_t diverTurns = game_diverTurnsPlayed(ctx);
    const int taken = static_cast<int>(diverTurns - s->diverTurnsSeen);
    s->diverTurnsSeen = diverTurns;
    const bool alive = game_anyPlayer(game);
    if (alive) {
        const int player = game_playerIndex(&fathom);
        if (!s->alive) {
            // A new game after the end ('r'): the step built it, and nobody has acted in it yet.
            s->turns = 0;
            s->summary = ScreensSummary{};
            pilot_init(&s->pilot);
        } else {
            s->turns += taken;
        }
        s->lastDiver = fathom.entities[player];
        // The change of fathom saved the game: the count goes beside those very bytes.
        if (s->alive && s->savedInStep) _writeTurns(s, ctx, s->savedHash);
    } else if (s->alive) {
        s->turns += taken;  // the last action, if the diver's own
        _endRun(s, ctx, game);
    }
    s->savedInStep = false;
    s->alive = alive;
}
