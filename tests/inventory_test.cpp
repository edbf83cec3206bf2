// Picking up, dropping and using items: what moves where, the messages, and which actions cost
// a turn.
#include <gtest/gtest.h>

#include <cstring>

#include "support/fixture.h"
#include "support/log_capture.h"

namespace {

using Strings = std::vector<std::string>;

// Google Test builds a new fixture object for each test, so each one starts with a scuba diver in
// entity slot 0 at {5, 5}. The initializer runs before any SetUp, so fathom must already be usable
// when the base class's constructor returns.
class InventoryTest : public FixtureTest {
protected:
    Entity* diver = fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {5, 5});
};

TEST_F(InventoryTest, PickupTakesLowestFloorSlotsFirstAndLeavesWhatDoesNotFit) {
    // Three doubloons fill slots 0 to 2 and leave room for just two more items. Of the three items
    // put in the diver's cell, the conch goes to slot 3, the brute charm to slot 4, and the haste
    // charm stays behind.
    for (int i = 0; i < 3; ++i) diver->inventory[i] = fixture_doubloon();
    game_placeAt(ctx, fathom, fixture_conch(CONCH_DIG, IST_AZURE), {5, 5});
    game_placeAt(ctx, fathom, fixture_conch(CONCH_JUMP, IST_PEARL), {6, 5});  // another cell
    game_placeAt(ctx, fathom, fixture_charm(CHARM_BRUTE, IST_CORAL), {5, 5});
    game_placeAt(ctx, fathom, fixture_charm(CHARM_HASTE, IST_INKY), {5, 5});

    _do_pickup(ctx, fathom, diver);

    EXPECT_EQ(fixture_messages(ctx), (Strings{"You picked up azure conch.", "You picked up coral charm.",
                                             "You have no room for inky charm."}));
    // The item keeps kind, appearance and glyph.
    const Item& conch = diver->inventory[3];
    EXPECT_TRUE(conch.active);
    EXPECT_EQ(conch.type, IT_CONCH);
    EXPECT_EQ(conch.conchSubtype, CONCH_DIG);
    EXPECT_EQ(conch.subtype, IST_AZURE);
    EXPECT_EQ(conch.frame, getFrameFromAscii('&', IST_AZURE));
    EXPECT_EQ(diver->inventory[4].charmSubtype, CHARM_BRUTE);
    EXPECT_FALSE(diver->inventory[4].worn);

    const std::vector<Item> left = fixture_itemsAt(fathom, {5, 5});
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].charmSubtype, CHARM_HASTE);
    EXPECT_EQ(fixture_itemsAt(fathom, {6, 5}).size(), 1u);
    // Taking an item empties its floor slot in place; the items after it are not moved up.
    EXPECT_EQ(fathom->items[0].type, IT_MAX) << "a taken floor slot holds the null item";
}

TEST_F(InventoryTest, PickupOnAnEmptyCellSaysNothing) {
    _do_pickup(ctx, fathom, diver);
    EXPECT_EQ(_game_interface(ctx)->numMessages, 0);
}

TEST_F(InventoryTest, DroppedWornCharmLandsUnwornAndTheSlotIsRefilledFirst) {
    // The doubloon keeps slot 0 busy, so that the freed slot 1 is the lowest free one later.
    // Without it the pickup could land in slot 0 and show nothing about refilling.
    diver->inventory[0] = fixture_doubloon();
    diver->inventory[1] = fixture_charm(CHARM_HASTE, IST_AZURE, true);

    EXPECT_TRUE(_do_drop(ctx, fathom, diver, 1));
    EXPECT_EQ(fixture_messages(ctx), Strings{"You dropped azure charm."});
    EXPECT_EQ(diver->inventory[1].type, IT_MAX);
    EXPECT_FALSE(game_hasCharm(diver, CHARM_HASTE));
    std::vector<Item> floor = fixture_itemsAt(fathom, {5, 5});
    ASSERT_EQ(floor.size(), 1u);
    EXPECT_FALSE(floor[0].worn);

    _do_pickup(ctx, fathom, diver);
    EXPECT_TRUE(diver->inventory[1].active) << "the freed slot is the lowest free one";
    EXPECT_FALSE(diver->inventory[1].worn);
}

