// Room features stamped into a fathom: which rooms a depth allows, where they land, and what they
// leave on the map.
#include "support/fixture.h"
#include "support/keyed_draws.h"
#include "support/log_capture.h"
#include "world/feature.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/game_local.h"
#include "world/tilemap.h"

namespace {

// One attempt (3 -> 1, 2 -> 0) at room `room`, top-left corner at `offset`, scripted in `keyed`
// and installed as the random source of `sys`.
void scriptOneRoom(SysState* sys, KeyedDraws* keyed, int room, Point offset, int boundX, int boundY) {
    // Answers are keyed by the upper bound of the draw, not by the order of calls. A bound without
    // a scripted answer goes to the fallback, which keeps its results below `max`. Clearing
    // `bounds` lets a test check which draws its own room caused.
    keyed->script.clear();
    keyed->bounds.clear();
    keyed->fallback = [](int max) { return std::rand() % max; };
    keyed->script[3] = {1};
    keyed->script[2] = {0};
    keyed->script[7] = {room};
    keyed->script[boundX] = {offset.x};
    // The y answer is appended rather than assigned. If a room had the same bound for both axes,
    // an assignment would throw away the x answer, whereas this queues y behind it.
    keyed->script[boundY].push_back(offset.y);
    sys_setRandomSource(sys, scriptedSource, keyed);
}

// Any type other than wall or hide shows as a space, so a picture tells rock from open cells but
// not one kind of open cell from another.
char glyphOf(const Tile& t) { return t.type == TILE_WALL ? '#' : t.type == TILE_HIDE ? '~' : ' '; }

// Both corners belong to the picture: from {46, 8} to {59, 19} it has 12 rows of 14 characters.
std::vector<std::string> picture(const TileMap& map, Point a, Point b) {
    std::vector<std::string> rows;
    for (int y = a.y; y <= b.y; ++y) {
        std::string row;
        for (int x = a.x; x <= b.x; ++x) row.push_back(glyphOf(map.tiles[x + y * map.size.x]));
        rows.push_back(row);
    }
    return rows;
}

// Inactive slots are skipped, so leftover records do not count. A name listed twice would count
// its creatures twice.
int countNamed(const FathomData& f, std::initializer_list<Name> names) {
    int n = 0;
    for (const Entity& e : f.entities)
        for (Name name : names) n += e.active && e.name == name;
    return n;
}

class FeatureTest : public testing::Test {
protected:
    void SetUp() override {
        // The fallback of scriptOneRoom draws from std::rand, so a fixed seed makes the unscripted
        // draws the same on each run.
        std::srand(11);
        game = std::make_unique<GameData>();
        for (int i = 0; i < IST_MAX; ++i) {
            game->charmTypes[i] = static_cast<ItemSubtype>(i);
            game->conchTypes[i] = static_cast<ItemSubtype>(i);
        }
        fathom = &game->fathoms[0];
        *fathom = game_null_fathomdata(ctx);
        // Starting from solid rock means that every cell found open after feature_process was
        // opened by a room. Tests interested in the walls a room brings fill with water instead.
        fill(tilemap_rockTile());
        // `placer` was made from the address of `room` before SetUp ran, so `room` is refilled in
        // place. Tests that call SetUp again replace `game`, and this assignment is what points
        // the placer at the new one.
        room = {ctx, game.get()};
    }
    // `keyed` is destroyed before `context`, as it is declared after it. Removing the random
    // source first keeps the context from holding a pointer to a script that no longer exists.
    void TearDown() override { sys_setRandomSource(&ctx->sys, nullptr, nullptr); }
    void fill(Tile tile) {
        for (Tile& t : fathom->tileMap.tiles) t = tile;
    }
    int activeItems() const {
        int n = 0;
        for (const Item& item : fathom->items) n += item.active;
        return n;
    }
    std::unique_ptr<GameContext> context = fixture_newContext();
    GameContext* ctx = context.get();
    KeyedDraws keyed;
    std::unique_ptr<GameData> game;
    FathomData* fathom = nullptr;
    // The rooms' items and creatures placed as a new game places them, on the context whose
    // generator the room draws from, so that every draw falls in one sequence.
    GameRoomPlacement room{};
    const FeaturePlacer placer = _game_roomPlacer(&room);
};
}  // namespace

