// The seam between the rules and the run around them: where a game is saved, where its end is
// reported, where a new game replaces a finished one. By default the plain file work.
#include "game/game.h"
#include "sys/file.h"

namespace {
void _saveFile(const GameData* game) { file_save(SAVE_FILE_NAME, sizeof(GameData), game); }
void _deleteSave(GameResult, int) { file_delete(SAVE_FILE_NAME); }
void _nothing(const GameData*) {}

constexpr GameSessionHooks kDefaultHooks = {_saveFile, _deleteSave, _nothing};
GameSessionHooks _hooks = kDefaultHooks;
}  // namespace

void game_setSessionHooks(const GameSessionHooks* hooks) { _hooks = hooks ? *hooks : kDefaultHooks; }

GameSessionHooks game_sessionHooks() { return _hooks; }

void game_save(const GameData* game) { _hooks.saved(game); }

void game_endRun(GameResult result, int doubloons) { _hooks.ended(result, doubloons); }

void game_newRun(const GameData* game) { _hooks.newGame(game); }
