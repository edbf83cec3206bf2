// The pilot flown through the session's update step as the program runs it: `x` and a click start
// it, it presses the game's keys through the input tables (so its games record and verify like any
// other), any key or click of the player stops it cleanly, and the status line tells why it
// stopped and how dangerous a creature under the mouse is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/game_local.h"
#include "interface/screens.h"
#include "playback/playback.h"
#include "record/record.h"
#include "session/session.h"
#include "support/draw_recorder.h"
#include "support/fixture.h"
#include "support/live_run.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {
// The fake window, the user of its platform and of its interface keys: the keys held, and the
// mouse's click waiting to be read and where the pointer is.
struct FakeWindow {
    bool ui[UIKEY_MAX];
    bool clickWaits;
    Point clickAt;
    Point pointer;
};
bool _uiDown(void* window, UiKey key) { return static_cast<const FakeWindow*>(window)->ui[key]; }
bool _mouseClicked(void* window, Point* at) {
    FakeWindow* w = static_cast<FakeWindow*>(window);
    if (!w->clickWaits) return false;
    w->clickWaits = false;
    *at = w->clickAt;
    return true;
}
Point _mousePos(void* window) { return static_cast<const FakeWindow*>(window)->pointer; }

constexpr Point kSceneOffset = {0, 1};

// The middle of map cell `cell` in virtual pixels, as the program draws the map.
Point _pixelOf(Point cell) {
    return {(cell.x + kSceneOffset.x) * FONT_SPRITE.size.x + FONT_SPRITE.size.x / 2,
            (cell.y + kSceneOffset.y) * FONT_SPRITE.size.y + FONT_SPRITE.size.y / 2};
}

Point _diverPos(const GameData* game) {
    const FathomData& fathom = game->fathoms[game->current];
    const int i = _get_playerIndex(&fathom);
    return i < 0 ? Point{-1, -1} : fathom.entities[i].pos;
}

// A seeded game as the program plays it, with its screens on, the fake mouse installed and the
// title left behind.
class Flown : public testing::Test {
protected:
    void SetUp() override {
        std::memset(window_.ui, 0, sizeof window_.ui);
        window_.clickWaits = false;
        window_.pointer = {-1, -1};
        run_ = std::make_unique<LiveRun>(RecordOptions{true, 2}, &out_);
        session()->screensOn = true;
        screens_gameStarted(&session()->screens, ctx(), game(), false);
        platform_ = *sys_headlessPlatform();
        platform_.mouseClicked = _mouseClicked;
        platform_.mousePos = _mousePos;
        sys_setPlatform(&ctx()->sys, &platform_, &window_);
        sys_setUiKeySource(&ctx()->sys, _uiDown, &window_);
        recorder_ = std::make_unique<DrawRecorder>(&ctx()->sys);
        run_->press(INPUT_ESC);  // leaves the title
        draw();
    }
    void TearDown() override {
        sys_setUiKeySource(&ctx()->sys, nullptr, nullptr);
        sys_setPlatform(&ctx()->sys, nullptr, nullptr);
        recorder_.reset();
        run_.reset();
    }
    Session* session() { return run_->session(); }
    GameContext* ctx() { return &run_->session()->rules; }
    GameData* game() { return run_->game(); }
    const Pilot& pilot() { return session()->screens.pilot; }
    void draw() { screens_draw(&session()->screens, ctx(), game(), false, nullptr, kSceneOffset); }
    // One step with the interface key `key` down (and the window's "any key"), then one without.
    void tap(UiKey key) {
        window_.ui[key] = window_.ui[UIKEY_ANYKEY] = true;
        run_->step(0);
        window_.ui[key] = window_.ui[UIKEY_ANYKEY] = false;
        run_->step(0);
    }
    void click(Point cell) {
        window_.clickWaits = true;
        window_.clickAt = _pixelOf(cell);
        run_->step(0);
    }
    // Steps with no key until the pilot stops (or `most` steps pass); how many it took.
    int flyUntilStopped(int most = 4000) {
        int steps = 0;
        while (pilot_active(&pilot()) && steps < most) {
            run_->step(0);
            draw();
            ++steps;
        }
        return steps;
    }
    // Whether what was drawn on the second status line holds `text`, and in which colour.
    bool statusShows(const std::string& text, int* colour = nullptr) {
        draw_recorder_clear(recorder_.get());
        draw();
        for (const DrawCall& c : draw_recorder_calls(recorder_.get()))
            if (c.kind == DrawCall::STRING && c.pos.y == kSceneOffset.y + MAP_HEIGHT + 1 && c.text.find(text) != std::string::npos) {
                if (colour) *colour = c.colour;
                return c.pos.x >= 0 && c.pos.x + static_cast<int>(c.text.size()) <= 60;
            }
        return false;
    }

