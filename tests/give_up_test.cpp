// Giving a game up: q asks on the status line (on the title, under its hint), any other key or
// click takes the question back, and q again ends the game as abandoned: its run in the runs file
// and on the title, its recording kept as it stands (no end the rules never reached: --verify
// calls it unfinished), its save gone, and a new game waiting on the title. Nowhere else does q
// do anything: at a prompt, after the end, on the title of a game not begun.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "interface/runs.h"
#include "interface/screens.h"
#include "playback/playback.h"
#include "record/record.h"
#include "session/session.h"
#include "support/draw_recorder.h"
#include "support/live_run.h"
#include "support/temp_dir.h"
#include "sys/file.h"

namespace {

constexpr const char* kAsked = "Give up this game? Press q again.";
constexpr const char* kAskedOnTitle = "Give up the saved game? Press q again.";

bool _uiDown(void* keys, UiKey key) { return static_cast<const bool*>(keys)[key]; }

// The program's game as the desktop plays it, with its screens, started as the program starts
// (restoring the save unless a seed is given), its interface keys held by the test.
class Played {
public:
    explicit Played(RecordOptions options) : session_(session_new()) {
        SysState* sys = &session_->rules.sys;
        sys_setInputSource(sys, sys_maskKeyDown, sys);
        sys_setUiKeySource(sys, _uiDown, ui_);
        sys_update(sys);
        session_->screensOn = true;
        restored_ = session_start(session_.get(), options);
    }
    ~Played() { session_close(session_.get()); }

    void step(uint32_t mask) {
        session_setKeys(session_.get(), mask);
        session_step(session_.get());
    }
    void press(Input input) {
        step(1u << input);
        step(0);
    }
    // An interface key (with the window's "any key"), then a step with nothing held.
    void tap(UiKey key) {
        ui_[key] = ui_[UIKEY_ANYKEY] = true;
        step(0);
        ui_[key] = ui_[UIKEY_ANYKEY] = false;
        step(0);
    }
    // The screen's text as drawn now.
    std::vector<std::string> rows() {
        DrawRecorder recorder(&session_->rules.sys);
        screens_draw(&session_->screens, &session_->rules, &session_->game, session_->preGame, [](SysState*) {}, {0, 1});
        std::vector<std::string> rows(23, std::string(60, ' '));
        for (const DrawCall& c : draw_recorder_calls(&recorder)) {
            if (c.kind != DrawCall::STRING || c.pos.y < 0 || c.pos.y >= 23) continue;
            for (size_t i = 0; i < c.text.size() && c.pos.x + static_cast<int>(i) < 60; ++i) rows[c.pos.y][c.pos.x + i] = c.text[i];
        }
        return rows;
    }
    bool shows(const std::string& text) {
        for (const std::string& row : rows())
            if (row.find(text) != std::string::npos) return true;
        return false;
    }
    Session* session() { return session_.get(); }
    bool restored() const { return restored_; }

private:
    std::unique_ptr<Session> session_;
    bool ui_[UIKEY_MAX] = {};
    bool restored_ = false;
};

std::vector<std::string> _runs() {
    return live_lines(read_file(RUNS_FILE_NAME));
}

// The fields of a run's line.
std::vector<std::string> _fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < line.size()) {
        const size_t end = line.find(' ', at);
        fields.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? line.size() : end + 1;
    }
    return fields;
}

}  // namespace

TEST(GiveUp, QTwiceInPlayEndsTheGameAsAbandonedKeepsItsRecordingUnfinishedAndANewGameWaitsOnTheTitle) {
    TempWorkingDir dir;
    Played game({true, 9});
    game.press(INPUT_RIGHT);  // leaves the title
    for (Input key : {INPUT_DOWN, INPUT_DIVE, INPUT_LEFT, INPUT_UP}) game.press(key);
    ASSERT_TRUE(file_exists(SAVE_FILE_NAME));  // the dive saved it, with its recording beside
    ASSERT_TRUE(file_exists(RECORD_FILE_NAME));
    const uint64_t steps = game.session()->record.live.writer.steps;
    const int turns = game.session()->screens.turns;

    game.tap(UIKEY_GIVE_UP);
    EXPECT_TRUE(game.shows(kAsked));
    EXPECT_FALSE(game.session()->preGame);
    EXPECT_TRUE(_runs().empty());
    game.tap(UIKEY_GIVE_UP);

    // The run, as abandoned, with what the diver had done.
    const std::vector<std::string> runs = _runs();
    ASSERT_EQ(runs.size(), 1u);
    const std::vector<std::string> fields = _fields(runs[0]);
    ASSERT_EQ(fields.size(), 7u) << runs[0];
    EXPECT_EQ(fields[1], "abandoned");
    EXPECT_EQ(fields[2], "20");  // one dive down
    EXPECT_EQ(fields[5], std::to_string(turns));
    EXPECT_EQ(fields[6], "9");
    RunRecord read{};
    ASSERT_TRUE(runs_parse(runs[0].c_str(), &read));
    EXPECT_EQ(read.result, RUN_ABANDONED);
    // The save, its recording and the turn count go with the game; its recording is kept, with no end.
    EXPECT_FALSE(file_exists(SAVE_FILE_NAME));
    EXPECT_FALSE(file_exists(RECORD_FILE_NAME));
    EXPECT_FALSE(file_exists(SCREENS_TURNS_FILE_NAME));
    const std::vector<std::string> kept = live_keptRecordings();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("-abandoned.rec"), std::string::npos) << kept[0];
    Recording rec;
    std::string error;
    ASSERT_TRUE(record_read(kept[0].c_str(), &rec, &error)) << error;
    EXPECT_FALSE(rec.ended);
    EXPECT_EQ(rec.steps, steps + 2);  // the first q's two steps are the game's; the second q's is none
    const RecordVerdict verdict = record_verify(kept[0].c_str());
    EXPECT_EQ(verdict.status, 0) << verdict.line;
    EXPECT_NE(verdict.line.find(std::to_string(turns) + " diver turns"), std::string::npos) << verdict.line;
    EXPECT_NE(verdict.line.find(", unfinished, seed 9,"), std::string::npos) << verdict.line;

    // A new game of the same sea (the --seed given) waits on the title, which lists the run.
    EXPECT_TRUE(game.session()->preGame);
    EXPECT_TRUE(game.shows("abandoned"));
    EXPECT_FALSE(game.shows(kAskedOnTitle));
    game.press(INPUT_RIGHT);
    game.press(INPUT_DIVE);
    Recording next;
    ASSERT_TRUE(record_read(RECORD_FILE_NAME, &next, &error)) << error;
    EXPECT_EQ(next.seed, 9u);
    EXPECT_LT(next.steps, 5u);  // its own steps only
    const RecordVerdict nextVerdict = record_verify(RECORD_FILE_NAME);
    EXPECT_EQ(nextVerdict.status, 0) << nextVerdict.line;
}

