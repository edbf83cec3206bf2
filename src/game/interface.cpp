// The interface state that is not saved: the message log of the last action, the open prompt,
// the escape warning and the restart countdown, in one record that the rules change through
// game_local.h and everything else reads through game_interface(ctx).
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/logging.h"
#include "game/game_local.h"
#include "world/tilemap.h"

namespace {
// The message history is read by the history screen only; nothing of it is saved.
void _remember(GameHistory* h, const char* line) {
    std::snprintf(h->lines[h->next], MESSAGE_LENGTH, "%s", line);
    h->next = (h->next + 1) % MAX_HISTORY;
    if (h->count < MAX_HISTORY) ++h->count;
}

void _addMessageV(GameContext* ctx, const char* format, va_list args) {
    char line[MESSAGE_LENGTH];
    std::vsnprintf(line, MESSAGE_LENGTH, format, args);
    if (line[0] >= 'a' && line[0] <= 'z') line[0] = static_cast<char>(line[0] - 'a' + 'A');
    _remember(&ctx->history, line);
    GameInterface& ui = ctx->ui;
    if (ui.numMessages >= MAX_MESSAGES) {
        LOG(&ctx->sys.log, "Not enough space for messages.");
        return;
    }
    std::memcpy(ui.messages[ui.numMessages], line, MESSAGE_LENGTH);
    ++ui.numMessages;
}
}  // namespace

int game_historyCount(const GameContext* ctx) { return ctx->history.count; }

const char* game_historyLine(const GameContext* ctx, int i) {
    const GameHistory& h = ctx->history;
    if (i < 0 || i >= h.count) return "";
    return h.lines[(h.next - h.count + i + MAX_HISTORY) % MAX_HISTORY];
}

const GameInterface* game_interface(const GameContext* ctx) { return &ctx->ui; }

GameInterface* game_local::_game_interface(GameContext* ctx) { return &ctx->ui; }

void game_local::_game_clearLog(GameContext* ctx) { ctx->ui.numMessages = 0; }

void game_reset_interface(GameContext* ctx) {
    GameInterface& ui = ctx->ui;
    ui.numMessages = 0;
    game_addGlobalMessage(ctx, "Welcome to Murk Shoal.");
    ui.prompt = PROMPT_NONE;
    ui.escapeWarned = false;
    ui.restartTimer = 0;
}

// ---- the message log ------------------------------------------------------------------------

void game_addMessage(GameContext* ctx, const FathomData* fathom, Point p, const char* format, ...) {
    // What the diver cannot see, it is not told about.
    if (!tilemap_visible(&fathom->tileMap, p)) return;
    va_list args;
    va_start(args, format);
    _addMessageV(ctx, format, args);
    va_end(args);
}

void game_addGlobalMessage(GameContext* ctx, const char* format, ...) {
    va_list args;
    va_start(args, format);
    _addMessageV(ctx, format, args);
    va_end(args);
}