    TempWorkingDir dir_;
    LogTarget out_{};  // the program's standard output, captured
    LogCapture log_{&out_};
    std::unique_ptr<LiveRun> run_;
    std::unique_ptr<DrawRecorder> recorder_;
    SysPlatform platform_{};
    FakeWindow window_{};
};

// Explore swims on its own, every step of it an ordinary key press, until a reason to stop; the
// game played so verifies from its recording alone.
TEST_F(Flown, ExploreMovesTheDiverAndItsGameVerifies) {
    const Point start = _diverPos(game());
    tap(UIKEY_EXPLORE);
    ASSERT_TRUE(pilot_active(&pilot())) << pilot_stopText(pilot().stopped);
    flyUntilStopped();
    // This sea's first creature shows on the way (the game is the same every time).
    EXPECT_EQ(pilot().stopped, PILOT_STOP_CREATURE);
    EXPECT_NE(_diverPos(game()), start);
    EXPECT_TRUE(statusShows("A creature came into view."));
    // The text is the status line's, never the log's.
    for (const std::string& line : fixture_messages(ctx())) EXPECT_NE(line, "A creature came into view.");

    // Back toward where it began, by a click on that remembered cell.
    const Point here = _diverPos(game());
    click(start);
    ASSERT_TRUE(pilot_active(&pilot()));
    flyUntilStopped();
    EXPECT_NE(_diverPos(game()), here);

    // End the game so that its recording is kept, and verify it.
    for (int i = 0; i < 40 && run_->diverAlive(); ++i) run_->press(INPUT_DIVE);
    ASSERT_FALSE(run_->diverAlive());
    run_->close();
    const std::vector<std::string> kept = live_keptRecordings();
    ASSERT_EQ(kept.size(), 1u);
    int status = -1;
    const std::string verdict = live_standardOutput([&] { status = record_verifyFile(kept[0].c_str()); });
    EXPECT_EQ(status, 0) << verdict << log_.text();
}

// A click on a cell never seen, or off the map, starts nothing; one on a remembered cell travels
// there and stops on it.
TEST_F(Flown, TravelGoesOnlyToRememberedCellsAndStopsThere) {
    const Point start = _diverPos(game());
    click({-3, 4});
    EXPECT_FALSE(pilot_active(&pilot()));
    const TileMap& map = game()->fathoms[game()->current].tileMap;
    Point unseen{-1, -1}, seenWater{-1, -1};
    for (int i = 0; i < MAP_TILES; ++i) {
        const Point p = {i % MAP_WIDTH, i / MAP_WIDTH};
        if (!map.tiles[i].seen && unseen.x < 0) unseen = p;
        // A seen water cell next to the diver: nothing can come between.
        if (map.tiles[i].seen && map.tiles[i].type == TILE_NONE && std::abs(p.x - start.x) + std::abs(p.y - start.y) == 1 &&
            seenWater.x < 0)
            seenWater = p;
    }
    ASSERT_GE(unseen.x, 0);
    click(unseen);
    EXPECT_FALSE(pilot_active(&pilot()));
    ASSERT_GE(seenWater.x, 0);
    click(seenWater);
    ASSERT_TRUE(pilot_active(&pilot()));
    flyUntilStopped();
    EXPECT_EQ(pilot().stopped, PILOT_STOP_ARRIVED);
    EXPECT_EQ(_diverPos(game()), seenWater);
}

