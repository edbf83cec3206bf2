#include "session/session.h"

#include <cstring>

#include "sys/file.h"

std::unique_ptr<Session> session_new() {
    auto s = std::make_unique<Session>();
    s->rules = game_newContext();
    s->screens = screens_newState();
    s->preGame = true;
    s->screensOn = false;
    return s;
}

bool session_loadSave(Session* s) {
    GameData* game = &s->game;
    const LogTarget* log = &s->rules.sys.log;
    if (!file_load(log, SAVE_FILE_NAME, static_cast<int>(sizeof *game), game)) {
        LOG(log, "No save game found.");
        return false;
    }
    if (game->magic != GAME_MAGIC) {
        LOG(log, "Save appears to be corrupt, ignoring.");
        return false;
    }
    if (game->version != GAME_VERSION) {
        LOG(log, "Save version incompatible, ignoring.");
        return false;
    }
    // A file of the right shape can still hold values the rules would index out of bounds by.
    if (!game_validate(game)) {
        LOG(log, "Save appears to be corrupt, ignoring.");
        return false;
    }
    // A diver lives in every save a game writes (it is deleted when the diver dies or escapes): a
    // game with none would have no one to play and no end.
    if (!game_anyPlayer(game)) {
        LOG(log, "Save holds no diver, ignoring.");
        return false;
    }
    // A game that ended whose save could not be removed must not be played again.
    if (record_saveHasEnded(game)) {
        LOG(log, "Save is of a game that has ended, ignoring.");
        return false;
    }
    return true;
}

bool session_start(Session* s, RecordOptions options) {
    GameContext* ctx = &s->rules;
    RecordLive* live = &s->record.live;
    record_sessionInit(live, ctx, options);
    if (s->screensOn) screens_watchSaves(&s->screens, ctx);
    // A seeded game is a new game, whatever the save holds; the save stays untouched.
    const bool restored = !options.seedGiven && !options.inMemory && session_loadSave(s);
    if (restored) {
        session_restore(s, &s->game);
        record_sessionRestored(live, ctx, &s->game);
    } else {
        game_reset_interface(ctx);
        record_sessionNewGame(live, ctx);
        game_reset_gamedata(ctx, &s->game);
    }
    if (s->screensOn) {
        screens_gameStarted(&s->screens, ctx, &s->game, restored);
        screens_setSeed(&s->screens, record_sessionSeed(live), record_sessionRecording(live));
    }
    return restored;
}

void session_continue(Session* s, RecordOptions options, const Recording& rec, uint64_t diverTurns) {
    GameContext* ctx = &s->rules;
    RecordLive* live = &s->record.live;
    record_sessionInit(live, ctx, options);
    if (s->screensOn) screens_watchSaves(&s->screens, ctx);
    record_sessionContinued(live, ctx, rec);
    s->preGame = false;
    if (s->screensOn) {
        screens_gameContinued(&s->screens, ctx, &s->game, diverTurns);
        screens_setSeed(&s->screens, record_sessionSeed(live), record_sessionRecording(live));
    }
}

void session_giveUp(Session* s) {
    GameContext* ctx = &s->rules;
    RecordLive* live = &s->record.live;
    LOG(&ctx->sys.log, "The game was given up.");
    record_sessionAbandoned(live, ctx, &s->game);
    if (s->screensOn) screens_gameAbandoned(&s->screens, ctx, &s->game);
    // A new game, as the program builds one at its start.
    game_reset_interface(ctx);
    record_sessionNewGame(live, ctx);
    game_reset_gamedata(ctx, &s->game);
    s->preGame = true;
    if (s->screensOn) {
        screens_gameStarted(&s->screens, ctx, &s->game, false);
        screens_setSeed(&s->screens, record_sessionSeed(live), record_sessionRecording(live));
    }
}

void session_restore(Session* s, const GameData* saved) {
    if (saved != &s->game) std::memcpy(&s->game, saved, sizeof s->game);
    game_reset_interface(&s->rules);
    game_addGlobalMessage(&s->rules, "Save game restored.");
}

void session_step(Session* s) {
    GameContext* ctx = &s->rules;
    RecordLive* live = &s->record.live;
    if (s->screensOn) sys_setRepeatPlace(&ctx->sys, screens_repeatPlace(&s->screens, ctx, &s->game, s->preGame));
    sys_update(&ctx->sys);
    if (s->screensOn) {
        sys_updateUi(&ctx->sys);
        // A key or click that stops the pilot does nothing else.
        if (s->preGame || !screens_pilotInterrupted(&s->screens, ctx)) {
            screens_update(&s->screens, ctx, s->preGame);
            if (!s->preGame) screens_pilot(&s->screens, ctx, &s->game);
        }
        // Given up: the step plays no game, and is no step of the game given up.
        if (screens_giveUpConfirmed(&s->screens)) {
            session_giveUp(s);
            return;
        }
    }
    if (s->preGame) {
        if (sys_inputPressed(&ctx->sys, INPUT_ANY)) {
            s->preGame = false;
            record_sessionBegin(live, ctx, sys_inputMask(&ctx->sys));
        }
        return;
    }
    record_sessionStep(live, ctx, sys_inputMask(&ctx->sys));
    while (!game_update(ctx, &s->game)) {}
    // Taken before the step is closed: a game that ended in it stops being recorded there.
    if (s->screensOn) screens_setSeed(&s->screens, record_sessionSeed(live), record_sessionRecording(live));
    record_sessionStepDone(live, ctx, &s->game);
    if (s->screensOn) screens_afterStep(&s->screens, ctx, &s->game);
}

void session_setKeys(Session* s, uint32_t mask) {
    sys_setInputSource(&s->rules.sys, sys_maskKeyDown, &s->rules.sys);
    sys_setKeyMask(&s->rules.sys, mask);
}

void session_close(Session* s) {
    if (!game_anyPlayer(&s->game)) return;
    game_save(&s->rules, &s->game);
    if (s->screensOn) screens_gameSaved(&s->screens, &s->rules, &s->game);
}

void session_saveGoingOn(Session* s) {
    session_close(s);
    // The save was made between steps: the next step must not write the turn count beside it
    // again, counting that step's turns in.
    s->screens.savedInStep = false;
}
