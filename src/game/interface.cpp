// The interface state that is not saved: the message log of the last action, the open prompt,
// the escape warning and the restart countdown, in one record that the rules change through
// game_local.h and everything else reads through game_interface().
#include <cstdarg>
#include <cstdio>

#include "game/game_local.h"
#include "sys/logging.h"
#include "world/tilemap.h"

namespace {
GameInterface _interface;

void _addMessageV(const char* format, va_list args) {
    if (_interface.numMessages >= MAX_MESSAGES) {
        LOG("Not enough space for messages.");
        return;
    }
    char* line = _interface.messages[_interface.numMessages];
    std::vsnprintf(line, MESSAGE_LENGTH, format, args);
    if (line[0] >= 'a' && line[0] <= 'z') line[0] = static_cast<char>(line[0] - 'a' + 'A');
    ++_interface.numMessages;
}
}  // namespace

const GameInterface* game_interface() { return &_interface; }

GameInterface* game_local::_game_interface() { return &_interface; }

void game_local::_game_clearLog() { _interface.numMessages = 0; }

void game_reset_interface() {
    _interface.numMessages = 0;
    game_addGlobalMessage("Welcome to Murk Shoal.");
    _interface.prompt = PROMPT_NONE;
    _interface.escapeWarned = false;
    _interface.restartTimer = 0;
}

// ---- the message log ------------------------------------------------------------------------

void game_addMessage(const FathomData* fathom, Point p, const char* format, ...) {
    // What the diver cannot see, it is not told about.
    if (!tilemap_visible(&fathom->tileMap, p)) return;
    va_list args;
    va_start(args, format);
    _addMessageV(format, args);
    va_end(args);
}

void game_addGlobalMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    _addMessageV(format, args);
    va_end(args);
}
