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

struct Session {
    RecordOptions options;
    uint32_t seed;
    bool recording;    // this game is recorded
    bool ownsFiles;    // the save and the recording beside it are this game's to write and delete
    bool begun;        // the title was left (or the game began in its restart step)
    bool restored;     // the game came from its save: its first beginning is a RESTORE
    bool endPending;   // the rules reported the end during this step
    bool saveLeft;     // the game ended but its save could not be removed
    uint64_t savedFingerprint;  // of the game the save file holds
    bool savedInWriter;         // ... which is a save point of the recording being written
    GameResult result;
    int doubloons;
    RecordWriter writer;
};
Session _s;

uint32_t _timeSeed() { return static_cast<uint32_t>(std::time(nullptr)); }
// A new game's seed: the one given with --seed, else the time.
uint32_t _newGameSeed() { return _s.options.seedGiven ? _s.options.seed : _timeSeed(); }

void _seed(uint32_t seed) {
    _s.seed = seed;
    sys_seedRandom(seed);
    LOG("Seed %u.", seed);
}

void _writeRecording() {
    if (_s.recording) record_write(RECORD_FILE_NAME, record_body(&_s.writer));
}

// A name under recordings/ that is not taken yet: the date and time, the result.
std::string _keptName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
    const char* result = record_resultName(_s.result);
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
    if (!recorded || !_s.savedInWriter) {
        record_writerInit(&_s.writer, _s.seed, record_rulesFingerprint());
        record_addSave(&_s.writer, 0, _s.savedFingerprint);
        record_addEnd(&_s.writer, _s.result, _s.doubloons, 0, record_gameFingerprint(game));
    }
    const std::vector<uint8_t>& body = record_body(&_s.writer);
    if (!record_write(RECORD_FILE_NAME, body) &&
        !file_saveInPlace(RECORD_FILE_NAME, static_cast<int>(body.size()), body.data()))
        LOG("This game has ended but %s could not be removed or marked: remove it by hand.", SAVE_FILE_NAME);
}

// Closes the game's recording with its end and keeps it under recordings/.
void _finish(const GameData* game) {
    _s.endPending = false;
    const bool recorded = _s.recording;
    const bool saveLeft = _s.saveLeft;
    _s.recording = false;
    _s.saveLeft = false;
    if (recorded)
        record_addEnd(&_s.writer, _s.result, _s.doubloons, sys_randomDraws(), record_gameFingerprint(game));
    if (saveLeft) _markEnded(game, recorded);
    if (!recorded) return;
    if (mkdir(RECORD_FOLDER, 0777) != 0 && errno != EEXIST) {
        LOG("Failed to make the folder %s: %s.", RECORD_FOLDER, std::strerror(errno));
        return;
    }
    const std::string name = _keptName();
    if (record_write(name.c_str(), record_body(&_s.writer))) {
        LOG("Recording kept as %s.", name.c_str());
        // Beside a save that is still there, the ended recording is what keeps it from coming back.
        if (_s.ownsFiles && !saveLeft) file_delete(RECORD_FILE_NAME);
    }
}

void _start(uint32_t seed) {
    _seed(seed);
    _s.recording = true;
    _s.ownsFiles = !_s.options.seedGiven;
    _s.begun = false;
    _s.restored = false;
    _s.endPending = false;
    _s.savedInWriter = false;  // a save file there holds an older game
    record_writerInit(&_s.writer, seed, record_rulesFingerprint());
}

// ---- the hooks the rules call ----

void _saved(const GameData* game) {
    const uint64_t fingerprint = record_gameFingerprint(game);
    if (_s.recording) {
        record_addSave(&_s.writer, sys_randomDraws(), fingerprint);
        _writeRecording();
    }
    if (file_save(SAVE_FILE_NAME, sizeof(GameData), game)) {
        _s.savedFingerprint = fingerprint;
        _s.savedInWriter = _s.recording;
    }
    _s.ownsFiles = true;
}

void _ended(GameResult result, int doubloons) {
    // A game started with --seed never touched the save of another game: it has none to delete.
    if (_s.ownsFiles && !file_delete(SAVE_FILE_NAME)) _s.saveLeft = access(SAVE_FILE_NAME, F_OK) == 0;
    _s.endPending = true;
    _s.result = result;
    _s.doubloons = doubloons;
}

// 'r' after the end, inside the update step that builds the new game.
void _newGame(const GameData* game) {
    if (_s.recording && !_s.endPending) {
        // Ended without a death or an escape (the diver was lost for want of room). The step that
        // pressed 'r' is not part of that game: it is the new game's beginning.
        record_dropLastStep(&_s.writer);
        _s.result = GAME_LOST;
        _s.doubloons = 0;
        _finish(game);
    }
    _start(_newGameSeed());
    _s.begun = true;
    record_addBegin(&_s.writer, sys_inputMask());
}

}  // namespace

void record_sessionInit(RecordOptions options) {
    _s = Session{};
    _s.options = options;
    const GameSessionHooks hooks = {_saved, _ended, _newGame};
    game_setSessionHooks(&hooks);
}

void record_sessionNewGame() { _start(_newGameSeed()); }

void record_sessionRestored(const GameData* game) {
    _s.recording = false;
    _s.ownsFiles = true;
    _s.begun = false;
    _s.restored = true;
    _s.endPending = false;
    _s.saveLeft = false;
    _s.savedFingerprint = record_gameFingerprint(game);
    _s.savedInWriter = false;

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
    _s.seed = rec.seed;
    sys_seedRandom(rec.seed);
    sys_skipDraws(match.draws);
    LOG("Seed %u, going on after %llu draws.", rec.seed, static_cast<unsigned long long>(match.draws));
    record_writerResume(&_s.writer, rec.body.data(), match.end, match.step);
    _s.recording = true;
    _s.savedInWriter = true;
}

void record_sessionBegin(uint32_t mask) {
    if (_s.begun) return;
    _s.begun = true;
    if (!_s.recording) return;
    if (_s.restored)
        record_addRestore(&_s.writer, mask);
    else
        record_addBegin(&_s.writer, mask);
}

void record_sessionStep(uint32_t mask) {
    if (_s.recording && !_s.endPending) record_addStep(&_s.writer, mask);
}

void record_sessionStepDone(const GameData* game) {
    if (_s.endPending) _finish(game);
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

uint32_t record_sessionSeed() { return _s.seed; }

bool record_sessionRecording() { return _s.recording; }

