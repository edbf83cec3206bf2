// The screens around the game: their keys never reach the game, and the runs file reads back
// what it wrote and nothing else.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "game/game_local.h"
#include "interface/runs.h"
#include "interface/screens.h"
#include "sys/file.h"
#include "sys/paths.h"
#include "session/session.h"
#include "support/draw_recorder.h"
#include "support/fixture.h"
#include "support/live_run.h"
#include "support/log_capture.h"
#include "support/random_player.h"
#include "support/sources.h"
#include "support/temp_dir.h"
#include "playback/playback.h"


namespace {
// The keys a test holds down: the game's and the interface's. The sources' user.
struct HeldKeys {
    bool game[INPUT_MAX];
    bool ui[UIKEY_MAX];
};
bool _keyDown(void* held, Input input) { return static_cast<const HeldKeys*>(held)->game[input]; }
bool _uiDown(void* held, UiKey key) { return static_cast<const HeldKeys*>(held)->ui[key]; }

struct Played {
    std::vector<std::string> messages;  // every step's message lines
    std::string record;                 // the whole record at the end
    std::vector<std::string> log;       // the log lines
};

// A session as the program's, past its title: the screens run around the game.
std::unique_ptr<Session> _newSession() {
    std::unique_ptr<Session> session = session_new();
    session->preGame = false;
    session->screensOn = true;
    return session;
}

// One step as the program runs it (sample, screens, game, screens after) and the frame drawn
// (headless), since drawing a screen must not touch the game either.
void _step(Session* session) {
    session_step(session);
    screens_draw(&session->screens, &session->rules, &session->game, false, nullptr, {0, 0});
}

// A scripted game of `steps` key steps. With `screens`, before every fifth key step the help or
// the history is opened and closed again: by a screen key or by a game key (which the game must
// then never see).
Played _play(unsigned seed, int steps, bool screens) {
    TempWorkingDir dir;
    const std::unique_ptr<Session> session = _newSession();
    GameData* game = &session->game;
    GameContext* ctx = &session->rules;
    SysState* sys = &ctx->sys;
    ScreensState* screensState = &session->screens;
    HeldKeys held{};
    RandomPlayer player;
    random_seedDraws(&player, seed);
    ScopedRandomSource random(sys, random_draw, &player);
    ScopedInputSource input(sys, _keyDown, &held);
    sys_setUiKeySource(sys, _uiDown, &held);
    std::mt19937 keys(seed * 31u);
    std::mt19937 screenKeys(seed * 131u);  // choices of the screens' keys, apart from the game's
    Played out;
    LogCapture log(&sys->log);
    game_reset_interface(ctx);
    game_reset_gamedata(ctx, game);
    screens_gameStarted(screensState, ctx, game, false);
    for (int step = 0; step < steps; ++step) {
        std::memset(held.ui, 0, sizeof held.ui);
        // At a prompt no screen opens (and a game key would answer it): the same idle steps then.
        if (screens && step % 5 == 0 && game_interface(ctx)->prompt == PROMPT_NONE) {
            const bool help = screenKeys() % 2 == 0;
            EXPECT_EQ(screens_open(screensState), SCREEN_NONE);
            std::memset(held.game, 0, sizeof held.game);
            held.ui[help ? UIKEY_HELP : UIKEY_HISTORY] = true;
            _step(session.get());
            EXPECT_EQ(screens_open(screensState), help ? SCREEN_HELP : SCREEN_HISTORY);
            std::memset(held.ui, 0, sizeof held.ui);
            _step(session.get());
            // Closed by a game key held over a few steps, or by a screen key.
            const int closer = static_cast<int>(screenKeys() % 3);
            // (Up and down scroll the history instead of closing it.)
            static constexpr Input kClosers[] = {INPUT_LEFT, INPUT_RIGHT, INPUT_ESC, INPUT_DIVE, INPUT_RISE,
                                                 INPUT_PICKUP, INPUT_DROP, INPUT_USE, INPUT_0, INPUT_3};
            if (closer == 0 && !help) held.game[kClosers[screenKeys() % std::size(kClosers)]] = true;
            else if (closer == 0) held.game[screenKeys() % INPUT_ANY] = true;
            else held.ui[closer == 1 ? UIKEY_ANYKEY : UIKEY_HISTORY] = held.ui[UIKEY_ANYKEY] = true;
            _step(session.get());
            std::memset(held.ui, 0, sizeof held.ui);
            _step(session.get());
            std::memset(held.game, 0, sizeof held.game);
            _step(session.get());
        } else if (step % 5 == 0) {
            std::memset(held.game, 0, sizeof held.game);
            for (int i = 0; i < 5; ++i) _step(session.get());
        }
        std::memset(held.game, 0, sizeof held.game);
        if (step % 2 == 0) {
            const int roll = static_cast<int>(keys() % 10);
            held.game[roll < 6 ? static_cast<int>(keys() % 4) : roll < 7 ? INPUT_DIVE : roll < 8 ? INPUT_PICKUP : INPUT_1 + static_cast<int>(keys() % 5)] = true;
            if (roll == 9) held.game[INPUT_USE] = true;
        } else {
            keys();
            keys();
        }
        _step(session.get());
        std::string lines;
        for (const std::string& line : fixture_messages(ctx)) lines += line + "\n";
        out.messages.push_back(lines);
    }
    out.log = log.lines();
    out.record.assign(reinterpret_cast<const char*>(game), sizeof(GameData));
    return out;
}

// Log lines of the game alone: the screens' own (runs file, turn count) left out.
std::string _gameLog(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        if (line.find("murkshoal.runs") == std::string::npos && line.find("turn") == std::string::npos) out += line + "\n";
    return out;
}
}  // namespace

