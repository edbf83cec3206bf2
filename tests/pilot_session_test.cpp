// The pilot flown through the session's update step as the program runs it: `x` and a click start
// it, it presses the game's keys through the input tables (a diagonal as its two direction keys
// at once, so its games record and verify like any other), any key or click of the player stops
// it cleanly, and the status line tells why it stopped and how dangerous a creature under the
// mouse is. Whole fathoms of the seas players met are explored as a player would, by pressing `x`
// again after each stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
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
#include "world/tilemap.h"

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
constexpr int kStatusRow = kSceneOffset.y + MAP_HEIGHT + 1;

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

const Entity* _diver(const GameData* game) {
    const FathomData& fathom = game->fathoms[game->current];
    const int i = _get_playerIndex(&fathom);
    return i < 0 ? nullptr : &fathom.entities[i];
}

int _seenCells(const GameData* game) {
    int count = 0;
    for (const Tile& t : game->fathoms[game->current].tileMap.tiles) count += t.seen;
    return count;
}

// The current fathom as the diver knows it, for failure messages: '?' never seen, '#' rock, '~'
// seaweed, '.' water, creatures in view by their glyph, '*' on the cells of `marks`, '@' the diver.
std::string _mapText(const GameData* game, const std::set<int>& marks = {}) {
    const FathomData& fathom = game->fathoms[game->current];
    std::vector<std::string> rows(MAP_HEIGHT, std::string(MAP_WIDTH, '?'));
    for (int i = 0; i < MAP_TILES; ++i) {
        const Tile& t = fathom.tileMap.tiles[i];
        if (t.seen) rows[i / MAP_WIDTH][i % MAP_WIDTH] = t.type == TILE_WALL ? '#' : t.type == TILE_HIDE ? '~' : '.';
        if (marks.count(i)) rows[i / MAP_WIDTH][i % MAP_WIDTH] = '*';
    }
    for (const Entity& e : fathom.entities)
        if (e.active && tilemap_visible(&fathom.tileMap, e.pos))
            rows[e.pos.y][e.pos.x] = e.player ? '@' : static_cast<char>(e.character ? e.character : 'o');
    std::string text;
    for (const std::string& row : rows) text += row + "\n";
    return text;
}

// The cells a flood of the diver's own steps (the rules' answer, eight ways) reaches from where it
// stands, through every open cell whether seen or not.
std::set<int> _reachable(const GameData* game) {
    const FathomData& fathom = game->fathoms[game->current];
    const Entity* diver = _diver(game);
    if (diver == nullptr) return {};
    std::set<int> reached{diver->pos.y * MAP_WIDTH + diver->pos.x};
    std::vector<Point> queue{diver->pos};
    for (size_t head = 0; head < queue.size(); ++head)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const Point n = {queue[head].x + dx, queue[head].y + dy};
                if (!game_stepEnters(&fathom, diver, queue[head], n)) continue;
                if (reached.insert(n.y * MAP_WIDTH + n.x).second) queue.push_back(n);
            }
    return reached;
}

