// Level population and the placement services: free cells, placement, the sort by turn, names,
// charms, and a new game as a whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/game_local.h"
#include "game/spawn.h"
#include "support/fixture.h"
#include "support/keyed_draws.h"
#include "support/log_capture.h"
#include "support/sources.h"
#include "world/tilemap.h"

namespace {
bool contains(const std::string& log, const char* text) { return log.find(text) != std::string::npos; }

int activeEntities(const FathomData& f) {
    int n = 0;
    for (const Entity& e : f.entities) n += e.active;
    return n;
}
int activeItems(const FathomData& f) {
    int n = 0;
    for (const Item& item : f.items) n += item.active;
    return n;
}
int countNamed(const FathomData& f, Name name) {
    int n = 0;
    for (const Entity& e : f.entities) n += e.active && e.name == name && !e.player;
    return n;
}

Item charm(CharmSubType kind, bool worn) {
    Item item = game_null_item();
    item.active = true;
    item.type = IT_CHARM;
    item.charmSubtype = kind;
    item.worn = worn;
    return item;
}

// A fathom of open water (or rock) with empty tables, and a context of its own for the rules.
class FathomTest : public testing::Test {
protected:
    void SetUp() override {
        sys_seedRandom(&ctx->sys, 5);
        fathom = std::make_unique<FathomData>();
        for (Entity& e : fathom->entities) e = game_null_entity();
        for (Item& item : fathom->items) item = game_null_item();
        fathom->tileMap = tilemap_null_tileMap();
        keyed.script.clear();
    }
    void TearDown() override { sys_setRandomSource(&ctx->sys, nullptr, nullptr); }
    void fill(Tile tile) {
        for (Tile& t : fathom->tileMap.tiles) t = tile;
    }
    // The keyed script as the context's random source, its count of draws restarted.
    void useScript() {
        keyed.draws = 0;
        sys_setRandomSource(&ctx->sys, scriptedSource, &keyed);
    }
    // The log lines of the context while `action` runs.
    std::string captureLog(const std::function<void()>& action) {
        LogCapture capture(&ctx->sys.log);
        action();
        return capture.text();
    }
    Entity creature(int speed) {
        Entity e = spawn_entity(&ctx->sys, ET_TURTLE);
        e.speed = speed;
        return e;
    }
    std::unique_ptr<GameContext> context = fixture_newContext();
    GameContext* ctx = context.get();
    KeyedDraws keyed;
    std::unique_ptr<FathomData> fathom;
};
}  // namespace

// ---- names and charms -------------------------------------------------------------------------

TEST(Names, EveryNameHasItsWordAndOthersAreEmpty) {
    const char* words[] = {"anemone", "turtle", "whitebait", "starfish", "seamonkey", "cuttlefish",
                           "pufferfish", "dolphin", "mermaid", "merman", "mermadame", "hydra",
                           "kraken", "bubble", "you"};
    for (int i = 0; i < 15; ++i) EXPECT_STREQ(_getName(static_cast<Name>(i)), words[i]) << i;
    EXPECT_STREQ(_getName(static_cast<Name>(15)), "");
    EXPECT_STREQ(_getName(static_cast<Name>(-1)), "");
}

TEST(Charms, OnlyAWornCharmOfTheKindCounts) {
    struct Case { const char* name; Item item; bool has; };
    Item wornConch = charm(CHARM_BRUTE, true);
    wornConch.type = IT_CONCH;  // a conch reads as charm kind 0..4 in its unused field
    // A tampered save's emptied slot still marked worn once counted as a free charm.
    Item wornButInactive = charm(CHARM_BRUTE, true);
    wornButInactive.active = false;
    const Case cases[] = {
        {"worn brute", charm(CHARM_BRUTE, true), true},
        {"carried brute", charm(CHARM_BRUTE, false), false},
        {"worn haste", charm(CHARM_HASTE, true), false},
        {"conch with the field set", wornConch, false},
        {"empty", game_null_item(), false},
        {"worn brute in an emptied slot", wornButInactive, false},
    };
    for (const Case& c : cases) {
        Entity e = game_null_entity();
        e.inventory[3] = c.item;
        EXPECT_EQ(game_hasCharm(&e, CHARM_BRUTE), c.has) << c.name;
    }
}