TEST(ScreensKeys, AGameWithTheScreensOpenedBetweenItsKeysPlaysSpeaksAndLogsTheSame) {
    for (unsigned seed : {3u, 17u, 2024u}) {
        const Played plain = _play(seed, 600, false);
        const Played withScreens = _play(seed, 600, true);
        EXPECT_TRUE(plain.record == withScreens.record) << "seed " << seed;
        for (size_t i = 0; i < plain.messages.size(); ++i)
            if (plain.messages[i] != withScreens.messages[i]) {
                ADD_FAILURE() << "seed " << seed << ": after key step " << i << " the game said\n"
                              << withScreens.messages[i] << "instead of\n" << plain.messages[i] << "(before: "
                              << (i > 0 ? plain.messages[i - 1] : "") << ")";
                break;
            }
        EXPECT_EQ(_gameLog(plain.log), _gameLog(withScreens.log)) << "seed " << seed;
    }
}

TEST(ScreensKeys, NoScreenOpensWhileTheGameWaitsForASlotAndAnyKeyClosesOne) {
    const std::unique_ptr<GameContext> context = fixture_newContext();
    GameContext* ctx = context.get();
    SysState* sys = &ctx->sys;
    ScreensState screens = screens_newState();
    HeldKeys held{};
    ScopedInputSource input(sys, _keyDown, &held);
    sys_setUiKeySource(sys, _uiDown, &held);
    game_reset_interface(ctx);
    _game_interface(ctx)->prompt = PROMPT_DROP;
    held.ui[UIKEY_HELP] = true;
    sys_update(sys);
    sys_updateUi(sys);
    screens_update(&screens, ctx, false);
    EXPECT_EQ(screens_open(&screens), SCREEN_NONE);
    _game_interface(ctx)->prompt = PROMPT_NONE;
    held.ui[UIKEY_HELP] = false;
    sys_update(sys);
    sys_updateUi(sys);
    held.ui[UIKEY_HISTORY] = true;
    sys_update(sys);
    sys_updateUi(sys);
    screens_update(&screens, ctx, false);
    EXPECT_EQ(screens_open(&screens), SCREEN_HISTORY);
    // A game key closes it and is held back from the game until released.
    held.ui[UIKEY_HISTORY] = false;
    held.game[INPUT_DIVE] = true;
    sys_update(sys);
    sys_updateUi(sys);
    screens_update(&screens, ctx, false);
    EXPECT_EQ(screens_open(&screens), SCREEN_NONE);
    EXPECT_FALSE(sys_inputPressed(sys, INPUT_DIVE));
    sys_update(sys);
    EXPECT_FALSE(sys_inputDown(sys, INPUT_DIVE));
    held.game[INPUT_DIVE] = false;
    sys_update(sys);
    held.game[INPUT_DIVE] = true;
    sys_update(sys);
    EXPECT_TRUE(sys_inputPressed(sys, INPUT_DIVE));  // pressed anew, it counts again
}

