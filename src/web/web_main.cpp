// The browser page's program: the counterpart of main.cpp for the page. The page's script
// (page.js) has put the saved files (IndexedDB, mounted at WEB_FOLDER) and the font sheet in
// place before this runs; main builds the one game session as the desktop does and hands the
// frame loop to the browser's animation frames, which stop while nothing on the screen can change
// (shell_idle) and start again at the page's next input. The page's controls, its taps and its
// hiding reach the program through the web_* functions below, each given the program's record
// that main handed to the script.
//
// The notices it puts on the page say what a player needs in plain words (the log keeps the
// details, the files' names among them) and each goes once its cause is gone: one about something
// the player did (a seed or a file refused, nothing to download yet) at the player's next move
// or control, one about the game that waits when that game has ended, one about the save when a
// save is written.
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

#include "base/logging.h"
#include "game/game.h"
#include "interface/runs.h"
#include "interface/screens.h"
#include "playback/continue.h"
#include "playback/playback.h"
#include "record/record.h"
#include "session/session.h"
#include "shell/shell.h"
#include "sys/file.h"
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
    ShellLoop gameLoop;  // over `game`
    std::unique_ptr<Session> replay;
    std::unique_ptr<RecordReplay> replayState;  // the recording `replay` plays back
    ShellLoop replayLoop;                       // over `replay`; empty while none plays
    uint64_t stepsBefore;                       // of loops that are gone (a replay closed, a game replaced)
    uint64_t framesBefore;
    uint64_t filesState;         // what the kept files looked like at the last copy to storage
    bool closed;                 // the platform asked to close (the font sheet failed): nothing runs
    bool started;                // the first game is built (after the first frame)
    bool asleep;                 // the frames are paused until the page's next input (web_wake)
    bool actionTold;             // a notice about something the player did shows ...
    uint64_t actionAt;           // ... told when the game stood at this point (_progress)
    bool waitsTold;              // a notice that a game waits to be played to its end shows
    RecordOptions options;       // ... with these options
    GameSessionHooks gameHooks;  // the game's own hooks, behind the page's watch on its saves
};

}  // namespace

EM_JS(void, web_js_ready, (void* program), { web.ready(program); });
// A screen whose only pointer is a finger (a phone, a tablet): it has no keyboard to begin with.
EM_JS(int, web_js_touchOnly, (), {
    return window.matchMedia && matchMedia('(pointer: coarse)').matches && !matchMedia('(any-pointer: fine)').matches
               ? 1
               : 0;
});
EM_JS(void, web_js_frameDone, (double steps, double frames, int asleep), { web.frameDone(steps, frames, asleep); });
// A notice of a kind ("action", "waits", "save", "program"): it replaces the one of its kind and
// shows until it is withdrawn.
EM_JS(void, web_js_notice, (const char* text, const char* kind),
      { web.notice(UTF8ToString(text), UTF8ToString(kind)); });
EM_JS(void, web_js_withdraw, (const char* kind), { web.withdraw(UTF8ToString(kind)); });
EM_JS(void, web_js_sync, (), { web.sync(); });
// The notices of the download and of the continue: each goes once what it told of is done.
EM_JS(void, web_js_carryNotice, (const char* text), {
    const told = UTF8ToString(text);
    if (told)
        web.notice(told, 'carry');
    else
        web.withdraw('carry');
});
// The page shows the replay's buttons while one plays, else the game's.
EM_JS(void, web_js_replaying, (int replaying), { web.replaying(replaying); });
EM_JS(void, web_js_offerDownload, (const char* name, const uint8_t* data, int size),
      { web.offerDownload(UTF8ToString(name), data, size); });