// ---- cells -----------------------------------------------------------------------------------

TEST_F(FathomTest, ACellIsFreeWhenOnTheMapNotRockAndUnoccupied) {
    fathom->tileMap.tiles[5 + 5 * 60] = tilemap_rockTile();
    fathom->tileMap.tiles[6 + 5 * 60] = tilemap_seaweedTile();
    fathom->entities[3].active = true;
    fathom->entities[3].pos = {7, 5};
    fathom->entities[4].pos = {8, 5};  // inactive: leaves the cell free
    fathom->entities[9].active = true;
    fathom->entities[9].pos = {7, 5};
    game_placeAt(ctx, fathom.get(), charm(CHARM_HASTE, false), {9, 5});  // items never occupy a cell

    struct Case { Point p; bool free; int index; };
    const Case cases[] = {{{5, 5}, false, -1}, {{6, 5}, true, -1}, {{7, 5}, false, 3},
                          {{8, 5}, true, -1},  {{9, 5}, true, -1},  {{-1, 5}, false, -1},
                          {{5, 20}, false, -1}, {{60, 0}, false, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(game_pointFree(fathom.get(), c.p), c.free) << c.p.x << "," << c.p.y;
        EXPECT_EQ(game_pointEntityIndex(fathom.get(), c.p), c.index) << c.p.x << "," << c.p.y;
    }
}

TEST_F(FathomTest, SpawnPointDrawsXThenYOverSixtyAndSkipsCellsThatAreNotFree) {
    fathom->tileMap.tiles[5 + 7 * 60] = tilemap_rockTile();
    keyed.script[60] = {5, 45, 5, 7, 8, 9};  // (5, 45) is off the map, (5, 7) is rock
    useScript();
    Point p{-1, -1};
    ASSERT_TRUE(_game_getSpawnPoint(ctx, fathom.get(), &p));
    EXPECT_EQ(p, (Point{8, 9}));
    EXPECT_EQ(keyed.draws, 6);
}

TEST_F(FathomTest, NoFreeCellAnywhereSkipsSpawningAndPlacingWithALogLine) {
    // Regression: after 1200 failed draws the last candidate, possibly off the map, was used as a
    // position. An all-rock fathom must stay untouched.
    fill(tilemap_rockTile());
    useScript();
    Point p{-7, -7};
    EXPECT_FALSE(_game_getSpawnPoint(ctx, fathom.get(), &p));
    EXPECT_EQ(keyed.draws, 2400);
    EXPECT_EQ(p, (Point{-7, -7}));

    const std::string spawnLog = captureLog([&] { game_spawn(ctx, fathom.get(), creature(100)); });
    EXPECT_TRUE(contains(spawnLog, "No free cell found, not spawning.")) << spawnLog;
    const std::string spawnAtLog = captureLog([&] { game_spawnAt(ctx, fathom.get(), creature(100), {4, 4}); });
    EXPECT_TRUE(contains(spawnAtLog, "No free cell found, not spawning.")) << spawnAtLog;
    const std::string placeLog = captureLog([&] { game_place(ctx, fathom.get(), charm(CHARM_HASTE, false)); });
    EXPECT_TRUE(contains(placeLog, "No free cell found, not placing.")) << placeLog;
    EXPECT_EQ(activeEntities(*fathom), 0);
    EXPECT_EQ(activeItems(*fathom), 0);
}

// ---- placement -------------------------------------------------------------------------------

TEST_F(FathomTest, PlaceAtFillsTheFirstFreeSlotAnywhereUntilTheFloorIsFull) {
    fathom->tileMap.tiles[2 + 2 * 60] = tilemap_rockTile();
    Item first = charm(CHARM_BRUTE, false);
    first.active = false;  // the copy is made active
    game_placeAt(ctx, fathom.get(), first, {2, 2});
    EXPECT_TRUE(fathom->items[0].active);
    EXPECT_EQ(fathom->items[0].pos, (Point{2, 2}));
    EXPECT_EQ(fathom->items[0].charmSubtype, CHARM_BRUTE);
    fathom->items[0].active = false;  // a freed slot is reused first
    game_placeAt(ctx, fathom.get(), charm(CHARM_HASTE, false), {3, 3});
    EXPECT_EQ(fathom->items[0].pos, (Point{3, 3}));
    for (int i = 1; i < MAX_ITEMS; ++i) game_placeAt(ctx, fathom.get(), charm(CHARM_HASTE, false), {3, 3});
    EXPECT_EQ(activeItems(*fathom), MAX_ITEMS);
    const std::string log =
        captureLog([&] { game_placeAt(ctx, fathom.get(), charm(CHARM_BRUTE, false), {4, 4}); });
    EXPECT_TRUE(contains(log, "Couldn't find a free item space, not placing.")) << log;
    EXPECT_EQ(activeItems(*fathom), MAX_ITEMS);
}

TEST_F(FathomTest, SpawnAtUsesTheRequestedCellOnlyWhenBothCoordinatesArePositiveAndItIsFree) {
    fathom->tileMap.tiles[9 + 9 * 60] = tilemap_rockTile();
    game_spawnAt(ctx, fathom.get(), creature(100), {4, 4});
    struct Case { const char* name; Point requested; };
    const Case cases[] = {{"zero x", {0, 5}}, {"zero y", {5, 0}}, {"negative", {-3, 2}},
                          {"rock", {9, 9}},   {"occupied", {4, 4}}};
    for (const Case& c : cases) {
        keyed.script[60] = {30, 15};  // the drawn spawn point
        useScript();
        game_spawnAt(ctx, fathom.get(), creature(100), c.requested);
        const int i = game_pointEntityIndex(fathom.get(), {30, 15});
        ASSERT_NE(i, -1) << c.name;
        fathom->entities[i] = game_null_entity();
    }
    keyed.script.clear();
    game_spawnAt(ctx, fathom.get(), creature(100), {1, 1});
    EXPECT_NE(game_pointEntityIndex(fathom.get(), {1, 1}), -1);
}

TEST_F(FathomTest, SpawnAtStartsTheTurnAtSpeedAndKeepsTheTableSortedFromZero) {
    game_spawnAt(ctx, fathom.get(), creature(300), {1, 1});
    EXPECT_EQ(fathom->entities[0].turn, 0);  // alone: renumbered from 300
    game_spawnAt(ctx, fathom.get(), creature(90), {2, 1});
    // Turns 0 and 90: the turtle stays first.
    EXPECT_EQ(fathom->entities[0].pos, (Point{1, 1}));
    EXPECT_EQ(fathom->entities[1].turn, 90);
    fathom->entities[0].turn = 200;  // the turtle acted
    game_spawnAt(ctx, fathom.get(), creature(50), {3, 1});
    // Sorted 50, 90, 200, renumbered from 50.
    EXPECT_EQ(fathom->entities[0].pos, (Point{3, 1}));
    EXPECT_EQ(fathom->entities[0].turn, 0);
    EXPECT_EQ(fathom->entities[1].turn, 40);
    EXPECT_EQ(fathom->entities[2].turn, 150);
    EXPECT_EQ(fathom->entities[3].turn, 2147483647);  // empty slots are left alone
    EXPECT_TRUE(fathom->entities[2].active);
}

TEST_F(FathomTest, AFullEntityTableDropsTheNewcomerWithALogLine) {
    for (int i = 0; i < MAX_ENTITIES; ++i)
        game_spawnAt(ctx, fathom.get(), creature(100), {1 + i % 50, 1 + i / 50});
    EXPECT_EQ(activeEntities(*fathom), MAX_ENTITIES);
    const std::string log = captureLog([&] { game_spawnAt(ctx, fathom.get(), creature(100), {55, 10}); });
    EXPECT_TRUE(contains(log, "Couldn't find a free entity space, not spawning.")) << log;
    EXPECT_EQ(game_pointEntityIndex(fathom.get(), {55, 10}), -1);
}

// ---- the turn order --------------------------------------------------------------------------

TEST_F(FathomTest, SortIsStableByTurnAndRenumbersOnlyLivingSlots) {
    const int turns[] = {50, 20, 50, 20, 35};
    for (int i = 0; i < 5; ++i) {
        fathom->entities[i].active = true;
        fathom->entities[i].turn = turns[i];
        fathom->entities[i].pos = {i, 0};  // identifies the original slot
    }
    fathom->entities[6].turn = 1000;  // an empty slot with a stray turn
    _game_sortEntities(ctx, fathom.get());
    const int order[] = {1, 3, 4, 0, 2};
    const int renumbered[] = {0, 0, 15, 30, 30};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(fathom->entities[i].pos.x, order[i]) << "slot " << i;
        EXPECT_EQ(fathom->entities[i].turn, renumbered[i]) << "slot " << i;
    }
    EXPECT_EQ(fathom->entities[5].turn, 1000);
    EXPECT_FALSE(fathom->entities[5].active);
}