// ---- the turn count ------------------------------------------------------------------------

TEST(ScreensTurns, AChangeOfFathomWritesTheCountThatTheRestoredGameReadsBack) {
    TempWorkingDir dir;
    const std::unique_ptr<Session> session = _newSession();
    GameData* game = &session->game;
    GameContext* ctx = &session->rules;
    SysState* sys = &ctx->sys;
    LogCapture log(&sys->log);
    HeldKeys held{};
    RandomPlayer player;
    random_seedDraws(&player, 5);
    ScopedRandomSource random(sys, random_draw, &player);
    ScopedInputSource input(sys, _keyDown, &held);
    sys_setUiKeySource(sys, _uiDown, &held);
    game_setSessionHooks(ctx, nullptr);  // the plain file work, watched as the program watches it
    screens_watchSaves(&session->screens, ctx);
    game_reset_interface(ctx);
    game_reset_gamedata(ctx, game);
    screens_gameStarted(&session->screens, ctx, game, false);
    for (int i = 0; i < 3; ++i) _step(session.get());  // nothing pressed: no turn
    held.game[INPUT_DIVE] = true;
    _step(session.get());  // the dive, saved by the rules
    held.game[INPUT_DIVE] = false;
    ASSERT_EQ(game->current, 1);

    const std::string text = read_file("murkshoal.turns");
    ASSERT_GT(text.size(), 4u);
    int turns = 0;
    char hash[17] = {};
    ASSERT_EQ(std::sscanf(text.c_str() + 4, "%d %16s", &turns, hash), 2) << text.substr(4);
    EXPECT_GE(turns, 1);  // the dive at least
    EXPECT_EQ(std::strlen(hash), 16u);
    auto restored = std::make_unique<GameData>();
    ASSERT_TRUE(file_load(&sys->log, SAVE_FILE_NAME, sizeof(GameData), restored.get()));
    screens_gameStarted(&session->screens, ctx, restored.get(), true);
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("No turn count"), std::string::npos) << "the count does not match the save: " << line;
}

// The summary and the runs file count turns as --verify does: the diver's own, each one once
// (they once counted update steps in which anything moved, and --verify every creature's action).
TEST(ScreensTurns, TheSummaryAndTheRunsFileCountTheDiverTurnsThatVerifyCounts) {
    TempWorkingDir dir;
    LogTarget out{};  // the run's lines, and the runs file's
    LogCapture log(&out);
    std::string verified;
    {
        LiveRun run({true, 77}, &out);
        Session* session = run.session();
        screens_gameStarted(&session->screens, &session->rules, run.game(), false);
        const auto press = [&](Input input) {
            for (uint32_t mask : {1u << input, 0u}) {
                run.step(mask);
                screens_afterStep(&session->screens, &session->rules, run.game());
            }
        };
        press(INPUT_RIGHT);  // leaves the title
        for (Input k : {INPUT_RIGHT, INPUT_DOWN, INPUT_LEFT, INPUT_UP, INPUT_DROP, INPUT_1, INPUT_RIGHT})
            press(k);
        for (int i = 0; i < 30 && run.diverAlive(); ++i) press(INPUT_DIVE);
        ASSERT_FALSE(run.diverAlive());
    }
    RunRecord best[1];
    ASSERT_EQ(runs_best(&out, RUNS_FILE_NAME, best, 1), 1);
    const std::vector<std::string> kept = live_keptRecordings();
    ASSERT_EQ(kept.size(), 1u);
    // The verdict is told on standard output.
    verified = live_standardOutput([&] { EXPECT_EQ(record_verifyFile(kept[0].c_str()), 0); });
    unsigned long long steps = 0, turns = 0, creatures = 0;
    const size_t at = verified.find(": verified: ");
    ASSERT_NE(at, std::string::npos) << verified;
    ASSERT_EQ(std::sscanf(verified.c_str() + at, ": verified: %llu steps, %llu diver turns, %llu creature actions, died, seed 77,",
                          &steps, &turns, &creatures), 3) << verified;
    EXPECT_EQ(static_cast<unsigned long long>(best[0].turns), turns) << verified;
    // Moves, bumps and dives take turns; the drop prompt and its answer do not.
    EXPECT_GE(turns, 8u);
    EXPECT_LT(turns, steps);
    EXPECT_GT(creatures, 0u);
}

