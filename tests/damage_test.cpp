// Harm: fright, splitting in the diver's sight, resurrection by worn charms, and death with its
// scattered items and the deleted save.
#include <gtest/gtest.h>

#include <cctype>

#include "support/fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "sys/file.h"

namespace {

using Strings = std::vector<std::string>;

class DamageTest : public FixtureTest {};

// A splitting creature on (10, 10); the split direction draw is 1 (right), so the copy would
// stand on (11, 10).
struct SplitCase {
    const char* name;
    EntityType kind;
    // Oxygen before the hit.
    int o2;
    int amount;
    bool visible;     // the creature's own cell
    bool blocked;     // (11, 10) is rock
    // True also for the cases out of sight and against rock: the direction is drawn before it is
    // known whether a copy can be placed, so those cases use up a draw too.
    bool drawsSide;   // the split direction is drawn
    // Oxygen left in the creature, and in its copy if there is one. A split takes the damage off
    // first and then halves: (50 - 10) / 2 = 20.
    int expectedO2;
    bool copied;
};

class SplitTest : public DamageTest, public testing::WithParamInterface<SplitCase> {};

// Each case puts one creature on open floor, changes only its sight or the cell to its right,
// hurts it once and then reads both cells. game_hurt returns false throughout, since no case
// kills.
TEST_P(SplitTest, HalvesAndBudsOnlyInSightOntoAFreeCell) {
    const SplitCase& c = GetParam();
    Entity e = fixture_creature(c.kind);
    e.o2 = c.o2;
    Entity* creature = fixture_put(fathom, 0, e, {10, 10});
    fixture_setVisible(fathom, {10, 10}, c.visible);
    if (c.blocked) fixture_setTile(fathom, {11, 10}, TILE_WALL);
    ScriptedDraws draws{ctx};
    if (c.drawsSide) draws.add({{4, DIR_RIGHT}});

    EXPECT_FALSE(game_hurt(ctx, fathom, creature, c.amount));

    // A negative index means that no entity stands on the cell, which is how the test tells a copy
    // from a mere halving.
    const int at = game_pointEntityIndex(fathom, {10, 10});
    ASSERT_GE(at, 0);
    EXPECT_EQ(fathom->entities[at].o2, c.expectedO2);
    const int copy = game_pointEntityIndex(fathom, {11, 10});
    EXPECT_EQ(copy >= 0, c.copied);
    if (copy >= 0) {
        const Entity& bud = fathom->entities[copy];
        EXPECT_EQ(bud.o2, c.expectedO2);
        EXPECT_EQ(bud.name, fathom->entities[at].name);
        EXPECT_EQ(bud.turn, bud.speed) << "the parent keeps turn 0, so nothing is renumbered";
        // The message starts with a capital, so the first letter of the expected line is raised as
        // well.
        std::string line = std::string(_getName(bud.name)) + " split.";
        line[0] = static_cast<char>(std::toupper(line[0]));
        EXPECT_EQ(fixture_messages(ctx), Strings{line});
    }
}

// The threshold lies between 5 and 6: 16 - 10 = 6 splits into 3, while 15 - 10 = 5 stays whole. A
// hit for 0 still halves 50 to 25. Out of sight, a hydra goes from 400 - 30 = 370 to 185 and the
// other half is simply lost, as it is when rock blocks the side.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTest,
    testing::Values(
        SplitCase{"StarfishHitFor10", ET_STARFISH, 50, 10, true, false, true, 20, true},
        SplitCase{"MissStillHalves", ET_STARFISH, 50, 0, true, false, true, 25, true},
        SplitCase{"SixAfterTheHitSplits", ET_STARFISH, 16, 10, true, false, true, 3, true},
        SplitCase{"FiveAfterTheHitDoesNot", ET_STARFISH, 15, 10, true, false, false, 5, false},
        SplitCase{"OutOfSightHydraOnlyHalves", ET_HYDRA, 400, 30, false, false, true, 185, false},
        SplitCase{"BlockedSideOnlyHalves", ET_STARFISH, 50, 10, true, true, true, 20, false},
        SplitCase{"NonSplitterOnlyLoses", ET_TURTLE, 100, 30, true, false, false, 70, false}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST_F(DamageTest, OnlyAPositiveAmountFrightens) {
    Entity* fish = fixture_put(fathom, 0, fixture_creature(ET_WHITEBAIT), {10, 10});
    game_hurt(ctx, fathom, fish, 0);
    EXPECT_FALSE(fish->scared);
    game_hurt(ctx, fathom, fish, 10);
    EXPECT_TRUE(fish->scared);
    // The hit for 0 took nothing and the second took 10, so the fish started with 40.
    EXPECT_EQ(fish->o2, 30);
}

TEST_F(DamageTest, ResurrectionSpendsEveryWornResurrectCharmAndKeepsTheSave) {
    // The save's name is relative, so the temporary directory must be entered before the file is
    // written; otherwise the test would touch a save in the directory it was started from.
    TempWorkingDir dir;
    write_file(SAVE_FILE_NAME, "earlier save");
    Entity* diver = fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {5, 5});
    diver->o2 = 10;
    diver->inventory[0] = fixture_charm(CHARM_RESURRECT, IST_AZURE, true);
    diver->inventory[1] = fixture_charm(CHARM_RESURRECT, IST_AZURE, false);  // carried, not worn
    diver->inventory[3] = fixture_charm(CHARM_RESURRECT, IST_AZURE, true);
    diver->inventory[4] = fixture_doubloon();

    LogCapture capture(&ctx->sys.log);
    // The hit for 30 is more than the 10 left, yet the result is false because the diver is alive
    // again when the call returns.
    EXPECT_FALSE(game_hurt(ctx, fathom, diver, 30));
    // Death logs the deletion of the save, so an empty log shows that this path was not taken.
    EXPECT_EQ(capture.text(), "");

    EXPECT_TRUE(diver->active);
    EXPECT_EQ(diver->o2, 90);
    // IT_MAX marks an emptied slot. Both worn charms are spent although one would have been
    // enough; the carried charm and the doubloon stay.
    EXPECT_EQ(diver->inventory[0].type, IT_MAX);
    EXPECT_TRUE(diver->inventory[1].active);
    EXPECT_EQ(diver->inventory[3].type, IT_MAX);
    EXPECT_TRUE(diver->inventory[4].active);
    EXPECT_EQ(fixture_messages(ctx), Strings{"You come back to life."});
    EXPECT_EQ(read_file(SAVE_FILE_NAME), "earlier save");
    EXPECT_TRUE(fixture_itemsAt(fathom, {5, 5}).empty());
}

TEST_F(DamageTest, DyingDiverDropsEverythingEmptiesItsSlotAndDeletesTheSave) {
    TempWorkingDir dir;
    write_file(SAVE_FILE_NAME, "earlier save");
    Entity* diver = fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {5, 5});
    diver->o2 = 10;
    diver->inventory[1] = fixture_conch(CONCH_DIG, IST_PEARL);
    diver->inventory[3] = fixture_charm(CHARM_RESURRECT, IST_AZURE, false);  // not worn: no help