TEST_F(FathomTest, SortAgreesWithTheStandardStableSortOnAnyTable) {
    // Any stable sort gives the one same order; compare with the library's on tables full of ties
    // and empty slots in the middle.
    std::srand(17);
    for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < MAX_ENTITIES; ++i) {
            Entity& e = fathom->entities[i];
            e = game_null_entity();
            e.active = std::rand() % 4 != 0;
            if (e.active) e.turn = std::rand() % 20;
            e.pos = {i, 0};
        }
        Entity expected[MAX_ENTITIES];
        std::copy(std::begin(fathom->entities), std::end(fathom->entities), expected);
        std::stable_sort(std::begin(expected), std::end(expected),
                         [](const Entity& a, const Entity& b) { return a.turn < b.turn; });
        // Handles held across the sort follow their records.
        const TrackedSlot first(ctx, fathom.get(), 0), middle(ctx, fathom.get(), round % MAX_ENTITIES),
            last(ctx, fathom.get(), MAX_ENTITIES - 1);
        _game_sortEntities(ctx, fathom.get());
        EXPECT_EQ(fathom->entities[first.slot()].pos.x, 0) << "round " << round;
        EXPECT_EQ(fathom->entities[middle.slot()].pos.x, round % MAX_ENTITIES) << "round " << round;
        EXPECT_EQ(fathom->entities[last.slot()].pos.x, MAX_ENTITIES - 1) << "round " << round;
        for (int i = 0; i < MAX_ENTITIES; ++i) {
            ASSERT_EQ(fathom->entities[i].pos.x, expected[i].pos.x) << "round " << round << " slot " << i;
            ASSERT_EQ(fathom->entities[i].turn, expected[i].turn - (expected[i].active ? expected[0].turn : 0));
        }
    }
}

