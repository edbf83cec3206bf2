// Changing fathom: the bottom, the surface warning and the escape with its verdict, the oxygen a
// change costs, the creatures that follow, and the save written after every change.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "support/fixture.h"
#include "support/temp_dir.h"
#include "sys/file.h"

namespace {

using Strings = std::vector<std::string>;

constexpr Point kDiverAt = {5, 5};

// `fathom` points at whichever fathom the last placeDiver call made current. A dive changes
// game->current but leaves this pointer on the old fathom, so a test reads the arrival side
// through game->fathoms.
class DiveTest : public FixtureTest {
protected:
    // The diver alone in slot 0 of fathom `current`.
    Entity* placeDiver(int current) {
        // `current` and `fathom` are set together so that later fixture_put calls fill the fathom
        // the diver is in. Just slot 0 is written, so anything put in other slots or fathoms by an
        // earlier pass of a loop is still there.
        game->current = current;
        fathom = &game->fathoms[current];
        return fixture_put(fathom, 0, fixture_creature(ET_SCUBA), kDiverAt);
    }
    // The save file, loaded whole, equals the game in memory byte for byte.
    void expectSaveMatchesMemory() const {
        // memcmp covers padding bytes as well as fields, so the file has to hold the raw image of
        // the struct. A save written before the last change of a dive, such as the oxygen charge
        // or a follower's move, would differ here. A failed ASSERT_TRUE leaves this helper but not
        // the calling test.
        auto loaded = std::make_unique<GameData>();
        ASSERT_TRUE(file_load(&ctx->sys.log, SAVE_FILE_NAME, sizeof(GameData), loaded.get()));
        EXPECT_EQ(std::memcmp(loaded.get(), game.get(), sizeof(GameData)), 0);
    }
    TempWorkingDir dir;
};

// Fathom 19 is the deepest, so a depth change of 1 would lead to index 20. The refusal has to come
// before the oxygen charge and before the save: o2 stays at 100 and no file appears.
TEST_F(DiveTest, DivingFromTheBottomIsRefusedAndChangesNothing) {
    placeDiver(19);
    EXPECT_FALSE(_game_dive(ctx, game.get(), 0, 1));
    EXPECT_EQ(fixture_messages(ctx), Strings{"You are on the bottom of the ocean."});
    EXPECT_EQ(game->current, 19);
    EXPECT_TRUE(fathom->entities[0].active);
    EXPECT_EQ(fathom->entities[0].o2, 100);
    EXPECT_FALSE(file_exists(SAVE_FILE_NAME));
}

// The inventory has gaps on purpose: doubloons in slots 0 and 4 and a golden charm in slot 2. The
// count must go through every slot and look at the item type, as counting golden things would give
// 3 instead of 2.
TEST_F(DiveTest, FirstRiseAtTheSurfaceWarnsTheSecondEscapesCountingOnlyGoldenDoubloons) {
    Entity* diver = placeDiver(0);
    diver->inventory[0] = fixture_doubloon();
    diver->inventory[2] = fixture_charm(CHARM_HASTE, IST_GOLDEN);
    diver->inventory[4] = fixture_doubloon();
    write_file(SAVE_FILE_NAME, "earlier save");

    EXPECT_FALSE(_game_dive(ctx, game.get(), 0, -1));
    // The warning lives in the interface state, not in the diver, and is what makes the second
    // call behave differently from the first. The first call returns false and leaves the diver
    // active.
    EXPECT_TRUE(_game_interface(ctx)->escapeWarned);
    EXPECT_TRUE(diver->active);
    EXPECT_EQ(fixture_messages(ctx),
              (Strings{"You are just under the surface.", "Press 'R'ise again to escape."}));

    // Without this reset the second comparison would also see the two warning lines of the first
    // call.
    _game_interface(ctx)->numMessages = 0;
    EXPECT_TRUE(_game_dive(ctx, game.get(), 0, -1));
    EXPECT_EQ(fixture_messages(ctx), (Strings{"You escaped with 2 golden doubloons.",
                                             "You can consider early retirement."}));
    EXPECT_FALSE(diver->active);
    EXPECT_TRUE(diver->player) << "only the active flag is cleared";
    // An escape ends the game, so the save written at the start of the test must be gone
    // afterwards.
    EXPECT_FALSE(file_exists(SAVE_FILE_NAME));
}

// The number of doubloons is also the index into `verdicts`, which therefore needs INVENTORY_SLOTS
// + 1 entries: one for each filled slot and one for an empty inventory.
TEST_F(DiveTest, EveryDoubloonCountHasItsVerdict) {
    const char* verdicts[] = {"You remain poor till your dying day.", "You can pay off your mortgage.",
                              "You can consider early retirement.", "You are independently wealthy.",
                              "You can buy a small island somewhere.",
                              "You are rich beyond your wildest dreams."};
    for (int count = 0; count <= INVENTORY_SLOTS; ++count) {
        SCOPED_TRACE(count);
        // The previous pass ended in an escape that cleared the diver's active flag, so each pass
        // puts a fresh diver in slot 0 before handing out `count` doubloons.
        Entity* diver = placeDiver(0);
        for (int i = 0; i < count; ++i) diver->inventory[i] = fixture_doubloon();
        _game_interface(ctx)->numMessages = 0;
        // Setting the flag by hand stands in for the first, refused rise, so a single call escapes
        // and the verdict is the last of just two messages.
        _game_interface(ctx)->escapeWarned = true;
        EXPECT_TRUE(_game_dive(ctx, game.get(), 0, -1));
        EXPECT_EQ(fixture_messages(ctx),
                  (Strings{"You escaped with " + std::to_string(count) + " golden doubloons.",
                           verdicts[count]}));
    }
}

// The change costs 10 oxygen, so 100 becomes 90. The record moves rather than being copied: slot 0
// of fathom 0 goes inactive, and the diver takes slot 0 of the empty fathom 1 at the same cell.
TEST_F(DiveTest, DiveCostsTenOxygenKeepsTheCellAndWritesTheSaveOfTheNewFathom) {
    placeDiver(0);
    EXPECT_TRUE(_game_dive(ctx, game.get(), 0, 1));

    EXPECT_EQ(game->current, 1);
    EXPECT_FALSE(game->fathoms[0].entities[0].active);
    const Entity& arrived = game->fathoms[1].entities[0];
    EXPECT_TRUE(arrived.active);
    EXPECT_TRUE(arrived.player);
    EXPECT_EQ(arrived.pos, kDiverAt);
    EXPECT_EQ(arrived.o2, 90);
    EXPECT_EQ(_game_interface(ctx)->numMessages, 0);
    expectSaveMatchesMemory();
}

// Rising from fathom 3 to fathom 2 would leave 90 oxygen without the charm. The charm sits in slot
// 1, so the check for it can't stop at the first slot.
TEST_F(DiveTest, WaterBreathingDiverChangesFathomWithoutLosingOxygen) {
    Entity* diver = placeDiver(3);
    diver->inventory[1] = fixture_charm(CHARM_WATERBREATH, IST_CORAL, true);
    EXPECT_TRUE(_game_dive(ctx, game.get(), 0, -1));
    EXPECT_EQ(game->current, 2);
    EXPECT_EQ(game->fathoms[2].entities[0].o2, 100);
}

// With 10 oxygen the cost of 10 leaves nothing, which is already fatal. The call still returns
// true although the diver never arrives: the current fathom stays 4, the conch lies on the cell
// the diver left, and the earlier save is removed.
TEST_F(DiveTest, DiverWithTenOxygenDrownsOnTheWayAndLeavesItsItemsBehind) {
    Entity* diver = placeDiver(4);
    diver->o2 = 10;
    diver->inventory[0] = fixture_conch(CONCH_DIG, IST_PEARL);
    write_file(SAVE_FILE_NAME, "earlier save");

    EXPECT_TRUE(_game_dive(ctx, game.get(), 0, 1));

    EXPECT_EQ(fixture_messages(ctx), (Strings{"You dropped pearl conch.", "You drowned while diving."}));
    EXPECT_EQ(game->current, 4);
    EXPECT_EQ(fixture_countActive(&game->fathoms[4]), 0);
    EXPECT_EQ(fixture_countActive(&game->fathoms[5]), 0);
    EXPECT_EQ(fixture_itemsAt(&game->fathoms[4], kDiverAt).size(), 1u);
    EXPECT_FALSE(file_exists(SAVE_FILE_NAME));
}

// Fill every slot of fathom `index` but `free` of them with anemones on its first rows.
void _crowd(GameData* game, int index, int free) {
    // With 128 slots and none free, x runs from 1 to 50 and y from 10 to 12; slot 127 lands on
    // {28, 12}. No anemone therefore stands on the diver's cell {5, 5}. The free slots are the
    // last ones and keep whatever they held.
    FathomData* f = &game->fathoms[index];
    for (int slot = 0; slot < MAX_ENTITIES - free; ++slot)
        fixture_put(f, slot, fixture_creature(ET_ANEMONE), {1 + slot % 50, 10 + slot / 50});
}

// Fault guarded: a dive into a fathom whose 128 slots were all taken dropped the diver, saved a
// game with no diver in it and never ended.
TEST_F(DiveTest, AFullFathomRefusesTheDiverAndNothingChanges) {
    // The diver starts in fathom 5 both times, so the passes crowd fathom 6 and then fathom 4.
    for (int depth : {1, -1}) {
        placeDiver(5);
        _crowd(game.get(), 5 + depth, 0);
        fixture_resetInterface(ctx);
        // The snapshot is taken after the crowding and before the dive, so the comparison covers
        // every fathom, the diver's oxygen and the current index at once.
        auto before = std::make_unique<GameData>(*game);
        EXPECT_FALSE(_game_dive(ctx, game.get(), 0, depth)) << "no time passes";
        EXPECT_EQ(std::memcmp(before.get(), game.get(), sizeof(GameData)), 0) << "no oxygen, no move";
        EXPECT_EQ(fixture_messages(ctx), Strings{depth > 0 ? "You can't dive, the fathom below is too crowded."
                                                           : "You can't rise, the fathom above is too crowded."});
        EXPECT_FALSE(file_exists(SAVE_FILE_NAME));
    }
}

// Fathom 6 starts with 126 creatures. The diver must get its place before the followers do, then
// the dolphin in slot 1 takes the last one and the turtle in slot 2 is left, active, in its old
// slot.
TEST_F(DiveTest, AFollowerFindingNoRoomStaysBehind) {
    placeDiver(5);
    fixture_put(fathom, 1, fixture_creature(ET_DOLPHIN), {7, 5});
    fixture_put(fathom, 2, fixture_creature(ET_TURTLE), {8, 5});
    _crowd(game.get(), 6, 2);  // room for the diver and one follower

    EXPECT_TRUE(_game_dive(ctx, game.get(), 0, 1));
    EXPECT_EQ(game->current, 6);
    EXPECT_EQ(fixture_messages(ctx), Strings{"Dolphin follows you down."});
    EXPECT_EQ(fixture_countActive(&game->fathoms[6]), MAX_ENTITIES);
    EXPECT_EQ(game->fathoms[5].entities[2].name, NAME_TURTLE);
    EXPECT_TRUE(game->fathoms[5].entities[2].active);
    expectSaveMatchesMemory();
}

// The parameter is the depth change handed to _game_dive: 1 goes down, -1 goes up. Starting from
// fathom 5 leaves a neighbour on both sides.
class FollowTest : public DiveTest, public testing::WithParamInterface<int> {};

TEST_P(FollowTest, SentientMobileCreaturesInViewFollowTheDiver) {
    const int depth = GetParam();
    placeDiver(5);
    fixture_put(fathom, 1, fixture_creature(ET_ANEMONE), {6, 5});   // stationary
    fixture_put(fathom, 2, fixture_creature(ET_DOLPHIN), {7, 5});
    fixture_put(fathom, 3, fixture_creature(ET_BUBBLE), {8, 5});    // not sentient
    fixture_put(fathom, 4, fixture_creature(ET_TURTLE), {20, 10});  // out of view
    fixture_setVisible(fathom, {20, 10}, false);

    EXPECT_TRUE(_game_dive(ctx, game.get(), 0, depth));

    const FathomData& from = game->fathoms[5];
    const FathomData& to = game->fathoms[5 + depth];
    EXPECT_EQ(fixture_messages(ctx), Strings{depth > 0 ? "Dolphin follows you down." : "Dolphin follows you up."});
    // Five creatures were placed. The anemone, the bubble and the turtle stay, which makes 3, and
    // the diver and the dolphin arrive, which makes 2.
    EXPECT_EQ(fixture_countActive(&from), 3);
    EXPECT_EQ(fixture_countActive(&to), 2);
    // The dolphin keeps its cell across the change but its slot in the new fathom is not fixed, so
    // it is looked up by position. The assertion after it stops the test before a result of -1 is
    // used as an index.
    const int dolphin = game_pointEntityIndex(&to, {7, 5});
    ASSERT_GE(dolphin, 0);
    EXPECT_EQ(to.entities[dolphin].name, NAME_DOLPHIN);
    EXPECT_EQ(to.entities[dolphin].o2, 90) << "a creature that does not breathe air pays nothing";
    EXPECT_EQ(from.entities[game_pointEntityIndex(&from, {6, 5})].name, NAME_ANEMONE);
    // The save holds the diver and its follower on the new fathom.
    expectSaveMatchesMemory();
}

INSTANTIATE_TEST_SUITE_P(Depths, FollowTest, testing::Values(1, -1),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param > 0 ? "Diving" : "Rising");
                         });

}  // namespace
