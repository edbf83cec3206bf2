// Playing a recording back through the rules: its new game, then each recorded step exactly as
// the frame loop played it (the keys sampled, then the game updated until the diver is next),
// checking the game record at every save point and at the end. Never writes a file.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "base/logging.h"
#include "game/game.h"
#include "playback/playback.h"
#include "record/record.h"
#include "session/session.h"
#include "sys/sys.h"

namespace {

// True when the token `ahead` tokens past the current one is a RESTORE: the save before it is
// the game the restore goes on from.
bool _restoreAhead(const RecordPlayer* p, int ahead) {
    RecordCursor at = p->next;
    RecordEvent e{};
    for (int i = 0; i < ahead; ++i)
        if (!record_next(p->rec, &at, &e)) return false;
    return e.kind == REC_RESTORE;
}

// Notes what was saved; the record itself only when a RESTORE follows the save point (`ahead`
// tokens on, as for _restoreAhead).
void _keep(RecordPlayer* p, const SysState* sys, const GameData* game, int ahead) {
    p->savedFingerprint = record_gameFingerprint(game);
    p->savedDraws = sys_randomDraws(sys);
    p->savedRng = sys_generator(sys);
    if (!_restoreAhead(p, ahead)) return;
    if (!p->saved) p->saved = std::make_unique<GameData>();
    std::memcpy(p->saved.get(), game, sizeof *game);
}

// The hooks of a playback: their user is the RecordPlayer playing in the game of `ctx`.
void _saved(void* user, GameContext* ctx, const GameData* game) {
    RecordPlayer* p = static_cast<RecordPlayer*>(user);
    // The token being played is the run of this step, which ends with it; its SAVE comes next.
    _keep(p, &ctx->sys, game, 2);
    p->savePending = true;
}
void _ended(void* user, GameContext*, GameResult result, int doubloons) {
    RecordPlayer* p = static_cast<RecordPlayer*>(user);
    p->ended = true;
    p->result = result;
    p->doubloons = doubloons;
}
void _noNewGame(void*, GameContext*, const GameData*) {}

// Samples `mask` as the keys of the step that left the title or restored: no game is played in it.
void _sample(SysState* sys, uint32_t mask) {
    sys_setKeyMask(sys, mask);
    sys_update(sys);
}

// The first difference: the playback stops at it.
bool _fail(RecordPlayer* p, std::string error) {
    p->error = std::move(error);
    p->done = true;
    return false;
}

bool _mismatch(RecordPlayer* p, const char* what, const RecordEvent& e, uint64_t wanted, uint64_t got) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "step %" PRIu64 ": %s differs from the recording (%016" PRIx64 " recorded, %016" PRIx64 " played)",
                  e.step, what, wanted, got);
    return _fail(p, text);
}

bool _unsaved(RecordPlayer* p) {
    return _fail(p, "step " + std::to_string(p->step) + ": the game saved where the recording has no save point");
}

// An end as a verdict words it: "died", "escaped with 3 doubloons", "lost".
std::string _endWords(GameResult result, int doubloons) {
    std::string words = record_resultName(result);
    if (result == GAME_ESCAPED || doubloons != 0) words += " with " + std::to_string(doubloons) + " doubloons";
    return words;
}

// How the rules left the game played: the end they reported, else "lost" when its diver is gone
// (a real game records that when 'r' replaces it), else a game still going on.
std::string _endPlayed(const RecordPlayer* p, const GameData* game) {
    if (p->ended) return _endWords(p->result, p->doubloons);
    return game_anyPlayer(game) ? "not ended, the diver alive" : _endWords(GAME_LOST, 0);
}

// True when the END `e` tells the end the rules gave the game: the result they reported with its
// doubloons, or "lost" with none for a game they never ended whose diver is gone.
bool _sameEnd(const RecordPlayer* p, const RecordEvent& e, const GameData* game) {
    if (e.result == GAME_LOST) return !p->ended && !game_anyPlayer(game) && e.doubloons == 0;
    return p->ended && p->result == e.result && p->doubloons == e.doubloons;
}

// The rules ended the game in the step just played, where a real game writes its END, and the
// recording goes on (`what`) as if it had not ended.
bool _notClosed(RecordPlayer* p, const char* what) {
    return _fail(p, "step " + std::to_string(p->step) + ": the game ended (" + _endWords(p->result, p->doubloons) +
                        "), but the recording " + what);
}

// Checks a game's fingerprint and draws against a save point or the end.
bool _check(RecordPlayer* p, const RecordEvent& e, uint64_t fingerprint, uint64_t draws, const SysRng& rng) {
    if (draws != e.draws) return _mismatch(p, "the number of random draws", e, e.draws, draws);
    // A save point of version 2 holds the generator a restore puts back: it must be the one played.
    if (e.hasRng && std::memcmp(&rng, &e.rng, sizeof rng) != 0)
        return _mismatch(p, "the generator's state", e, record_hash(&e.rng, sizeof e.rng),
                         record_hash(&rng, sizeof rng));
    if (fingerprint != e.fingerprint) return _mismatch(p, "the game record", e, e.fingerprint, fingerprint);
    return true;
}