// Guards the move of the one record out of order (the actor after its action, a newcomer) against
// putting it anywhere but where a stable sort does, or losing a handle on a record it passes:
// tables in order with full runs of ties and empty slots at the end, then one record's turn
// raised or lowered past its neighbours, onto a tie, to either end.
TEST_F(FathomTest, SortMovesTheOneRecordOutOfOrderWhereAStableSortPutsIt) {
    std::srand(29);
    for (int round = 0; round < 400; ++round) {
        const int living = 1 + std::rand() % MAX_ENTITIES;
        int turn = 0;
        for (int i = 0; i < MAX_ENTITIES; ++i) {
            Entity& e = fathom->entities[i];
            e = game_null_entity();
            e.pos = {i, 0};
            if (i >= living) continue;
            e.active = true;
            turn += std::rand() % 3 == 0 ? 0 : std::rand() % 5;  // runs of equal turns
            e.turn = turn;
        }
        const int moved = round % 4 == 0 ? 0 : std::rand() % MAX_ENTITIES;
        Entity& odd = fathom->entities[moved];
        if (round % 3 == 0) odd.active = true;  // a newcomer in an empty slot
        const int choice = std::rand() % 4;
        odd.turn = choice == 0 ? 0 : choice == 1 ? turn + 1 : choice == 2 ? fathom->entities[std::rand() % living].turn
                                                                          : std::rand() % (turn + 2);
        Entity expected[MAX_ENTITIES];
        std::copy(std::begin(fathom->entities), std::end(fathom->entities), expected);
        std::stable_sort(std::begin(expected), std::end(expected),
                         [](const Entity& a, const Entity& b) { return a.turn < b.turn; });
        const int neighbour = moved + (moved + 1 < MAX_ENTITIES ? 1 : -1);
        const TrackedSlot held(ctx, fathom.get(), moved), beside(ctx, fathom.get(), neighbour),
            head(ctx, fathom.get(), 0), tail(ctx, fathom.get(), MAX_ENTITIES - 1);
        _game_sortEntities(ctx, fathom.get());
        EXPECT_EQ(fathom->entities[held.slot()].pos.x, moved) << "round " << round;
        EXPECT_EQ(fathom->entities[beside.slot()].pos.x, neighbour) << "round " << round;
        EXPECT_EQ(fathom->entities[head.slot()].pos.x, 0) << "round " << round;
        EXPECT_EQ(fathom->entities[tail.slot()].pos.x, MAX_ENTITIES - 1) << "round " << round;
        for (int i = 0; i < MAX_ENTITIES; ++i) {
            ASSERT_EQ(fathom->entities[i].pos.x, expected[i].pos.x) << "round " << round << " slot " << i;
            ASSERT_EQ(fathom->entities[i].turn, expected[i].turn - (expected[i].active ? expected[0].turn : 0));
        }
    }
}