// Room 6 as drawn, and as it must appear stamped into solid rock: '.' keeps the rock, a space
// opens water.
const char* const kRoom6[] = {
    "....#... ...", ".. ...#.#...", "..#.#... ...", ".. ...#.#.#.", "..#.#... ...",
    ".. ...#.#.#.", "#.#.#... ...", ".. ...#.#.#.", "..#.#... ...", ".. ...#.....",
};
// The row inside `frame` characters of rock: '.' keeps the rock, a space opens water.
std::string intoRock(const char* templateRow, const char* before, const char* after) {
    // A template row of 12 characters becomes 14 with a '#' on both sides, or 13 with one side.
    // Every template character but the space turns into '#', so the result can be compared with a
    // row of picture().
    std::string row(before);
    for (const char* c = templateRow; *c != '\0'; ++c) row.push_back(*c == ' ' ? ' ' : '#');
    row.append(after);
    return row;
}

TEST_F(FeatureTest, TheWidestRoomLandsWhollyOnTheMapAwayFromTheLastRowAndColumn) {
    // Answers at the top of every range: three attempts, all room 6 at (47, 9).
    keyed.script.clear();
    keyed.bounds.clear();
    // Each draw returns the largest value it may, so 7 gives room 6, 48 gives x = 47 and 10 gives
    // y = 9. The room then fills columns 47 to 58 and rows 9 to 18, which leaves column 59 and row
    // 19 as rock. Repeated attempts stamp the same cells again.
    keyed.fallback = [](int max) { return max - 1; };
    sys_setRandomSource(&ctx->sys, scriptedSource, &keyed);
    feature_process(&ctx->sys, fathom, 0, placer);
    EXPECT_EQ(std::vector<int>(keyed.bounds.begin(), keyed.bounds.begin() + 5), (std::vector<int>{3, 2, 7, 48, 10}));
    std::vector<std::string> want = {std::string(14, '#')};
    for (const char* row : kRoom6) want.push_back(intoRock(row, "#", "#"));
    want.push_back(std::string(14, '#'));
    EXPECT_EQ(picture(fathom->tileMap, {46, 8}, {59, 19}), want);
}

// At {0, 0} there is no rock above or to the left of the room, so the expected picture has a
// border just on the right, at column 12, and below, at row 10.
TEST_F(FeatureTest, OffsetsStartAtTheMapCorner) {
    scriptOneRoom(&ctx->sys, &keyed, 6, {0, 0}, 48, 10);
    feature_process(&ctx->sys, fathom, 0, placer);
    std::vector<std::string> want;
    for (const char* row : kRoom6) want.push_back(intoRock(row, "", "#"));
    want.push_back(std::string(13, '#'));
    EXPECT_EQ(picture(fathom->tileMap, {0, 0}, {12, 10}), want);
}

TEST_F(FeatureTest, RoomsForDeeperWaterAreSkippedWithoutAnotherTry) {
    struct Case { int room; int minLevel; Point bound; };
    // The bounds shrink with the size of the room. Room 6 is 12 wide and 10 high and has {48, 10};
    // room 2 is 7 by 7 and has {53, 13}. In both, size and bound add up to 60 columns and 20 rows.
    const Case cases[] = {{0, 0, {54, 15}}, {1, 8, {47, 15}}, {2, 0, {53, 13}}, {3, 10, {48, 12}},
                          {4, 3, {54, 15}}, {5, 0, {55, 15}}, {6, 0, {48, 10}}};
    for (const Case& c : cases) {
        for (int level : {c.minLevel - 1, c.minLevel}) {
            // Rooms allowed from level 0 have no shallower level to test.
            if (level < 0) continue;
            SCOPED_TRACE(testing::Message() << "room " << c.room << " level " << level);
            // A fresh fathom of rock is needed for each pass, or cells opened by the previous room
            // would be counted in `open`.
            SetUp();
            scriptOneRoom(&ctx->sys, &keyed, c.room, {5, 3}, c.bound.x, c.bound.y);
            feature_process(&ctx->sys, fathom, level, placer);
            int open = 0;
            for (const Tile& t : fathom->tileMap.tiles) open += t.type != TILE_WALL;
            if (level < c.minLevel) {
                EXPECT_EQ(open, 0);
                // Three recorded draws and no more show that the room was turned down before an
                // offset was drawn, and that no second room was picked in its place.
                EXPECT_EQ(keyed.bounds, (std::vector<int>{3, 2, 7}));
            } else {
                EXPECT_GT(open, 0);
                ASSERT_GE(keyed.bounds.size(), 5u);
                EXPECT_EQ(keyed.bounds[3], c.bound.x);
                EXPECT_EQ(keyed.bounds[4], c.bound.y);
            }
        }
    }
}

