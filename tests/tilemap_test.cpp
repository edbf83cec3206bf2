// The tile map: cell queries, the cave generator's promises, drawing and the field of view.
// Maps are compared as pictures: '#' rock, ' ' open water, '~' seaweed.
#include "support/keyed_draws.h"
#include "world/tilemap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "support/draw_recorder.h"
#include "support/sources.h"
#include "sys/sys.h"

namespace {

char glyphOf(const Tile& t) {
    switch (t.type) {
    case TILE_WALL: return '#';
    case TILE_HIDE: return '~';
    case TILE_NONE: return ' ';
    default: return '?';
    }
}

// Rows y0..y1 of columns x0..x1, one string per row.
std::vector<std::string> picture(const TileMap& map, int x0, int y0, int x1, int y1, char (*cell)(const Tile&)) {
    std::vector<std::string> rows;
    for (int y = y0; y <= y1; ++y) {
        std::string row;
        for (int x = x0; x <= x1; ++x) row.push_back(cell(map.tiles[x + y * map.size.x]));
        rows.push_back(row);
    }
    return rows;
}

// 'V' visible (and seen), 's' seen only, '.' neither.
char viewOf(const Tile& t) { return t.visible ? (t.seen ? 'V' : '!') : (t.seen ? 's' : '.'); }

Tile& at(TileMap& map, Point p) { return map.tiles[p.x + p.y * map.size.x]; }
}  // namespace

TEST(TileMapQueries, IndexPositionCollisionAndVisibility) {
    TileMap map = tilemap_null_tileMap();
    EXPECT_EQ(map.size, (Point{60, 20}));
    EXPECT_EQ(map.numTiles, 1200);
    at(map, {3, 4}) = tilemap_rockTile();
    at(map, {5, 4}) = tilemap_seaweedTile();
    at(map, {6, 4}).visible = true;

    struct Case { Point p; int index; bool collides; bool visible; };
    const Case cases[] = {
        {{0, 0}, 0, false, false},       {{59, 19}, 1199, false, false}, {{1, 1}, 61, false, false},
        {{3, 4}, 243, true, false},      {{5, 4}, 245, false, false},    {{6, 4}, 246, false, true},
        {{60, 0}, -1, true, false},      {{0, 20}, -1, true, false},     {{-1, 5}, -1, true, false},
        {{0, -1}, -1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.p.x << ", " << c.p.y << ")");
        EXPECT_EQ(tilemap_indexFromTilePosition(&map, c.p), c.index);
        EXPECT_EQ(tilemap_collides(&map, c.p), c.collides);
        EXPECT_EQ(tilemap_visible(&map, c.p), c.visible);
        if (c.index >= 0) {
            EXPECT_EQ(tilemap_tilePositionFromIndex(&map, c.index), c.p);
        }
    }
}

TEST(TileMapTiles, KindsHaveTheirGlyphAndStartUnseen) {
    struct Case { Tile tile; Point frame; TileType type; };
    const Case cases[] = {{tilemap_rockTile(), {3, 3}, TILE_WALL},
                          {tilemap_waterTile(), {0, 0}, TILE_NONE},
                          {tilemap_seaweedTile(), {30, 11}, TILE_HIDE}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.tile.frame, c.frame);
        EXPECT_EQ(c.tile.type, c.type);
        EXPECT_FALSE(c.tile.seen);
        EXPECT_FALSE(c.tile.visible);
    }
    const TileMap empty = tilemap_null_tileMap();
    for (const Tile& t : empty.tiles) ASSERT_TRUE(t.type == TILE_NONE && !t.seen && !t.visible);
}

TEST(TileMapGenerate, EveryCaveIsOneEdgeConnectedRegionOfThreeKinds) {
    SysState sys = sys_newState();
    ScopedRandomSource standard(&sys, nullptr);
    for (unsigned seed = 1; seed <= 200; ++seed) {
        sys_seedRandom(&sys, seed);
        const TileMap map = tilemap_generate(&sys);
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        int open = 0, first = -1;
        for (int i = 0; i < map.numTiles; ++i) {
            const Tile& t = map.tiles[i];
            ASSERT_TRUE(t.type == TILE_NONE || t.type == TILE_WALL || t.type == TILE_HIDE);
            const Tile kind = t.type == TILE_WALL ? tilemap_rockTile()
                              : t.type == TILE_HIDE ? tilemap_seaweedTile() : tilemap_waterTile();
            ASSERT_EQ(t.frame, kind.frame);
            ASSERT_FALSE(t.seen || t.visible);
            if (t.type != TILE_WALL) {
                ++open;
                if (first < 0) first = i;
            }
        }
        ASSERT_GT(open, 0);
        // Flood the open cells (water and seaweed) from one of them: all must be reached.
        std::vector<bool> reached(map.numTiles, false);
        std::vector<int> stack = {first};
        reached[first] = true;
        int count = 0;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            ++count;
            const Point p = tilemap_tilePositionFromIndex(&map, i);
            for (Point d : {Point{1, 0}, Point{-1, 0}, Point{0, 1}, Point{0, -1}}) {
                const int j = tilemap_indexFromTilePosition(&map, pointAddPoint(p, d));
                if (j >= 0 && !reached[j] && map.tiles[j].type != TILE_WALL) {
                    reached[j] = true;
                    stack.push_back(j);
                }
            }
        }
        ASSERT_EQ(count, open);
    }
}

