// The browser page's program: the counterpart of main.cpp for the page. The page's script
// (page.js) has put the saved files (IndexedDB, mounted at WEB_FOLDER) and the font sheet in
// place before this runs; main builds the one game session as the desktop does and hands the
// frame loop to the browser's animation frames. The page's controls and its hiding reach the
// program through the web_* functions below, each given the program's record that main handed
// to the script.
//
//   index.html?seed=N   starts a new game of sea N (refused while a saved game waits)
#include <dirent.h>
#include <emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/game.h"
#include "interface/runs.h"
#include "playback/playback.h"
#include "record/record.h"
#include "session/session.h"
#include "shell/shell.h"
#include "sys/file.h"
#include "base/logging.h"
#include "sys/sys.h"
#include "web/web_platform.h"

namespace {

// Where the page keeps the save and the files beside it: the folder mounted on IndexedDB.
constexpr const char* kFolder = "/murkshoal";
constexpr const char* kFontFile = "/font.png";

// The files the game writes; a change to any of them is copied to the browser's storage.
constexpr const char* kKeptFiles[] = {SAVE_FILE_NAME, RECORD_FILE_NAME, SCREENS_TURNS_FILE_NAME, RUNS_FILE_NAME,
                                      RECORD_FOLDER};

// The page's program: the game and, while one plays, a replay, each a session of its own. A
// session that is replaced or closed is held by nothing afterwards: its loop goes with it.
struct WebProgram {
    WebPage* page;  // the canvas, the sheet and the keys, shared by the sessions; as long as the page
    std::unique_ptr<Session> game;
    ShellLoop gameLoop;             // over `game`
    std::unique_ptr<Session> replay;
    std::unique_ptr<RecordReplay> replayState;  // the recording `replay` plays back
    ShellLoop replayLoop;           // over `replay`; empty while none plays
    uint64_t stepsBefore;   // of loops that are gone (a replay closed, a game replaced)
    uint64_t framesBefore;
    uint64_t filesState;    // what the kept files looked like at the last copy to storage
    bool closed;            // the platform asked to close (the font sheet failed): nothing runs
    bool started;           // the first game is built (after the first frame)
    RecordOptions options;  // ... with these options
};

}  // namespace

EM_JS(void, web_js_ready, (void* program), { web.ready(program); });
EM_JS(void, web_js_frameDone, (double steps, double frames), { web.frameDone(steps, frames); });
EM_JS(void, web_js_notice, (const char* text), { web.notice(UTF8ToString(text)); });
EM_JS(void, web_js_sync, (), { web.sync(); });
EM_JS(void, web_js_offerDownload, (const char* name, const uint8_t* data, int size),
      { web.offerDownload(UTF8ToString(name), data, size); });

namespace {

// A new session playing in the page.
std::unique_ptr<Session> _newSession(WebPage* page) {
    std::unique_ptr<Session> session = session_new();
    web_platformInstall(page, &session->rules.sys);
    return session;
}

// Folds what each kept file looks like (its node, size and time) into one number: a write, a
// replace, a removal or an append changes it.
uint64_t _filesState() {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char* name : kKeptFiles) {
        struct stat st {};
        const int64_t fields[] = {stat(name, &st) == 0 ? 1 : 0, static_cast<int64_t>(st.st_ino),
                                  static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
                                  static_cast<int64_t>(st.st_mtim.tv_nsec)};
        hash = record_hash(fields, sizeof fields, hash);
    }
    return hash;
}

// Copies the files to the browser's storage when any changed since the last copy.
void _keepFiles(WebProgram* program) {
    const uint64_t state = _filesState();
    if (state == program->filesState) return;
    program->filesState = state;
    web_js_sync();
}

// The game goes on but is saved as a closed window saves it (the caller copies the files to the
// browser's storage): the page may never come back. Only a begun game that changed since its last
// save is saved (at the title the save holds the game already, or the game has not begun), so the
// recording never holds two save points in a row.
void _saveGoingOn(WebProgram* program) {
    Session* game = program->game.get();
    if (game->preGame || !game_anyPlayer(&game->game)) return;
    if (record_gameFingerprint(&game->game) == game->record.live.savedFingerprint) return;
    session_saveGoingOn(game);
}

// The seed written, read under the rule of --seed: false (logged, and told on the page) when it
// is not a whole number from 0 to 2^32 - 1.
bool _readSeed(const LogTarget* log, const char* text, uint32_t* seed) {
    if (runs_parseSeed(text, seed)) return true;
    LOG(log, "A seed is a whole number from 0 to 4294967295, not \"%s\".", text);
    web_js_notice("A seed is a whole number from 0 to 4294967295.");
    return false;
}