// A seeded game as the program plays it, with its screens on, the fake mouse installed and the
// title left behind.
class Flown : public testing::Test {
protected:
    void SetUp() override { begin(2); }
    void begin(uint32_t seed) {
        if (run_) end();
        std::memset(window_.ui, 0, sizeof window_.ui);
        window_.clickWaits = false;
        window_.pointer = {-1, -1};
        run_ = std::make_unique<LiveRun>(RecordOptions{true, seed}, &out_);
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
    void end() {
        sys_setUiKeySource(&ctx()->sys, nullptr, nullptr);
        sys_setPlatform(&ctx()->sys, nullptr, nullptr);
        recorder_.reset();
        run_.reset();
    }
    void TearDown() override { end(); }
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
    // The text drawn on the second status line that holds `text` (its column in `column`), in
    // which colour; false when there is none.
    bool statusShows(const std::string& text, int* colour = nullptr, int* column = nullptr) {
        draw_recorder_clear(recorder_.get());
        draw();
        for (const DrawCall& c : draw_recorder_calls(recorder_.get()))
            if (c.kind == DrawCall::STRING && c.pos.y == kStatusRow && c.text.find(text) != std::string::npos) {
                if (colour) *colour = c.colour;
                if (column) *column = c.pos.x;
                return c.pos.x >= 0 && c.pos.x + static_cast<int>(c.text.size()) <= 60;
            }
        return false;
    }
    std::string statusLine() { return pilot_stopLine(&pilot()).text; }
    // The player steps the diver by `move` itself (a diagonal as two keys at once).
    void playerStep(Point move) {
        Input keys[2];
        const int count = pilot_keys(move, keys);
        uint32_t mask = 0;
        for (int i = 0; i < count; ++i) mask |= 1u << keys[i];
        run_->press(mask);
    }

    // `x` pressed again after every stop, as a player would, until it says there is nothing left
    // or stops for good (a press that takes no turn twice running, with nothing the player does
    // between). The player fights a creature that comes at the diver when exploring refuses for
    // it. Each cell the diver stands on while exploring is checked: it never goes back to one it
    // has left without news in between (a cell seen for the first time, an item seen or stood
    // on, a creature that stopped it). The O2 never falls below a third while it flies.
    struct Exploration {
        std::vector<PilotStop> stops;
        std::string failure;  // the first broken rule, with the map
        int pilotSteps = 0;
    };
    Exploration exploreUntilStopped(int mostPresses = 400) {
        Exploration out;
        std::set<int> left;  // cells stood on and left since the last news
        int seen = _seenCells(game());
        int idle = 0;
        Point at = _diverPos(game());
        const auto fail = [&](const std::string& why) {
            if (out.failure.empty()) out.failure = why + "\n" + _mapText(game(), left);
        };
        for (int press = 0; press < mostPresses && run_->diverAlive(); ++press) {
            const uint64_t turns = game_diverTurnsPlayed(ctx());
            tap(UIKEY_EXPLORE);
            for (int steps = 0; steps < 4000; ++steps) {
                const Entity* diver = _diver(game());
                if (diver == nullptr) break;
                if (pilot_active(&pilot()) && diver->o2 < diver->maxo2 / 3) fail("the pilot flew with O2 below a third");
                const Point now = diver->pos;
                if (now != at) {
                    ++out.pilotSteps;
                    left.insert(at.y * MAP_WIDTH + at.x);
                    if (left.count(now.y * MAP_WIDTH + now.x))
                        fail("went back to (" + std::to_string(now.x) + "," + std::to_string(now.y) + ") without news");
                    at = now;
                }
                // What the step that came here brought: the cells left before it are free again.
                const int seenNow = _seenCells(game());
                if (seenNow > seen || pilot().stopped == PILOT_STOP_CREATURE || pilot().stopped == PILOT_STOP_ITEM ||
                    pilot().stopped == PILOT_STOP_HUNTED || pilot().stopped == PILOT_STOP_IN_REACH)
                    left.clear();
                seen = std::max(seen, seenNow);
                if (!pilot_active(&pilot())) break;
                run_->step(0);
            }
            out.stops.push_back(pilot().stopped);
            if (pilot().stopped == PILOT_STOP_EXPLORED || !run_->diverAlive()) break;
            const bool tookTurns = game_diverTurnsPlayed(ctx()) != turns;
            if (pilot().stopped == PILOT_STOP_HUNTED || pilot().stopped == PILOT_STOP_IN_REACH) {
                fight();
                // A hunter out of sight: a turn passes while the player looks out for it.
                if (game_diverTurnsPlayed(ctx()) == turns) run_->press(INPUT_WAIT);
                left.clear();
                at = _diverPos(game());
                idle = 0;
                continue;
            }
            idle = tookTurns ? 0 : idle + 1;
            if (idle >= 2 || pilot().stopped == PILOT_STOP_LOW_O2) break;
        }
        return out;
    }
    // As a player does when exploring refuses for a creature coming at the diver: waits for it,
    // and strikes it once it is beside the diver (the diver strikes the eight cells around it,
    // a creature the four), until none comes.
    void fight() {
        for (int turn = 0; turn < 300 && run_->diverAlive(); ++turn) {
            const FathomData& fathom = game()->fathoms[game()->current];
            const Entity* diver = _diver(game());
            bool coming = false;
            Point beside{0, 0};
            for (const Entity& e : fathom.entities) {
                if (!e.active || e.player || !tilemap_visible(&fathom.tileMap, e.pos) || !pilot_comesAt(&fathom, e, diver->pos))
                    continue;
                coming = true;
                if (std::max(std::abs(e.pos.x - diver->pos.x), std::abs(e.pos.y - diver->pos.y)) == 1)
                    beside = {e.pos.x - diver->pos.x, e.pos.y - diver->pos.y};
            }
            if (!coming) return;
            if (beside != Point{0, 0})
                playerStep(beside);
            else
                run_->press(INPUT_WAIT);
        }
    }

    TempWorkingDir dir_;
    LogTarget out_{};  // the program's standard output, captured
    LogCapture log_{&out_};
    std::unique_ptr<LiveRun> run_;
    std::unique_ptr<DrawRecorder> recorder_;
    SysPlatform platform_{};
    FakeWindow window_{};
};

std::string _stopsText(const std::vector<PilotStop>& stops) {
    std::string text;
    for (PilotStop s : stops) text += std::string(pilot_stopText(s)) + " | ";
    return text;
}

// A player's game of seed 7 explored with `x`, pressed again after each stop, to the end of the
// fathom: every step an ordinary key press (some of them two at once, a diagonal), the first stop
// for a creature that came into view told on the status line and not on the log; travel by a
// click back to where it began; and the game played so verifies from its recording alone.
TEST_F(Flown, ExploreMovesTheDiverAndItsGameVerifies) {
    begin(7);
    const Point start = _diverPos(game());
    tap(UIKEY_EXPLORE);
    flyUntilStopped();
    EXPECT_EQ(pilot().stopped, PILOT_STOP_CREATURE);
    EXPECT_NE(_diverPos(game()), start);
    EXPECT_TRUE(statusShows("A creature came into view."));
    for (const std::string& line : fixture_messages(ctx())) EXPECT_NE(line, "A creature came into view.");

    const Exploration e = exploreUntilStopped();
    EXPECT_EQ(e.failure, "");
    ASSERT_EQ(e.stops.back(), PILOT_STOP_EXPLORED) << _stopsText(e.stops);

    // Back to where it began, by a click on that remembered cell.
    const Point here = _diverPos(game());
    click(start);
    ASSERT_TRUE(pilot_active(&pilot())) << statusLine();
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

// The seas players met, each fathom explored with `x` as a player would (waiting for a creature
// that comes at the diver and striking it once beside it) until it stops for good: never back on
// a cell it left with nothing learnt between, never flying with O2 below a third, and when it says
// nothing is left, every cell a flood of the diver's own steps reaches is on the remembered map.
struct Sea {
    const char* name;
    uint32_t seed;
    int dives;       // from the first fathom, before exploring
    bool toTheEnd;   // "Nothing left to explore." is its last word
};
void PrintTo(const Sea& sea, std::ostream* os) { *os << sea.name; }
class Seas : public Flown, public testing::WithParamInterface<Sea> {};

TEST_P(Seas, ExploredWithoutGoingRoundInCircles) {
    const Sea& sea = GetParam();
    begin(sea.seed);
    for (int i = 0; i < sea.dives; ++i) run_->press(INPUT_DIVE);
    const Exploration e = exploreUntilStopped();
    EXPECT_EQ(e.failure, "");
    EXPECT_GT(e.pilotSteps, 20);
    if (!sea.toTheEnd) return;
    ASSERT_EQ(e.stops.back(), PILOT_STOP_EXPLORED) << _stopsText(e.stops) << "\n" << _mapText(game());
    std::set<int> unseen;
    for (int c : _reachable(game()))
        if (!game()->fathoms[game()->current].tileMap.tiles[c].seen) unseen.insert(c);
    EXPECT_TRUE(unseen.empty()) << "reachable and never seen ('*'):\n" << _mapText(game(), unseen);
}

INSTANTIATE_TEST_SUITE_P(Players, Seas,
                         testing::Values(Sea{"Seed1797698323", 1797698323u, 0, false}, Sea{"Seed42", 42, 0, true},
                                         Sea{"Seed42Fathom3", 42, 2, false}, Sea{"Seed7", 7, 0, true},
                                         Sea{"Seed2", 2, 0, true}),
                         [](const testing::TestParamInfo<Sea>& info) { return std::string(info.param.name); });

// A click off the map starts nothing; on a cell never seen it says so; on a remembered cell a
// diagonal line away, it travels there in as many turns as the larger of the two distances and
// stops on it.
TEST_F(Flown, TravelGoesTheShortWayToRememberedCellsOnly) {
    begin(7);
    FathomData* fathom = &game()->fathoms[game()->current];
    const Entity diver = *_diver(game());
    fixture_openRoom(fathom);
    fixture_put(fathom, 0, diver, {10, 10});
    for (int x = 20; x < 30; ++x) fathom->tileMap.tiles[5 * MAP_WIDTH + x].seen = false;
    click({-3, 4});
    EXPECT_FALSE(pilot_active(&pilot()));
    click({25, 5});
    EXPECT_FALSE(pilot_active(&pilot()));
    EXPECT_TRUE(statusShows("You have not seen that place."));
    for (const std::string& line : fixture_messages(ctx())) EXPECT_EQ(line.find("seen"), std::string::npos) << line;

    const uint64_t turns = game_diverTurnsPlayed(ctx());
    click({15, 7});
    ASSERT_TRUE(pilot_active(&pilot())) << statusLine();
    flyUntilStopped();
    EXPECT_EQ(pilot().stopped, PILOT_STOP_ARRIVED);
    EXPECT_EQ(_diverPos(game()), (Point{15, 7}));
    EXPECT_EQ(game_diverTurnsPlayed(ctx()) - turns, 5u) << "five across, three up: five steps";
}

// With a creature in view that can harm the diver and comes at it, neither explore nor travel
// starts, and the status line says why; the diver keeps its cell and no turn passes.
TEST_F(Flown, NeitherStartsWithAHunterInView) {
    FathomData* fathom = &game()->fathoms[game()->current];
    const Entity diver = *_diver(game());
    fixture_openRoom(fathom);
    fixture_put(fathom, 0, diver, {10, 10});
    fixture_put(fathom, 1, fixture_creature(ET_TURTLE), {16, 10});
    fathom->tileMap.tiles[5 * MAP_WIDTH + 40].seen = false;
    const uint64_t turns = game_diverTurnsPlayed(ctx());
    tap(UIKEY_EXPLORE);
    EXPECT_EQ(pilot().stopped, PILOT_STOP_HUNTED);
    EXPECT_TRUE(statusShows("A turtle is hunting you."));
    click({12, 12});
    EXPECT_EQ(pilot().stopped, PILOT_STOP_HUNTED);
    EXPECT_EQ(_diverPos(game()), (Point{10, 10}));
    EXPECT_EQ(game_diverTurnsPlayed(ctx()), turns);
    // Frightened, it runs: exploring goes.
    fathom->entities[1].scared = true;
    tap(UIKEY_EXPLORE);
    EXPECT_TRUE(pilot_active(&pilot())) << statusLine();
}

// Under darkness, whose map is forgotten after every turn, exploring does not start; its line is
// long, and reaches left over the level line with a blank cell before the depth.
TEST_F(Flown, ExploringRefusesUnderDarkness) {
    FathomData* fathom = &game()->fathoms[game()->current];
    fathom->entities[_get_playerIndex(fathom)].inventory[0] = fixture_charm(CHARM_DARKNESS, IST_INKY, true);
    tap(UIKEY_EXPLORE);
    EXPECT_EQ(pilot().stopped, PILOT_STOP_DARK);
    int column = -1;
    ASSERT_TRUE(statusShows("You cannot remember the way in this darkness.", nullptr, &column));
    EXPECT_LE(column + 45, 47) << "a blank cell before the depth in column 48";
    // The level line beneath is covered whole, the cells before the text too.
    const std::vector<DrawCall>& calls = draw_recorder_calls(recorder_.get());
    size_t level = calls.size();
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].kind == DrawCall::STRING && calls[i].pos.y == kStatusRow && calls[i].text.find("lvl") != std::string::npos)
            level = i;
    ASSERT_LT(level, calls.size());
    for (int x = 0; x < column; ++x) {
        bool covered = false;
        for (size_t i = level; i < calls.size(); ++i)
            covered = covered || (calls[i].kind == DrawCall::SPRITE && calls[i].pos == Point{x, kStatusRow} &&
                                  calls[i].frame == FONT_COVER_FRAME);
        EXPECT_TRUE(covered) << "column " << x;
    }
}