// ---- what the screens show fits the screen ---------------------------------------------------

namespace {
// The virtual screen as text, from the strings drawn (sprites left out).
std::vector<std::string> _drawnRows(const DrawRecorder* recorder) {
    std::vector<std::string> rows(23, std::string(60, ' '));
    for (const DrawCall& c : draw_recorder_calls(recorder)) {
        if (c.kind != DrawCall::STRING || c.pos.y < 0 || c.pos.y >= 23) continue;
        for (size_t i = 0; i < c.text.size() && c.pos.x + static_cast<int>(i) < 60; ++i) rows[c.pos.y][c.pos.x + i] = c.text[i];
    }
    return rows;
}

std::string _screenText(const std::vector<std::string>& rows) {
    std::string out;
    for (const std::string& row : rows) out += row + "|\n";
    return out;
}

bool _showsWhole(const std::vector<std::string>& rows, const std::string& text) {
    for (const std::string& row : rows)
        if (row.find(text) != std::string::npos) return true;
    return false;
}
}  // namespace

// Regression: a best run lost its seed past the right edge, and "seed unknown (restored without
// its recording)" was cut off in the summary and the help.
TEST(ScreensLayout, BestRunsSummaryAndHelpShowEveryLineWhole) {
    TempWorkingDir dir;
    const std::unique_ptr<GameContext> context = fixture_newContext();
    GameContext* ctx = context.get();
    SysState* sys = &ctx->sys;
    ScreensState screens = screens_newState();
    LogCapture log(&sys->log);
    DrawRecorder recorder(sys);
    auto game = fixture_newGame();
    // The widest rows a game can leave: 200 fathoms, 5 doubloons, a two-digit level, a
    // seven-digit count of turns, the largest seed or none.
    ASSERT_TRUE(runs_append(&sys->log, RUNS_FILE_NAME, {"2026-12-15T13:40:02Z", RUN_ESCAPED, 200, 5, 12, 9999999, true, 4294967295u}));
    ASSERT_TRUE(runs_append(&sys->log, RUNS_FILE_NAME, {"2026-12-16T08:00:00Z", RUN_DIED, 200, 4, 99, 9999999, false, 0}));
    // The widest result word, given up with as much as a diver carries.
    ASSERT_TRUE(runs_append(&sys->log, RUNS_FILE_NAME, {"2026-12-17T08:00:00Z", RUN_ABANDONED, 200, 4, 99, 9999999, true, 4294967295u}));
    screens_draw(&screens, ctx, game.get(), true, [](SysState*) {}, {0, 1});
    std::vector<std::string> rows = _drawnRows(&recorder);
    for (const char* whole : {"Best runs", "fathoms  $ lvl   turns       seed",
                              "1. 2026-12-15 escaped       200  5  12 9999999 4294967295",
                              "2. 2026-12-16 died          200  4  99 9999999    unknown",
                              "3. 2026-12-17 abandoned     200  4  99 9999999 4294967295"})
        EXPECT_TRUE(_showsWhole(rows, whole)) << whole << " in\n" << _screenText(rows);

    // The summary of a run restored without its recording, whose last message is as long as
    // a message can be.
    const std::string longest = "The " + std::string(MESSAGE_LENGTH - 6, 'x') + ".";
    screens_setSeed(&screens, 0, false);
    game_reset_interface(ctx);
    game_addGlobalMessage(ctx, "%s", longest.c_str());
    fixture_put(&game->fathoms[0], 0, fixture_creature(ET_SCUBA), {5, 5});
    screens_gameStarted(&screens, ctx, game.get(), false);
    game->fathoms[0].entities[0].active = false;  // escaped: the record stays, inactive
    screens_afterStep(&screens, ctx, game.get());
    draw_recorder_clear(&recorder);
    screens_draw(&screens, ctx, game.get(), false, nullptr, {0, 1});
    rows = _drawnRows(&recorder);
    for (const std::string& whole : {longest, std::string("seed unknown (restored without recording)"), std::string("Diver turns: 0")})
        EXPECT_TRUE(_showsWhole(rows, whole)) << whole << " in\n" << _screenText(rows);

    // The help names the sea on a line of its own.
    HeldKeys held{};
    sys_setUiKeySource(sys, _uiDown, &held);
    held.ui[UIKEY_HELP] = true;
    sys_updateUi(sys);
    screens_update(&screens, ctx, true);
    ASSERT_EQ(screens_open(&screens), SCREEN_HELP);
    draw_recorder_clear(&recorder);
    screens_draw(&screens, ctx, game.get(), true, [](SysState*) {}, {0, 1});
    rows = _drawnRows(&recorder);
    EXPECT_TRUE(_showsWhole(rows, "This sea: seed unknown (restored without recording).")) << _screenText(rows);
    EXPECT_TRUE(_showsWhole(rows, "To share a sea: murkshoal --seed N.")) << _screenText(rows);
    // A program that starts seeded games its own way (the page's Seed field) tells its own way;
    // the page's help once told its player to run the desktop's command.
    screens.shareLine = "To share a sea: the Seed field, or ?seed=N in the address.";
    draw_recorder_clear(&recorder);
    screens_draw(&screens, ctx, game.get(), true, [](SysState*) {}, {0, 1});
    rows = _drawnRows(&recorder);
    EXPECT_TRUE(_showsWhole(rows, screens.shareLine)) << _screenText(rows);
    EXPECT_FALSE(_showsWhole(rows, "murkshoal --seed")) << _screenText(rows);
    held.ui[UIKEY_HELP] = false;
    held.ui[UIKEY_ANYKEY] = true;
    sys_updateUi(sys);
    screens_update(&screens, ctx, true);
}

