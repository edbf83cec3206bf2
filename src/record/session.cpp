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
#include "sys/logging.h"
#include "sys/sys.h"

namespace {

RecordLive& _live() { return record_state()->live; }

uint32_t _timeSeed() { return static_cast<uint32_t>(std::time(nullptr)); }
// A new game's seed: the one given with --seed, else the time.
uint32_t _newGameSeed() { return _live().options.seedGiven ? _live().options.seed : _timeSeed(); }

void _seed(uint32_t seed) {
    _live().seed = seed;
    sys_seedRandom(seed);
    LOG("Seed %u.", seed);
}

void _writeRecording() {
    if (_live().recording && !_live().options.inMemory) record_write(RECORD_FILE_NAME, record_body(&_live().writer));
}

// A name under recordings/ that is not taken yet: the date and time, the result.
std::string _keptName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
    const char* result = record_resultName(_live().result);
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
void _markEnded(const GameData* game, bool recorded) {
    RecordLive& live = _live();
    if (!recorded || !live.savedInWriter) {
        // Only a mark: its draws and generator are those of a new game of its seed.
        const SysRng start = rng_seeded(live.seed);
        record_writerInit(&live.writer, live.seed, record_rulesFingerprint());
        record_addSave(&live.writer, 0, live.savedFingerprint, start);
        record_addEnd(&live.writer, live.result, live.doubloons, 0, record_gameFingerprint(game), start);
    }
    const std::vector<uint8_t>& body = record_body(&live.writer);
    if (!record_write(RECORD_FILE_NAME, body) &&
        !file_saveInPlace(RECORD_FILE_NAME, static_cast<int>(body.size()), body.data()))
        LOG("This game has ended but %s could not be removed or marked: remove it by hand.", SAVE_FILE_NAME);
}

// Closes the game's recording with its end and keeps it under recordings/.
void _finish(const GameData* game) {
    _live().endPending = false;
    const bool recorded = _live().recording;
    const bool saveLeft = _live().saveLeft;
    _live().recording = false;
    _live().saveLeft = false;
    if (recorded)
        record_addEnd(&_live().writer, _live().result, _live().doubloons, sys_randomDraws(), record_gameFingerprint(game),
                      sys_generator());
    if (_live().options.inMemory) {
        if (recorded) _live().kept.push_back(record_body(&_live().writer));
        return;
    }
    if (saveLeft) _markEnded(game, recorded);
    if (!recorded) return;
    if (mkdir(RECORD_FOLDER, 0777) != 0 && errno != EEXIST) {
        LOG("Failed to make the folder %s: %s.", RECORD_FOLDER, std::strerror(errno));
        return;
    }
    const std::string name = _keptName();
    if (record_write(name.c_str(), record_body(&_live().writer))) {
        LOG("Recording kept as %s.", name.c_str());
        // Beside a save that is still there, the ended recording is what keeps it from coming back.
        if (_live().ownsFiles && !saveLeft) file_delete(RECORD_FILE_NAME);
    }
}

void _start(uint32_t seed) {
    _seed(seed);
    _live().recording = true;
    _live().ownsFiles = !_live().options.seedGiven;
    _live().begun = false;
    _live().restored = false;
    _live().endPending = false;
    _live().savedInWriter = false;  // a save file there holds an older game
    record_writerInit(&_live().writer, seed, record_rulesFingerprint());
}

// ---- the hooks the rules call ----

void _saved(const GameData* game) {
    const uint64_t fingerprint = record_gameFingerprint(game);
    if (_live().recording) {
        record_addSave(&_live().writer, sys_randomDraws(), fingerprint, sys_generator());
        _writeRecording();
    }
    if (_live().options.inMemory) {
        _live().saves.push_back(fingerprint);
    } else if (file_save(SAVE_FILE_NAME, sizeof(GameData), game)) {
        _live().savedFingerprint = fingerprint;
        _live().savedInWriter = _live().recording;
    }
    _live().ownsFiles = true;
}

void _ended(GameResult result, int doubloons) {
    // A game started with --seed never touched the save of another game: it has none to delete.
    if (_live().ownsFiles && !_live().options.inMemory && !file_delete(SAVE_FILE_NAME))
        _live().saveLeft = access(SAVE_FILE_NAME, F_OK) == 0;
    _live().endPending = true;
    _live().result = result;
    _live().doubloons = doubloons;
}

// 'r' after the end, inside the update step that builds the new game.
void _newGame(const GameData* game) {
    if (_live().recording && !_live().endPending) {
        // Ended without a death or an escape (the diver was lost for want of room). The step that
        // pressed 'r' is not part of that game: it is the new game's beginning.
        record_dropLastStep(&_live().writer);
        _live().result = GAME_LOST;
        _live().doubloons = 0;
        _finish(game);
    }
    _start(_newGameSeed());
    _live().begun = true;
    record_addBegin(&_live().writer, sys_inputMask());
}

}  // namespace

void record_sessionInit(RecordOptions options) {
    _live() = RecordLive{};
    _live().options = options;
    const GameSessionHooks hooks = {_saved, _ended, _newGame};
    game_setSessionHooks(&hooks);
}

void record_sessionNewGame() { _start(_newGameSeed()); }

void record_sessionRestored(const GameData* game) {
    _live().recording = false;
    _live().ownsFiles = true;
    _live().begun = false;
    _live().restored = true;
    _live().endPending = false;
    _live().saveLeft = false;
    _live().savedFingerprint = record_gameFingerprint(game);
    _live().savedInWriter = false;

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
        LOG("This game is not recorded: %s.", why);
        _seed(_timeSeed());
        return;
    }
    _live().seed = rec.seed;
    record_placeGenerator(rec.seed, match);
    LOG("Seed %u, going on after %llu draws.", rec.seed, static_cast<unsigned long long>(match.draws));
    record_writerResume(&_live().writer, rec.body.data(), match.end, match.step);
    _live().recording = true;
    _live().savedInWriter = true;
}

void record_sessionBegin(uint32_t mask) {
    if (_live().begun) return;
    _live().begun = true;
    if (!_live().recording) return;
    if (_live().restored)
        record_addRestore(&_live().writer, mask);
    else
        record_addBegin(&_live().writer, mask);
}

void record_sessionStep(uint32_t mask) {
    if (_live().recording && !_live().endPending) record_addStep(&_live().writer, mask);
}

void record_sessionStepDone(const GameData* game) {
    if (_live().endPending) _finish(game);
}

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

uint32_t record_sessionSeed() { return _live().seed; }

bool record_sessionRecording() { return _live().recording; }