TEST(TileMapGenerate, WalkersPaintTheirPathAndSeaweedNeverStartsOnRock) {
    // Every step goes up, so the cave is the column above its start. Of the eight seaweed
    // walkers one starts on rock, one has length 0, one walks up the cave; the rest have length 0.
    KeyedDraws keyed;
    keyed.fallback = [](int) { return 0; };
    keyed.script[60] = {30, 5, 30, 30};   // cave x, then the seaweed walkers' x
    keyed.script[20] = {10, 5, 8, 5};     // cave y, then the seaweed walkers' y
    keyed.script[120] = {119, 0, 119};    // seaweed lengths
    SysState sys = sys_newState();
    ScopedRandomSource scripted(&sys, scriptedSource, &keyed);
    const TileMap map = tilemap_generate(&sys);

    const std::vector<std::string> expected = {
        "#~#", "#~#", "#~#", "#~#", "#~#", "#~#", "# #", "# #", "# #", "# #", "# #", "###",
    };
    EXPECT_EQ(picture(map, 29, 0, 31, 11, glyphOf), expected);
    int open = 0;
    for (const Tile& t : map.tiles) open += t.type != TILE_WALL;
    EXPECT_EQ(open, 11);
}

TEST(TileMapDraw, UnseenRememberedAndVisibleCellsUseTheirGlyphs) {
    TileMap map = tilemap_null_tileMap();
    at(map, {0, 0}) = tilemap_rockTile();   // never seen
    at(map, {1, 0}) = tilemap_rockTile();   // remembered
    at(map, {1, 0}).seen = true;
    at(map, {2, 0}) = tilemap_rockTile();   // in view
    at(map, {2, 0}).seen = at(map, {2, 0}).visible = true;
    at(map, {3, 0}) = tilemap_seaweedTile();  // remembered seaweed
    at(map, {3, 0}).seen = true;
    at(map, {4, 0}).seen = at(map, {4, 0}).visible = true;  // open water in view
    at(map, {5, 0}).seen = true;                             // open water remembered
    at(map, {6, 0}) = tilemap_seaweedTile();  // seaweed in view
    at(map, {6, 0}).seen = at(map, {6, 0}).visible = true;

    SysState sys = sys_newState();
    DrawRecorder recorder(&sys);
    tilemap_draw(&sys, map, {0, 1});
    EXPECT_EQ(draw_recorder_count(&recorder, DrawCall::SPRITE), 1200);
    // Each kind its own cells, in view (column 66) and remembered (67), one row a kind; never
    // the font's '#' and '~' that the tiles are saved with.
    struct Case { Point screen; Point frame; };
    const Case cases[] = {{{0, 1}, {64, 0}}, {{1, 1}, {67, 1}}, {{2, 1}, {66, 1}},
                          {{3, 1}, {67, 2}}, {{4, 1}, {66, 0}}, {{5, 1}, {67, 0}},
                          {{6, 1}, {66, 2}}, {{59, 20}, {64, 0}}};
    for (const Case& c : cases) {
        const DrawCall* call = draw_recorder_spriteAt(&recorder, c.screen);
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->frame, c.frame) << c.screen.x << "," << c.screen.y;
        EXPECT_EQ(call->sprite.size, (Point{8, 15}));
    }
    // The first call is map cell (0, 0), drawn at the offset.
    EXPECT_EQ(draw_recorder_calls(&recorder).front().pos, (Point{0, 1}));
    // The look is chosen when drawing: the tiles keep the font's frames they are saved with.
    EXPECT_EQ(at(map, {2, 0}).frame, getFrameFromAscii('#', 1));
    EXPECT_EQ(at(map, {6, 0}).frame, getFrameFromAscii('~', 3));
}