// ---- the runs file --------------------------------------------------------------------------

TEST(RunsFile, ReadsBackTheBestRunsAndSkipsWhatIsNotARun) {
    TempWorkingDir dir;
    LogTarget out{};  // standard output, but while a capture is made on it
    EXPECT_EQ(runs_best(&out, RUNS_FILE_NAME, nullptr, 0), 0);  // no file: no runs
    const RunRecord runs[] = {
        {"2026-01-01T00:00:00Z", RUN_DIED, 40, 0, 2, 300, false, 0},  {"2026-01-02T00:00:00Z", RUN_ESCAPED, 200, 3, 6, 2000, true, 342},
        {"2026-01-03T00:00:00Z", RUN_ESCAPED, 10, 0, 1, 5, true, 7},       {"2026-01-04T00:00:00Z", RUN_DIED, 200, 3, 7, 1800, false, 0},
        {"2026-01-05T00:00:00Z", RUN_ESCAPED, 200, 5, 8, 2500, true, 42}, {"2026-01-06T00:00:00Z", RUN_DIED, 90, 1, 3, 700, true, 1},
    };
    for (const RunRecord& run : runs) ASSERT_TRUE(runs_append(&out, RUNS_FILE_NAME, run));
    {
        std::FILE* f = std::fopen(RUNS_FILE_NAME, "a");
        const char junk[] = "not a run\n2026-01-07T00:00:00Z died 40 0 2\n2026-01-07T00:00:00Z won 40 0 2 3\n"
                            "2026-01-07T00:00:00Z died 40 9 2 3\n\0\xff\n2026-01-07T00:00:00Z died 40 0 2 3 extra\n"
                            // a line from before seeds were kept still counts
                            "2026-01-08T00:00:00Z died 10 0 1 9\n";
        std::fwrite(junk, 1, sizeof junk - 1, f);
        std::fclose(f);
    }
    RunRecord best[5];
    int n = 0;
    const std::string log = capture_log(&out, [&] { n = runs_best(&out, RUNS_FILE_NAME, best, 5); });
    ASSERT_EQ(n, 5);
    const char* order[] = {"2026-01-05T00:00:00Z", "2026-01-02T00:00:00Z", "2026-01-04T00:00:00Z",
                           "2026-01-06T00:00:00Z", "2026-01-03T00:00:00Z"};
    for (int i = 0; i < n; ++i) EXPECT_STREQ(best[i].date, order[i]) << i;
    EXPECT_NE(log.find("Skipped 6 unreadable lines of murkshoal.runs."), std::string::npos) << log;

    char line[128];
    runs_format(runs[1], line, sizeof line);
    EXPECT_STREQ(line, "2026-01-02T00:00:00Z escaped 200 3 6 2000 342");
    RunRecord back;
    ASSERT_TRUE(runs_parse(line, &back));
    EXPECT_EQ(back.turns, 2000);
    EXPECT_TRUE(back.seedKnown);
    EXPECT_EQ(back.seed, 342u);
    runs_format(runs[0], line, sizeof line);
    EXPECT_STREQ(line, "2026-01-01T00:00:00Z died 40 0 2 300 -");
    ASSERT_TRUE(runs_parse(line, &back));
    EXPECT_FALSE(back.seedKnown);
}