// The room's corner is at {10, 5} and its middle cell 3 further on both axes, so the charm lies at
// {13, 8}. The eight anemones form four arms of two cells around it.
TEST_F(FeatureTest, TheAnemoneCrossHoldsEightAnemonesOnTheirCellsAroundACharm) {
    fill(tilemap_waterTile());
    scriptOneRoom(&ctx->sys, &keyed, 2, {10, 5}, 53, 13);
    feature_process(&ctx->sys, fathom, 0, placer);
    EXPECT_EQ(picture(fathom->tileMap, {10, 5}, {16, 11}),
              (std::vector<std::string>{"       ", "  # #  ", " ## ## ", "       ", " ## ## ", "  # #  ", "       "}));
    ASSERT_EQ(activeItems(), 1);
    EXPECT_EQ(fathom->items[0].type, IT_CHARM);
    EXPECT_EQ(fathom->items[0].pos, (Point{13, 8}));
    EXPECT_EQ(countNamed(*fathom, {NAME_ANEMONE}), 8);
    for (Point cell : {Point{13, 6}, Point{13, 7}, Point{11, 8}, Point{12, 8}, Point{14, 8},
                       Point{15, 8}, Point{13, 9}, Point{13, 10}}) {
        const int i = game_pointEntityIndex(fathom, cell);
        // game_pointEntityIndex gives -1 for a cell without a creature, so the test must stop here
        // before using the result as an index.
        ASSERT_NE(i, -1) << cell.x << "," << cell.y;
        EXPECT_EQ(fathom->entities[i].name, NAME_ANEMONE);
    }
}

// The squatter holds {13, 6}, one of the cells meant for an anemone. All eight anemones must still
// appear, so the displaced one is moved rather than dropped, and the squatter, whose null entity
// carries NAME_YOU, keeps its cell.
TEST_F(FeatureTest, ACreatureWhoseCellIsTakenGoesToAnotherFreeCell) {
    fill(tilemap_waterTile());
    Entity squatter = game_null_entity();
    game_spawnAt(ctx, fathom, squatter, {13, 6});
    scriptOneRoom(&ctx->sys, &keyed, 2, {10, 5}, 53, 13);
    feature_process(&ctx->sys, fathom, 0, placer);
    EXPECT_EQ(countNamed(*fathom, {NAME_ANEMONE}), 8);
    EXPECT_EQ(fathom->entities[game_pointEntityIndex(fathom, {13, 6})].name, NAME_YOU);
}

TEST_F(FeatureTest, EachRoomLetterBringsItsCreature) {
    struct Case { int room; Point bound; std::initializer_list<Name> names; int count; };
    const Case cases[] = {
        {0, {54, 15}, {NAME_BUBBLE}, 6},
        {1, {47, 15}, {NAME_MERMAID, NAME_MERMAN, NAME_MERMADAME}, 2},
        {3, {48, 12}, {NAME_KRAKEN}, 1},
        {4, {54, 15}, {NAME_CUTTLEFISH}, 4},
        {5, {55, 15}, {NAME_WHITEBAIT}, 6},
    };
    // Level 19 is deep enough for each of these rooms. Comparing the count of all active creatures
    // as well as the named ones shows that nothing else came along; for room 1 any mix of the
    // three names may make up the 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "room " << c.room);
        SetUp();
        scriptOneRoom(&ctx->sys, &keyed, c.room, {5, 3}, c.bound.x, c.bound.y);
        feature_process(&ctx->sys, fathom, 19, placer);
        int active = 0;
        for (const Entity& e : fathom->entities) active += e.active;
        EXPECT_EQ(active, c.count);
        EXPECT_EQ(countNamed(*fathom, c.names), c.count);
        // Room creatures come empty-handed, merfolk included.
        for (const Entity& e : fathom->entities) {
            if (e.active) { EXPECT_FALSE(e.inventory[0].active); }
        }
    }
}

TEST_F(FeatureTest, AFullCreatureTableDropsTheCreaturesButStampsTheRoom) {
    fill(tilemap_waterTile());
    // The fillers all stand on row 19, several to a cell, well below the room's rows 5 to 9.
    // Creatures are therefore refused for lack of a slot, not for lack of a free cell.
    for (int i = 0; i < MAX_ENTITIES; ++i) {
        fathom->entities[i] = game_null_entity();
        fathom->entities[i].active = true;
        fathom->entities[i].pos = {i % 40, 19};
    }
    scriptOneRoom(&ctx->sys, &keyed, 0, {20, 5}, 54, 15);
    LogCapture capture(&ctx->sys.log);
    feature_process(&ctx->sys, fathom, 0, placer);
    const std::string log = capture.text();
    EXPECT_NE(log.find("Couldn't find a free entity space, not spawning."), std::string::npos);
    EXPECT_EQ(countNamed(*fathom, {NAME_BUBBLE}), 0);
    // The picture shows the walls of room 0 complete, so a creature that can't be placed must not
    // stop the rest of the stamping.
    EXPECT_EQ(picture(fathom->tileMap, {20, 5}, {25, 9}),
              (std::vector<std::string>{" #### ", "##  ##", "#    #", "##  ##", " #### "}));
}
