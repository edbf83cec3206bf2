// The live session: seeds every new game, records each game from its new game to its end, writes
// the recording beside the save whenever the save is written, and keeps a finished recording
// under recordings/ with the date and the result in its name.
//
// Order of writing: the recording first, then the save, each with the atomic replace of
// file_save. After a crash between the two the recording holds one save point more than the
// save; a restore then finds the save at an earlier save point and cuts the recording back to it.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "game/game.h"
#include "record/record.h"
#include "sys/file.h"
#include "base/logging.h"
#include "sys/sys.h"

namespace {

// Every function below is given the game's live recording, `live`, and where the generator, the
// log or the hooks are needed, the game's context, `ctx`.
uint32_t _timeSeed() { return static_cast<uint32_t>(std::time(nullptr)); }
// A new game's seed: the one given with --seed, else the time.
uint32_t _newGameSeed(const RecordLive* live) { return live->options.seedGiven ? live->options.seed : _timeSeed(); }

void _seed(RecordLive* live, GameContext* ctx, uint32_t seed) {
    live->seed = seed;
    sys_seedRandom(&ctx->sys, seed);
    LOG(&ctx->sys.log, "Seed %u.", seed);
}

void _writeRecording(RecordLive* live, GameContext* ctx) {
    if (live->recording && !live->options.inMemory) record_write(&ctx->sys.log, RECORD_FILE_NAME, record_body(&live->writer));
}

// A name under recordings/ that is not taken yet: the date and time, the result.
std::string _keptName(const RecordLive* live) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
    const char* result = record_resultName(live->result);
    char name[128];
    for (int n = 1;; ++n) {
        if (n == 1)
            std::snprintf(name, sizeof name, "%s/%s-%s.rec", RECORD_FOLDER, stamp, result);
        else
            std::snprintf(name, sizeof name, "%s/%s-%s-%d.rec", RECORD_FOLDER, stamp, result, n);
        struct stat st;
        if (stat(name, &st) != 0 || n > 999) return name;
    }
}

// The save of a game that ended could not be removed (a folder made read-only): the recording
// beside it, ended, says so, and the next start refuses that save (record_saveHasEnded). Where
// the recording cannot be replaced it is rewritten in place; a game played unrecorded leaves a
// recording of its last save point and its end, enough to say that it ended (and so does a game
// whose recording does not hold the save, a new game that never saved over an older one's).
void _markEnded(RecordLive* live, GameContext* ctx, const GameData* game, bool recorded) {
    const LogTarget* log = &ctx->sys.log;
    if (!recorded || !live->savedInWriter) {
        // Only a mark: its draws and generator are those of a new game of its seed.
        const SysRng start = rng_seeded(live->seed);
        record_writerInit(&live->writer, live->seed, record_rulesFingerprint());
        record_addSave(&live->writer, 0, live->savedFingerprint, start);
        record_addEnd(&live->writer, live->result, live->doubloons, 0, record_gameFingerprint(game), start);
    }
    const std::vector<uint8_t>& body = record_body(&live->writer);
    if (!record_write(log, RECORD_FILE_NAME, body) &&
        !file_saveInPlace(log, RECORD_FILE_NAME, static_cast<int>(body.size()), body.data()))
        LOG(log, "This game has ended but %s could not be removed or marked: remove it by hand.", SAVE_FILE_NAME);
}

// Closes the game's recording with its end and keeps it under recordings/.
void _finish(RecordLive* live, GameContext* ctx, const GameData* game) {
    live->endPending = false;
    const bool recorded = live->recording;
    const bool saveLeft = live->saveLeft;
    live->recording = false;
    live->saveLeft = false;
    if (recorded)
        record_addEnd(&live->writer, live->result, live->doubloons, sys_randomDraws(&ctx->sys), record_gameFingerprint(game),
                      sys_generator(&ctx->sys));
    if (live->options.inMemory) {
        if (recorded) live->kept.push_back(record_body(&live->writer));
        return;
    }
    if (saveLeft) _markEnded(live, ctx, game, recorded);
    if (!recorded) return;
    if (mkdir(RECORD_FOLDER, 0777) != 0 && errno != EEXIST) {
        LOG(&ctx->sys.log, "Failed to make the folder %s: %s.", RECORD_FOLDER, std::strerror(errno));
        return;
    }
    const std::string name = _keptName(live);
    if (record_write(&ctx->sys.log, name.c_str(), record_body(&live->writer))) {
        LOG(&ctx->sys.log, "Recording kept as %s.", name.c_str());
        // Beside a save that is still there, the ended recording is what keeps it from coming back.
        if (live->ownsFiles && !saveLeft) file_delete(&ctx->sys.log, RECORD_FILE_NAME);
    }
}

void _start(RecordLive* live, GameContext* ctx, uint32_t seed) {
    _seed(live, ctx, seed);
    live->recording = true;
    live->ownsFiles = !live->options.seedGiven;
    live->begun = false;
    live->restored = false;
    live->endPending = false;
    live->savedInWriter = false;  // a save file there holds an older game
    record_writerInit(&live->writer, seed, record_rulesFingerprint());
}

// ---- the hooks the rules call (their user is the RecordLive) ----