// Regression: the numbers were read with sscanf's %d, which wraps (4294967297 read as 1 turn, a
// level of 4294967297 as level 1) and is undefined past an int. Each is now read whole, as decimal
// digits within its range, and a line with one that does not fit is skipped.
TEST(RunsFile, EveryNumberIsReadWholeAndALineWhoseNumbersDoNotFitIsSkipped) {
    struct Case {
        const char* line;
        bool read;
        int deepest = 0, doubloons = 0, level = 0, turns = 0;
    };
    const char* d = "2026-01-07T00:00:00Z";
    const std::string at = std::string(d) + " ";
    const Case cases[] = {
        {"died 10 0 1 4294967297 5", false},                 // turns that wrap to 1
        {"died 10 0 4294967297 9 5", false},                 // a level that wraps to 1
        {"died 4294967306 0 1 9 5", false},                  // a fathom that wraps to 10
        {"died 10 4294967296 1 9 5", false},                 // doubloons that wrap to 0
        {"died 10 0 1 99999999999999999999999 5", false},    // past any integer
        {"died 10 0 1 2147483648 5", false},                 // one past an int
        {"died 10 0 1 -1 5", false},
        {"died 10 -0 1 9 5", false},                         // a sign is never written
        {"died 10 +1 1 9 5", false},
        {"died 10 0 1 9x 5", false},
        {"died 10 0 1 9 4294967296", false},                 // a seed past 32 bits
        {"died 10 0 1 9 5 6", false},                        // a field too many
        {"died 10 0 1", false},
        {"died 9 0 1 9 5", false},                           // out of range, each bound
        {"died 201 0 1 9 5", false},
        {"died 10 6 1 9 5", false},
        {"died 10 0 0 9 5", false},
        {"died 10 0 1001 9 5", false},
        {"died 10 0 1 2147483647 5", true, 10, 0, 1, 2147483647},
        {"escaped 200 5 1000 0 -", true, 200, 5, 1000, 0},
        {"abandoned 30 2 3 140 7", true, 30, 2, 3, 140},
        {"Abandoned 30 2 3 140 7", false},                   // the words as written, only
        {"gaveup 30 2 3 140 7", false},
        {"died 010 0 1 9", true, 10, 0, 1, 9},               // before seeds were kept; a leading zero
        {"died\t40  2 3 77 \t", true, 40, 2, 3, 77},       // any white space between and after
    };
    for (const Case& c : cases) {
        const std::string line = at + c.line;
        SCOPED_TRACE(line);
        RunRecord run{};
        ASSERT_EQ(runs_parse(line.c_str(), &run), c.read);
        if (!c.read) continue;
        EXPECT_STREQ(run.date, d);
        EXPECT_EQ(run.deepest, c.deepest);
        EXPECT_EQ(run.doubloons, c.doubloons);
        EXPECT_EQ(run.level, c.level);
        EXPECT_EQ(run.turns, c.turns);
    }
}