// Any key or click of the player stops the pilot in the step it comes, and nothing else sees it:
// not the game (a dive would change fathom), not the screens (the help would open).
TEST_F(Flown, AnyKeyOrClickStopsItAndDoesNothingElse) {
    struct Interrupt {
        const char* name;
        uint32_t gameKeys;
        UiKey uiKey;  // UIKEY_MAX: none
        bool click;
    };
    const Interrupt interrupts[] = {
        {"a game key", 1u << INPUT_DIVE, UIKEY_MAX, false},
        {"a direction", 1u << INPUT_LEFT, UIKEY_MAX, false},
        {"the help key", 0, UIKEY_HELP, false},
        {"x again", 0, UIKEY_EXPLORE, false},
        {"a click", 0, UIKEY_MAX, true},
    };
    for (const Interrupt& in : interrupts) {
        SCOPED_TRACE(in.name);
        tap(UIKEY_EXPLORE);
        ASSERT_TRUE(pilot_active(&pilot()));
        run_->step(0);
        ASSERT_TRUE(pilot_active(&pilot())) << pilot_stopText(pilot().stopped);
        const Point before = _diverPos(game());
        const int fathom = game()->current;
        if (in.uiKey != UIKEY_MAX) window_.ui[in.uiKey] = window_.ui[UIKEY_ANYKEY] = true;
        window_.clickWaits = in.click;
        window_.clickAt = _pixelOf(before);
        run_->step(in.gameKeys);
        std::memset(window_.ui, 0, sizeof window_.ui);
        EXPECT_FALSE(pilot_active(&pilot()));
        EXPECT_EQ(pilot().stopped, PILOT_STOP_INTERRUPTED);
        EXPECT_EQ(_diverPos(game()), before);
        EXPECT_EQ(game()->current, fathom);
        EXPECT_EQ(screens_open(&session()->screens), SCREEN_NONE);
        // Held on, the key is still not the game's; let go, the next press is.
        run_->step(in.gameKeys);
        EXPECT_EQ(_diverPos(game()), before);
        run_->step(0);
        EXPECT_FALSE(pilot_active(&pilot()));
    }
}

// Nothing left to explore: said on the status line, not on the log, also over the hover of a
// pointer resting on the map, until the pointer moves on or the player presses a key.
TEST_F(Flown, ExploringAKnownFathomSaysSoOnTheStatusLine) {
    FathomData* fathom = &game()->fathoms[game()->current];
    const Entity diver = fathom->entities[_get_playerIndex(fathom)];
    fixture_openRoom(fathom);
    fixture_put(fathom, 0, diver, {10, 10});
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "cleared by a key" : "cleared by the pointer");
        window_.pointer = _pixelOf({12, 10});
        tap(UIKEY_EXPLORE);
        EXPECT_EQ(pilot().stopped, PILOT_STOP_EXPLORED);
        EXPECT_TRUE(statusShows("Nothing left to explore."));
        EXPECT_TRUE(statusShows("Nothing left to explore.")) << "stands from frame to frame";
        for (const std::string& line : fixture_messages(ctx())) EXPECT_EQ(line.find("explore"), std::string::npos) << line;
        if (byKey) run_->press(INPUT_ESC);
        else window_.pointer = _pixelOf({13, 10});
        EXPECT_TRUE(statusShows("water"));
        EXPECT_FALSE(statusShows("Nothing left to explore."));
    }
}

// The hover over a creature in view gives its danger line whole, in the warning colour when one
// of its blows could take more than a quarter of the diver's O2.
TEST_F(Flown, TheHoverOverACreatureShowsItsDanger) {
    FathomData* fathom = &game()->fathoms[game()->current];
    const Entity diver = fathom->entities[_get_playerIndex(fathom)];
    fixture_openRoom(fathom);
    fixture_put(fathom, 0, diver, {10, 10});
    for (const bool strong : {false, true}) {
        SCOPED_TRACE(strong ? "strong" : "weak");
        Entity* creature = fixture_put(fathom, 1, fixture_creature(ET_KRAKEN), {14, 10});
        creature->strength = strong ? 1000 : 1;
        PilotDanger danger{};
        ASSERT_TRUE(pilot_dangerAt(game(), {14, 10}, &danger));
        ASSERT_EQ(danger.warn, strong);
        window_.pointer = _pixelOf({14, 10});
        int colour = -1;
        EXPECT_TRUE(statusShows(danger.text, &colour)) << danger.text;
        EXPECT_EQ(colour == 6, strong);
    }
    // Over the diver or water, the hover names the cell as before.
    window_.pointer = _pixelOf({10, 10});
    EXPECT_TRUE(statusShows("you"));
}
}  // namespace