// A seeded game is a new game: it never starts over a game that waits to be played on: one begun
// in this page (saved when the page is left), or a saved one. `game` is the session playing now,
// if any. Logged to `log`.
bool _gameWaits(const LogTarget* log, const Session* game, uint32_t seed) {
    char text[256];
    if (game != nullptr && !game->preGame && game_anyPlayer(&game->game)) {
        std::snprintf(text, sizeof text,
                      "A game is being played. Play it on; seed %u starts a new game once that game has ended.", seed);
    } else if (session_loadSave(session_new().get())) {
        std::snprintf(text, sizeof text,
                      "A saved game waits in %s. Play it on; seed %u starts a new game once that game has ended.",
                      SAVE_FILE_NAME, seed);
    } else {
        return false;
    }
    LOG(log, "%s", text);
    web_js_notice(text);
    return true;
}

// Starts the program's game in a new session, seeded or not. The new session is started before
// it replaces the old one, and the old one's loop is replaced with it: nothing of the program
// holds the old session once it is gone.
void _startGame(WebProgram* program, RecordOptions options) {
    if (program->game) {
        program->stepsBefore += program->gameLoop.steps;
        program->framesBefore += program->gameLoop.frames;
    }
    std::unique_ptr<Session> game = _newSession(program->page);
    game->screensOn = true;
    session_start(game.get(), options);
    program->game = std::move(game);
    program->gameLoop = shell_start(program->game.get(), nullptr);
}

void _closeReplay(WebProgram* program) {
    program->stepsBefore += program->replayLoop.steps;
    program->framesBefore += program->replayLoop.frames;
    program->replayLoop = ShellLoop{};
    program->replayState.reset();
    program->replay.reset();
    web_platformForgetKeys();
    shell_resetClock(&program->gameLoop);
}

// The first frame shows the title before the game is built: building it digs twenty fathoms of
// caves (a moment a page can show), and the title needs no game. No step
// runs in that frame (its clock has just started), so no key is read before the game exists; a
// key pressed meanwhile is read by the first step after.
void _firstFrame(WebProgram* program) {
    Session* game = program->game.get();
    shell_resetClock(&program->gameLoop);
    shell_frame(&program->gameLoop);
    session_start(game, program->options);
    LOG(&game->rules.sys.log, "Sizeof GameData %dkb.", static_cast<int>(sizeof(GameData) / 1024));
    LOG(&game->rules.sys.log, "Main loop.");
    program->started = true;
    program->filesState = _filesState();
    shell_resetClock(&program->gameLoop);
}

void _frame(void* user) {
    auto* program = static_cast<WebProgram*>(user);
    if (program->closed) return;
    if (!program->started) {
        _firstFrame(program);
        web_js_frameDone(0.0, static_cast<double>(program->gameLoop.frames));
        return;
    }
    shell_frame(program->replay ? &program->replayLoop : &program->gameLoop);
    if (program->replay && record_replayStopped(program->replayState.get())) _closeReplay(program);
    // Asked of the session that plays now: a replay just closed is gone (the page's close request
    // is the same in every session).
    Session* playing = program->replay ? program->replay.get() : program->game.get();
    if (sys_shouldClose(&playing->rules.sys)) {
        program->closed = true;
        web_js_notice("The font sheet could not be used: the page cannot draw the game (see the log).");
        emscripten_cancel_main_loop();
    }
    _keepFiles(program);
    const bool replaying = program->replay != nullptr;
    const uint64_t steps = program->stepsBefore + program->gameLoop.steps + (replaying ? program->replayLoop.steps : 0);
    const uint64_t frames =
        program->framesBefore + program->gameLoop.frames + (replaying ? program->replayLoop.frames : 0);
    web_js_frameDone(static_cast<double>(steps), static_cast<double>(frames));
}

// The newest finished recording under recordings/ ("" when there is none): their names begin
// with the date and time, so the greatest name is the newest.
std::string _newestKept() {
    std::string newest;
    if (DIR* folder = opendir(RECORD_FOLDER)) {
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".rec") == 0 && name > newest) newest = name;
        }
        closedir(folder);
    }
    return newest;
}

}  // namespace

// ---- what the page's script calls ----