// ---- the interface state ---------------------------------------------------------------------

TEST(Interface, ResetPostsTheWelcomeAndClearsThePrompts) {
    auto context = fixture_newContext();
    GameContext* ctx = context.get();
    _game_interface(ctx)->numMessages = 7;
    _game_interface(ctx)->prompt = PROMPT_DROP_USE;
    _game_interface(ctx)->escapeWarned = true;
    _game_interface(ctx)->restartTimer = 99;
    _game_interface(ctx)->fireSlot = 3;
    game_reset_interface(ctx);
    ASSERT_EQ(_game_interface(ctx)->numMessages, 1);
    EXPECT_STREQ(_game_interface(ctx)->messages[0], "Welcome to Murk Shoal.");
    EXPECT_EQ(_game_interface(ctx)->prompt, PROMPT_NONE);
    EXPECT_FALSE(_game_interface(ctx)->escapeWarned);
    EXPECT_EQ(_game_interface(ctx)->restartTimer, 0);
    EXPECT_EQ(_game_interface(ctx)->fireSlot, 3);  // left alone
}

// ---- a new game ------------------------------------------------------------------------------

namespace {
// Scripts the coin flips of chosen fathoms during a new game. The fathom being built is told by
// the cave generator's draws over the map's height: nine per fathom (the cave's start and eight
// seaweed patches), and nothing else draws with that bound. Features are switched off in
// scripted fathoms by a first flip of 0 with a room count of 0.
std::map<int, std::deque<int>> g_flips;  // by fathom index
int g_heightDraws = 0;
int newGameSource(void*, int max) {
    if (max == MAP_HEIGHT) ++g_heightDraws;
    if (max == 3) return 0;  // feature count 0 + flip; a conch may lie on the floor
    if (max == 2) {
        const int fathom = (g_heightDraws - 1) / 9;
        auto it = g_flips.find(fathom);
        if (it != g_flips.end() && !it->second.empty()) {
            const int v = it->second.front();
            it->second.pop_front();
            return v;
        }
    }
    return std::rand() % max;
}

std::deque<int> flipsFor(int sum, int flips) {
    std::deque<int> d;
    for (int k = 0; k < flips; ++k) d.push_back(k < sum ? 1 : 0);
    return d;
}

const int kEnemyOfName[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 8, 9, 10};  // NAME_ANEMONE..NAME_KRAKEN
}  // namespace

