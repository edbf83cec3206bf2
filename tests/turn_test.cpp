#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/log_capture.h"
#include "support/random_player.h"
#include "support/sources.h"
#include "support/temp_dir.h"
#include "world/tilemap.h"

namespace {

using Turn = FixtureTest;

struct CostCase {
    const char* name;
    bool haste;
    int draw;
    int expectedCost;
};

class TurnCost : public FixtureTest, public testing::WithParamInterface<CostCase> {};

void PrintTo(const CostCase& c, std::ostream* os) { *os << c.name; }

TEST_P(TurnCost, IsSpeedPlusADrawCutByHaste) {
    const CostCase& c = GetParam();
    Entity* e = fixture_put(fathom, 0, fixture_creature(ET_TURTLE), {5, 5});
    e->speed = 100;
    if (c.haste) e->inventory[0] = fixture_charm(CHARM_HASTE, IST_AZURE, true);
    ScriptedDraws draws{ctx, {{100, c.draw}}};
    _do_turn(ctx, fathom, 0);
    EXPECT_EQ(e->turn, c.expectedCost);
}

INSTANTIATE_TEST_SUITE_P(Cases, TurnCost,
                         testing::Values(CostCase{"Slowest", false, 0, 100}, CostCase{"Fastest", false, 99, 199},
                                         CostCase{"HasteSlowest", true, 0, 66},
                                         CostCase{"HasteFastest", true, 99, 132}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Turn, DiverLosesOneO2EveryFifthCharge) {
    Entity* diver = fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {5, 5});
    diver->o2 = 10;
    for (int charge = 1; charge <= 10; ++charge) {
        ScriptedDraws draws{ctx, {{100, 0}}};
        _do_turn(ctx, fathom, 0);
        EXPECT_EQ(diver->o2, 10 - charge / 5) << "after charge " << charge;
    }
    EXPECT_EQ(diver->o2timer, 0);
}

// Regression: charging the slot of an actor that just drowned overflowed the empty entity's turn.
TEST_F(Turn, DiverDrowningAtOneO2LeavesAnEmptySlotUncharged) {
    TempWorkingDir dir;
    write_file(SAVE_FILE_NAME, "old save");
    Entity* diver = fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {5, 5});
    diver->o2 = 1;
    diver->o2timer = 4;
    LogCapture capture(&ctx->sys.log);
    _do_turn(ctx, fathom, 0);  // no draw: the charge stops with the death
    const std::string log = capture.text();
    EXPECT_FALSE(fathom->entities[0].active);
    EXPECT_EQ(fathom->entities[0].turn, INT_MAX);
    EXPECT_NE(log.find("Player died, deleting save"), std::string::npos);
    EXPECT_FALSE(file_exists(SAVE_FILE_NAME));
    ASSERT_EQ(fixture_messages(ctx).size(), 1u);
    EXPECT_EQ(fixture_messages(ctx)[0], "You drowned.");
}

TEST_F(Turn, WaterBreathingCapsO2AtAThirdAndStopsTheTimer) {
    Entity* diver = fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {5, 5});
    diver->inventory[2] = fixture_charm(CHARM_WATERBREATH, IST_PEARL, true);
    ScriptedDraws draws{ctx, {{100, 0}}};
    _do_turn(ctx, fathom, 0);
    EXPECT_EQ(diver->o2, 33);
    EXPECT_EQ(diver->o2timer, 0);
}

TEST_F(Turn, DiverIsToldOfEveryItemUnderfootInSlotOrder) {
    fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {5, 5});
    game_placeAt(ctx, fathom, fixture_charm(CHARM_BRUTE, IST_CORAL), {6, 5});
    game_placeAt(ctx, fathom, fixture_conch(CONCH_DIG, IST_AZURE), {5, 5});
    game_placeAt(ctx, fathom, fixture_doubloon(), {5, 5});
    ScriptedDraws draws{ctx, {{100, 0}}};
    _do_turn(ctx, fathom, 0);
    const std::vector<std::string> expected{"You see a azure conch.", "You see a golden doubloon."};
    EXPECT_EQ(fixture_messages(ctx), expected);
}

TEST_F(Turn, BlindnessWearsOffOnePerChargeAndStopsAtZero) {
    Entity* e = fixture_put(fathom, 0, fixture_creature(ET_TURTLE), {5, 5});
    e->blindTimer = 1;
    ScriptedDraws draws{ctx, {{300, 0}, {300, 0}}};
    _do_turn(ctx, fathom, 0);
    EXPECT_EQ(e->blindTimer, 0);
    _do_turn(ctx, fathom, 0);
    EXPECT_EQ(e->blindTimer, 0);
}

