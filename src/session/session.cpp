#include "session/session.h"

#include <cstring>

#include "sys/file.h"

namespace {
thread_local Session* _bound = nullptr;
thread_local std::unique_ptr<Session> _default;
}  // namespace

std::unique_ptr<Session> session_new() {
    auto s = std::make_unique<Session>();
    s->rules = game_newContext();
    s->sys = sys_newState();
    s->log = {nullptr, nullptr};
    s->screens = screens_newState();
    s->preGame = true;
    s->screensOn = false;
    return s;
}

SessionBinding::SessionBinding(Session* session) : previous_(_bound) { _bound = session; }

SessionBinding::~SessionBinding() { _bound = previous_; }

namespace {
// The thread's default session, made on first need.
[[gnu::noinline]] Session* _defaultSession() {
    if (!_default) _default = session_new();
    return _default.get();
}

// The rules reach their state through these at every input read and every draw: kept to one
// thread-local read and a test in the common case.
inline Session* _current() {
    Session* s = _bound;
    return __builtin_expect(s != nullptr, 1) ? s : _defaultSession();
}
}  // namespace

Session* session_bound() { return _current(); }

// The accessors through which each module reaches its part of the bound session.
SysState* sys_state() { return &_current()->sys; }
LogTarget* logging_state() { return &_current()->log; }
GameContext* game_context() { return &_current()->rules; }
ScreensState* screens_state() { return &_current()->screens; }
RecordState* record_state() { return &_current()->record; }

bool session_loadSave(Session* s) {
    const SessionBinding bind(s);
    GameData* game = &s->game;
    if (!file_load(SAVE_FILE_NAME, static_cast<int>(sizeof *game), game)) {
        LOG("No save game found.");
        return false;
    }
    if (game->magic != GAME_MAGIC) {
        LOG("Save appears to be corrupt, ignoring.");
        return false;
    }
    if (game->version != GAME_VERSION) {
        LOG("Save version incompatible, ignoring.");
        return false;
    }
    // A file of the right shape can still hold values the rules would index out of bounds by.
    if (!game_validate(game)) {
        LOG("Save appears to be corrupt, ignoring.");
        return false;
    }
    // A game that ended whose save could not be removed must not be played again.
    if (record_saveHasEnded(game)) {
        LOG("Save is of a game that has ended, ignoring.");
        return false;
    }
    return true;
}

bool session_start(Session* s, RecordOptions options) {
    const SessionBinding bind(s);
    record_sessionInit(options);
    if (s->screensOn) screens_watchSaves();
    // A seeded game is a new game, whatever the save holds; the save stays untouched.
    const bool restored = !options.seedGiven && !options.inMemory && session_loadSave(s);
    if (restored) {
        session_restore(s, &s->game);
        record_sessionRestored(&s->game);
    } else {
        game_reset_interface();
        record_sessionNewGame();
        game_reset_gamedata(&s->game);
    }
    if (s->screensOn) {
        screens_gameStarted(&s->game, restored);
        screens_setSeed(record_sessionSeed(), record_sessionRecording());
    }
    return restored;
}

void session_restore(Session* s, const GameData* saved) {
    const SessionBinding bind(s);
    if (saved != &s->game) std::memcpy(&s->game, saved, sizeof s->game);
    game_reset_interface();
    game_addGlobalMessage("Save game restored.");
}

void session_step(Session* s) {
    const SessionBinding bind(s);
    sys_update();
    if (s->screensOn) {
        sys_updateUi();
        // A key or click that stops the pilot does nothing else.
        if (s->preGame || !screens_pilotInterrupted()) {
            screens_update(s->preGame);
            if (!s->preGame) screens_pilot(&s->game);
        }
    }
    if (s->preGame) {
        if (sys_inputPressed(INPUT_ANY)) {
            s->preGame = false;
            record_sessionBegin(sys_inputMask());
        }
        return;
    }
    record_sessionStep(sys_inputMask());
    while (!game_update(&s->game)) {
    }
    // Taken before the step is closed: a game that ended in it stops being recorded there.
    if (s->screensOn) screens_setSeed(record_sessionSeed(), record_sessionRecording());
    record_sessionStepDone(&s->game);
    if (s->screensOn) screens_afterStep(&s->game);
}

void session_setKeys(Session* s, uint32_t mask) {
    s->sys.inputSource = sys_maskKeyDown;
    s->sys.keyMask = mask;
}

void session_close(Session* s) {
    const SessionBinding bind(s);
    if (!game_anyPlayer(&s->game)) return;
    game_save(&s->game);
    if (s->screensOn) screens_gameSaved(&s->game);
}

void session_saveGoingOn(Session* s) {
    session_close(s);
    // The save was made between steps: the next step must not write the turn count beside it
    // again, counting that step's turns in.
    s->screens.savedInStep = false;
}
