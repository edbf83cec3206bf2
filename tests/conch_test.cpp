// Firing conches: the line of 3 to 5 cells, the six kinds, the announcement and the breakage,
// each with the exact draws of one firing (distance, the kind's own draws, breakage last).
#include <gtest/gtest.h>

#include "support/fixture.h"
#include "support/log_capture.h"
#include "world/tilemap.h"

namespace {

using Strings = std::vector<std::string>;

// The lines are counted from here: with distance 3, firing right covers x = 11, 12 and 13, and x =
// 14 is the first cell past the line.
constexpr Point kFirerAt = {10, 10};
constexpr int kSlot = 2;
// A draw is written as its bound and then the value it gives. Here 0 out of 3 means distance 3 + 0
// = 3, the shortest line.
constexpr ScriptedDraws::Draw kDistance3 = {3, 0};
// Breakage is one draw out of 5 made last in a firing, and a conch breaks on 0. Any other value,
// such as this 1, keeps it.
constexpr ScriptedDraws::Draw kKeeps = {5, 1};
constexpr ScriptedDraws::Draw kBreaks = {5, 0};

class ConchTest : public FixtureTest {
protected:
    // The diver in slot 0 holding a conch of `kind` in slot kSlot.
    Entity* armDiver(ConchSubType kind, ItemSubtype look = IST_AZURE) {
        // The returned pointer names slot 0 of the table, not the diver himself, so after a firing
        // that re-sorts the table he has to be looked up by his cell.
        Entity* diver = fixture_put(fathom, 0, fixture_creature(ET_SCUBA), kFirerAt);
        diver->inventory[kSlot] = fixture_conch(kind, look);
        return diver;
    }
    // Tiles are stored row by row, so x moves by one and y by a whole row. The index is not
    // checked, so the point must lie on the map.
    const Tile& tile(Point p) const { return fathom->tileMap.tiles[p.x + p.y * MAP_WIDTH]; }
};

// ---- death --------------------------------------------------------------------------------------

struct DeathCostCase {
    int o2;
    int expected;
};

class DeathCostTest : public ConchTest, public testing::WithParamInterface<DeathCostCase> {};

// The firer pays with his own oxygen and keeps a quarter, rounded down: 100 leaves 25 and 5 leaves
// 1. At 4 or below nothing is taken, so 4 stays 4 instead of falling to 1.
TEST_P(DeathCostTest, TakesThreeQuartersAboveFourOxygen) {
    Entity* diver = armDiver(CONCH_DEATH);
    diver->o2 = GetParam().o2;
    ScriptedDraws draws(ctx, {kDistance3, kKeeps});
    _do_fire(ctx, game.get(), 0, kSlot, DIR_RIGHT);
    EXPECT_EQ(diver->o2, GetParam().expected);
    EXPECT_EQ(fixture_messages(ctx), Strings{"You fired azure conch."});
}

INSTANTIATE_TEST_SUITE_P(Cases, DeathCostTest,
                         testing::Values(DeathCostCase{100, 25}, DeathCostCase{5, 1}, DeathCostCase{4, 4}),
                         [](const testing::TestParamInfo<DeathCostCase>& info) {
                             return "O2_" + std::to_string(info.param.o2);
                         });

TEST_F(ConchTest, DeathWipesEveryoneOnTheLineLeavingNothingAndGivingNothing) {
    Entity* diver = armDiver(CONCH_DEATH, IST_PEARL);
    // The mermaid carries a charm so that the test can see whether a victim drops anything: her
    // cell must hold no items afterwards.
    Entity e = fixture_creature(ET_MERMAID);
    e.inventory[0] = fixture_charm(CHARM_BRUTE, IST_INKY);
    fixture_put(fathom, 1, e, {12, 10});
    fixture_put(fathom, 2, fixture_creature(ET_TURTLE), {13, 10});
    fixture_put(fathom, 3, fixture_creature(ET_TURTLE), {14, 10});  // one past the line

    ScriptedDraws draws(ctx, {kDistance3, kBreaks});
    _do_fire(ctx, game.get(), 0, kSlot, DIR_RIGHT);

    // The line covers 11 to 13, so the mermaid and the first turtle are gone. The diver and the
    // turtle at 14 are the two left.
    EXPECT_EQ(fixture_countActive(fathom), 2);
    EXPECT_GE(game_pointEntityIndex(fathom, {14, 10}), 0);
    EXPECT_TRUE(fixture_itemsAt(fathom, {12, 10}).empty());
    EXPECT_EQ(diver->xp, 0);
    // IT_MAX as the type is how an emptied slot shows, here because the breakage draw was 0.
    EXPECT_EQ(diver->inventory[kSlot].type, IT_MAX);
    EXPECT_EQ(fixture_messages(ctx), (Strings{"You fired pearl conch.", "The pearl conch falls apart."}));
}

// ---- jump ---------------------------------------------------------------------------------------

// The cells right of the firer from 1 to 7 ahead: '.' free, '#' rock, 'c' a creature.
struct JumpCase {
    const char* name;
    // Values 0 to 2 give distances 3 to 5.
    int distanceDraw;  // distance = 3 + this
    // The first character is the cell right next to the firer, so index 2 is three ahead and index
    // 3 is four ahead.
    const char* line;
    int landsAhead;    // 0: stays
};

class JumpTest : public ConchTest, public testing::WithParamInterface<JumpCase> {};

// The candidates run from distance + 1 down to 3, and the first free one is taken. Cells passed on
// the way do not matter, and when no candidate is free the diver stays but the conch still counts
// as fired.
TEST_P(JumpTest, LandsOnTheFarthestFreeCandidateFromDistancePlusOneDownToThree) {
    const JumpCase& c = GetParam();
    Entity* diver = armDiver(CONCH_JUMP);
    // Creatures are put in from slot 1 on, because the diver has slot 0.
    int slot = 1;
    for (int i = 0; c.line[i]; ++i) {
        const Point p = {kFirerAt.x + 1 + i, kFirerAt.y};
        if (c.line[i] == '#') fixture_setTile(fathom, p, TILE_WALL);
        if (c.line[i] == 'c') fixture_put(fathom, slot++, fixture_creature(ET_TURTLE), p);
    }
    ScriptedDraws draws(ctx, {{3, c.distanceDraw}, kKeeps});
    _do_fire(ctx, game.get(), 0, kSlot, DIR_RIGHT);
    EXPECT_EQ(diver->pos, (Point{kFirerAt.x + c.landsAhead, kFirerAt.y}));
    EXPECT_EQ(fixture_messages(ctx), Strings{"You fired azure conch."}) << "announced even when it stays";
}

// In "...###c" with distance 5 the cells six, five and four ahead are rock, so the diver lands
// three ahead. In "..##..." the cell two ahead is free but too near to be tried, and in "..c#c#."
// the free seventh cell is too far.
INSTANTIATE_TEST_SUITE_P(
    Cases, JumpTest,
    testing::Values(JumpCase{"Distance3OpenWater", 0, ".......", 4},
                    JumpCase{"Distance3FarthestBlocked", 0, "...#...", 3},
                    JumpCase{"Distance3BothBlockedStays", 0, "..c#...", 0},
                    JumpCase{"CreatureThreeAheadIsJumpedOver", 0, "..c....", 4},
                    JumpCase{"NeverLandsTwoAhead", 0, "..##...", 0},
                    JumpCase{"Distance5TriesSixFirst", 2, ".......", 6},
                    JumpCase{"Distance5FallsBackToThree", 2, "...###c", 3},
                    JumpCase{"Distance5AllBlockedStays", 2, "..c#c#.", 0}),
    [](const testing::TestParamInfo<JumpCase>& info) { return std::string(info.param.name); });

// ---- bubbles ------------------------------------------------------------------------------------

TEST_F(ConchTest, BubblesFilledFromTheLineOrOneTimeInFourTheDrawnCreature) {
    armDiver(CONCH_BUBBLE);
    // One creature is drawn for the whole firing, then each cell draws out of 4, where 0 puts that
    // creature there and any other value a bubble. The values 1, 0 and 3 therefore give a bubble,
    // a dolphin and a bubble.
    ScriptedDraws draws(ctx, {kDistance3, {ET_MAX_ENEMY, ET_DOLPHIN}, {4, 1}, {4, 0}, {4, 3}, kKeeps});
    _do_fire(ctx, game.get(), 0, kSlot, DIR_RIGHT);

    const Name expected[] = {NAME_BUBBLE, NAME_DOLPHIN, NAME_BUBBLE};
    for (int i = 0; i < 3; ++i) {
        const int at = game_pointEntityIndex(fathom, {11 + i, 10});
        // A cell without a creature gives a negative index, so the test must stop here before
        // using it on the table.
        ASSERT_GE(at, 0) << i;
        EXPECT_EQ(fathom->entities[at].name, expected[i]);
        EXPECT_EQ(fathom->entities[at].turn, fathom->entities[at].speed) << "a newcomer waits its speed";
    }
}

TEST_F(ConchTest, BubblesFiredIntoRockTurnUpOnRandomFreeCells) {
    Entity* diver = armDiver(CONCH_BUBBLE);
    diver->pos = {1, 10};  // the line is the rock ring, then off the map
    // From x = 1 the line covers x = 0, -1 and -2, where nothing can be placed. Each newcomer then
    // makes two more draws, for x and for y, right after its draw out of 4: {60, 30} and {60, 5}
    // put the first one on {30, 5}.
    ScriptedDraws draws(ctx, {kDistance3, {ET_MAX_ENEMY, ET_TURTLE},
                              {4, 1}, {60, 30}, {60, 5},
                              {4, 2}, {60, 31}, {60, 5},
                              {4, 0}, {60, 32}, {60, 5}, kKeeps});
    _do_fire(ctx, game.get(), 0, kSlot, DIR_LEFT);

    EXPECT_EQ(fathom->entities[game_pointEntityIndex(fathom, {30, 5})].name, NAME_BUBBLE);
    EXPECT_EQ(fathom->entities[game_pointEntityIndex(fathom, {31, 5})].name, NAME_BUBBLE);
    EXPECT_EQ(fathom->entities[game_pointEntityIndex(fathom, {32, 5})].name, NAME_TURTLE);
    // The diver and the three newcomers: none was lost for want of room on the line.
    EXPECT_EQ(fixture_countActive(fathom), 4);
}

// Fault guarded: spawning re-sorts the entity table, so after a bubble or polymorph conch the
// firer's pointer may name another creature, and breaking "its" conch would empty that
// creature's slot instead.
class RefindTest : public ConchTest, public testing::WithParamInterface<ConchSubType> {};

// The turns 50, 60 and 70 set the order after the re-sort: turtle, firer, whitebait. Slot 0 then
// belongs to the turtle, although the diver held it when the firing began.
TEST_P(RefindTest, BreakageEmptiesTheFirersSlotAfterTheTableWasResorted) {
    Entity* diver = armDiver(GetParam());
    // A turtle that acts before the firer: the re-sort puts it first and the firer second.
    diver->turn = 60;
    Entity turtle = fixture_creature(ET_TURTLE);
    // The charm sits at the same slot index as the firer's conch, so emptying that slot on the
    // wrong creature would destroy it and be noticed.
    turtle.inventory[kSlot] = fixture_charm(CHARM_HASTE, IST_CORAL);
    fixture_put(fathom, 1, turtle, {30, 15})->turn = 50;
    fixture_put(fathom, 2, fixture_creature(ET_WHITEBAIT), {12, 10})->turn = 70;

    // The script is put together in the order of the draws: distance first, then those of the kind
    // under test, then the breakage.
    ScriptedDraws draws(ctx, {kDistance3});
    if (GetParam() == CONCH_BUBBLE)  // three bubbles; 12 is taken, so that one lands on (40, 2)
        draws.add({{ET_MAX_ENEMY, 0}, {4, 1}, {4, 1}, {60, 40}, {60, 2}, {4, 1}});
    else  // the whitebait on 12 becomes a turtle
        draws.add({{ET_MAX_ENEMY, ET_TURTLE}});
    draws.add({kBreaks});
    _do_fire(ctx, game.get(), 0, kSlot, DIR_RIGHT);

    // The firer is looked up by his cell, which did not change, and not through the pointer from
    // the start of the test, which may now name the turtle.
    const Entity& firer = fathom->entities[game_pointEntityIndex(fathom, kFirerAt)];
    EXPECT_TRUE(firer.player);
    EXPECT_EQ(firer.inventory[kSlot].type, IT_MAX) << "the firer's conch broke";
    const Entity& other = fathom->entities[game_pointEntityIndex(fathom, {30, 15})];
    EXPECT_TRUE(other.inventory[kSlot].active) << "the turtle's charm is untouched";
    EXPECT_EQ(fixture_messages(ctx), (Strings{"You fired azure conch.", "The azure conch falls apart."}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, RefindTest, testing::Values(CONCH_BUBBLE, CONCH_POLYMORPH),
                         [](const testing::TestParamInfo<ConchSubType>& info) {
                             return std::string(info.param == CONCH_BUBBLE ? "Bubble" : "Polymorph");
                         });

// ---- polymorph ----------------------------------------------------------------------------------

TEST_F(ConchTest, PolymorphedDiverStaysThePlayerAsAFreshCreature) {
    Entity mermaid = fixture_creature(ET_MERMAID);
    mermaid.inventory[kSlot] = fixture_conch(CONCH_POLYMORPH, IST_CORAL);
    // The mermaid fires from slot 0 and the diver stands on the line in slot 1. Being the player
    // is thus a flag on the creature, not a matter of its slot, and that flag has to survive the
    // change.
    fixture_put(fathom, 0, mermaid, kFirerAt);
    Entity diver = fixture_creature(ET_SCUBA);
    diver.inventory[0] = fixture_charm(CHARM_RESURRECT, IST_INKY, true);
    diver.xp = 3;
    fixture_put(fathom, 1, diver, {12, 10});

    ScriptedDraws draws(ctx, {kDistance3, {ET_MAX_ENEMY, ET_DOLPHIN}, kKeeps});
    _do_fire(ctx, game.get(), 0, kSlot, DIR_RIGHT);

    const Entity& now = fathom->entities[game_pointEntityIndex(fathom, {12, 10})];
    EXPECT_TRUE(now.player);
    EXPECT_EQ(now.name, NAME_DOLPHIN);
    // Oxygen and experience are those of a new dolphin: the diver's own 3 experience points are
    // neither kept nor added to the 7.
    EXPECT_EQ(now.o2, 90);
    EXPECT_EQ(now.xp, 7);
    // The comparison is for equality, so any flag left over from the old body would fail it as
    // well.
    EXPECT_EQ(now.flags, EF_SENTIENT) << "no longer breathes air";
    EXPECT_FALSE(now.inventory[0].active) << "the worn charm is lost with the old body";
    EXPECT_EQ(fixture_messages(ctx), Strings{"Mermaid fired coral conch."});
}

TEST_F(ConchTest, PolymorphRemakesItemsOnTheLineKeepingTheirType) {
    armDiver(CONCH_POLYMORPH);
    // Deal darkness charms the barnacled look, to see that a remade item takes this game's look.
    game->charmTypes[CHARM_DARKNESS] = IST_BARNACLED;
    game->charmTypes[CHARM_WATERBREATH] = IST_AZURE;
    game_placeAt(ctx, fathom, fixture_conch(CONCH_DIG, IST_INKY), {11, 10});
    game_placeAt(ctx, fathom, fixture_doubloon(), {12, 10});
    game_placeAt(ctx, fathom, fixture_charm(CHARM_HASTE, IST_INKY), {11, 10});
    game_placeAt(ctx, fathom, fixture_conch(CONCH_DIG, IST_INKY), {14, 10});  // past the line

    // The conch and the charm each draw a new kind out of the number of kinds of their own type.
    // The doubloon draws nothing, as it has no other kind to become.
    ScriptedDraws draws(ctx, {kDistance3, {CONCH_MAX, CONCH_MAPPING}, {CHARM_MAX, CHARM_DARKNESS}, kKeeps});
    _do_fire(ctx, game.get(), 0, kSlot, DIR_RIGHT);

    const Item& conch = fathom->items[0];
    EXPECT_TRUE(conch.active);
    EXPECT_EQ(conch.pos, (Point{11, 10}));
    EXPECT_EQ(conch.type, IT_CONCH);
    EXPECT_EQ(conch.conchSubtype, CONCH_MAPPING);
    // The look comes from this game's own table for the new kind, so the remade conch looks like
    // any other mapping conch of the same game. The inky look it had before is not kept.
    EXPECT_EQ(conch.subtype, game->conchTypes[CONCH_MAPPING]);
    const Item& doubloon = fathom->items[1];
    EXPECT_EQ(doubloon.type, IT_DOUBLOON);
    EXPECT_EQ(doubloon.subtype, IST_GOLDEN);
    const Item& charm = fathom->items[2];
    EXPECT_EQ(charm.type, IT_CHARM);
    EXPECT_EQ(charm.charmSubtype, CHARM_DARKNESS);
    EXPECT_EQ(charm.subtype, IST_BARNACLED);
    // The frame depends on both the glyph and the look, so it has to be worked out again when the
    // look changes, or the charm would be drawn as its old self.
    EXPECT_EQ(charm.frame, getFrameFromAscii('=', IST_BARNACLED));
    EXPECT_EQ(fathom->items[3].conchSubtype, CONCH_DIG) << "beyond the line";
}

// ---- dig, mapping, an unknown kind ---------------------------------------------------------------

TEST_F(ConchTest, DigOpensEveryCellOfTheLineOnTheMapIncludingTheOuterRing) {
    Entity* diver = armDiver(CONCH_DIG);
    diver->pos = {2, 10};
    fixture_setTile(fathom, {1, 10}, TILE_HIDE);
    fixture_put(fathom, 1, fixture_creature(ET_TURTLE), {1, 10});

    // The distance is 3 + 2 = 5, so from x = 2 the line covers x = 1, 0, -1, -2 and -3. The last
    // three must be skipped without touching a tile.
    ScriptedDraws draws(ctx, {{3, 2}, kKeeps});  // five cells: two on the map, three off it
    _do_fire(ctx, game.get(), 0, kSlot, DIR_LEFT);

    // Both dug cells are checked for the same result, though one was a hiding place and the other
    // part of the outer rock. An opened cell also counts as not yet seen, so the diver has to look
    // at it anew.
    for (Point p : {Point{1, 10}, Point{0, 10}}) {
        EXPECT_EQ(tile(p).type, TILE_NONE);
        EXPECT_FALSE(tile(p).seen);
        EXPECT_FALSE(tile(p).visible);
    }
    // The cell above the dug edge is still rock: the line is one cell wide.
    EXPECT_EQ(tile({0, 9}).type, TILE_WALL);
    EXPECT_GE(game_pointEntityIndex(fathom, {1, 10}), 0) << "entities on the line are untouched";
    // The opened edge is still the edge of the map: no step leads off it.
    diver->pos = {0, 10};
    _do_move(ctx, fathom, 0, {-1, 0});
    EXPECT_EQ(diver->pos, (Point{0, 10}));
}

TEST_F(ConchTest, MappingMarksEveryTileSeenButNoneVisible) {
    fixture_openRoom(fathom, false);
    armDiver(CONCH_MAPPING);
    // One tile is made visible beforehand, so the count of 1 at the end shows that mapping neither
    // adds to what is visible nor takes it away.
    fixture_setVisible(fathom, kFirerAt, true);
    fixture_setTile(fathom, {30, 5}, TILE_WALL);

    ScriptedDraws draws(ctx, {kDistance3, kKeeps});
    _do_fire(ctx, game.get(), 0, kSlot, DIR_UP);

    // The flags are added up as 0 or 1, which makes the sums counts of tiles. Seen must reach the
    // whole map, the wall at {30, 5} included.
    int seen = 0, visible = 0;
    for (const Tile& t : fathom->tileMap.tiles) {
        seen += t.seen;
        visible += t.visible;
    }
    EXPECT_EQ(seen, MAP_TILES);
    EXPECT_EQ(visible, 1);
    EXPECT_EQ(fixture_messages(ctx), Strings{"You fired azure conch."});
}

TEST_F(ConchTest, UnknownKindIsLoggedYetAnnouncedAndMayBreak) {
    Entity* diver = armDiver(CONCH_BUBBLE);
    // CONCH_MAX is the bound used when a kind is drawn, so it lies one past the last real kind.
    diver->inventory[kSlot].conchSubtype = static_cast<ConchSubType>(CONCH_MAX);
    // Just the distance and the breakage are drawn, because an unknown kind has no draws of its
    // own.
    ScriptedDraws draws(ctx, {kDistance3, kBreaks});
    LogCapture capture(&ctx->sys.log);
    _do_fire(ctx, game.get(), 0, kSlot, DIR_DOWN);
    // The complaint goes to the program's log, while the player's messages read like those of any
    // other firing that breaks the conch.
    EXPECT_NE(capture.text().find("Trying to cast invalid conch."), std::string::npos);
    EXPECT_EQ(fixture_messages(ctx), (Strings{"You fired azure conch.", "The azure conch falls apart."}));
    EXPECT_EQ(diver->inventory[kSlot].type, IT_MAX);
}

}  // namespace