// Checks the END `e` against the game as the rules leave it: every figure it holds, and the end.
bool _checkEnd(RecordPlayer* p, const RecordEvent& e, const SysState* sys, const GameData* game) {
    if (!_check(p, e, record_gameFingerprint(game), sys_randomDraws(sys), sys_generator(sys))) return false;
    if (!_sameEnd(p, e, game))
        return _fail(p, "step " + std::to_string(e.step) +
                            ": the end of the game differs from the recording (recorded: " +
                            _endWords(e.result, e.doubloons) + "; played: " + _endPlayed(p, game) + ")");
    return true;
}

}  // namespace

bool record_playerStart(RecordPlayer* p, Recording recording, Session* session, bool ignoreRules) {
    *p = RecordPlayer{};
    p->rec = std::move(recording);
    const Recording& rec = p->rec;
    if (!ignoreRules && rec.rules != record_rulesFingerprint()) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "recorded by rules that play differently (rules %016" PRIx64 ", this build %016" PRIx64
                      "); not played",
                      rec.rules, record_rulesFingerprint());
        p->error = text;
        return false;
    }
    GameContext* ctx = &session->rules;
    p->next = record_firstToken();
    const GameSessionHooks hooks = {_saved, _ended, _noNewGame, p};
    game_setSessionHooks(ctx, &hooks);
    sys_setRandomSource(&ctx->sys, nullptr, nullptr);
    sys_setInputSource(&ctx->sys, sys_maskKeyDown, &ctx->sys);
    session->preGame = false;
    session->screensOn = false;
    _sample(&ctx->sys, 0);
    sys_seedRandom(&ctx->sys, rec.seed);
    game_reset_interface(ctx);
    game_reset_gamedata(ctx, &session->game);
    p->actionsAtStart = game_actionsPlayed(ctx);
    p->diverTurnsAtStart = game_diverTurnsPlayed(ctx);
    return true;
}

bool record_playerOpen(RecordPlayer* p, const char* path, Session* session, bool ignoreRules) {
    Recording rec;
    std::string error;
    if (!record_read(path, &rec, &error)) {
        *p = RecordPlayer{};
        p->error = error;
        return false;
    }
    if (!record_playerStart(p, std::move(rec), session, ignoreRules)) {
        p->error = std::string(path) + ": " + p->error;
        return false;
    }
    return true;
}

bool record_playerStep(RecordPlayer* p, Session* session) {
    SysState* sys = &session->rules.sys;
    GameData* game = &session->game;
    while (!p->done) {
        if (!p->inToken) {
            if (!record_next(p->rec, &p->next, &p->token)) {
                p->done = true;
                // A game the rules ended is closed by its END in the very step: never left unfinished.
                if (p->ended && !p->rec.ended) return _notClosed(p, "has no end");
                return false;
            }
            p->inToken = true;
            p->inRun = 0;
        }
        const RecordEvent& e = p->token;
        // The rules saved in the last step: the recording's save point comes right after it,
        // before another step or the end.
        if (p->savePending && (e.kind == REC_END || (e.kind == REC_KEYS && p->inRun < e.count))) return _unsaved(p);
        // The rules ended the game in the last step: its END comes right after it, before anything
        // else but the save point of a save the rules made in that step before the end (a dive
        // saves, then the change of fathom's cost can drown the diver).
        if (p->ended && e.kind != REC_END && !(e.kind == REC_SAVE && p->savePending) &&
            !(e.kind == REC_KEYS && p->inRun == e.count))
            return _notClosed(p, "goes on");
        switch (e.kind) {
        case REC_KEYS:
            if (p->inRun < e.count) {
                ++p->inRun;
                session_setKeys(session, e.mask);
                session_step(session);
                ++p->step;
                return true;
            }
            break;
        case REC_BEGIN: _sample(sys, e.mask); break;
        case REC_RESTORE:
            // The program was started again on what was saved last: the game as saved, the
            // generator where it stood then, the interface afresh. (The record is kept at
            // every save point that a restore follows; a restore follows only a save point.)
            if (!p->saved) return _unsaved(p);
            session_restore(session, p->saved.get());
            // The generator as it stood at the save: what the program put back from the
            // recording beside the save (by its draws, or itself).
            sys_setGenerator(sys, p->savedRng, p->savedDraws);
            _sample(sys, e.mask);
            p->inToken = false;
            return true;
        case REC_SAVE:
            // Saved by the rules in the last step, or between steps as the window closed.
            if (!p->savePending) _keep(p, sys, game, 1);
            p->savePending = false;
            if (!_check(p, e, p->savedFingerprint, p->savedDraws, p->savedRng)) return false;
            break;
        case REC_END:
            if (!_checkEnd(p, e, sys, game)) return false;
            break;
        }
        p->inToken = false;
    }
    return false;
}

void record_playerClose(Session* session) {
    sys_setInputSource(&session->rules.sys, nullptr, nullptr);
    game_setSessionHooks(&session->rules, nullptr);
}
