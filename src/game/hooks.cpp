// The seam between the rules and the run around them: where a game is saved, where its end is
// reported, where a new game replaces a finished one. By default the plain file work.
#include "game/game.h"
#include "sys/file.h"

namespace {
void _saveFile(void*, GameContext* ctx, const GameData* game) {
    file_save(&ctx->sys.log, SAVE_FILE_NAME, sizeof(GameData), game);
}
void _deleteSave(void*, GameContext* ctx, GameResult, int) { file_delete(&ctx->sys.log, SAVE_FILE_NAME); }
void _nothing(void*, GameContext*, const GameData*) {}

constexpr GameSessionHooks kDefaultHooks = {_saveFile, _deleteSave, _nothing, nullptr};
}  // namespace

GameContext game_newContext() {
    GameContext c{};
    c.sys = sys_newState();
    c.hooks = kDefaultHooks;
    return c;
}

void game_setSessionHooks(GameContext* ctx, const GameSessionHooks* hooks) {
    ctx->hooks = hooks ? *hooks : kDefaultHooks;
}

GameSessionHooks game_sessionHooks(const GameContext* ctx) { return ctx->hooks; }

void game_save(GameContext* ctx, const GameData* game) { ctx->hooks.saved(ctx->hooks.user, ctx, game); }

void game_endRun(GameContext* ctx, GameResult result, int doubloons) {
    ctx->hooks.ended(ctx->hooks.user, ctx, result, doubloons);
}

void game_newRun(GameContext* ctx, const GameData* game) { ctx->hooks.newGame(ctx->hooks.user, ctx, game); }
