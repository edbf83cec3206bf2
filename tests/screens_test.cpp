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
#include "game/runs.h"
#include "game/screens.h"
#include "sys/file.h"
#include "sys/paths.h"
#include "session/session.h"
#include "support/fixture.h"
#include "support/log_capture.h"
#include "support/random_player.h"
#include "support/sources.h"
#include "support/temp_dir.h"


namespace {
bool _keys[INPUT_MAX];
bool _keyDown(Input input) { return _keys[input]; }
bool _ui[UIKEY_MAX];
bool _uiDown(UiKey key) { return _ui[key]; }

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
    screens_draw(&session->game, false, nullptr, {0, 0});
}

// A scripted game of `steps` key steps. With `screens`, before every fifth key step the help or
// the history is opened and closed again: by a screen key or by a game key (which the game must
// then never see).
Played _play(unsigned seed, int steps, bool screens) {
    TempWorkingDir dir;
    const std::unique_ptr<Session> session = _newSession();
    const SessionBinding bind(session.get());
    GameData* game = &session->game;
    random_seedDraws(seed);
    ScopedRandomSource random(random_draw);
    ScopedInputSource input(_keyDown);
    sys_setUiKeySource(_uiDown);
    std::mt19937 keys(seed * 31u);
    std::mt19937 screenKeys(seed * 131u);  // choices of the screens' keys, apart from the game's
    Played out;
    LogCapture log;
    game_reset_interface();
    game_reset_gamedata(game);
    screens_gameStarted(game, false);
    for (int step = 0; step < steps; ++step) {
        std::memset(_ui, 0, sizeof _ui);
        // At a prompt no screen opens (and a game key would answer it): the same idle steps then.
        if (screens && step % 5 == 0 && game_interface()->prompt == PROMPT_NONE) {
            const bool help = screenKeys() % 2 == 0;
            EXPECT_EQ(screens_open(), SCREEN_NONE);
            std::memset(_keys, 0, sizeof _keys);
            _ui[help ? UIKEY_HELP : UIKEY_HISTORY] = true;
            _step(session.get());
            EXPECT_EQ(screens_open(), help ? SCREEN_HELP : SCREEN_HISTORY);
            std::memset(_ui, 0, sizeof _ui);
            _step(session.get());
            // Closed by a game key held over a few steps, or by a screen key.
            const int closer = static_cast<int>(screenKeys() % 3);
            // (Up and down scroll the history instead of closing it.)
            static constexpr Input kClosers[] = {INPUT_LEFT, INPUT_RIGHT, INPUT_ESC, INPUT_DIVE, INPUT_RISE,
                                                 INPUT_PICKUP, INPUT_DROP, INPUT_USE, INPUT_0, INPUT_3};
            if (closer == 0 && !help) _keys[kClosers[screenKeys() % std::size(kClosers)]] = true;
            else if (closer == 0) _keys[screenKeys() % INPUT_ANY] = true;
            else _ui[closer == 1 ? UIKEY_ANYKEY : UIKEY_HISTORY] = _ui[UIKEY_ANYKEY] = true;
            _step(session.get());
            std::memset(_ui, 0, sizeof _ui);
            _step(session.get());
            std::memset(_keys, 0, sizeof _keys);
            _step(session.get());
        } else if (step % 5 == 0) {
            std::memset(_keys, 0, sizeof _keys);
            for (int i = 0; i < 5; ++i) _step(session.get());
        }
        std::memset(_keys, 0, sizeof _keys);
        if (step % 2 == 0) {
            const int roll = static_cast<int>(keys() % 10);
            _keys[roll < 6 ? static_cast<int>(keys() % 4) : roll < 7 ? INPUT_DIVE : roll < 8 ? INPUT_PICKUP : INPUT_1 + static_cast<int>(keys() % 5)] = true;
            if (roll == 9) _keys[INPUT_USE] = true;
        } else {
            keys();
            keys();
        }
        _step(session.get());
        std::string lines;
        for (const std::string& line : fixture_messages()) lines += line + "\n";
        out.messages.push_back(lines);
    }
    out.log = log.lines();
    out.record.assign(reinterpret_cast<const char*>(game), sizeof(GameData));
    sys_setUiKeySource(nullptr);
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
    std::memset(_ui, 0, sizeof _ui);
    std::memset(_keys, 0, sizeof _keys);
    ScopedInputSource input(_keyDown);
    sys_setUiKeySource(_uiDown);
    game_reset_interface();
    _game_interface()->prompt = PROMPT_DROP;
    _ui[UIKEY_HELP] = true;
    sys_update();
    sys_updateUi();
    screens_update(false);
    EXPECT_EQ(screens_open(), SCREEN_NONE);
    _game_interface()->prompt = PROMPT_NONE;
    _ui[UIKEY_HELP] = false;
    sys_update();
    sys_updateUi();
    _ui[UIKEY_HISTORY] = true;
    sys_update();
    sys_updateUi();
    screens_update(false);
    EXPECT_EQ(screens_open(), SCREEN_HISTORY);
    // A game key closes it and is held back from the game until released.
    _ui[UIKEY_HISTORY] = false;
    _keys[INPUT_DIVE] = true;
    sys_update();
    sys_updateUi();
    screens_update(false);
    EXPECT_EQ(screens_open(), SCREEN_NONE);
    EXPECT_FALSE(sys_inputPressed(INPUT_DIVE));
    sys_update();
    EXPECT_FALSE(sys_inputDown(INPUT_DIVE));
    _keys[INPUT_DIVE] = false;
    sys_update();
    _keys[INPUT_DIVE] = true;
    sys_update();
    EXPECT_TRUE(sys_inputPressed(INPUT_DIVE));  // pressed anew, it counts again
    sys_setUiKeySource(nullptr);
}