TEST_F(Turn, DarknessWornByAnyCreatureShrinksTheViewAndWipesMemory) {
    fixture_openRoom(fathom, false);
    fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {20, 10});
    _game_recalcFov(fathom);
    EXPECT_TRUE(tilemap_visible(&fathom->tileMap, {28, 10}));  // 8 cells away, within 9

    Entity* eel = fixture_put(fathom, 5, fixture_creature(ET_CUTTLEFISH), {40, 2});
    eel->inventory[4] = fixture_charm(CHARM_DARKNESS, IST_INKY, true);
    fathom->tileMap.tiles[1 + 1 * MAP_WIDTH].seen = true;  // remembered from long ago
    _game_recalcFov(fathom);
    EXPECT_FALSE(tilemap_visible(&fathom->tileMap, {28, 10}));
    EXPECT_TRUE(tilemap_visible(&fathom->tileMap, {23, 10}));
    EXPECT_FALSE(tilemap_visible(&fathom->tileMap, {24, 10}));  // radius 4 reaches offset 3
    EXPECT_FALSE(fathom->tileMap.tiles[1 + 1 * MAP_WIDTH].seen);
}

TEST_F(Turn, ChargeAfterADiveGoesToTheFirstSlotOfTheNewFathom) {
    TempWorkingDir dir;
    fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {5, 5});
    FathomData* below = &game->fathoms[1];
    Entity* turtle = fixture_put(below, 0, fixture_creature(ET_TURTLE), {30, 10});
    turtle->turn = 0;

    fixture_press(ctx, {INPUT_DIVE});
    ScriptedDraws draws{ctx, {{300, 0}}};  // the turtle's charge: 300
    LogCapture capture(&ctx->sys.log);
    const bool diverNext = game_update(ctx, game.get());
    EXPECT_TRUE(diverNext);
    EXPECT_EQ(game->current, 1);
    // The diver arrived with turn = speed (100) and the turtle was charged 300 from 0.
    ASSERT_TRUE(below->entities[0].player);
    EXPECT_EQ(below->entities[0].turn, 0);
    EXPECT_EQ(below->entities[1].name, NAME_TURTLE);
    EXPECT_EQ(below->entities[1].turn, 200);
    EXPECT_TRUE(file_exists(SAVE_FILE_NAME));
}

TEST_F(Turn, UpdateLetsACreatureActAndReportsTheDiverNext) {
    fixture_put(fathom, 0, fixture_creature(ET_TURTLE), {30, 10});
    Entity* diver = fixture_put(fathom, 1, fixture_creature(ET_SCUBA), {5, 5});
    diver->turn = 50;
    fixture_setVisible(fathom, {30, 10}, false);  // the turtle does not see the diver
    ScriptedDraws draws{ctx, {{4, 1}, {300, 0}}};  // it wanders right and is charged 300
    EXPECT_TRUE(game_update(ctx, game.get())) << "the diver is next";
    EXPECT_TRUE(fathom->entities[0].player);
    EXPECT_EQ(fathom->entities[0].turn, 0);
    EXPECT_EQ(fathom->entities[1].pos, (Point{31, 10}));
    EXPECT_EQ(fathom->entities[1].turn, 250);
    // The diver waits for a key: nothing happens and the loop is told to stop.
    fixture_releaseKeys(ctx);
    sys_update(&ctx->sys);
    EXPECT_TRUE(game_update(ctx, game.get()));
}

TEST(TurnRestart, PromptAfterFiftyStepsThenRiseStartsANewGame) {
    auto context = fixture_newContext();
    GameContext* ctx = context.get();
    auto game = fixture_newGame();  // no diver anywhere
    fixture_resetInterface(ctx);
    _game_interface(ctx)->restartTimer = 0;
    for (int step = 1; step <= 50; ++step) {
        fixture_press(ctx, {INPUT_RISE});
        EXPECT_TRUE(game_update(ctx, game.get()));
        EXPECT_FALSE(game_anyPlayer(game.get())) << "rise in step " << step << " must do nothing";
    }
    EXPECT_EQ(_game_interface(ctx)->numMessages, 0);
    fixture_releaseKeys(ctx);
    sys_update(&ctx->sys);
    EXPECT_TRUE(game_update(ctx, game.get()));
    ASSERT_EQ(fixture_messages(ctx), std::vector<std::string>{"Press 'r' to restart."});

    fixture_press(ctx, {INPUT_RISE});
    EXPECT_TRUE(game_update(ctx, game.get()));
    EXPECT_TRUE(game_anyPlayer(game.get()));
    EXPECT_EQ(fixture_messages(ctx), std::vector<std::string>{"Welcome to Murk Shoal."});
    EXPECT_EQ(_game_interface(ctx)->restartTimer, 0);
    fixture_releaseKeys(ctx);
}

// ---- the view kept between actions ----------------------------------------------------------

