// The diver's commands, read from the keys of one scripted update step: moves with diagonals and
// cancelling pairs, dive and rise, pick-up, the drop and use prompts, the fire prompt, and when
// the log and the pending escape are cleared.
#include <gtest/gtest.h>

#include "support/fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using Strings = std::vector<std::string>;
using Keys = std::vector<Input>;

// The move and fire cases count from this cell, for example {11, 9} for one step up and right, so
// changing it means changing their expected positions.
constexpr Point kDiverAt = {10, 10};

class CommandsTest : public FixtureTest {
protected:
    // One update step with `keys` pressed; the diver's answer to it.
    bool press(const Keys& keys) {
        // The keys are put in place first and the player's step then reads them. The result says
        // whether the command took time, which is what the tests mean by acting. Index 0 is the
        // diver's slot in the current fathom.
        fixture_press(ctx, keys);
        return _game_player(ctx, game.get(), 0);
    }
    // Leaves exactly one known line in the log, so a test can tell a command that clears the log
    // from one that leaves it alone. The line is stored with a capital, which is why the cases
    // expect "An earlier line".
    void seedLog() {
        _game_interface(ctx)->numMessages = 0;
        game_addGlobalMessage(ctx, "an earlier line");
    }
    TempWorkingDir dir;  // dives write the save file, escapes delete it
    // The diver must sit in slot 0, since press() acts for that index. The pointer names a slot of
    // the first fathom's table and does not follow the diver to another fathom.
    Entity* diver = fixture_put(fathom, 0, fixture_creature(ET_SCUBA), kDiverAt);
};

// ---- commands -----------------------------------------------------------------------------------

struct MoveCase {
    const char* name;
    Keys keys;
    Point expectedPos;
    // What press() must return, which is separate from the position: waiting acts without moving.
    bool acted;
    // The whole log after the step. An empty list means that the seeded line was cleared and
    // nothing was posted.
    Strings log;
};

class MoveTest : public CommandsTest, public testing::WithParamInterface<MoveCase> {};

// A doubloon lies under the diver in each case, so a pick-up that wrongly ran beside a move would
// show as a message in the log.
TEST_P(MoveTest, DirectionKeysPressedTogetherAddUp) {
    const MoveCase& c = GetParam();
    game_placeAt(ctx, fathom, fixture_doubloon(), kDiverAt);
    seedLog();
    EXPECT_EQ(press(c.keys), c.acted);
    EXPECT_EQ(diver->pos, c.expectedPos);
    EXPECT_EQ(fixture_messages(ctx), c.log);
}

// The y axis grows downwards, so up and right from {10, 10} gives {11, 9}. Opposite keys add up to
// no movement, which counts as no move at all: the log stays, and a pick-up or wait pressed with
// them gets its turn.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveTest,
    testing::Values(
        MoveCase{"Right", {INPUT_RIGHT}, {11, 10}, true, {}},
        MoveCase{"UpAndRightGoDiagonally", {INPUT_UP, INPUT_RIGHT}, {11, 9}, true, {}},
        MoveCase{"DownAndLeftGoDiagonally", {INPUT_DOWN, INPUT_LEFT}, {9, 11}, true, {}},
        MoveCase{"UpAndDownCancelAndNothingElseHappens", {INPUT_UP, INPUT_DOWN}, {10, 10}, false,
                 {"An earlier line"}},
        MoveCase{"CancelledMoveLetsPickupThrough", {INPUT_LEFT, INPUT_RIGHT, INPUT_PICKUP}, {10, 10},
                 true, {"You picked up golden doubloon."}},
        MoveCase{"MoveWinsOverPickup", {INPUT_UP, INPUT_PICKUP}, {10, 9}, true, {}},
        MoveCase{"MoveWinsOverWait", {INPUT_RIGHT, INPUT_WAIT}, {11, 10}, true, {}},
        MoveCase{"WaitPassesTheTurnInPlaceAndClearsTheLog", {INPUT_WAIT}, {10, 10}, true, {}},
        MoveCase{"CancelledMoveLetsWaitThrough", {INPUT_UP, INPUT_DOWN, INPUT_WAIT}, {10, 10}, true, {}}),
    [](const testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

// The step into the wall returns true although the position stays the same, so the turn is spent.
TEST_F(CommandsTest, BlockedStepStillTakesTime) {
    fixture_setTile(fathom, {11, 10}, TILE_WALL);
    EXPECT_TRUE(press({INPUT_RIGHT}));
    EXPECT_EQ(diver->pos, kDiverAt);
}

// Waiting is a step into rock with no direction: even a hasted diver, who stumbles one step in
// fifteen, draws nothing and stays put.
TEST_F(CommandsTest, WaitDrawsNothingEvenWithHaste) {
    diver->inventory[0] = fixture_charm(CHARM_HASTE, IST_INKY, true);
    const uint64_t draws = sys_randomDraws(&ctx->sys);
    // If a wait could stumble one time in fifteen, 50 waits would all miss it with a chance of
    // about 3 in 100. Comparing the count of draws catches even that case, because a harmless draw
    // would still change it.
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(press({INPUT_WAIT}));
        fixture_press(ctx, {});
    }
    EXPECT_EQ(sys_randomDraws(&ctx->sys), draws);
    EXPECT_EQ(diver->pos, kDiverAt);
}