// ---- the turn count ------------------------------------------------------------------------

TEST(ScreensTurns, AChangeOfFathomWritesTheCountThatTheRestoredGameReadsBack) {
    TempWorkingDir dir;
    const std::unique_ptr<Session> session = _newSession();
    const SessionBinding bind(session.get());
    GameData* game = &session->game;
    LogCapture log;
    std::memset(_ui, 0, sizeof _ui);
    std::memset(_keys, 0, sizeof _keys);
    random_seedDraws(5);
    ScopedRandomSource random(random_draw);
    ScopedInputSource input(_keyDown);
    sys_setUiKeySource(_uiDown);
    game_setSessionHooks(nullptr);  // the plain file work, watched as the program watches it
    screens_watchSaves();
    game_reset_interface();
    game_reset_gamedata(game);
    screens_gameStarted(game, false);
    for (int i = 0; i < 3; ++i) _step(session.get());  // nothing pressed: no turn
    _keys[INPUT_DIVE] = true;
    _step(session.get());  // the dive, saved by the rules
    _keys[INPUT_DIVE] = false;
    ASSERT_EQ(game->current, 1);

    const std::string text = read_file("murkshoal.turns");
    ASSERT_GT(text.size(), 4u);
    int turns = 0;
    char hash[17] = {};
    ASSERT_EQ(std::sscanf(text.c_str() + 4, "%d %16s", &turns, hash), 2) << text.substr(4);
    EXPECT_GE(turns, 1);  // the dive at least
    EXPECT_EQ(std::strlen(hash), 16u);
    auto restored = std::make_unique<GameData>();
    ASSERT_TRUE(file_load(SAVE_FILE_NAME, sizeof(GameData), restored.get()));
    screens_gameStarted(restored.get(), true);
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("No turn count"), std::string::npos) << "the count does not match the save: " << line;
    game_setSessionHooks(nullptr);
    sys_setUiKeySource(nullptr);
}

// ---- the runs file --------------------------------------------------------------------------

TEST(RunsFile, ReadsBackTheBestRunsAndSkipsWhatIsNotARun) {
    TempWorkingDir dir;
    EXPECT_EQ(runs_best(RUNS_FILE_NAME, nullptr, 0), 0);  // no file: no runs
    const RunRecord runs[] = {
        {"2026-01-01T00:00:00Z", false, 40, 0, 2, 300, false, 0},  {"2026-01-02T00:00:00Z", true, 200, 3, 6, 2000, true, 342},
        {"2026-01-03T00:00:00Z", true, 10, 0, 1, 5, true, 7},       {"2026-01-04T00:00:00Z", false, 200, 3, 7, 1800, false, 0},
        {"2026-01-05T00:00:00Z", true, 200, 5, 8, 2500, true, 42}, {"2026-01-06T00:00:00Z", false, 90, 1, 3, 700, true, 1},
    };
    for (const RunRecord& run : runs) ASSERT_TRUE(runs_append(RUNS_FILE_NAME, run));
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
    const std::string log = capture_log([&] { n = runs_best(RUNS_FILE_NAME, best, 5); });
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

TEST(RunsFile, AFileThatCannotBeWrittenIsLoggedOnly) {
    TempWorkingDir dir;
    ASSERT_EQ(::mkdir(RUNS_FILE_NAME, 0700), 0);  // a folder where the file should be
    bool written = true;
    const std::string log = capture_log([&] { written = runs_append(RUNS_FILE_NAME, {"2026-01-01T00:00:00Z", false, 10, 0, 1, 1, false, 0}); });
    EXPECT_FALSE(written);
    EXPECT_NE(log.find("Could not open murkshoal.runs"), std::string::npos);
}

// Fault guarded: the runs file was opened with a blocking open, so a FIFO at its name hung the
// title (reading the best runs) and the end of a run (appending one).
TEST(RunsFile, AFifoAtItsNameIsRefusedWithoutBlocking) {
    TempWorkingDir dir;
    ASSERT_EQ(::mkfifo(RUNS_FILE_NAME, 0600), 0);
    RunRecord best[5];
    std::string log = capture_log([&] { EXPECT_EQ(runs_best(RUNS_FILE_NAME, best, 5), 0); });
    EXPECT_NE(log.find("murkshoal.runs is not a regular file"), std::string::npos) << log;
    log = capture_log([&] { EXPECT_FALSE(runs_append(RUNS_FILE_NAME, {"2026-01-01T00:00:00Z", false, 10, 0, 1, 1, false, 0})); });
    EXPECT_NE(log.find("Could not open murkshoal.runs"), std::string::npos) << log;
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