TEST(NewGame, TheThreatBudgetBuysCreaturesUntilItIsSpent) {
    auto context = fixture_newContext();
    GameContext* ctx = context.get();
    // Fathom 0, budget 7: whitebait (2) leaves 4, whitebait leaves 1, anemone (0) spends it.
    std::srand(3);
    g_heightDraws = 0;
    g_flips.clear();
    g_flips[0] = {0, 1, 1, 1, 1, 0, 0};
    // Fathom 14, budget 63: eleven flips may sum past the kraken; such a sum is drawn again.
    // Six krakens at 11 each spend it (the sixth takes it below zero).
    g_flips[14] = {0};
    for (int k = 0; k < 11; ++k) g_flips[14].push_back(1);  // 11: redrawn
    for (int n = 0; n < 6; ++n)
        for (int v : flipsFor(10, 11)) g_flips[14].push_back(v);
    ScopedRandomSource flips(&ctx->sys, newGameSource);
    static GameData game;
    game_reset_gamedata(ctx, &game);
    ASSERT_TRUE(g_flips[0].empty());
    ASSERT_TRUE(g_flips[14].empty());

    const FathomData& top = game.fathoms[0];
    EXPECT_EQ(countNamed(top, NAME_WHITEBAIT), 2);
    EXPECT_EQ(countNamed(top, NAME_ANEMONE), 1);
    EXPECT_EQ(countNamed(top, NAME_BUBBLE), 9);
    EXPECT_EQ(activeEntities(top), 2 + 1 + 9 + 1);  // and the diver

    const FathomData& deep = game.fathoms[14];
    EXPECT_EQ(countNamed(deep, NAME_KRAKEN), 6);
    EXPECT_EQ(countNamed(deep, NAME_YOU), 0) << "a type past the kraken was spawned";
    EXPECT_EQ(countNamed(deep, NAME_BUBBLE), 5);
    EXPECT_EQ(activeEntities(deep), 6 + 5);
}

TEST(NewGame, BuildsTwentyFathomsWithTreasureBelowAndTheDiverOnTop) {
    auto context = fixture_newContext();
    GameContext* ctx = context.get();
    ScopedRandomSource standard(&ctx->sys, nullptr);
    static GameData game;
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        sys_seedRandom(&ctx->sys, seed);
        game_reset_gamedata(ctx, &game);
        EXPECT_EQ(game.magic, 0xF4CA);
        EXPECT_EQ(game.version, 0);
        EXPECT_EQ(game.current, 0);
        EXPECT_TRUE(game_validate(&game));

        int divers = 0;
        for (int i = 0; i < NUM_FATHOMS; ++i) {
            SCOPED_TRACE(testing::Message() << "fathom " << i);
            const FathomData& f = game.fathoms[i];
            int doubloons = 0;
            for (const Item& item : f.items) doubloons += item.active && item.type == IT_DOUBLOON;
            EXPECT_EQ(doubloons, i == NUM_FATHOMS - 1 ? 5 : 0);

            EXPECT_TRUE(f.entities[0].active);
            EXPECT_EQ(f.entities[0].turn, 0);
            for (int k = 1; k < MAX_ENTITIES; ++k) ASSERT_LE(f.entities[k - 1].turn, f.entities[k].turn);
            EXPECT_GE(countNamed(f, NAME_BUBBLE), (20 - i) / 4 + 4);

            const int largest = std::min(2 * i / 3 + 2, 10);
            for (const Entity& e : f.entities) {
                if (!e.active) continue;
                if (e.player) {
                    ++divers;
                    EXPECT_EQ(i, 0);
                    EXPECT_FALSE(tilemap_collides(&f.tileMap, e.pos));
                    continue;
                }
                if (e.name == NAME_BUBBLE) continue;
                ASSERT_LT(e.name, NAME_BUBBLE);
                const int type = kEnemyOfName[e.name];
                // Only rooms bring creatures above the depth's largest: cuttlefish (from fathom 3),
                // merfolk (8) and krakens (10).
                if (type > largest) {
                    const bool fromRoom = (type == ET_CUTTLEFISH && i >= 3) ||
                                          (type == ET_MERMAID && i >= 8) || (type == ET_KRAKEN && i >= 10);
                    EXPECT_TRUE(fromRoom) << _getName(e.name);
                }
                const Item& held = e.inventory[0];
                if (held.active) {
                    EXPECT_TRUE(e.flags & EF_TOOLED);
                    EXPECT_FALSE(held.type == IT_CONCH && held.conchSubtype == CONCH_DEATH);
                    EXPECT_EQ(held.worn, held.type == IT_CHARM);
                }
            }
        }
        EXPECT_EQ(divers, 1);
    }
}
