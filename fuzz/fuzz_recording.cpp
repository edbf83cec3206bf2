// Feeds arbitrary bytes through the recording reader, and plays whatever it accepts for a while.
// Two shapes of input, chosen by the first byte: a whole file (the size frame, then the body,
// through record_read), or a body after a valid header of this build's rules (so that mutated
// tokens reach the playback rather than stopping at the rules' fingerprint).
//
// A short accepted recording of these rules is verified whole instead, and its verdict held
// against the rules: its keys, restores and save points are played again here, on their own,
// with no check of anything the recording claims, and the end the verifier told (the result, the
// doubloons, the steps, and the END's draws, generator and record) must be the end the rules
// reach. A verdict the rules do not reproduce (a forged end that verifies) is a finding.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input_file.h"
#include "game/game.h"
#include "playback/playback.h"
#include "record/record.h"
#include "session/session.h"
#include "base/logging.h"
#include "sys/sys.h"

namespace {
constexpr int kMaxSteps = 600;     // playback per input, so that a long run of steps stays quick
constexpr int kMaxRestores = 100;  // ... and a recording of restores too (each copies the record)

void _dropLine(const char*, void*) {}

// Each input's game is played in a session of its own, so that nothing of one input's game (its
// interface, its history, its counters, its generator) reaches the next.
void _play(const Recording& rec) {
    const std::unique_ptr<Session> session = session_new();
    // The rules' log lines would drown the fuzzer's own output.
    session->rules.sys.log = {_dropLine, nullptr};
    RecordPlayer player;
    if (!record_playerStart(&player, rec, session.get(), true)) return;
    for (int i = 0; i < kMaxSteps && record_playerStep(&player, session.get()); ++i) {
    }
    record_playerClose(session.get());
}

// ---- the rules alone ---------------------------------------------------------------------------

// Where the rules leave a recording's game.
struct RulesEnd {
    bool ended = false;  // they reported its end
    GameResult result = GAME_LOST;
    int doubloons = 0;
    bool diver = false;  // a diver is still in the sea
    uint64_t steps = 0;
    uint64_t draws = 0;
    uint64_t fingerprint = 0;
    SysRng rng{};
};

// What the hooks of the rules' own play keep: the end, and the last save (the rules' own in a
// step, else the game as it stood between steps).
struct RulesPlay {
    RulesEnd end;
    bool savedInStep = false;
    std::unique_ptr<GameData> saved = std::make_unique<GameData>();
    uint64_t savedDraws = 0;
    SysRng savedRng{};
};

void _keepSave(RulesPlay* play, const SysState* sys, const GameData* game) {
    std::memcpy(play->saved.get(), game, sizeof *game);
    play->savedDraws = sys_randomDraws(sys);
    play->savedRng = sys_generator(sys);
}
void _rulesSaved(void* user, GameContext* ctx, const GameData* game) {
    RulesPlay* play = static_cast<RulesPlay*>(user);
    _keepSave(play, &ctx->sys, game);
    play->savedInStep = true;
}
void _rulesEnded(void* user, GameContext*, GameResult result, int doubloons) {
    RulesPlay* play = static_cast<RulesPlay*>(user);
    play->end.ended = true;
    play->end.result = result;
    play->end.doubloons = doubloons;
}
void _rulesNewGame(void*, GameContext*, const GameData*) {}

void _sampleKeys(SysState* sys, uint32_t mask) {
    sys_setKeyMask(sys, mask);
    sys_update(sys);
}

// Plays the recording's keys through the rules as the program met them: its new game, each step,
// the save points between steps and the restores from the last save; up to its END, which is not
// read.
RulesEnd _playRules(const Recording& rec) {
    const std::unique_ptr<Session> session = session_new();
    session->rules.sys.log = {_dropLine, nullptr};
    GameContext* ctx = &session->rules;
    SysState* sys = &ctx->sys;
    RulesPlay play;
    const GameSessionHooks hooks = {_rulesSaved, _rulesEnded, _rulesNewGame, &play};
    game_setSessionHooks(ctx, &hooks);
    sys_setInputSource(sys, sys_maskKeyDown, sys);
    session->preGame = false;
    session->screensOn = false;
    _sampleKeys(sys, 0);
    sys_seedRandom(sys, rec.seed);
    game_reset_interface(ctx);
    game_reset_gamedata(ctx, &session->game);
    RecordCursor at = record_firstToken();
    for (RecordEvent e{}; record_next(rec, &at, &e) && e.kind != REC_END;) {
        switch (e.kind) {
            case REC_BEGIN: _sampleKeys(sys, e.mask); break;
            case REC_KEYS:
                for (uint64_t i = 0; i < e.count; ++i) {
                    session_setKeys(session.get(), e.mask);
                    session_step(session.get());
                    ++play.end.steps;
                }
                break;
            case REC_SAVE:
                if (!play.savedInStep) _keepSave(&play, sys, &session->game);
                play.savedInStep = false;
                break;
            case REC_RESTORE:
                session_restore(session.get(), play.saved.get());
                sys_setGenerator(sys, play.savedRng, play.savedDraws);
                _sampleKeys(sys, e.mask);
                break;
            case REC_END: break;
        }
    }
    play.end.diver = game_anyPlayer(&session->game);
    play.end.draws = sys_randomDraws(sys);
    play.end.fingerprint = record_gameFingerprint(&session->game);
    play.end.rng = sys_generator(sys);
    sys_setInputSource(sys, nullptr, nullptr);
    game_setSessionHooks(ctx, nullptr);
    return play.end;
}

[[noreturn]] void _finding(const char* what, const RecordVerdict& verdict) {
    std::fprintf(stderr, "A verdict the rules do not reproduce: %s\n%s\n", what, verdict.line.c_str());
    __builtin_trap();
}

// Verifies a short recording of these rules whole; when it verifies, its verdict must be the
// rules' own end. False when it was not played (too long, or of other rules).
bool _checkVerdict(const Recording& rec) {
    if (rec.steps > static_cast<uint64_t>(kMaxSteps) || rec.rules != record_rulesFingerprint()) return false;
    int restores = 0;
    RecordCursor at = record_firstToken();
    for (RecordEvent e{}; record_next(rec, &at, &e);) restores += e.kind == REC_RESTORE;
    if (restores > kMaxRestores) return false;
    const RecordVerdict verdict = record_verifyRecording("input", rec);
    if (verdict.status != 0) return true;
    const RulesEnd rules = _playRules(rec);
    if (verdict.steps != rules.steps) _finding("the steps", verdict);
    if (verdict.ended != rec.ended) _finding("whether the game ended", verdict);
    if (!rec.ended) {
        // An unfinished recording is one whose game the rules never ended.
        if (rules.ended) _finding("an unfinished recording of a game the rules ended", verdict);
        return true;
    }
    const RecordEvent& end = rec.last;
    if (end.draws != rules.draws) _finding("the END's draws", verdict);
    if (end.hasRng && std::memcmp(&end.rng, &rules.rng, sizeof rules.rng) != 0) _finding("the END's generator", verdict);
    if (end.fingerprint != rules.fingerprint) _finding("the END's record", verdict);
    // "lost" is a game the rules never ended whose diver is gone; any other end is the one they reported.
    const bool lost = !rules.ended && !rules.diver;
    const GameResult result = rules.ended ? rules.result : GAME_LOST;
    const int doubloons = rules.ended ? rules.doubloons : 0;
    if (!rules.ended && !lost) _finding("an end while the diver lives", verdict);
    if (end.result != result || verdict.result != result) _finding("the result", verdict);
    if (end.doubloons != doubloons || verdict.doubloons != doubloons) _finding("the doubloons", verdict);
    return true;
}

// A recording the reader accepted: verified whole and held against the rules when short, else
// played for a while, whatever its rules.
void _accepted(const Recording& rec) {
    if (!_checkVerdict(rec)) _play(rec);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    record_rulesFingerprint();  // its probe games once, before the first input
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Recording rec;
    std::string error;
    if (data[0] & 1) {
        const std::string path = fuzz_inputFile("fuzz-recording-", ".rec", data + 1, size - 1);
        if (path.empty()) return 0;
        const bool ok = record_read(path.c_str(), &rec, &error);
        std::remove(path.c_str());
        if (ok) _accepted(rec);
        else if (error.empty()) __builtin_trap();  // every refusal says why
        return 0;
    }
    RecordWriter w;
    record_writerInit(&w, data[0] >> 1, record_rulesFingerprint());
    std::vector<uint8_t> body = record_body(&w);
    body.insert(body.end(), data + 1, data + size);
    if (record_decode(body.data(), body.size(), &rec, &error)) _accepted(rec);
    else if (error.empty()) __builtin_trap();
    return 0;
}