extern "C" {

// The page is hidden or left (another tab, a closed tab, a reload): the game is saved and copied
// to the browser's storage, and plays on if the page comes back.
EMSCRIPTEN_KEEPALIVE void web_pageHidden(WebProgram* program) {
    if (program->closed || !program->started) return;
    _saveGoingOn(program);
    _keepFiles(program);
}

// The browser refused to keep the files (storage full, refused): logged; the page says so.
EMSCRIPTEN_KEEPALIVE void web_storageFailed(WebProgram* program, const char* reason) {
    LOG(&program->game->rules.sys.log, "Could not keep the files in the browser's storage: %s.", reason);
}

// The page comes back: the time it was away is not run as steps.
EMSCRIPTEN_KEEPALIVE void web_pageShown(WebProgram* program) {
    shell_resetClock(program->replay ? &program->replayLoop : &program->gameLoop);
}

// The recording of the game being played (as far as it has gone), else the last finished one.
EMSCRIPTEN_KEEPALIVE void web_download(WebProgram* program) {
    if (!program->started) return;
    RecordLive& live = program->game->record.live;
    if (live.recording && live.begun) {
        // As the file beside the save holds it: the body behind its 4-byte little-endian size.
        const std::vector<uint8_t>& body = record_body(&live.writer);
        const auto size = static_cast<uint32_t>(body.size());
        std::vector<uint8_t> file = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                                     static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
        file.insert(file.end(), body.begin(), body.end());
        web_js_offerDownload(RECORD_FILE_NAME, file.data(), static_cast<int>(file.size()));
        return;
    }
    const std::string name = _newestKept();
    std::vector<unsigned char> bytes;
    std::string why;
    const std::string path = std::string(RECORD_FOLDER) + "/" + name;
    if (name.empty() || file_readAll(path.c_str(), RECORD_MAX_BYTES, &bytes, &why) != FILE_READ_OK) {
        web_js_notice("No recording to download yet: the game has not begun.");
        return;
    }
    web_js_offerDownload(name.c_str(), bytes.data(), static_cast<int>(bytes.size()));
}

// Replays the recording the page wrote at `path`, in a session of its own; the game waits, saved.
EMSCRIPTEN_KEEPALIVE void web_openReplay(WebProgram* program, const char* path) {
    if (program->closed || !program->started) return;
    _saveGoingOn(program);
    _keepFiles(program);
    if (program->replay) _closeReplay(program);
    std::unique_ptr<Session> replay = _newSession(program->page);
    auto state = std::make_unique<RecordReplay>();
    if (!record_replayOpen(state.get(), replay.get(), path)) {
        web_js_notice(state->player.error.c_str());
        return;
    }
    web_js_notice("");
    web_platformForgetKeys();
    program->replay = std::move(replay);
    program->replayState = std::move(state);
    program->replayLoop = shell_start(program->replay.get(), program->replayState.get());
}

// A new game of the seed written in the page, under the rule of --seed.
EMSCRIPTEN_KEEPALIVE void web_startSeed(WebProgram* program, const char* text) {
    if (program->closed || !program->started) return;
    // The lines go to the log of the game playing now, which a new game below replaces.
    const LogTarget* log = &program->game->rules.sys.log;
    uint32_t seed = 0;
    if (!_readSeed(log, text, &seed)) return;
    if (program->replay) _closeReplay(program);
    if (_gameWaits(log, program->game.get(), seed)) return;
    web_js_notice("");
    web_platformForgetKeys();
    _startGame(program, {true, seed});
}

}  // extern "C"

int main(int argc, char** argv) {
    // The program lives as long as the page: the browser's frames and the page's controls use it.
    auto* program = new WebProgram{};
    std::unique_ptr<Session> first = session_new();
    // The page's record logs where the first session does (a session's log starts on standard
    // output, as every session's of the page does).
    program->page = web_platformNew(SHELL_RESOLUTION, first->rules.sys.log);
    web_platformInstall(program->page, &first->rules.sys);
    const LogTarget* log = &first->rules.sys.log;
    LOG(log, "Starting game.");
    if (chdir(kFolder) == 0)
        LOG(log, "Keeping files in %s.", kFolder);
    else
        LOG(log, "Could not use %s: %s; keeping files in the working folder.", kFolder, std::strerror(errno));
    sys_loadImage(&first->rules.sys, kFontFile);
    // ?seed=N reaches main as --seed N.
    RecordOptions options = {false, 0};
    if (argc == 3 && std::strcmp(argv[1], "--seed") == 0) {
        if (_readSeed(log, argv[2], &options.seed)) options.seedGiven = !_gameWaits(log, nullptr, options.seed);
    }
    program->game = std::move(first);
    program->game->screensOn = true;
    program->options = options;
    program->gameLoop = shell_start(program->game.get(), nullptr);
    web_js_ready(program);
    emscripten_set_main_loop_arg(_frame, program, 0, false);
    return 0;
}