void _saved(void* user, GameContext* ctx, const GameData* game) {
    RecordLive* live = static_cast<RecordLive*>(user);
    const uint64_t fingerprint = record_gameFingerprint(game);
    if (live->recording) {
        record_addSave(&live->writer, sys_randomDraws(&ctx->sys), fingerprint, sys_generator(&ctx->sys));
        _writeRecording(live, ctx);
    }
    if (live->options.inMemory) {
        live->saves.push_back(fingerprint);
    } else if (file_save(&ctx->sys.log, SAVE_FILE_NAME, sizeof(GameData), game)) {
        live->savedFingerprint = fingerprint;
        live->savedInWriter = live->recording;
    }
    live->ownsFiles = true;
}

void _ended(void* user, GameContext* ctx, GameResult result, int doubloons) {
    RecordLive* live = static_cast<RecordLive*>(user);
    // A game started with --seed never touched the save of another game: it has none to delete.
    if (live->ownsFiles && !live->options.inMemory && !file_delete(&ctx->sys.log, SAVE_FILE_NAME))
        live->saveLeft = access(SAVE_FILE_NAME, F_OK) == 0;
    live->endPending = true;
    live->result = result;
    live->doubloons = doubloons;
}

// 'r' after the end, inside the update step that builds the new game.
void _newGame(void* user, GameContext* ctx, const GameData* game) {
    RecordLive* live = static_cast<RecordLive*>(user);
    if (live->recording && !live->endPending) {
        // Ended without a death or an escape (the diver was lost for want of room). The step that
        // pressed 'r' is not part of that game: it is the new game's beginning.
        record_dropLastStep(&live->writer);
        live->result = GAME_LOST;
        live->doubloons = 0;
        _finish(live, ctx, game);
    }
    _start(live, ctx, _newGameSeed(live));
    live->begun = true;
    record_addBegin(&live->writer, sys_inputMask(&ctx->sys));
}

}  // namespace

void record_sessionInit(RecordLive* live, GameContext* ctx, RecordOptions options) {
    *live = RecordLive{};
    live->options = options;
    const GameSessionHooks hooks = {_saved, _ended, _newGame, live};
    game_setSessionHooks(ctx, &hooks);
}

void record_sessionNewGame(RecordLive* live, GameContext* ctx) { _start(live, ctx, _newGameSeed(live)); }

void record_sessionRestored(RecordLive* live, GameContext* ctx, const GameData* game) {
    live->recording = false;
    live->ownsFiles = true;
    live->begun = false;
    live->restored = true;
    live->endPending = false;
    live->saveLeft = false;
    live->savedFingerprint = record_gameFingerprint(game);
    live->savedInWriter = false;

    Recording rec;
    std::string error;
    const char* why = nullptr;
    RecordEvent match{};
    bool found = false;
    if (!record_read(RECORD_FILE_NAME, &rec, &error)) {
        why = error.c_str();
    } else if (rec.rules != record_rulesFingerprint()) {
        why = "it was recorded by other rules";
    } else if (rec.ended) {
        why = "it has ended";
    } else {
        const uint64_t fingerprint = record_gameFingerprint(game);
        RecordCursor at = record_firstToken();
        for (RecordEvent e{}; record_next(rec, &at, &e);) {
            if (e.kind == REC_SAVE && e.fingerprint == fingerprint) {
                match = e;
                found = true;
            }
        }
        if (!found) why = "it does not match the save";
    }
    if (!found) {
        LOG(&ctx->sys.log, "This game is not recorded: %s.", why);
        _seed(live, ctx, _timeSeed());
        return;
    }
    live->seed = rec.seed;
    record_placeGenerator(&ctx->sys, rec.seed, match);
    LOG(&ctx->sys.log, "Seed %u, going on after %llu draws.", rec.seed, static_cast<unsigned long long>(match.draws));
    record_writerResume(&live->writer, rec.body.data(), match.end, match.step);
    live->recording = true;
    live->savedInWriter = true;
}

void record_sessionBegin(RecordLive* live, GameContext*, uint32_t mask) {
    if (live->begun) return;
    live->begun = true;
    if (!live->recording) return;
    if (live->restored)
        record_addRestore(&live->writer, mask);
    else
        record_addBegin(&live->writer, mask);
}

void record_sessionStep(RecordLive* live, GameContext*, uint32_t mask) {
    if (live->recording && !live->endPending) record_addStep(&live->writer, mask);
}

void record_sessionStepDone(RecordLive* live, GameContext* ctx, const GameData* game) {
    if (live->endPending) _finish(live, ctx, game);
}

// The recording is read quietly (record_read): a missing or unreadable one only means that the
// save is not known to have ended, and the save's own checks log what is wrong with it.
bool record_saveHasEnded(const GameData* game) {
    Recording rec;
    std::string error;
    if (!record_read(RECORD_FILE_NAME, &rec, &error) || !rec.ended) return false;
    const uint64_t fingerprint = record_gameFingerprint(game);
    RecordCursor at = record_firstToken();
    for (RecordEvent e{}; record_next(rec, &at, &e);)
        if (e.kind == REC_SAVE && e.fingerprint == fingerprint) return true;
    return false;
}

uint32_t record_sessionSeed(const RecordLive* live) { return live->seed; }

bool record_sessionRecording(const RecordLive* live) { return live->recording; }

void record_placeGenerator(SysState* sys, uint32_t seed, const RecordEvent& save) {
    if (save.hasRng) {
        sys_setGenerator(sys, save.rng, save.draws);
        return;
    }
    sys_seedRandom(sys, seed);
    sys_skipDraws(sys, save.draws);
}
