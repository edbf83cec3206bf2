// The program shell's steps, played through a session with scripted keys: a start (restoring the
// save or building a new game, as the program does), the title, recorded update steps, the close
// (saving a living diver). Lets tests and the scripted player record whole games, stop and
// start the program between them, and read back what was written. Uses the standard generator.
// Each run is a session of its own, as a program started afresh: a test reaches its game's state
// through session()->rules (the generator, the keys, the interface, the log).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/game.h"
#include "playback/playback.h"
#include "record/record.h"
#include "session/session.h"
#include "sys/sys.h"

class LiveRun {
public:
    // Starts "the program": restores the save unless `options.seedGiven`, else a new game. Its
    // log lines go where `outer` sends them at the moment each is written (a test's capture made
    // on it, or standard output while it has no sink); null: standard output. `outer` must
    // outlive the run.
    explicit LiveRun(RecordOptions options = {false, 0}, LogTarget* outer = nullptr);
    // Starts "the program" with --continue: the game of the recording at `continueFrom` played to
    // its last step and gone on with (record_continueGame). When it cannot go on, `*why` says why
    // and the run holds no game: it is closed, and saves nothing.
    LiveRun(const char* continueFrom, std::string* why, LogTarget* outer = nullptr);
    ~LiveRun();
    LiveRun(const LiveRun&) = delete;
    LiveRun& operator=(const LiveRun&) = delete;

    // True when the save was restored at the start.
    bool restored() const { return restored_; }
    // True when the game of the recording given to --continue goes on.
    bool continued() const { return continued_; }
    // One update step with `mask` held (bits of inputs 0 to 19); the first mapped key leaves the title.
    void step(uint32_t mask);
    // A press: one step with `mask` held and one with nothing held.
    void press(uint32_t mask);
    // Presses one input.
    void press(Input input) { press(1u << input); }
    // Steps with nothing held.
    void idle(int steps);
    // Closes "the program": saves a living diver, as the window's close does.
    void close();

    GameData* game() { return &session_->game; }
    Session* session() { return session_.get(); }
    bool diverAlive() const { return game_anyPlayer(&session_->game); }

private:
    std::unique_ptr<Session> session_;
    bool restored_ = false;
    bool continued_ = false;
    bool closed_ = false;
};

// The recordings the session kept of finished games (the files under RECORD_FOLDER).
std::vector<std::string> live_keptRecordings();

// What the process writes to standard output while `action` runs: the lines logged to no target
// (a verdict of record_verifyFile, the log of a run given no outer target), each ending in a
// newline. Captures do not nest.
std::string live_standardOutput(const std::function<void()>& action);
// `text` cut into its lines, without their newlines.
std::vector<std::string> live_lines(const std::string& text);