TEST(GiveUp, TheQuestionGoesWithAnyOtherKeyAndQAsksNothingWhereThereIsNoGameToGiveUp) {
    TempWorkingDir dir;
    Played game({true, 9});
    // On the title of a game not begun, there is nothing to give up.
    game.tap(UIKEY_GIVE_UP);
    EXPECT_FALSE(game.session()->screens.giveUpAsked);
    EXPECT_FALSE(game.shows(kAskedOnTitle));
    game.press(INPUT_RIGHT);

    // Any other key, a game key or not, takes the question back, and does what it does.
    for (const bool gameKey : {true, false}) {
        SCOPED_TRACE(gameKey ? "a game key" : "a key that is not a game key");
        game.tap(UIKEY_GIVE_UP);
        ASSERT_TRUE(game.session()->screens.giveUpAsked);
        if (gameKey) {
            const uint64_t turns = game.session()->rules.diverTurns;
            game.press(INPUT_WAIT);
            EXPECT_EQ(game.session()->rules.diverTurns, turns + 1);
        } else {
            game.tap(UIKEY_PAUSE);
        }
        EXPECT_FALSE(game.session()->screens.giveUpAsked);
        EXPECT_FALSE(game.shows(kAsked));
        game.tap(UIKEY_GIVE_UP);  // asks again: one q only
        EXPECT_TRUE(game.session()->screens.giveUpAsked);
        EXPECT_FALSE(game.session()->preGame);
        game.press(INPUT_WAIT);
    }

    // At a prompt q answers nothing and asks nothing.
    game.press(INPUT_USE);
    ASSERT_EQ(game.session()->rules.ui.prompt, PROMPT_USE);
    game.tap(UIKEY_GIVE_UP);
    game.tap(UIKEY_GIVE_UP);
    EXPECT_FALSE(game.session()->preGame);
    EXPECT_EQ(game.session()->rules.ui.prompt, PROMPT_USE);
    game.press(INPUT_ESC);

    // After the death, the game is over already: r starts the next one.
    for (int i = 0; i < 40 && game_anyPlayer(&game.session()->game); ++i) game.press(INPUT_DIVE);
    ASSERT_FALSE(game_anyPlayer(&game.session()->game));
    game.tap(UIKEY_GIVE_UP);
    game.tap(UIKEY_GIVE_UP);
    EXPECT_FALSE(game.session()->preGame);
    EXPECT_FALSE(game.shows(kAsked));
    const std::vector<std::string> runs = _runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(_fields(runs[0])[1], "died");
}

TEST(GiveUp, OnTheTitleOfARestoredGameQTwiceGivesTheSavedGameUp) {
    TempWorkingDir dir;
    {
        Played first({true, 4});
        first.press(INPUT_RIGHT);
        first.press(INPUT_DIVE);
        first.press(INPUT_LEFT);
    }  // closed: saved
    Played game({false, 0});
    ASSERT_TRUE(game.restored());
    ASSERT_TRUE(game.session()->preGame);
    game.tap(UIKEY_GIVE_UP);
    EXPECT_TRUE(game.shows(kAskedOnTitle));
    game.tap(UIKEY_GIVE_UP);
    EXPECT_TRUE(game.session()->preGame);
    EXPECT_FALSE(file_exists(SAVE_FILE_NAME));
    const std::vector<std::string> runs = _runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(_fields(runs[0])[1], "abandoned");
    EXPECT_EQ(_fields(runs[0])[6], "4");
    const std::vector<std::string> kept = live_keptRecordings();
    ASSERT_EQ(kept.size(), 1u);
    // It holds the game up to its save point, the close's, and no restore: the title was not left.
    Recording rec;
    std::string error;
    ASSERT_TRUE(record_read(kept[0].c_str(), &rec, &error)) << error;
    EXPECT_EQ(rec.last.kind, REC_SAVE);
    const RecordVerdict verdict = record_verify(kept[0].c_str());
    EXPECT_NE(verdict.line.find(", unfinished, seed 4,"), std::string::npos) << verdict.line;
    EXPECT_TRUE(game.shows("abandoned"));  // among the best runs
}