// With no command there is nothing to clear the log for, so the seeded line survives.
TEST_F(CommandsTest, NoKeyDoesNothing) {
    seedLog();
    EXPECT_FALSE(press({}));
    EXPECT_EQ(_game_interface(ctx)->numMessages, 1);
}

TEST_F(CommandsTest, EscapeClearsTheLogAndAnyOtherCommandStillRuns) {
    seedLog();
    EXPECT_FALSE(press({INPUT_ESC}));
    EXPECT_EQ(_game_interface(ctx)->numMessages, 0);

    // The log is seeded again because the first half emptied it. The drop prompt appearing alone
    // then shows that the old line went and that the escape key did not end the step.
    seedLog();
    EXPECT_FALSE(press({INPUT_ESC, INPUT_DROP}));
    EXPECT_EQ(fixture_messages(ctx), Strings{"Drop which item 1-5?"});
    EXPECT_EQ(_game_interface(ctx)->prompt, PROMPT_DROP);
}

TEST_F(CommandsTest, DiveTakesTimeOnlyWhenTheMoveHappens) {
    seedLog();
    EXPECT_TRUE(press({INPUT_DIVE}));
    EXPECT_EQ(game->current, 1);
    EXPECT_EQ(_game_interface(ctx)->numMessages, 0);

    // The dive moved the diver to slot 0 of fathom 1. He is copied into slot 0 of fathom 19, the
    // deepest, because press() looks for him there once the current fathom is changed by hand.
    game->fathoms[19].entities[0] = game->fathoms[1].entities[0];
    game->current = 19;
    EXPECT_FALSE(press({INPUT_DIVE}));
    EXPECT_EQ(fixture_messages(ctx), Strings{"You are on the bottom of the ocean."});
}

// ---- the surface --------------------------------------------------------------------------------

TEST_F(CommandsTest, RisingTwiceInARowAtTheTopEscapes) {
    EXPECT_FALSE(press({INPUT_RISE}));
    EXPECT_TRUE(_game_interface(ctx)->escapeWarned);
    EXPECT_TRUE(press({INPUT_RISE}));
    EXPECT_FALSE(diver->active);
    EXPECT_EQ(fixture_messages(ctx), (Strings{"You escaped with 0 golden doubloons.",
                                             "You remain poor till your dying day."}));
}

struct BetweenRisesCase {
    const char* name;
    Keys keys;
    bool keepsEscape;
};

class BetweenRisesTest : public CommandsTest, public testing::WithParamInterface<BetweenRisesCase> {};

// The first rise sets the pending escape, and the flag is read after one more step. It belongs to
// the interface and not to a fathom, so it can be checked the same way after the dive.
TEST_P(BetweenRisesTest, OnlyTheRiseAndEscapeKeysKeepTheEscapePending) {
    const BetweenRisesCase& c = GetParam();
    diver->inventory[0] = fixture_doubloon();
    press({INPUT_RISE});
    press(c.keys);
    EXPECT_EQ(_game_interface(ctx)->escapeWarned, c.keepsEscape);
}

