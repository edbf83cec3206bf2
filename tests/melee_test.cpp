// One step of an entity: moving, bumping walls and edges, and melee with its fixed order of
// draws (stumble, roll, stolen slot, ink, oxygen).
#include <gtest/gtest.h>

#include <utility>

#include "support/fixture.h"

namespace {

using Strings = std::vector<std::string>;

constexpr Point kMoverAt = {10, 10};
constexpr Point kRight = {1, 0};
// One step to the right from kMoverAt lands exactly on kTargetAt (10 + 1 = 11, same row), so
// _do_move(ctx, fathom, 0, kRight) bumps whatever target() placed. Change these three together.
constexpr Point kTargetAt = {11, 10};

class MeleeTest : public FixtureTest {
protected:
    // The mover in slot 0 and whatever it bumps in slot 1, on its right.
    Entity* mover(EntityType kind) { return fixture_put(fathom, 0, fixture_creature(kind), kMoverAt); }
    // With the default of -1 the creature keeps the oxygen it was built with; zero or more
    // overrides it, which lets a test choose whether a given roll kills. A second call puts the
    // new creature in slot 1 in place of the last one.
    Entity* target(EntityType kind, int o2 = -1) {
        Entity e = fixture_creature(kind);
        if (o2 >= 0) e.o2 = o2;
        return fixture_put(fathom, 1, e, kTargetAt);
    }
    // This initializer runs while the fixture is constructed, after the FixtureTest base but
    // before any SetUp(), so fathom must be usable by then. A test that calls mover() again puts
    // another creature in slot 0 in the diver's place.
    Entity* diver = mover(ET_SCUBA);
};

// ---- movement -----------------------------------------------------------------------------------

TEST_F(MeleeTest, StepsIntoOpenWaterButNotIntoRockOrOffTheMap) {
    _do_move(ctx, fathom, 0, kRight);
    EXPECT_EQ(diver->pos, (Point{11, 10}));

    fixture_setTile(fathom, {12, 10}, TILE_WALL);
    _do_move(ctx, fathom, 0, kRight);
    EXPECT_EQ(diver->pos, (Point{11, 10}));

    // A dig conch can open the outer ring; the edge of the map still stops the diver.
    diver->pos = {0, 3};
    // The diver's own tile is opened, so the only thing left to stop the step to x = -1 is the
    // map's edge.
    fixture_setTile(fathom, {0, 3}, TILE_NONE);
    _do_move(ctx, fathom, 0, {-1, 0});
    EXPECT_EQ(diver->pos, (Point{0, 3}));
    EXPECT_EQ(_game_interface(ctx)->numMessages, 0);
}

// With haste worn, a step first draws below 15, and only a 0 makes a stumble, which then draws one
// of four directions in place of the one asked for.
TEST_F(MeleeTest, HasteStumblesOneStepInFifteenInADrawnDirection) {
    diver->inventory[0] = fixture_charm(CHARM_HASTE, IST_INKY, true);
    {
        // Each pair is a bound and the result to give. The 0 stumbles and DIR_UP wins over kRight,
        // so the diver goes from (10, 10) to (10, 9).
        ScriptedDraws draws(ctx, {{15, 0}, {4, DIR_UP}});
        _do_move(ctx, fathom, 0, kRight);
    }
    EXPECT_EQ(diver->pos, (Point{10, 9}));
    {
        // A 1 is no stumble, so no direction is scripted and the step goes right as asked, from
        // (10, 9) to (11, 9).
        ScriptedDraws draws(ctx, {{15, 1}});
        _do_move(ctx, fathom, 0, kRight);
    }
    EXPECT_EQ(diver->pos, (Point{11, 9}));
}

TEST_F(MeleeTest, BruteFlattensTheSeaweedItWalksInto) {
    // Two tiles of seaweed are needed because the diver walks twice: into the first without the
    // charm, then into the second with it.
    fixture_setTile(fathom, {11, 10}, TILE_HIDE);
    fixture_setTile(fathom, {12, 10}, TILE_HIDE);
    _do_move(ctx, fathom, 0, kRight);
    EXPECT_EQ(fathom->tileMap.tiles[11 + 10 * MAP_WIDTH].type, TILE_HIDE) << "no charm, no flattening";

    diver->inventory[2] = fixture_charm(CHARM_BRUTE, IST_CORAL, true);
    _do_move(ctx, fathom, 0, kRight);
    EXPECT_EQ(diver->pos, (Point{12, 10}));
    // Flattening resets the whole tile, its sight flags and frame included, and not just its type.
    const Tile& flat = fathom->tileMap.tiles[12 + 10 * MAP_WIDTH];
    EXPECT_EQ(flat.type, TILE_NONE);
    EXPECT_FALSE(flat.seen);
    EXPECT_FALSE(flat.visible);
    EXPECT_EQ(flat.frame, (Point{0, 0}));
}

TEST_F(MeleeTest, StationaryAnemoneNeverMovesButAttacksWhatItBumps) {
    Entity* anemone = mover(ET_ANEMONE);
    _do_move(ctx, fathom, 0, kRight);
    EXPECT_EQ(anemone->pos, kMoverAt);

    target(ET_SCUBA);
    // The first move found open water and drew nothing. This one bumps the diver and rolls below
    // the anemone's 3; each point of a roll is worth 10 damage, so a 2 takes 100 down to 80.
    ScriptedDraws draws(ctx, {{3, 2}});
    _do_move(ctx, fathom, 0, kRight);
    EXPECT_EQ(fathom->entities[1].o2, 80);
    EXPECT_EQ(fixture_messages(ctx), Strings{"Anemone hit you for 20 damage."});
}

// ---- the attack ---------------------------------------------------------------------------------

TEST_F(MeleeTest, OnlyHitsOnTheDiverShowANumber) {
    target(ET_TURTLE);
    {
        ScriptedDraws draws(ctx, {{4, 2}});
        _do_move(ctx, fathom, 0, kRight);
    }
    EXPECT_EQ(fathom->entities[1].o2, 80);
    EXPECT_EQ(diver->pos, kMoverAt) << "an attack does not move the attacker";

    // The turtle turns on the diver: it is the mover now.
    std::swap(fathom->entities[0], fathom->entities[1]);
    {
        // The swap carried the positions along, so the turtle now stands at (11, 10) in slot 0 and
        // must move left to reach the diver. Its 3 costs 30 oxygen and its 0 is a miss, leaving
        // 70.
        ScriptedDraws draws(ctx, {{4, 3}, {4, 0}});
        _do_move(ctx, fathom, 0, {-1, 0});
        _do_move(ctx, fathom, 0, {-1, 0});
    }
    EXPECT_EQ(fathom->entities[1].o2, 70);
    EXPECT_EQ(fixture_messages(ctx),
              (Strings{"You hit turtle.", "Turtle hit you for 30 damage.", "Turtle missed you."}));
}

TEST_F(MeleeTest, HitsOutOfTheDiversSightAreNotTold) {
    target(ET_TURTLE);
    // Only the target's tile is hidden. The blow still lands for 10, so sight decides the message
    // and not the damage.
    fixture_setVisible(fathom, kTargetAt, false);
    ScriptedDraws draws(ctx, {{4, 1}});
    _do_move(ctx, fathom, 0, kRight);
    EXPECT_EQ(fathom->entities[1].o2, 90);
    EXPECT_EQ(_game_interface(ctx)->numMessages, 0);
}

TEST_F(MeleeTest, BubbleAlwaysMissesAndBruteRaisesTheBound) {
    mover(ET_BUBBLE);
    target(ET_SCUBA);
    {
        // A bound of 1 can yield nothing but 0, and a roll of 0 is a miss.
        ScriptedDraws draws(ctx, {{1, 0}});
        _do_move(ctx, fathom, 0, kRight);
    }
    EXPECT_EQ(fathom->entities[1].o2, 100);

    // The diver is copied out of slot 1 before target() overwrites it with the hydra. The copy
    // brings its old position along, hence the reset to kMoverAt.
    fathom->entities[0] = fathom->entities[1];
    fathom->entities[0].pos = kMoverAt;
    fathom->entities[0].inventory[0] = fixture_charm(CHARM_BRUTE, IST_AZURE, true);
    target(ET_HYDRA);
    {
        // Brute doubles the diver's bound from 4 to 8, so a 7, out of reach without the charm,
        // deals 70.
        ScriptedDraws draws(ctx, {{8, 7}, {4, DIR_DOWN}});  // roll, then the hydra's split side
        _do_move(ctx, fathom, 0, kRight);
    }
    // Damage comes off before the split: 400 - 70 leaves 330, and this half keeps 165.
    EXPECT_EQ(fathom->entities[1].o2, (400 - 70) / 2);
    EXPECT_EQ(fixture_messages(ctx), (Strings{"Bubble missed you.", "You hit hydra.", "Hydra split."}));
}

TEST_F(MeleeTest, MissStillHalvesAStarfishButNeverFrightens) {
    target(ET_STARFISH);
    {
        // The roll of 0 does no damage, yet the split still draws its side: 50 oxygen becomes 25,
        // with the other half one tile below at (11, 11).
        ScriptedDraws draws(ctx, {{4, 0}, {4, DIR_DOWN}});
        _do_move(ctx, fathom, 0, kRight);
    }
    EXPECT_EQ(fathom->entities[game_pointEntityIndex(fathom, kTargetAt)].o2, 25);
    EXPECT_GE(game_pointEntityIndex(fathom, {11, 11}), 0);
    EXPECT_EQ(fixture_messages(ctx), (Strings{"You missed starfish.", "Starfish split."}));

    target(ET_WHITEBAIT);
    ScriptedDraws draws(ctx, {{4, 0}});
    _do_move(ctx, fathom, 0, kRight);
    EXPECT_FALSE(fathom->entities[1].scared);
}

// ---- kills --------------------------------------------------------------------------------------

TEST_F(MeleeTest, ExactlyEnoughDamageKills) {
    // A roll of 3 deals 30, which brings the oxygen to exactly 0, and that already counts as dead.
    target(ET_TURTLE, 30);
    ScriptedDraws draws(ctx, {{4, 3}});
    _do_move(ctx, fathom, 0, kRight);
    EXPECT_EQ(fixture_messages(ctx), Strings{"You killed turtle."});
    EXPECT_FALSE(fathom->entities[1].active);
}

TEST_F(MeleeTest, KillThatReachesTheThresholdLevelsUpOnce) {
    // The 2 gained here make 4, which is enough for level 1; a total of 2 is not, as
    // KillRewardIsTheVictimsExperience shows. The level adds 10 to maximum oxygen and 1 to
    // strength, the bound of later rolls.
    diver->xp = 2;
    target(ET_ANEMONE, 30);  // worth 2
    ScriptedDraws draws(ctx, {{4, 3}});
    _do_move(ctx, fathom, 0, kRight);
    EXPECT_EQ(diver->xp, 4);
    EXPECT_EQ(diver->level, 1);
    EXPECT_EQ(diver->maxo2, 110);
    EXPECT_EQ(diver->o2, 110);
    EXPECT_EQ(diver->strength, 5);
    EXPECT_EQ(fixture_messages(ctx), (Strings{"You killed anemone.", "You leveled up."}));
}

// Fault guarded: the reward must read the victim before harm empties its slot (the empty entity
// is worth 1 experience).
TEST_F(MeleeTest, KillRewardIsTheVictimsExperience) {
    target(ET_TURTLE, 10);  // worth 2
    ScriptedDraws draws(ctx, {{4, 1}});
    _do_move(ctx, fathom, 0, kRight);
    EXPECT_EQ(diver->xp, 2);
    EXPECT_EQ(diver->level, 0);
}

TEST_F(MeleeTest, VictimWearingAResurrectCharmGivesNoExperienceAndComesBack) {
    Entity* turtle = target(ET_TURTLE, 30);
    // The blow takes the turtle from 30 to 0, so the kill is told before the charm revives it in
    // the same slot with 90 oxygen.
    turtle->inventory[0] = fixture_charm(CHARM_RESURRECT, IST_PEARL, true);
    ScriptedDraws draws(ctx, {{4, 3}});
    _do_move(ctx, fathom, 0, kRight);
    EXPECT_EQ(diver->xp, 0);
    EXPECT_TRUE(fathom->entities[1].active);
    EXPECT_EQ(fathom->entities[1].o2, 90);
    EXPECT_EQ(fixture_messages(ctx), (Strings{"You killed turtle.", "Turtle come back to life."}));
}

TEST_F(MeleeTest, CreatureKillerGainsExperienceAndLevelsButNoOxygen) {
    Entity* turtle = mover(ET_TURTLE);
    target(ET_DOLPHIN, 10);  // worth 7
    {
        ScriptedDraws draws(ctx, {{4, 1}});
        _do_move(ctx, fathom, 0, kRight);
    }
    // A creature starts with the experience it is worth, so the turtle's own 2 and the dolphin's 7
    // make 9.
    EXPECT_EQ(turtle->xp, 9);
    EXPECT_EQ(turtle->level, 1);

    target(ET_BUBBLE);  // contains oxygen, but the turtle does not breathe it: no boost drawn
    // This 5 is the attack's bound, not a boost: levelling up raised the turtle's strength from 4
    // to 5.
    ScriptedDraws draws(ctx, {{5, 1}});
    _do_move(ctx, fathom, 0, kRight);
    EXPECT_EQ(turtle->o2, 110);
    EXPECT_EQ(fixture_messages(ctx), (Strings{"Turtle killed dolphin.", "Turtle leveled up.",
                                             "Turtle killed bubble."}));
}

struct BoostCase {
    const char* name;
    int o2;
    // Result of the draw below 5 made after the kill, which sets how much oxygen the bubble
    // offers.
    int boostDraw;
    int expectedO2;
    const char* sucked;
};

class BubbleBoostTest : public MeleeTest, public testing::WithParamInterface<BoostCase> {};

TEST_P(BubbleBoostTest, DiverSucksDownOnlyWhatFitsUnderItsMaximum) {
    const BoostCase& c = GetParam();
    diver->o2 = c.o2;
    target(ET_BUBBLE);
    // The order matters: the attack roll that kills the bubble comes first, then the boost.
    ScriptedDraws draws(ctx, {{4, 1}, {5, c.boostDraw}});
    _do_move(ctx, fathom, 0, kRight);
    EXPECT_EQ(diver->o2, c.expectedO2);
    EXPECT_EQ(fixture_messages(ctx), (Strings{"You killed bubble.", c.sucked}));
}

// A draw of 2 offers 30, which fits in full above 50. At 95 only 5 fit under the maximum of 100,
// and a full diver still draws and is told of 0.
INSTANTIATE_TEST_SUITE_P(Cases, BubbleBoostTest,
                         testing::Values(BoostCase{"NearlyFull", 95, 4, 100, "You sucked down 5 o2."},
                                         BoostCase{"RoomToSpare", 50, 2, 80, "You sucked down 30 o2."},
                                         BoostCase{"Full", 100, 0, 100, "You sucked down 0 o2."}),
                         [](const testing::TestParamInfo<BoostCase>& info) { return std::string(info.param.name); });

// ---- stealing -----------------------------------------------------------------------------------

struct TheftCase {
    const char* name;
    int thiefItems;       // bit i: the seamonkey's slot i holds a doubloon
    int victimItems;      // bit i: the diver's slot i holds a worn charm
    // Drawn below 2, so 0 is a miss and 1 either steals or hits for 10.
    int roll;
    // False only for a miss, which ends the attempt before a slot is picked.
    bool drawsSlot;
    // Index into the diver's inventory, not the thief's; unused when drawsSlot is false.
    int slot;
    int expectedDiverO2;
    int stolenInto;       // the seamonkey's slot that receives the charm, or -1
    const char* message;
};

class TheftTest : public MeleeTest, public testing::WithParamInterface<TheftCase> {};

TEST_P(TheftTest, ThiefStealsOnlyWithARollRoomAndAnItemInTheDrawnSlot) {
    const TheftCase& c = GetParam();
    Entity* monkey = mover(ET_SEAMONKEY);
    for (int i = 0; i < INVENTORY_SLOTS; ++i)
        if (c.thiefItems & (1 << i)) monkey->inventory[i] = fixture_doubloon();
    Entity* victim = target(ET_SCUBA);
    for (int i = 0; i < INVENTORY_SLOTS; ++i)
        if (c.victimItems & (1 << i)) victim->inventory[i] = fixture_charm(CHARM_HASTE, IST_AZURE, true);

    ScriptedDraws draws(ctx, {{2, c.roll}});
    // The slot is drawn even when the thief has no room, so a full thief's script needs it too.
    if (c.drawsSlot) draws.add({{5, c.slot}});
    _do_move(ctx, fathom, 0, kRight);

    EXPECT_EQ(victim->o2, c.expectedDiverO2);
    EXPECT_EQ(fixture_messages(ctx), Strings{c.message});
    // The thief takes fright exactly when it gets something; a failed theft leaves it as it was.
    EXPECT_EQ(monkey->scared, c.stolenInto >= 0);
    EXPECT_EQ(monkey->pos, kMoverAt);
    if (c.stolenInto >= 0) {
        const Item& loot = monkey->inventory[c.stolenInto];
        EXPECT_EQ(loot.type, IT_CHARM);
        EXPECT_FALSE(loot.worn) << "a stolen charm arrives unworn";
        // IT_MAX marks an empty slot: the charm is moved, not copied.
        EXPECT_EQ(victim->inventory[c.slot].type, IT_MAX);
    }
}

// In the first case the thief holds slots 0 and 4, so 1 to 3 are free and the loot goes into 3.
// The next two fail for want of room and of an item, and fall back to an attack that reuses the
// roll of 1 for 10 damage.
INSTANTIATE_TEST_SUITE_P(
    Cases, TheftTest,
    testing::Values(
        TheftCase{"WornCharmIntoHighestEmptySlot", 0b10001, 0b00100, 1, true, 2, 100, 3,
                  "Seamonkey stole azure charm from you."},
        TheftCase{"FullThiefAttacks", 0b11111, 0b11111, 1, true, 0, 90, -1,
                  "Seamonkey hit you for 10 damage."},
        TheftCase{"EmptyDrawnSlotAttacksWithTheSameRoll", 0, 0b00001, 1, true, 3, 90, -1,
                  "Seamonkey hit you for 10 damage."},
        TheftCase{"MissDrawsNoSlot", 0, 0b11111, 0, false, 0, 100, -1, "Seamonkey missed you."}),
    [](const testing::TestParamInfo<TheftCase>& info) { return std::string(info.param.name); });

// ---- ink ----------------------------------------------------------------------------------------

TEST_F(MeleeTest, InkyCreatureSquirtsOnceOnARollAboveTwoThatDoesNotKill) {
    Entity* cuttlefish = target(ET_CUTTLEFISH, 200);
    // Only the second blow draws for ink, below 8. The three blows deal 20, 30 and 30, so the
    // cuttlefish ends at 200 - 80 = 120.
    ScriptedDraws draws(ctx, {{4, 2}, {4, 3}, {8, 2}, {4, 3}});
    _do_move(ctx, fathom, 0, kRight);  // 2: too weak to squirt
    EXPECT_EQ(diver->blindTimer, 0);
    _do_move(ctx, fathom, 0, kRight);  // 3: squirts for 5 + 2 turns
    EXPECT_EQ(diver->blindTimer, 7);
    // Clearing the flag is what limits the creature to one squirt.
    EXPECT_FALSE(cuttlefish->flags & EF_INKY);
    _do_move(ctx, fathom, 0, kRight);  // 3 again: the ink is spent, nothing is drawn
    EXPECT_EQ(diver->blindTimer, 7);
    EXPECT_EQ(cuttlefish->o2, 120);
    EXPECT_EQ(fixture_messages(ctx), (Strings{"You hit cuttlefish.", "You hit cuttlefish.",
                                             "Cuttlefish squirted you with ink.", "You hit cuttlefish."}));
}

TEST_F(MeleeTest, InkyCreatureKilledByTheBlowDoesNotSquirt) {
    // The roll of 3 would be strong enough to draw ink, but it also takes all 30 oxygen, so no ink
    // draw is scripted after it.
    target(ET_CUTTLEFISH, 30);
    ScriptedDraws draws(ctx, {{4, 3}});
    _do_move(ctx, fathom, 0, kRight);
    EXPECT_EQ(diver->blindTimer, 0);
    EXPECT_EQ(fixture_messages(ctx), (Strings{"You killed cuttlefish.", "You leveled up."}));
}

}  // namespace
