// The live session: seeds every new game, records each game from its new game to its end, writes
// the recording beside the save whenever the save is written, and keeps a finished recording
// under recordings/ with the date and the result in its name.
//
// Order of writing: the recording first, then the save, each with the atomic replace of
// file_save. After a crash between the two the recording holds one save point more than the
// save; a restore then finds the save at an earlier save point and cuts the recording back to it.
//
// The writer never writes what the reader refuses (the limits of recording.h): before a token
// would cross one, the recording ends where it stands and is kept as unfinished (_stop), and the
// game plays on unrecorded.
#include <sys/stat.h>

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/logging.h"
#include "game/game.h"
#include "record/record.h"
#include "sys/file.h"
#include "sys/sys.h"

namespace {

// The most one token adds to the file (recording.h): a save point or the end (tag, result and
// doubloons, draws of at most RECORD_MAX_DRAWS, fingerprint, generator), a run of steps (tag,
// a mask of 21 keys, steps of at most RECORD_MAX_STEPS), a beginning or a restore (tag, mask).
constexpr size_t kGeneratorBytes = 4 * RNG_WORDS + 1;
constexpr size_t kPointBytes = 3 + 5 + 8 + kGeneratorBytes;
constexpr size_t kRunBytes = 1 + 3 + 4;
constexpr size_t kMarkerBytes = 1 + 3;
static_assert(RECORD_MAX_DRAWS < 1ull << 35 && RECORD_MAX_STEPS < 1ull << 28 && RECORD_KEYS <= 21);
constexpr size_t kFrameBytes = 4;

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
    if (live->recording && !live->options.inMemory)
        record_write(&ctx->sys.log, RECORD_FILE_NAME, record_body(&live->writer));
}

// A name under recordings/ that is not taken yet: the date and time, the result.
std::string _keptName(const char* result) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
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

// Keeps the recording under recordings/, named with `result`; then, when `removeBeside`, the
// recording beside the save is deleted (once it is kept, it has nothing left to record).
void _keep(RecordLive* live, GameContext* ctx, const char* result, bool removeBeside) {
    if (live->options.inMemory) {
        live->kept.push_back(record_body(&live->writer));
        return;
    }
    if (mkdir(RECORD_FOLDER, 0777) != 0 && errno != EEXIST) {
        LOG(&ctx->sys.log, "Failed to make the folder %s: %s.", RECORD_FOLDER, file_errorText(errno).c_str());
        return;
    }
    const std::string name = _keptName(result);
    if (record_write(&ctx->sys.log, name.c_str(), record_body(&live->writer))) {
        LOG(&ctx->sys.log, "Recording kept as %s.", name.c_str());
        if (removeBeside) file_delete(&ctx->sys.log, RECORD_FILE_NAME);
    }
}

// True when the file, its open run written out as the longest run can be, has room for `bytes`
// more.
bool _room(const RecordLive* live, size_t bytes) {
    return kFrameBytes + live->writer.body.size() + kRunBytes + bytes <= RECORD_MAX_BYTES;
}

// What keeps a save point or the end after `draws` out of the recording, or null.
const char* _pointRefused(const RecordLive* live, uint64_t draws) {
    if (draws > RECORD_MAX_DRAWS) return "its game has made more random draws than a recording holds";
    if (!_room(live, kPointBytes)) return "its recording is as large as a recording may be";
    return nullptr;
}

// The recording can take no more of this game without becoming a file the reader refuses
// (`why`): it ends here, as it stands, and is kept as unfinished. It ends with no END: a
// recording without one is of a game that went on (--verify calls it unfinished), so it claims no
// end that the rules did not reach, and every step and save point it holds verifies. The game
// plays on unrecorded, from its own seed; the recording beside the save goes (when it is this
// game's), so that no later start goes on with what was kept.
void _stop(RecordLive* live, GameContext* ctx, const char* why) {
    LOG(&ctx->sys.log, "This game is not recorded from here on: %s.", why);
    live->recording = false;
    live->stopped = true;
    live->savedInWriter = false;
    _keep(live, ctx, "unfinished", live->ownsFiles);
}