namespace {

// The help's line on sharing a sea, as the page starts a seeded game.
constexpr const char* kShareLine = "To share a sea: the Seed field, or ?seed=N in the address.";

// The screens' lines of the page.
void _pageScreens(Session* session) {
    session->screens.shareLine = kShareLine;
    session->screens.touch = web_js_touchOnly() != 0;
}

// A new session playing in the page.
std::unique_ptr<Session> _newSession(WebPage* page) {
    std::unique_ptr<Session> session = session_new();
    web_platformInstall(page, &session->rules.sys);
    _pageScreens(session.get());
    return session;
}

// How far the player has gone in the game: nothing before it begins, then one more for each of
// the diver's turns. A notice about something the player did goes when this changes.
uint64_t _progress(const WebProgram* program) {
    const Session* game = program->game.get();
    if (game == nullptr || game->preGame) return 0;  // main, before the first game is in place
    return 1 + game_diverTurnsPlayed(&game->rules);
}

// Tells of something the player did (or asked for) that did not happen as asked.
void _tellAction(WebProgram* program, const char* text) {
    web_js_notice(text, "action");
    program->actionTold = true;
    program->actionAt = _progress(program);
}

// A control was used: what an earlier one told is over.
void _actionOver(WebProgram* program) {
    if (!program->actionTold) return;
    web_js_withdraw("action");
    program->actionTold = false;
}

// Withdraws the notices whose causes are gone: the player moved on since a notice about what
// they did, or the game that waited has ended.
void _noticesOver(WebProgram* program) {
    if (program->actionTold && _progress(program) != program->actionAt) _actionOver(program);
    const Session* game = program->game.get();
    if (program->waitsTold && !game->preGame && !game_anyPlayer(&game->game)) {
        web_js_withdraw("waits");
        program->waitsTold = false;
    }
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

constexpr const char* kUnsavedTail = "It plays on, but is lost when the page is closed or reloaded.";

// The page's watch on the game's saves (the hooks' user is the program): each call goes on to the
// game's own hooks; a save that could not be written is told on the page (the log says why, as
// the desktop tells it only in its log), and the next save that is written takes that notice
// back. The game plays on either way.
void _savedWatched(void* user, GameContext* ctx, const GameData* game) {
    auto* program = static_cast<WebProgram*>(user);
    program->gameHooks.saved(program->gameHooks.user, ctx, game);
    // Written, the save holds this game (and a save that held this same game already loses nothing).
    if (program->game->record.live.savedFingerprint == record_gameFingerprint(game)) {
        web_js_withdraw("save");
        return;
    }
    const std::string text = std::string("The game could not be saved in this browser. ") + kUnsavedTail;
    web_js_notice(text.c_str(), "save");
}

void _endedWatched(void* user, GameContext* ctx, GameResult result, int doubloons) {
    const auto* program = static_cast<const WebProgram*>(user);
    program->gameHooks.ended(program->gameHooks.user, ctx, result, doubloons);
}

void _newGameWatched(void* user, GameContext* ctx, const GameData* game) {
    const auto* program = static_cast<const WebProgram*>(user);
    program->gameHooks.newGame(program->gameHooks.user, ctx, game);
}

// Puts the page's watch on the saves of the program's game, just started.
void _watchSaves(WebProgram* program) {
    GameContext* ctx = &program->game->rules;
    program->gameHooks = game_sessionHooks(ctx);
    const GameSessionHooks hooks = {_savedWatched, _endedWatched, _newGameWatched, program};
    game_setSessionHooks(ctx, &hooks);
}

// At start: something other than a file at the save's name (a folder) keeps the save from being
// read, and from being written too; the page says so before the game's first save fails, and the
// log says what lies there.
void _tellSaveBlocked(const LogTarget* log) {
    if (!file_isOtherThanRegular(SAVE_FILE_NAME)) return;
    std::vector<unsigned char> unread;
    std::string why = "it is not a file";
    file_readAll(SAVE_FILE_NAME, 0, &unread, &why);
    LOG(log, "The game cannot be saved: %s: %s.", SAVE_FILE_NAME, why.c_str());
    const std::string text =
        std::string("The game cannot be saved: something else lies where its save goes. ") + kUnsavedTail;
    web_js_notice(text.c_str(), "save");
}

// The seed written, read under the rule of --seed: false (logged, and told on the page) when it
// is not a whole number from 0 to 2^32 - 1.
bool _readSeed(WebProgram* program, const LogTarget* log, const char* text, uint32_t* seed) {
    if (runs_parseSeed(text, seed)) return true;
    LOG(log, "A seed is a whole number from 0 to 4294967295, not \"%s\".", text);
    _tellAction(program, "A seed is a whole number from 0 to 4294967295.");
    return false;
}

// A seeded game is a new game: it never starts over a game that waits to be played on: one begun
// in this page (saved when the page is left), or a saved one. `game` is the session playing now,
// if any. Logged to `log`; the page's notice stays until that game has ended, when the seed can
// be started.
bool _gameWaits(WebProgram* program, const LogTarget* log, const Session* game, uint32_t seed) {
    char line[256];
    char text[256];
    if (game != nullptr && !game->preGame && game_anyPlayer(&game->game)) {
        std::snprintf(line, sizeof line,
                      "A game is being played. Play it on; seed %u starts a new game once that game has ended.", seed);
        std::snprintf(text, sizeof text, "A game is being played: New game can start seed %u once it has ended.", seed);
    } else if (session_loadSave(session_new().get())) {
        std::snprintf(line, sizeof line,
                      "A saved game waits in %s. Play it on; seed %u starts a new game once that game has ended.",
                      SAVE_FILE_NAME, seed);
        std::snprintf(text, sizeof text,
                      "A saved game waits to be played on: New game can start seed %u once it has ended.", seed);
    } else {
        return false;
    }
    LOG(log, "%s", line);
    web_js_notice(text, "waits");
    program->waitsTold = true;
    return true;
}

// A recording the page could not replay, in words for the player; the log has the reader's own
// line, with the byte and the reason. `name` is the file's name as the player chose it.
std::string _unplayable(const std::string& error, const char* name) {
    if (error.find("recorded by rules that play differently") != std::string::npos)
        return std::string(name) + " was recorded by a game whose rules play differently: it cannot be replayed here.";
    if (error.find("longer than the largest recording") != std::string::npos)
        return std::string(name) + " is far larger than any recording of this game: it is not replayed.";
    return std::string(name) + " is not a recording of this game, or it is damaged: it cannot be replayed.";
}

// The page's frames, paused while nothing on the screen can change, go on: input came.
void _wake(WebProgram* program) {
    if (!program->asleep || program->closed) return;
    program->asleep = false;
    shell_wake(program->replay ? &program->replayLoop : &program->gameLoop);
    emscripten_resume_main_loop();
}

// `game`, a session started already, becomes the program's game in place of the old one, and the
// old one's loop is replaced with its own: nothing of the program holds the old session once it
// is gone.
void _playGame(WebProgram* program, std::unique_ptr<Session> game) {
    if (program->game) {
        program->stepsBefore += program->gameLoop.steps;
        program->framesBefore += program->gameLoop.frames;
    }
    program->game = std::move(game);
    _watchSaves(program);
    program->gameLoop = shell_start(program->game.get(), nullptr);
}

// Starts the program's game in a new session, seeded or not.
void _startGame(WebProgram* program, RecordOptions options) {
    std::unique_ptr<Session> game = _newSession(program->page);
    game->screensOn = true;
    session_start(game.get(), options);
    _playGame(program, std::move(game));
}

// A game carried in from a recording is another game: it never takes the place of one that waits
// to be played on (the rule of a seeded game). Logged to `log`, told on the page.
bool _continueWaits(const LogTarget* log, const Session* game) {
    const char* text = nullptr;
    if (game != nullptr && !game->preGame && game_anyPlayer(&game->game))
        text =
            "A game is being played. Play it to its end or give it up (Give up, or q twice); then continue the other.";
    else if (session_loadSave(session_new().get()))
        text = "A saved game waits. Play it to its end or give it up (Give up, or q twice); then continue the other.";
    if (text == nullptr) return false;
    LOG(log, "%s", text);
    web_js_carryNotice(text);
    return true;
}

// `why` as the player knows the file: by its own name, not the folder the page put it in.
std::string _byName(const std::string& why, const char* path) {
    const char* slash = std::strrchr(path, '/');
    const size_t length = std::strlen(path);
    if (slash == nullptr || why.compare(0, length, path) != 0) return why;
    return std::string(slash + 1) + why.substr(length);
}

void _closeReplay(WebProgram* program) {
    program->stepsBefore += program->replayLoop.steps;
    program->framesBefore += program->replayLoop.frames;
    program->replayLoop = ShellLoop{};
    program->replayState.reset();
    program->replay.reset();
    web_platformForgetKeys(program->page);
    shell_resetClock(&program->gameLoop);
    web_js_replaying(0);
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
    _watchSaves(program);
    _tellSaveBlocked(&game->rules.sys.log);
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
        web_js_frameDone(0.0, static_cast<double>(program->gameLoop.frames), 0);
        return;
    }
    shell_frame(program->replay ? &program->replayLoop : &program->gameLoop);
    // The game's own screen is drawn by the next frame, which must come before any sleep.
    const bool replayClosed = program->replay && record_replayStopped(program->replayState.get());
    if (replayClosed) _closeReplay(program);
    // Asked of the session that plays now: a replay just closed is gone (the page's close request
    // is the same in every session).
    Session* playing = program->replay ? program->replay.get() : program->game.get();
    if (sys_shouldClose(&playing->rules.sys)) {
        program->closed = true;
        web_js_notice("The font sheet could not be used: the page cannot draw the game (see the log).", "program");
        emscripten_cancel_main_loop();
    }
    _keepFiles(program);
    _noticesOver(program);
    const bool replaying = program->replay != nullptr;
    // Nothing on the screen can change until input comes: no frame runs until then (web_wake).
    if (!program->closed && !replayClosed && shell_idle(replaying ? &program->replayLoop : &program->gameLoop)) {
        program->asleep = true;
        emscripten_pause_main_loop();
    }
    const uint64_t steps = program->stepsBefore + program->gameLoop.steps + (replaying ? program->replayLoop.steps : 0);
    const uint64_t frames =
        program->framesBefore + program->gameLoop.frames + (replaying ? program->replayLoop.frames : 0);
    web_js_frameDone(static_cast<double>(steps), static_cast<double>(frames), program->asleep ? 1 : 0);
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
    _wake(program);
}

// Input came (a key, the pointer, a touch, the window resized): frames paused while nothing could
// change run again.
EMSCRIPTEN_KEEPALIVE void web_wake(WebProgram* program) { _wake(program); }

// What a tap on the canvas at (x, y), in its own pixels (the screen's), stands for: 0 a
// click there (travel to a remembered cell, a replay's jump), 1 the wait key (the diver was
// tapped; on the title, where any game key begins), 2 Escape (the help or the history shows,
// which any key closes).
EMSCRIPTEN_KEEPALIVE int web_tap(WebProgram* program, int x, int y) {
    if (program->closed || !program->started || program->replay) return 0;
    const Session* game = program->game.get();
    if (screens_open(&game->screens) != SCREEN_NONE) return 2;
    if (game->preGame) return 1;
    const FathomData* fathom = &game->game.fathoms[game->game.current];
    const int diver = game_playerIndex(fathom);
    const Point at = web_platformToVirtual(program->page, {x, y});
    if (diver < 0 || at.x < 0 || at.y < 0) return 0;
    const Point offset = game->screens.sceneOffset;
    const Point cell = {at.x / FONT_SPRITE.size.x - offset.x, at.y / FONT_SPRITE.size.y - offset.y};
    return cell == fathom->entities[diver].pos ? 1 : 0;
}

// The game being played, as its recording holds it so far (which "Continue a game" goes on with,
// here or on the desktop with --continue); after its end, the recording of the game that ended.
EMSCRIPTEN_KEEPALIVE void web_download(WebProgram* program) {
    if (!program->started) return;
    _actionOver(program);
    RecordLive& live = program->game->record.live;
    // A game restored without its recording has none to give: the newest kept is another game's.
    if (game_anyPlayer(&program->game->game) && !live.recording && !live.stopped && (live.begun || live.restored)) {
        _tellAction(program, "This game has no recording to download: it was restored without one.");
        return;
    }
    if (live.recording && (live.begun || live.restored)) {
        // As the file beside the save holds it: the body behind its 4-byte little-endian size.
        const std::vector<uint8_t>& body = record_body(&live.writer);
        const auto size = static_cast<uint32_t>(body.size());
        std::vector<uint8_t> file = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                                     static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
        file.insert(file.end(), body.begin(), body.end());
        char name[64];
        std::snprintf(name, sizeof name, "murkshoal-seed-%u.rec", live.seed);
        web_js_offerDownload(name, file.data(), static_cast<int>(file.size()));
        web_js_carryNotice("");
        return;
    }
    const std::string name = _newestKept();
    std::vector<unsigned char> bytes;
    std::string why;
    const std::string path = std::string(RECORD_FOLDER) + "/" + name;
    if (name.empty() || file_readAll(path.c_str(), RECORD_MAX_BYTES, &bytes, &why) != FILE_READ_OK) {
        // A game restored without its recording has begun but is not recorded.
        if (program->game->preGame || live.recording)
            _tellAction(program, "No recording to download yet: the game has not begun.");
        else
            _tellAction(program,
                        "This game has no recording to download: it went on from a save whose recording was lost.");
        return;
    }
    web_js_offerDownload(name.c_str(), bytes.data(), static_cast<int>(bytes.size()));
    web_js_carryNotice("");
}

// Goes on with the unfinished game of the recording the page wrote at `path`, in a session of its
// own that takes the game's place, recording on at its end; refused while a game waits here, and
// for a recording that does not verify or whose game ended, with the verifier's reason.
EMSCRIPTEN_KEEPALIVE void web_continue(WebProgram* program, const char* path) {
    if (program->closed || !program->started) return;
    // The lines go to the log of the game playing now, which the continued one replaces.
    const LogTarget* log = &program->game->rules.sys.log;
    _actionOver(program);
    _wake(program);
    if (program->replay) _closeReplay(program);
    if (_continueWaits(log, program->game.get())) return;
    std::unique_ptr<Session> game = _newSession(program->page);
    game->screensOn = true;
    std::string why;
    if (!record_continueGame(game.get(), path, {false, 0}, &why)) {
        LOG(log, "Cannot continue: %s.", why.c_str());
        web_js_carryNotice(("This recording cannot be continued: " + _byName(why, path) + ".").c_str());
        return;
    }
    LOG(&game->rules.sys.log, "Continuing the game of %s.", _byName(path, path).c_str());
    web_js_carryNotice("");
    web_platformForgetKeys(program->page);
    _playGame(program, std::move(game));
}

// Replays the recording the page wrote at `path`, in a session of its own; the game waits, saved.
// `name` is the file's name as the player chose it, for the notice of a file that cannot be played.
EMSCRIPTEN_KEEPALIVE void web_openReplay(WebProgram* program, const char* path, const char* name) {
    if (program->closed || !program->started) return;
    _actionOver(program);
    _wake(program);
    _saveGoingOn(program);
    _keepFiles(program);
    if (program->replay) _closeReplay(program);
    std::unique_ptr<Session> replay = _newSession(program->page);
    auto state = std::make_unique<RecordReplay>();
    if (!record_replayOpen(state.get(), replay.get(), path)) {
        _tellAction(program, _unplayable(state->player.error, name).c_str());
        return;
    }
    web_platformForgetKeys(program->page);
    program->replay = std::move(replay);
    program->replayState = std::move(state);
    program->replayLoop = shell_start(program->replay.get(), program->replayState.get());
    web_js_replaying(1);
}

// A new game of the seed written in the page, under the rule of --seed.
EMSCRIPTEN_KEEPALIVE void web_startSeed(WebProgram* program, const char* text) {
    if (program->closed || !program->started) return;
    // The lines go to the log of the game playing now, which a new game below replaces.
    const LogTarget* log = &program->game->rules.sys.log;
    _actionOver(program);
    _wake(program);
    uint32_t seed = 0;
    if (!_readSeed(program, log, text, &seed)) return;
    if (program->replay) _closeReplay(program);
    if (_gameWaits(program, log, program->game.get(), seed)) return;
    web_js_withdraw("waits");
    program->waitsTold = false;
    web_platformForgetKeys(program->page);
    _startGame(program, {true, seed});
}

}  // extern "C"

int main(int argc, char** argv) {
    // The program lives as long as the page: the browser's frames and the page's controls use it.
    auto* program = new WebProgram{};
    std::unique_ptr<Session> first = session_new();
    _pageScreens(first.get());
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
        if (_readSeed(program, log, argv[2], &options.seed))
            options.seedGiven = !_gameWaits(program, log, nullptr, options.seed);
    }
    program->game = std::move(first);
    program->game->screensOn = true;
    program->options = options;
    program->gameLoop = shell_start(program->game.get(), nullptr);
    web_js_ready(program);
    emscripten_set_main_loop_arg(_frame, program, 0, false);
    return 0;
}