// A digit means nothing while no prompt is open, so it leaves the warning standing. The escape key
// keeps it too, although that key clears the log.
INSTANTIATE_TEST_SUITE_P(
    Cases, BetweenRisesTest,
    testing::Values(BetweenRisesCase{"Move", {INPUT_RIGHT}, false},
                    BetweenRisesCase{"Dive", {INPUT_DIVE}, false},
                    BetweenRisesCase{"Pickup", {INPUT_PICKUP}, false},
                    BetweenRisesCase{"Drop", {INPUT_DROP}, false},
                    BetweenRisesCase{"Use", {INPUT_USE}, false},
                    BetweenRisesCase{"EscapeKey", {INPUT_ESC}, true},
                    BetweenRisesCase{"UnmappedDigit", {INPUT_7}, true}),
    [](const testing::TestParamInfo<BetweenRisesCase>& info) { return std::string(info.param.name); });

// The move has dropped the warning, so the second rise counts as a first one again: it returns
// false, the diver stays active and the two warning lines are posted.
TEST_F(CommandsTest, AMoveBetweenTwoRisesWarnsAgainInsteadOfEscaping) {
    press({INPUT_RISE});
    press({INPUT_RIGHT});
    EXPECT_FALSE(press({INPUT_RISE}));
    EXPECT_TRUE(diver->active);
    EXPECT_EQ(fixture_messages(ctx),
              (Strings{"You are just under the surface.", "Press 'R'ise again to escape."}));
}

// ---- the slot prompts ---------------------------------------------------------------------------

TEST_F(CommandsTest, DropPromptAnsweredWithAnEmptySlotCostsNothing) {
    seedLog();
    EXPECT_FALSE(press({INPUT_DROP}));
    EXPECT_EQ(fixture_messages(ctx), Strings{"Drop which item 1-5?"});
    EXPECT_EQ(_game_interface(ctx)->prompt, PROMPT_DROP);

    // Slot keys count from 1, so this asks for inventory[2], which is empty. The prompt closes all
    // the same, and its question stays in the log above the answer.
    EXPECT_FALSE(press({INPUT_3}));
    EXPECT_EQ(_game_interface(ctx)->prompt, PROMPT_NONE);
    EXPECT_EQ(fixture_messages(ctx), (Strings{"Drop which item 1-5?", "No item in slot 3. Nevermind."}));
}

TEST_F(CommandsTest, SlotKeyRunsThePendingAction) {
    // Index 1 is answered with key 2. Using the charm puts it on and takes a turn.
    diver->inventory[1] = fixture_charm(CHARM_HASTE, IST_PEARL);
    press({INPUT_USE});
    EXPECT_TRUE(press({INPUT_2}));
    EXPECT_TRUE(diver->inventory[1].worn);
    EXPECT_EQ(_game_interface(ctx)->prompt, PROMPT_NONE);

    // Opening the drop prompt clears what the use had posted, so the final log holds the drop
    // alone. That the charm is being worn does not stop it from being dropped.
    press({INPUT_DROP});
    EXPECT_TRUE(press({INPUT_2}));
    EXPECT_EQ(fixture_itemsAt(fathom, kDiverAt).size(), 1u);
    EXPECT_EQ(fixture_messages(ctx), (Strings{"Drop which item 1-5?", "You dropped pearl charm."}));
}

// Drop and use pressed in the same step open both prompts (the use prompt clears the log after
// the drop prompt was posted); the slot key then drops the item and uses the emptied slot, and the
// failed use decides that no time passed.
TEST_F(CommandsTest, DropAndUseTogetherDropThenUseTheEmptiedSlot) {
    diver->inventory[0] = fixture_doubloon();
    EXPECT_FALSE(press({INPUT_DROP, INPUT_USE}));
    EXPECT_EQ(_game_interface(ctx)->prompt, PROMPT_DROP_USE);
    EXPECT_EQ(fixture_messages(ctx), Strings{"Use which item 1-5?"});

    // The failed use is reported in the program's log and not in the player's messages, so it
    // needs its own capture, set up before the slot key is pressed.
    LogCapture capture(&ctx->sys.log);
    EXPECT_FALSE(press({INPUT_1}));
    EXPECT_NE(capture.text().find("using non existent item"), std::string::npos);
    EXPECT_EQ(_game_interface(ctx)->prompt, PROMPT_NONE);
    EXPECT_EQ(fixture_itemsAt(fathom, kDiverAt).size(), 1u);
    EXPECT_EQ(fixture_messages(ctx), (Strings{"Use which item 1-5?", "You dropped golden doubloon."}));
}

class CancelSlotTest : public CommandsTest, public testing::WithParamInterface<Input> {};

