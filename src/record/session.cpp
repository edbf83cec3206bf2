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
#include <ctime>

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

// Closes the game's recording with its end and keeps it under recordings/.
void _finish(const GameData* game) {
    _live().endPending = false;
    if (!_live().recording) return;
    _live().recording = false;
    record_addEnd(&_live().writer, _live().result, _live().doubloons, sys_randomDraws(), record_gameFingerprint(game),
                  sys_generator());
    if (_live().options.inMemory) {
        _live().kept.push_back(record_body(&_live().writer));
        return;
    }
    if (mkdir(RECORD_FOLDER, 0777) != 0 && errno != EEXIST) {
        LOG("Failed to make the folder %s.", RECORD_FOLDER);
        return;
    }
    const std::string name = _keptName();
    if (record_write(name.c_str(), record_body(&_live().writer))) {
        LOG("Recording kept as %s.", name.c_str());
        if (_live().ownsFiles) file_delete(RECORD_FILE_NAME);
    }
}

void _start(uint32_t seed) {
    _seed(seed);
    _live().recording = true;
    _live().ownsFiles = !_live().options.seedGiven;
    _live().begun = false;
    _live().restored = false;
    _live().endPending = false;
    record_writerInit(&_live().writer, seed, record_rulesFingerprint());
}

// ---- the hooks the rules call ----

void _saved(const GameData* game) {
    if (_live().recording) {
        record_addSave(&_live().writer, sys_randomDraws(), record_gameFingerprint(game), sys_generator());
        _writeRecording();
    }
    if (_live().options.inMemory)
        _live().saves.push_back(record_gameFingerprint(game));
    else
        file_save(SAVE_FILE_NAME, sizeof(GameData), game);
    _live().ownsFiles = true;
}

void _ended(GameResult result, int doubloons) {
    // A game started with --seed never touched the save of another game: it has none to delete.
    if (_live().ownsFiles && !_live().options.inMemory) file_delete(SAVE_FILE_NAME);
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

    Recording rec;
    std::string error;
    std::vector<uint8_t> body;
    const char* why = nullptr;
    const RecordEvent* match = nullptr;
    if (!record_read(RECORD_FILE_NAME, &rec, &error, &body)) {
        why = error.c_str();
    } else if (rec.rules != record_rulesFingerprint()) {
        why = "it was recorded by other rules";
    } else if (rec.ended) {
        why = "it has ended";
    } else {
        const uint64_t fingerprint = record_gameFingerprint(game);
        for (const RecordEvent& e : rec.events)
            if (e.kind == REC_SAVE && e.fingerprint == fingerprint) match = &e;
        if (!match) why = "it does not match the save";
    }
    if (!match) {
        LOG("This game is not recorded: %s.", why);
        _seed(_timeSeed());
        return;
    }
    _live().seed = rec.seed;
    record_placeGenerator(rec.seed, *match);
    LOG("Seed %u, going on after %llu draws.", rec.seed, static_cast<unsigned long long>(match->draws));
    record_writerResume(&_live().writer, body.data(), match->end, match->step);
    _live().recording = true;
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

uint32_t record_sessionSeed() { return _live().seed; }

bool record_sessionRecording() { return _live().recording; }