// An item seen and left behind stays on the map where it lay, drawn dimmed as the remembered map
// is, and the hover names it as remembered.
TEST_F(Flown, AnItemSeenAndLeftShowsDimmedAndTheHoverNamesIt) {
    FathomData* fathom = &game()->fathoms[game()->current];
    const Entity diver = *_diver(game());
    fixture_openRoom(fathom);
    for (int y = 1; y < MAP_HEIGHT - 1; ++y) fixture_setTile(fathom, {20, y}, TILE_WALL);
    fixture_setTile(fathom, {20, 10}, TILE_NONE);
    fixture_put(fathom, 0, diver, {10, 10});
    game_placeAt(ctx(), fathom, fixture_charm(CHARM_HASTE, IST_CORAL), {12, 10});
    _game_recalcFov(fathom);
    run_->press(INPUT_ESC);  // a step: the screens look at what the diver sees
    // Through the gap in the wall, out of view of the charm.
    for (int i = 0; i < 13; ++i) run_->press(1u << INPUT_RIGHT);
    fathom = &game()->fathoms[game()->current];
    ASSERT_EQ(_diverPos(game()), (Point{23, 10}));
    for (int i = 0; i < 3; ++i) run_->press(1u << INPUT_DOWN);
    ASSERT_FALSE(tilemap_visible(&fathom->tileMap, {12, 10}));
    draw_recorder_clear(recorder_.get());
    draw();
    const DrawCall* drawn = draw_recorder_spriteAt(recorder_.get(), pointAddPoint(kSceneOffset, {12, 10}));
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->frame, (Point{getFrameFromAscii('=', IST_CORAL).x + 32, getFrameFromAscii('=', IST_CORAL).y}))
        << "the dimmed glyph of the charm";
    window_.pointer = _pixelOf({12, 10});
    EXPECT_TRUE(statusShows("a coral charm (remembered)"));
    // Its cell seen again without it: gone from the map.
    fathom->items[0] = game_null_item();
    for (int i = 0; i < 3; ++i) run_->press(1u << INPUT_UP);
    for (int i = 0; i < 13; ++i) run_->press(1u << INPUT_LEFT);
    EXPECT_TRUE(statusShows("water"));
    EXPECT_FALSE(statusShows("charm"));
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
    FathomData* fathom = &game()->fathoms[game()->current];
    const Entity diver = *_diver(game());
    fixture_openRoom(fathom, false);
    fixture_put(fathom, 0, diver, {2, 10});
    _game_recalcFov(fathom);
    for (const Interrupt& in : interrupts) {
        SCOPED_TRACE(in.name);
        tap(UIKEY_EXPLORE);
        ASSERT_TRUE(pilot_active(&pilot())) << statusLine();
        run_->step(0);
        ASSERT_TRUE(pilot_active(&pilot())) << statusLine();
        const Point before = _diverPos(game());
        const int depth = game()->current;
        if (in.uiKey != UIKEY_MAX) window_.ui[in.uiKey] = window_.ui[UIKEY_ANYKEY] = true;
        window_.clickWaits = in.click;
        window_.clickAt = _pixelOf(before);
        run_->step(in.gameKeys);
        std::memset(window_.ui, 0, sizeof window_.ui);
        EXPECT_FALSE(pilot_active(&pilot()));
        EXPECT_EQ(pilot().stopped, PILOT_STOP_INTERRUPTED);
        EXPECT_EQ(_diverPos(game()), before);
        EXPECT_EQ(game()->current, depth);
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
// of its blows could take more than a quarter of the diver's O2; every text of the free part
// leaves a blank cell before the depth, and one before the level line or the experience it stands
// beside.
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
        int colour = -1, column = -1;
        EXPECT_TRUE(statusShows(danger.text, &colour, &column)) << danger.text;
        EXPECT_EQ(colour == 6, strong);
        EXPECT_LE(column + static_cast<int>(std::strlen(danger.text)), 47) << danger.text;
    }
    // Over the diver or water, the hover names the cell as before.
    window_.pointer = _pixelOf({10, 10});
    EXPECT_TRUE(statusShows("you"));
    // Regression: over the end-of-run summary the hover named the map it hides ("water
    // (remembered)" over "Deepest fathom reached").
    session()->screens.summary.shown = true;
    window_.pointer = _pixelOf({14, 10});
    EXPECT_FALSE(statusShows("kraken"));
}

// Regression: a text of twenty characters ran into the depth ("seaweed (remembered)fathoms: 10").
TEST_F(Flown, TheFreePartLeavesABlankBeforeTheDepth) {
    FathomData* fathom = &game()->fathoms[game()->current];
    const Entity diver = fathom->entities[_get_playerIndex(fathom)];
    fixture_openRoom(fathom);
    fixture_put(fathom, 0, diver, {10, 10});
    fixture_setTile(fathom, {30, 10}, TILE_HIDE);
    fixture_setVisible(fathom, {30, 10}, false);
    window_.pointer = _pixelOf({30, 10});
    int column = -1;
    ASSERT_TRUE(statusShows("seaweed (remembered)", nullptr, &column));
    EXPECT_EQ(column, 15) << "too long for its place beside the experience, it takes the experience's";
    const DrawCall* depth = nullptr;
    for (const DrawCall& c : draw_recorder_calls(recorder_.get()))
        if (c.kind == DrawCall::STRING && c.pos.y == kStatusRow && c.text.find("fathoms") != std::string::npos) depth = &c;
    ASSERT_NE(depth, nullptr);
    EXPECT_LT(column + 20, depth->pos.x) << "a blank cell between";
}
}  // namespace