// Closes the game's recording with its end and keeps it under recordings/.
void _finish(RecordLive* live, GameContext* ctx, const GameData* game) {
    live->endPending = false;
    if (live->recording) {
        const char* why = _pointRefused(live, sys_randomDraws(&ctx->sys));
        if (why) _stop(live, ctx, why);
    }
    const bool recorded = live->recording;
    const bool saveLeft = live->saveLeft;
    live->recording = false;
    live->stopped = false;
    live->saveLeft = false;
    if (recorded)
        record_addEnd(&live->writer, live->result, live->doubloons, sys_randomDraws(&ctx->sys),
                      record_gameFingerprint(game), sys_generator(&ctx->sys));
    if (live->options.inMemory) {
        if (recorded) live->kept.push_back(record_body(&live->writer));
        return;
    }
    // The game's own recording is kept first: the mark may take the writer's place.
    if (recorded) _keep(live, ctx, record_resultName(live->result), live->ownsFiles && !saveLeft);
    // Beside a save that is still there, the ended recording is what keeps it from coming back.
    if (saveLeft) _markEnded(live, ctx, game, recorded);
}

void _start(RecordLive* live, GameContext* ctx, uint32_t seed) {
    _seed(live, ctx, seed);
    live->recording = true;
    live->ownsFiles = !live->options.seedGiven;
    live->begun = false;
    live->restored = false;
    live->endPending = false;
    live->stopped = false;
    live->savedInWriter = false;  // a save file there holds an older game
    live->restores = 0;
    live->points = 0;
    live->savesInARow = 0;
    record_writerInit(&live->writer, seed, record_rulesFingerprint());
}

// True when the generator that `save` holds is the one its seed deals after its draws: a restore
// puts it in place as it stands, and one that any seed and count could not give (a bit flipped,
// all zeros) would play a game the recording never held.
bool _generatorFollows(uint32_t seed, const RecordEvent& save) {
    if (!save.hasRng) return true;  // version 1: placed by dealing the draws again
    SysRng dealt = rng_seeded(seed);
    rng_skip(&dealt, save.draws);
    return std::memcmp(&dealt, &save.rng, sizeof dealt) == 0;
}

// ---- the hooks the rules call (their user is the RecordLive) ----