// A run given up reads back as one, and ranks after a death of as many doubloons, fathoms and
// turns, as a death ranks after an escape; doubloons still come first.
TEST(RunsFile, AnAbandonedRunReadsBackAndRanksAfterADeathOfAsManyDoubloons) {
    TempWorkingDir dir;
    LogTarget out{};
    const RunRecord runs[] = {
        {"2026-02-01T00:00:00Z", RUN_ABANDONED, 90, 1, 3, 700, true, 1},
        {"2026-02-02T00:00:00Z", RUN_DIED, 90, 1, 3, 700, true, 2},
        {"2026-02-03T00:00:00Z", RUN_ESCAPED, 90, 1, 3, 700, true, 3},
        {"2026-02-04T00:00:00Z", RUN_ABANDONED, 10, 2, 1, 30, false, 0},  // more doubloons first
        {"2026-02-05T00:00:00Z", RUN_ESCAPED, 10, 0, 1, 5, true, 7},
    };
    for (const RunRecord& run : runs) ASSERT_TRUE(runs_append(&out, RUNS_FILE_NAME, run));
    // A line of the file as it was before a game could be given up still reads.
    write_file(RUNS_FILE_NAME, read_file(RUNS_FILE_NAME) + "2026-02-06T00:00:00Z died 10 0 1 9\n");
    RunRecord best[6];
    ASSERT_EQ(runs_best(&out, RUNS_FILE_NAME, best, 6), 6);
    const char* order[] = {"2026-02-04", "2026-02-03", "2026-02-02", "2026-02-01", "2026-02-05", "2026-02-06"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(std::string(best[i].date).substr(0, 10), order[i]) << i;
    EXPECT_EQ(best[0].result, RUN_ABANDONED);
    char line[128];
    runs_format(runs[0], line, sizeof line);
    EXPECT_STREQ(line, "2026-02-01T00:00:00Z abandoned 90 1 3 700 1");
}

TEST(RunsFile, AFileThatCannotBeWrittenIsLoggedOnly) {
    TempWorkingDir dir;
    ASSERT_EQ(::mkdir(RUNS_FILE_NAME, 0700), 0);  // a folder where the file should be
    LogTarget out{};
    bool written = true;
    const std::string log = capture_log(&out, [&] {
        written = runs_append(&out, RUNS_FILE_NAME, {"2026-01-01T00:00:00Z", RUN_DIED, 10, 0, 1, 1, false, 0});
    });
    EXPECT_FALSE(written);
    EXPECT_NE(log.find("Could not open murkshoal.runs"), std::string::npos);
}

// Fault guarded: the runs file was opened with a blocking open, so a FIFO at its name hung the
// title (reading the best runs) and the end of a run (appending one).
TEST(RunsFile, AFifoAtItsNameIsRefusedWithoutBlocking) {
    TempWorkingDir dir;
    ASSERT_EQ(::mkfifo(RUNS_FILE_NAME, 0600), 0);
    LogTarget out{};
    RunRecord best[5];
    std::string log = capture_log(&out, [&] { EXPECT_EQ(runs_best(&out, RUNS_FILE_NAME, best, 5), 0); });
    EXPECT_NE(log.find("Could not read murkshoal.runs: it is a FIFO; no best runs shown."), std::string::npos) << log;
    log = capture_log(&out, [&] {
        EXPECT_FALSE(runs_append(&out, RUNS_FILE_NAME, {"2026-01-01T00:00:00Z", RUN_DIED, 10, 0, 1, 1, false, 0}));
    });
    EXPECT_NE(log.find("Could not open murkshoal.runs to record the run: it is a FIFO."), std::string::npos) << log;
}

// ---- where the files are --------------------------------------------------------------------

namespace {
bool _installed(const std::string& path) { return path == "/opt/ms/bin/../share/murkshoal/font.png"; }
}  // namespace

TEST(Paths, AnInstalledGameReadsItsTreeAndKeepsFilesInTheUsersDataFolder) {
    struct Case { const char* exeDir; const char* xdg; const char* home; const char* font; const char* data; };
    const Case cases[] = {
        {"/work/repo/build", "/x", "/home/u", "data/font.png", ""},  // not installed: nothing moves
        {"", "/x", "/home/u", "data/font.png", ""},
        {"/opt/ms/bin", "/x/data", "/home/u", "/opt/ms/bin/../share/murkshoal/font.png", "/x/data/murkshoal"},
        {"/opt/ms/bin", "relative", "/home/u", "/opt/ms/bin/../share/murkshoal/font.png", "/home/u/.local/share/murkshoal"},
        {"/opt/ms/bin", nullptr, "/home/u", "/opt/ms/bin/../share/murkshoal/font.png", "/home/u/.local/share/murkshoal"},
        {"/opt/ms/bin", "", nullptr, "/opt/ms/bin/../share/murkshoal/font.png", ""},
    };
    for (const Case& c : cases) {
        const PathsPlan plan = paths_plan(c.exeDir, _installed, c.xdg, c.home);
        EXPECT_EQ(plan.fontFile, c.font) << c.exeDir;
        EXPECT_EQ(plan.dataDir, c.data) << c.exeDir << " " << (c.xdg ? c.xdg : "(unset)");
    }
}

// Regression: an installed game run as root followed a "murkshoal" link planted in another user's
// data folder and kept (and replaced) its files wherever it pointed.
TEST(Paths, TheDataFolderIsUsedOnlyThroughThePlayersLinksAndOnlyWhenItIsThePlayers) {
    TempWorkingDir dir;
    ASSERT_EQ(::mkdir("elsewhere", 0700), 0);
    ASSERT_EQ(::mkdir("theirs", 0700), 0);
    ASSERT_EQ(::chown("theirs", 12345, 12345), 0);
    ASSERT_EQ(::symlink("elsewhere", "planted"), 0);
    ASSERT_EQ(::lchown("planted", 12345, 12345), 0);
    const struct {
        const char* folder;
        const char* reason;
    } refused[] = {
        {"planted", "is a link made by another user"},
        {"planted/murkshoal", "is a link made by another user"},
        {"theirs", "it belongs to another user"},
    };
    for (const auto& c : refused) {
        std::string why;
        EXPECT_FALSE(paths_enterFolder(dir.path() + "/" + c.folder, &why)) << c.folder;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.folder << ": " << why;
    }
    EXPECT_FALSE(file_exists("elsewhere/murkshoal"));
    // The player's own folder, made on the way, private.
    std::string why;
    ASSERT_TRUE(paths_enterFolder(dir.path() + "/mine/murkshoal", &why)) << why;
    struct stat st {};
    ASSERT_EQ(::stat(".", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(file_exists(dir.path() + "/mine/murkshoal"));
}