    LogCapture capture(&ctx->sys.log);
    // The hit takes exactly the 10 left: zero oxygen is already death.
    EXPECT_TRUE(game_hurt(ctx, fathom, diver, 10));
    const std::string log = capture.text();

    EXPECT_NE(log.find("Player died, deleting save"), std::string::npos);
    EXPECT_FALSE(file_exists(SAVE_FILE_NAME));
    EXPECT_FALSE(fathom->entities[0].active);
    // This is the largest 32-bit int, so no other turn can come after that of the emptied slot.
    EXPECT_EQ(fathom->entities[0].turn, 2147483647);
    EXPECT_EQ(fixture_itemsAt(fathom, {5, 5}).size(), 2u);
    // Items fall in slot order, slot 1 before slot 3.
    EXPECT_EQ(fixture_messages(ctx), (Strings{"You dropped pearl conch.", "You dropped azure charm."}));
}

TEST_F(DamageTest, CreatureDyingOnAFullFloorLosesItsItems) {
    // The doubloons lie along row 1, away from the mermaid's cell. The drop therefore fails
    // because the fathom has no item slot left, not because her own cell is occupied.
    for (int i = 0; i < MAX_ITEMS; ++i) game_placeAt(ctx, fathom, fixture_doubloon(), {1 + i, 1});
    Entity e = fixture_creature(ET_MERMAID);
    e.inventory[0] = fixture_conch(CONCH_MAPPING, IST_CORAL);
    Entity* mermaid = fixture_put(fathom, 0, e, {10, 10});

    EXPECT_TRUE(game_hurt(ctx, fathom, mermaid, 200));
    // A failed drop does not hold up the death: the slot is emptied and the conch is gone with it.
    EXPECT_FALSE(fathom->entities[0].active);
    EXPECT_TRUE(fixture_itemsAt(fathom, {10, 10}).empty());
    EXPECT_EQ(fixture_messages(ctx), Strings{"Mermaid can't drop coral conch, too cluttered."});
}

}  // namespace