TEST_F(InventoryTest, DropOnAFullFloorKeepsTheItemAndCostsNoTurn) {
    // The floor is full when the fathom's whole item table is, wherever the items lie. These are
    // spread along row 1, x from 1 to 50 and round again, and none is in the diver's cell, yet the
    // drop is still refused.
    for (int i = 0; i < MAX_ITEMS; ++i) game_placeAt(ctx, fathom, fixture_doubloon(), {1 + i % 50, 1});
    diver->inventory[2] = fixture_conch(CONCH_DIG, IST_CORAL);

    EXPECT_FALSE(_do_drop(ctx, fathom, diver, 2));
    EXPECT_EQ(fixture_messages(ctx), Strings{"You can't drop coral conch, too cluttered."});
    EXPECT_TRUE(diver->inventory[2].active);
}

TEST_F(InventoryTest, DropOrUseOfAnEmptySlotLogsAndCostsNoTurn) {
    // The capture has to be in place before the calls: these errors go to the log, and the
    // player's message list stays empty.
    LogCapture capture(&ctx->sys.log);
    EXPECT_FALSE(_do_drop(ctx, fathom, diver, 3));
    EXPECT_FALSE(_do_use(ctx, fathom, diver, 3));
    const std::string log = capture.text();
    EXPECT_NE(log.find("Dropping non existent item."), std::string::npos);
    EXPECT_NE(log.find("using non existent item"), std::string::npos);
    EXPECT_EQ(_game_interface(ctx)->numMessages, 0);
}

TEST_F(InventoryTest, UsingACharmTwicePutsItOnAndTakesItOffEachForATurn) {
    // The charm starts unworn, so the first use puts it on and the second takes it off. It stays
    // in slot 0 throughout, and game_hasCharm answers for worn charms only.
    diver->inventory[0] = fixture_charm(CHARM_BRUTE, IST_PEARL);
    EXPECT_TRUE(_do_use(ctx, fathom, diver, 0));
    EXPECT_TRUE(game_hasCharm(diver, CHARM_BRUTE));
    EXPECT_TRUE(_do_use(ctx, fathom, diver, 0));
    EXPECT_FALSE(game_hasCharm(diver, CHARM_BRUTE));
    EXPECT_EQ(fixture_messages(ctx), (Strings{"You put on pearl charm.", "You took off pearl charm."}));
}

TEST_F(InventoryTest, UsingAConchOnlyOpensTheFirePromptEvenOutOfSight) {
    diver->inventory[4] = fixture_conch(CONCH_JUMP, IST_SEAWEED);
    fixture_setVisible(fathom, diver->pos, false);  // prompts are global: always shown

    // False here means that no turn was spent, not that the use failed: the prompt is open,
    // fireSlot remembers slot 4, and the conch is still in the inventory.
    EXPECT_FALSE(_do_use(ctx, fathom, diver, 4));
    EXPECT_EQ(_game_interface(ctx)->prompt, PROMPT_FIRE);
    EXPECT_EQ(_game_interface(ctx)->fireSlot, 4);
    EXPECT_EQ(fixture_messages(ctx), Strings{"Point seaweed conch in which direction?"});
    EXPECT_TRUE(diver->inventory[4].active);
}

TEST_F(InventoryTest, UsingADoubloonCostsATurnAndChangesNothing) {
    diver->inventory[0] = fixture_doubloon();
    // A copy of the whole entity, so that one comparison covers the inventory, the position and
    // everything else the use might have touched.
    const Entity before = *diver;
    EXPECT_TRUE(_do_use(ctx, fathom, diver, 0));
    EXPECT_EQ(fixture_messages(ctx), Strings{"Only valuable on the surface."});
    EXPECT_EQ(std::memcmp(&before, diver, sizeof before), 0);
    EXPECT_EQ(_game_interface(ctx)->prompt, PROMPT_NONE);
}

}  // namespace