TEST(TileMapFov, APocketShowsItsWallsOnlyAndIsRememberedAfterLeaving) {
    TileMap map = tilemap_null_tileMap();
    for (Tile& t : map.tiles) t = tilemap_rockTile();
    at(map, {10, 10}) = tilemap_waterTile();  // the pocket
    for (int x = 20; x <= 30; ++x) at(map, {x, 10}) = tilemap_waterTile();  // a corridor
    tilemap_recalcFov(&map, {10, 10}, 9);
    EXPECT_EQ(picture(map, 8, 8, 12, 12, viewOf),
              (std::vector<std::string>{".....", ".VVV.", ".VVV.", ".VVV.", "....."}));
    int visible = 0;
    for (const Tile& t : map.tiles) visible += t.visible;
    EXPECT_EQ(visible, 9);

    tilemap_recalcFov(&map, {25, 10}, 9);
    EXPECT_EQ(picture(map, 8, 8, 12, 12, viewOf),
              (std::vector<std::string>{".....", ".sss.", ".sss.", ".sss.", "....."}));
    EXPECT_EQ(picture(map, 19, 9, 31, 11, viewOf),
              (std::vector<std::string>{"VVVVVVVVVVVVV", "VVVVVVVVVVVVV", "VVVVVVVVVVVVV"}));
}

TEST(TileMapFov, SeaweedHidesWhatLiesBehindIt) {
    TileMap map = tilemap_null_tileMap();
    at(map, {12, 5}) = tilemap_seaweedTile();
    tilemap_recalcFov(&map, {10, 5}, 9);
    EXPECT_TRUE(tilemap_visible(&map, {11, 5}));
    EXPECT_TRUE(tilemap_visible(&map, {12, 5}));   // its edge is seen
    EXPECT_FALSE(tilemap_visible(&map, {13, 5}));  // what lies behind is not
    EXPECT_FALSE(tilemap_collides(&map, {12, 5}));
}

TEST(TileMapFov, ForgettingKeepsOnlyWhatIsInViewAndAnOffMapViewerSeesNothing) {
    TileMap map = tilemap_null_tileMap();
    tilemap_recalcFov(&map, {5, 5}, 9);
    tilemap_recalcFov(&map, {50, 15}, 4);
    tilemap_forgetSeen(&map);
    EXPECT_FALSE(at(map, {50, 15}).seen);
    EXPECT_TRUE(at(map, {50, 15}).visible);  // forgetting leaves the view alone
    tilemap_recalcFov(&map, {50, 15}, 4);
    for (const Tile& t : map.tiles) ASSERT_EQ(t.seen, t.visible);
    EXPECT_FALSE(at(map, {5, 5}).seen);
    EXPECT_TRUE(at(map, {52, 15}).seen);

    // Guards against writing outside the table when the viewer stands off the map.
    for (Point viewer : {Point{-1, 0}, Point{60, 5}, Point{3, 20}, Point{1000, 1000}}) {
        tilemap_recalcFov(&map, viewer, 9);
        for (const Tile& t : map.tiles) ASSERT_FALSE(t.visible);
    }
    EXPECT_EQ(map.size, (Point{60, 20}));
    EXPECT_EQ(map.numTiles, 1200);
}

// Guards a rewrite of the field of view against any change of behaviour: what is visible and
// seen after every recomputation, over many generated caves, viewers and ranges (forgetting
// now and then), hashes to the figure the tile map gave when this test was written.
TEST(TileMapFov, ViewsOverManyCavesKeepTheirHash) {
    uint64_t hash = 1469598103934665603ull;
    const auto add = [&hash](unsigned v) {
        hash ^= v;
        hash *= 1099511628211ull;
    };
    SysState sys = sys_newState();
    sys_setRandomSource(&sys, nullptr, nullptr);
    for (unsigned seed = 1; seed <= 30; ++seed) {
        sys_seedRandom(&sys, seed);
        TileMap map = tilemap_generate(&sys);
        for (int v = 0; v < 40; ++v) {
            const Point viewer = {sys_randint(&sys, 60), sys_randint(&sys, 20)};
            if (v % 10 == 9) tilemap_forgetSeen(&map);
            for (const int range : {9, 4, 0, 1, 2, 3, 6, 15, 40, 100, 70000, -3}) {
                if (range == 70000 && v % 10 != 0) continue;  // past the 32-bit square of the radius
                tilemap_recalcFov(&map, viewer, range);
                for (const Tile& t : map.tiles) add((t.visible ? 2u : 0u) | (t.seen ? 1u : 0u));
            }
        }
    }
    EXPECT_EQ(hash, 11013882417776808867ull);
}
