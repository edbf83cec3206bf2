#include <gtest/gtest.h>

#include <string>

#include "lib/libastar/astar.h"
#include "support/fixture.h"
#include "world/tilemap.h"

namespace {

using Creature = FixtureTest;

TEST_F(Creature, WithoutSentienceOrWhileBlindItDriftsAtRandom) {
    fixture_put(fathom, 1, fixture_creature(ET_SCUBA), {10, 10});
    Entity* bubble = fixture_put(fathom, 0, fixture_creature(ET_BUBBLE), {10, 7});
    ScriptedDraws draws{ctx, {{4, DIR_LEFT}}};
    _game_ai(ctx, game.get(), 0);
    EXPECT_EQ(bubble->pos, (Point{9, 7}));

    Entity* mermaid = fixture_put(fathom, 0, fixture_creature(ET_MERMAID), {10, 7});
    mermaid->inventory[0] = fixture_conch(CONCH_MAPPING, IST_AZURE);
    mermaid->blindTimer = 2;
    draws.add({{4, DIR_UP}});  // no fire draw, no route: a random step
    _game_ai(ctx, game.get(), 0);
    EXPECT_EQ(mermaid->pos, (Point{10, 6}));
    EXPECT_FALSE(mermaid->hunting);
}

TEST_F(Creature, OutOfTheDiversSightItNeitherNoticesNorFires) {
    fixture_put(fathom, 1, fixture_creature(ET_SCUBA), {10, 10});
    Entity* mermaid = fixture_put(fathom, 0, fixture_creature(ET_MERMAID), {10, 9});
    mermaid->inventory[0] = fixture_conch(CONCH_MAPPING, IST_AZURE);
    fixture_setVisible(fathom, {10, 9}, false);
    ScriptedDraws draws{ctx, {{4, DIR_LEFT}}};
    _game_ai(ctx, game.get(), 0);
    EXPECT_EQ(mermaid->lastKnownPlayerPos, (Point{0, 0}));
    EXPECT_FALSE(mermaid->hunting);
    EXPECT_EQ(mermaid->pos, (Point{9, 9}));
}

TEST_F(Creature, FiresUpAtTheDiverThreeCellsAboveThroughAWall) {
    fixture_put(fathom, 1, fixture_creature(ET_SCUBA), {10, 5});
    Entity* mermaid = fixture_put(fathom, 0, fixture_creature(ET_MERMAID), {10, 8});
    mermaid->inventory[1] = fixture_conch(CONCH_MAPPING, IST_AZURE);
    fixture_setTile(fathom, {10, 7}, TILE_WALL);
    // One in four, then the firing: distance, then the breakage draw (kept).
    ScriptedDraws draws{ctx, {{4, 0}, {3, 0}, {5, 1}}};
    _game_ai(ctx, game.get(), 0);
    EXPECT_EQ(fixture_messages(ctx), std::vector<std::string>{"Mermaid fired azure conch."});
    EXPECT_TRUE(mermaid->hunting);
    EXPECT_EQ(mermaid->lastKnownPlayerPos, (Point{10, 5}));
    EXPECT_EQ(mermaid->pos, (Point{10, 8}));
}

struct LineCase {
    const char* name;
    Point mermaidAt;  // the diver stands at (20, 10)
};

class NoFire : public FixtureTest, public testing::WithParamInterface<LineCase> {};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

TEST_P(NoFire, OutOfLineOrReachItHuntsInstead) {
    fixture_put(fathom, 1, fixture_creature(ET_SCUBA), {20, 10});
    Entity* mermaid = fixture_put(fathom, 0, fixture_creature(ET_MERMAID), GetParam().mermaidAt);
    mermaid->inventory[0] = fixture_conch(CONCH_DEATH, IST_INKY);
    const Point before = mermaid->pos;
    // The fire draw succeeds but there is no line; then the hunt's two draws keep it hunting.
    ScriptedDraws draws{ctx, {{4, 0}, {10, 1}, {30, 1}}};
    _game_ai(ctx, game.get(), 0);
    EXPECT_TRUE(fixture_messages(ctx).empty());
    EXPECT_TRUE(mermaid->hunting);
    const int before_d = std::abs(before.x - 20) + std::abs(before.y - 10);
    const int after_d = std::abs(mermaid->pos.x - 20) + std::abs(mermaid->pos.y - 10);
    EXPECT_EQ(after_d, before_d - 1) << "it steps along a shortest route";
}

INSTANTIATE_TEST_SUITE_P(Cases, NoFire,
                         testing::Values(LineCase{"FiveCellsRight", {25, 10}}, LineCase{"FiveCellsAbove", {20, 5}},
                                         LineCase{"OneOffTheColumn", {21, 13}},
                                         LineCase{"OneOffTheRow", {16, 11}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Creature, ScaredItStepsAwayExceptOneTurnInThree) {
    fixture_put(fathom, 1, fixture_creature(ET_SCUBA), {20, 10});
    Entity* fish = fixture_put(fathom, 0, fixture_creature(ET_WHITEBAIT), {21, 10});
    fish->scared = true;
    ScriptedDraws draws{ctx, {{3, 1}, {10, 1}, {30, 1}}};
    _game_ai(ctx, game.get(), 0);
    EXPECT_EQ(fish->pos, (Point{22, 10}));

    // The one-in-three draw: a random step, here straight back into the diver, an attack.
    fish = &fathom->entities[0];
    draws.add({{3, 0}, {10, 1}, {30, 1}, {4, DIR_LEFT}, {2, 0}});
    fish->pos = {21, 10};
    _game_ai(ctx, game.get(), 0);
    EXPECT_EQ(fish->pos, (Point{21, 10}));
    EXPECT_EQ(fixture_messages(ctx), std::vector<std::string>{"Whitebait missed you."});
}

TEST_F(Creature, HuntingDrawsCanEndTheHuntAndTheFright) {
    fixture_put(fathom, 1, fixture_creature(ET_SCUBA), {20, 10});
    Entity* fish = fixture_put(fathom, 0, fixture_creature(ET_WHITEBAIT), {25, 10});
    fish->scared = true;
    ScriptedDraws draws{ctx, {{3, 1}, {10, 0}, {30, 0}}};
    _game_ai(ctx, game.get(), 0);
    EXPECT_FALSE(fish->hunting);
    EXPECT_FALSE(fish->scared);
}

// ---- routes ----

TEST_F(Creature, RouteGoesAroundAWall) {
    // A wall from (10, 1) down to (10, 17) leaves a gap at the bottom only.
    for (int y = 1; y <= 17; ++y) fixture_setTile(fathom, {10, y}, TILE_WALL);
    EXPECT_EQ(_get_aiPath(fathom, {9, 3}, {11, 3}), (Point{0, 1}));
    EXPECT_EQ(_get_aiPath(fathom, {9, 18}, {11, 3}), (Point{1, 0}));
}

// Guards the grid of route costs against telling any cell otherwise than the free-cell test the
// hunt was first written with: the two ends open even when someone stands there, rock and
// occupied cells blocked, seaweed and inactive slots' cells open.
TEST_F(Creature, RouteCostsAreTheFreeCellTestOfEveryCell) {
    fixture_setTile(fathom, {5, 5}, TILE_WALL);
    fixture_setTile(fathom, {6, 5}, TILE_HIDE);
    fixture_setTile(fathom, {0, 0}, TILE_WALL);
    fixture_put(fathom, 0, fixture_creature(ET_TURTLE), {7, 5});   // the searcher
    fixture_put(fathom, 1, fixture_creature(ET_SCUBA), {40, 12});  // the goal
    fixture_put(fathom, 2, fixture_creature(ET_KRAKEN), {8, 5});
    fixture_put(fathom, 3, fixture_creature(ET_KRAKEN), {59, 19});
    fixture_put(fathom, 4, fixture_creature(ET_KRAKEN), {9, 5})->active = false;
    const struct {
        Point start, finish;
    } queries[] = {{{7, 5}, {40, 12}}, {{40, 12}, {7, 5}}, {{5, 5}, {0, 0}}, {{8, 5}, {8, 5}}};
    for (const auto& q : queries) {
        uint8_t costs[MAP_TILES];
        _fillRouteCosts(fathom, q.start, q.finish, costs);
        for (int i = 0; i < MAP_TILES; ++i) {
            const Point p = tilemap_tilePositionFromIndex(&fathom->tileMap, i);
            const bool end = p == q.start || p == q.finish;
            const uint8_t wanted = end || game_pointFree(fathom, p) ? 1 : ASTAR_BLOCKED;
            ASSERT_EQ(costs[i], wanted) << "cell (" << p.x << ", " << p.y << ")";
        }
    }
}

TEST_F(Creature, CrowdedCorridorGivesTheBestPartialRoute) {
    // A corridor along row 5 walled on both sides, blocked by two creatures at x = 20 and 21.
    for (int x = 1; x < MAP_WIDTH - 1; ++x) {
        fixture_setTile(fathom, {x, 4}, TILE_WALL);
        fixture_setTile(fathom, {x, 6}, TILE_WALL);
    }
    for (int y = 1; y < MAP_HEIGHT - 1; ++y)
        if (y != 5) fixture_setTile(fathom, {15, y}, TILE_WALL);
    fixture_put(fathom, 3, fixture_creature(ET_TURTLE), {20, 5});
    fixture_put(fathom, 4, fixture_creature(ET_TURTLE), {21, 5});
    // Blocked: the search's compromise still leads toward the crowd.
    EXPECT_EQ(_get_aiPath(fathom, {16, 5}, {30, 5}), (Point{1, 0}));
    // Standing next to the crowd with nowhere nearer to go: no route.
    EXPECT_EQ(_get_aiPath(fathom, {19, 5}, {30, 5}), (Point{0, 0}));
    // Start equal to the goal: no route.
    EXPECT_EQ(_get_aiPath(fathom, {16, 5}, {16, 5}), (Point{0, 0}));
    // The crowd gone, its emptied slots keeping their positions: each query sees the corridor open.
    fathom->entities[3].active = false;
    fathom->entities[4].active = false;
    EXPECT_EQ(_get_aiPath(fathom, {19, 5}, {30, 5}), (Point{1, 0}));
}

}  // namespace