TEST_P(CancelSlotTest, AnyKeyOtherThanOneToFiveCancels) {
    // All five slots are filled so that an empty one cannot be the reason why nothing is used. The
    // loop relies on INPUT_1 to INPUT_5 being consecutive values.
    for (Input slotKey = INPUT_1; slotKey <= INPUT_5; slotKey = static_cast<Input>(slotKey + 1))
        diver->inventory[slotKey - INPUT_1] = fixture_doubloon();
    press({INPUT_USE});
    EXPECT_FALSE(press({GetParam()}));
    EXPECT_EQ(_game_interface(ctx)->prompt, PROMPT_NONE);
    EXPECT_EQ(fixture_messages(ctx), (Strings{"Use which item 1-5?", "Nevermind."}));
    EXPECT_EQ(diver->pos, kDiverAt) << "the cancelling key is not also a command";
}

// The right arrow and the escape key have a meaning outside the prompt, and the digits lie outside
// 1 to 5. All of them must be used up by the cancelling.
INSTANTIATE_TEST_SUITE_P(Keys, CancelSlotTest,
                         testing::Values(INPUT_0, INPUT_6, INPUT_7, INPUT_8, INPUT_9, INPUT_RIGHT, INPUT_ESC),
                         [](const testing::TestParamInfo<Input>& info) {
                             return "Input" + std::to_string(static_cast<int>(info.param));
                         });

// ---- the fire prompt ----------------------------------------------------------------------------

struct FireCase {
    const char* name;
    Keys keys;
    Point landsOn;  // a jump conch with distance 3 lands 4 cells ahead
};

class FireTest : public CommandsTest, public testing::WithParamInterface<FireCase> {};

TEST_P(FireTest, DirectionsAreTakenUpRightDownLeft) {
    diver->inventory[2] = fixture_conch(CONCH_JUMP, IST_AZURE);
    EXPECT_FALSE(press({INPUT_USE}));
    // Choosing the conch does not fire it yet. It opens a second prompt for the direction, and no
    // time passes until that is answered.
    EXPECT_FALSE(press({INPUT_3}));
    EXPECT_EQ(_game_interface(ctx)->prompt, PROMPT_FIRE);
    EXPECT_EQ(fixture_messages(ctx), (Strings{"Use which item 1-5?", "Point azure conch in which direction?"}));

    // The first draw, 0 out of 3, makes the distance 3 + 0 = 3, and the second, 1 out of 5, keeps
    // the conch from breaking.
    ScriptedDraws draws(ctx, {{3, 0}, {5, 1}});
    EXPECT_TRUE(press(GetParam().keys));
    EXPECT_EQ(_game_interface(ctx)->prompt, PROMPT_NONE);
    EXPECT_EQ(diver->pos, GetParam().landsOn);
}

// Unlike moves, directions pressed together do not add up: the first one held in the order up,
// right, down, left is taken. Left alone lands on x = 10 - 4 = 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, FireTest,
    testing::Values(FireCase{"Left", {INPUT_LEFT}, {6, 10}},
                    FireCase{"UpBeforeEverything", {INPUT_LEFT, INPUT_DOWN, INPUT_RIGHT, INPUT_UP}, {10, 6}},
                    FireCase{"RightBeforeDownAndLeft", {INPUT_LEFT, INPUT_DOWN, INPUT_RIGHT}, {14, 10}},
                    FireCase{"DownBeforeLeft", {INPUT_LEFT, INPUT_DOWN}, {10, 14}}),
    [](const testing::TestParamInfo<FireCase>& info) { return std::string(info.param.name); });

// The dive key is used up by the cancelling, so the current fathom stays 0, and the conch remains
// in its slot unspent.
TEST_F(CommandsTest, AnyOtherKeyCancelsTheFirePromptWithoutActing) {
    diver->inventory[0] = fixture_conch(CONCH_JUMP, IST_AZURE);
    press({INPUT_USE});
    press({INPUT_1});
    EXPECT_FALSE(press({INPUT_DIVE}));
    EXPECT_EQ(_game_interface(ctx)->prompt, PROMPT_NONE);
    EXPECT_EQ(game->current, 0);
    EXPECT_EQ(fixture_messages(ctx).back(), "Nevermind.");
    EXPECT_TRUE(diver->inventory[0].active);
}

}  // namespace
