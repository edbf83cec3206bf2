// The seam between the rules and the run around them: where a game is saved, where its end is
// reported, where a new game replaces a finished one. By default the plain file work.
#include "game/game.h"
#include "sys/file.h"

namespace {
void _saveFile(const GameData* game) { file_save(SAVE_FILE_NAME, sizeof(GameData), game); }
void _deleteSave(GameResult, int) { file_delete(SAVE_FILE_NAME); }
void _nothing(const GameData*) {}

constexpr GameSessionHooks kDefaultHooks = {_saveFile, _deleteSave, _nothing};
}  // namespace

GameContext game_newContext() {
    GameContext c{};
    c.hooks = kDefaultHooks;
    return c;
}

void game_setSessionHooks(const GameSessionHooks* hooks) { game_context()->hooks = hooks ? *hooks : kDefaultHooks; }

GameSessionHooks game_sessionHooks() { return game_context()->hooks; }

void game_save(const GameData* game) { game_context()->hooks.saved(game); }

void game_endRun(GameResult result, int doubloons) { game_context()->hooks.ended(result, doubloons); }

void game_newRun(const GameData* game) { game_context()->hooks.newGame(game); }