void _saved(void* user, GameContext* ctx, const GameData* game) {
    RecordLive* live = static_cast<RecordLive*>(user);
    const uint64_t fingerprint = record_gameFingerprint(game);
    const uint64_t draws = sys_randomDraws(&ctx->sys);
    if (live->recording && live->savesInARow >= RECORD_MAX_SAVES_IN_A_ROW) {
        // No step since the save points before (a restored game closed at the title): the game
        // they hold, which the recording has already.
        if (fingerprint != live->lastSave.fingerprint || draws != live->lastSave.draws)
            _stop(live, ctx, "its recording cannot hold another save point in a row");
        // ... but which is not beside the save yet when the files are not this game's: a game
        // continued from a recording that ends on two save points, closed before a step.
        else if (!live->ownsFiles)
            _writeRecording(live, ctx);
    } else if (live->recording) {
        const char* why = _pointRefused(live, draws);
        if (why) _stop(live, ctx, why);
    }
    if (live->recording && live->savesInARow < RECORD_MAX_SAVES_IN_A_ROW) {
        record_addSave(&live->writer, draws, fingerprint, sys_generator(&ctx->sys));
        ++live->points;
        ++live->savesInARow;
        live->lastSave = {draws, fingerprint};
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
    live->stopped = false;
    live->saveLeft = false;
    live->savedFingerprint = record_gameFingerprint(game);
    live->savedInWriter = false;

    Recording rec;
    std::string error;
    const char* why = nullptr;
    char because[160];
    RecordEvent match{};
    // What the recording holds up to the match: its restores, save points and the end (none),
    // and the save points right before it, the match's own included.
    uint64_t restores = 0, points = 0;
    int savesInARow = 0;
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
        uint64_t seenRestores = 0, seenPoints = 0;
        int seenInARow = 0;
        for (RecordEvent e{}; record_next(rec, &at, &e);) {
            seenRestores += e.kind == REC_RESTORE;
            seenPoints += e.kind == REC_SAVE;
            seenInARow = e.kind == REC_SAVE ? seenInARow + 1 : 0;
            if (e.kind == REC_SAVE && e.fingerprint == fingerprint) {
                match = e;
                found = true;
                restores = seenRestores;
                points = seenPoints;
                savesInARow = seenInARow;
            }
        }
        if (!found) {
            why = "it does not match the save";
        } else if (!_generatorFollows(rec.seed, match)) {
            std::snprintf(because, sizeof because,
                          "its generator at the save is not the one its seed gives after %llu draws",
                          static_cast<unsigned long long>(match.draws));
            why = because;
            found = false;
        }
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
    live->restores = restores;
    live->points = points;
    live->savesInARow = savesInARow;
    live->lastSave = {match.draws, match.fingerprint};
}

void record_sessionContinued(RecordLive* live, GameContext* ctx, const Recording& rec) {
    live->seed = rec.seed;
    live->recording = true;
    live->ownsFiles = false;  // a save there holds no game to go on with (the callers refuse one that does)
    live->begun = true;
    live->restored = false;
    live->endPending = false;
    live->stopped = false;
    live->saveLeft = false;
    live->savedFingerprint = 0;  // no save holds this game yet
    live->savedInWriter = false;
    // What the recording holds, against the reader's limits, as the writer goes on from its end.
    live->restores = 0;
    live->points = 0;
    live->savesInARow = 0;
    live->lastSave = {0, 0};
    RecordCursor at = record_firstToken();
    for (RecordEvent e{}; record_next(rec, &at, &e);) {
        live->restores += e.kind == REC_RESTORE;
        live->points += e.kind == REC_SAVE;
        live->savesInARow = e.kind == REC_SAVE ? live->savesInARow + 1 : 0;
        if (e.kind == REC_SAVE) live->lastSave = {e.draws, e.fingerprint};
    }
    record_writerResume(&live->writer, rec.body.data(), rec.body.size(), rec.steps);
    LOG(&ctx->sys.log, "Seed %u, going on from its recording after %llu steps and %llu draws.", rec.seed,
        static_cast<unsigned long long>(rec.steps), static_cast<unsigned long long>(sys_randomDraws(&ctx->sys)));
}

void record_sessionAbandoned(RecordLive* live, GameContext* ctx, const GameData* game) {
    // As at the end of a run: one life per game, so its save goes.
    if (live->ownsFiles && !live->options.inMemory && !file_delete(&ctx->sys.log, SAVE_FILE_NAME))
        live->saveLeft = access(SAVE_FILE_NAME, F_OK) == 0;
    const bool recorded = live->recording;
    const bool saveLeft = live->saveLeft;
    live->recording = false;
    live->stopped = false;
    live->saveLeft = false;
    live->endPending = false;
    if (live->options.inMemory) {
        if (recorded) live->kept.push_back(record_body(&live->writer));
        return;
    }
    // Kept as it stands: a recording with no end is of a game that went on no further, which
    // --verify plays to its last step and calls unfinished.
    if (recorded) _keep(live, ctx, "abandoned", live->ownsFiles && !saveLeft);
    // A save that could not be removed (a folder made read-only) must not come back at the next
    // start: a mark beside it says that its game is over (record_saveHasEnded), as at an end.
    if (saveLeft) {
        live->result = GAME_LOST;
        live->doubloons = 0;
        _markEnded(live, ctx, game, false);
    }
}

void record_sessionBegin(RecordLive* live, GameContext* ctx, uint32_t mask) {
    if (live->begun) return;
    live->begun = true;
    if (!live->recording) return;
    if (!live->restored) {
        record_addBegin(&live->writer, mask);
        return;
    }
    if (live->restores >= RECORD_MAX_RESTORES) {
        _stop(live, ctx, "its recording holds as many restores as a recording may");
    } else if (!_room(live, kMarkerBytes)) {
        _stop(live, ctx, "its recording is as large as a recording may be");
    } else {
        record_addRestore(&live->writer, mask);
        ++live->restores;
        live->savesInARow = 0;
    }
}

void record_sessionStep(RecordLive* live, GameContext* ctx, uint32_t mask) {
    if (!live->recording || live->endPending) return;
    // The first wait raises a version-1 body to version 3, which gives every save point its
    // generator.
    const bool raises = live->writer.version == 1 && (mask & (1u << INPUT_WAIT));
    if (live->writer.steps >= RECORD_MAX_STEPS) {
        _stop(live, ctx, "its recording holds as many steps as a recording may");
    } else if (!_room(live, kRunBytes + (raises ? live->points * kGeneratorBytes : 0))) {
        _stop(live, ctx, "its recording is as large as a recording may be");
    } else {
        record_addStep(&live->writer, mask);
        live->savesInARow = 0;
    }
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

bool record_sessionRecording(const RecordLive* live) { return live->recording || live->stopped; }

void record_placeGenerator(SysState* sys, uint32_t seed, const RecordEvent& save) {
    if (save.hasRng) {
        sys_setGenerator(sys, save.rng, save.draws);
        return;
    }
    sys_seedRandom(sys, seed);
    sys_skipDraws(sys, save.draws);
}