namespace view {

enum Gear { GEAR_NONE, GEAR_DARK_DIVER, GEAR_DARK_CREATURE };

struct ViewCase {
    const char* name;
    unsigned seed;
    Gear gear;
};

void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

// What the view is worked out from, as a test reads it off the record.
struct ViewInputs {
    int32_t current = -1;
    Point diver{-1, -1};
    bool dark = false;
    std::vector<TileType> types;
    bool operator==(const ViewInputs&) const = default;
};

ViewInputs _inputs(const GameData* game) {
    ViewInputs in;
    in.current = game->current;
    const FathomData& f = game->fathoms[game->current];
    for (const Entity& e : f.entities) {
        if (e.player) in.diver = e.pos;
        in.dark = in.dark || game_hasCharm(&e, CHARM_DARKNESS);
    }
    for (const Tile& t : f.tileMap.tiles) in.types.push_back(t.type);
    return in;
}

// The diver carries conches that dig (so that the map opens where nobody moves) and, with
// GEAR_DARK_DIVER, wears a darkness charm it may take off; with GEAR_DARK_CREATURE a frail
// anemone beside it wears one, until the diver's first blow.
void _equip(GameData* game, Gear gear) {
    FathomData& top = game->fathoms[0];
    Entity& diver = top.entities[_get_playerIndex(&top)];
    for (Item& item : diver.inventory) item = fixture_conch(CONCH_DIG, game->conchTypes[CONCH_DIG]);
    if (gear == GEAR_DARK_DIVER) diver.inventory[0] = fixture_charm(CHARM_DARKNESS, game->charmTypes[CHARM_DARKNESS], true);
    if (gear != GEAR_DARK_CREATURE) return;
    for (const Point step : {Point{1, 0}, Point{-1, 0}, Point{0, 1}, Point{0, -1}}) {
        const Point at = pointAddPoint(diver.pos, step);
        if (!game_pointFree(&top, at)) continue;
        for (Entity& e : top.entities) {
            if (!e.active || e.player) continue;
            const int32_t turn = e.turn;
            e = fixture_creature(ET_ANEMONE);
            e.active = true;
            e.turn = turn;
            e.pos = at;
            e.o2 = 1;
            e.inventory[4] = fixture_charm(CHARM_DARKNESS, game->charmTypes[CHARM_DARKNESS], true);
            return;
        }
    }
}

class KeptView : public testing::TestWithParam<ViewCase> {};

// Guards the view kept between actions against ever differing from the view worked out afresh:
// whole games with random keys, the map checked after every action against a copy of the fathom
// whose view is worked out from scratch, through changes of fathom, the diver's steps, digging,
// darkness put on and taken off, deaths and new games.
TEST_P(KeptView, AfterEveryActionTheMapIsTheOneAFreshViewGives) {
    const ViewCase& c = GetParam();
    TempWorkingDir dir;
    auto context = fixture_newContext();
    GameContext* ctx = context.get();
    LogCapture quiet(&ctx->sys.log);
    const auto game = std::make_unique<GameData>();
    const auto fresh = std::make_unique<FathomData>();
    RandomPlayer player;
    ScopedInputSource keys(&ctx->sys, random_keyDown, &player);
    std::mt19937 keyRng(c.seed * 31u);
    sys_seedRandom(&ctx->sys, c.seed);
    game_reset_interface(ctx);
    game_reset_gamedata(ctx, game.get());
    _equip(game.get(), c.gear);
    ViewInputs before = _inputs(game.get());
    int actions = 0, unchanged = 0, stepped = 0, dug = 0, darkened = 0;
    for (int step = 0; step < 4000; ++step) {
        if (step % 2 == 0)
            random_pressKeys(&player, keyRng);
        else
            random_releaseKeys(&player);
        sys_update(&ctx->sys);
        bool diverNext = false;
        while (!diverNext) {
            const uint64_t played = game_actionsPlayed(ctx);
            diverNext = game_update(ctx, game.get());
            // The view is worked out after an action only (a new game waits for its first).
            if (game_actionsPlayed(ctx) == played) continue;
            ++actions;
            const FathomData& live = game->fathoms[game->current];
            std::memcpy(fresh.get(), &live, sizeof live);
            _game_recalcFov(fresh.get());
            ASSERT_EQ(std::memcmp(&fresh->tileMap, &live.tileMap, sizeof live.tileMap), 0)
                << c.name << ": step " << step << ", fathom " << game->current;
            const ViewInputs after = _inputs(game.get());
            if (after == before) ++unchanged;
            if (after.current == before.current) {
                stepped += after.diver != before.diver;
                dug += after.types != before.types;
                darkened += after.dark != before.dark;
            }
            before = after;
        }
    }
    // The games went through every kind of change, and mostly through actions that changed nothing
    // the view depends on (where it is kept).
    EXPECT_GT(unchanged, actions / 2) << c.name;
    EXPECT_GT(stepped, 0) << c.name;
    EXPECT_GT(dug, 0) << c.name;
    if (c.gear != GEAR_NONE) {
        EXPECT_GT(darkened, 0) << c.name;
    }
}

const ViewCase kViewCases[] = {
    {"plain_1", 1, GEAR_NONE},
    {"plain_42", 42, GEAR_NONE},
    {"dark_diver_7", 7, GEAR_DARK_DIVER},
    {"dark_diver_2027", 2027, GEAR_DARK_DIVER},
    {"dark_creature_5", 5, GEAR_DARK_CREATURE},
    {"dark_creature_13", 13, GEAR_DARK_CREATURE},
};

INSTANTIATE_TEST_SUITE_P(Games, KeptView, testing::ValuesIn(kViewCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace view

}  // namespace
