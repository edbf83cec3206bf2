/*
 * Checks the game's record, both in memory and as the save file holds it: its empty entities and
 * items, the experience thresholds, a save and load compared byte for byte, and which images
 * game_validate refuses or accepts. The validation cases start from a fresh _validImage, change it
 * through a small function and then validate it. Since the unchanged image is known to pass, a
 * refusal comes from the case's own change. The refused and the accepted cases often sit on either
 * side of one limit, so a change to a validation rule has to satisfy both tables.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "game/game.h"
#include "support/fixture.h"
#include "support/temp_dir.h"
#include "sys/file.h"

namespace {

TEST(GameRecord, EmptyEntitySortsLastAndHoldsNothing) {
    const Entity e = game_null_entity();
    EXPECT_FALSE(e.active);
    EXPECT_FALSE(e.player);
    // The table is sorted by turn: an empty slot must come after every live entity.
    EXPECT_EQ(e.turn, std::numeric_limits<int32_t>::max());
    // A kind made from it keeps its level: the experience does not reach the first threshold.
    EXPECT_EQ(e.level, 0);
    EXPECT_LE(e.xp, game_nextLevel(0));
    const Item none = game_null_item();
    // Comparing whole bytes also covers the padding, which a comparison field by field would miss.
    for (const Item& item : e.inventory) EXPECT_EQ(std::memcmp(&item, &none, sizeof item), 0);
}

TEST(GameRecord, NullItemIsAnInactiveNonItemWithEveryOtherByteZero) {
    const Item item = game_null_item();
    EXPECT_FALSE(item.active);
    EXPECT_EQ(item.type, IT_MAX);
    // Emptied slots are written to the save file, so their bytes must not depend on the past.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&item);
    // The type is skipped because IT_MAX is not zero. The loop visits the padding between fields
    // too, so an item cleared by assigning its members alone could fail here.
    for (size_t i = 0; i < sizeof item; ++i) {
        if (i >= offsetof(Item, type) && i < offsetof(Item, type) + sizeof item.type) continue;
        EXPECT_EQ(bytes[i], 0) << "byte " << i;
    }
}

TEST(GameRecord, ExperienceThresholds) {
    // Each threshold adds the next square to the one before: 4, then 4 + 9 = 13, 13 + 16 = 29, 29
    // + 25 = 54, up to 505 + 144 = 649 for level 10.
    const int expected[] = {4, 13, 29, 54, 90, 139, 203, 284, 384, 505, 649};
    // A level below 0 has the threshold 0, however far below it is, so a caller may ask for the
    // level before the first.
    EXPECT_EQ(game_nextLevel(-1), 0);
    EXPECT_EQ(game_nextLevel(-50), 0);
    for (int level = 0; level <= 10; ++level) EXPECT_EQ(game_nextLevel(level), expected[level]) << level;
}

// ---- save image --------------------------------------------------------------------------------

// A small valid image built by hand: one diver and one doubloon on the top fathom.
std::unique_ptr<GameData> _validImage() {
    auto game = std::make_unique<GameData>();
    // Clears every byte, padding included, and selects fathom 0 as the current one. Whatever
    // validation wants to be other than zero has to be set below.
    std::memset(game.get(), 0, sizeof *game);
    game->magic = GAME_MAGIC;
    game->version = GAME_VERSION;
    for (int i = 0; i < IST_MAX; ++i) {
        // Both tables must be permutations of the appearances. With seven of them the charms get
        // 2, 3, 4, 5, 6, 0, 1 and the conches 6, 5, 4, 3, 2, 1, 0.
        game->charmTypes[i] = static_cast<ItemSubtype>((i + 2) % IST_MAX);
        game->conchTypes[i] = static_cast<ItemSubtype>(IST_MAX - 1 - i);
    }
    for (FathomData& f : game->fathoms) {
        // An emptied slot is not all zeros: its turn is the largest int32_t and its items have the
        // type IT_MAX, so the cleared memory alone would not do.
        for (Entity& e : f.entities) e = game_null_entity();
        for (Item& item : f.items) item = game_null_item();
        f.tileMap.spriteData = FONT_SPRITE;
        f.tileMap.size = {MAP_WIDTH, MAP_HEIGHT};
        f.tileMap.numTiles = MAP_TILES;
        // The whole map is wall, the diver's own tile included; validation does not ask that the
        // diver stand on an open one.
        for (Tile& t : f.tileMap.tiles) t.type = TILE_WALL;
    }
    Entity& diver = game->fathoms[0].entities[0];
    diver.active = true;
    diver.player = true;
    diver.sprite = FONT_SPRITE;
    // The last column and the last row of the map: a column of 60 or a row of 20 is refused in the
    // cases below.
    diver.pos = {59, 19};
    diver.turn = 0;
    diver.o2 = 250;  // above maxo2, as a bubble-fed or template creature can be
    // The coin lies on the bottom fathom at the corner opposite to the diver's. The
    // FloorItemOffTheMap, ItemTypeOutOfRange and ActiveNullItem cases change this very slot, so
    // they rely on its being active.
    Item& coin = game->fathoms[19].items[31];
    coin = game_null_item();
    coin.active = true;
    coin.type = IT_DOUBLOON;
    coin.subtype = IST_GOLDEN;
    coin.sprite = FONT_SPRITE;
    coin.pos = {0, 0};
    return game;
}

TEST(SaveImage, NewGameRoundTripsByteForByte) {
    TempWorkingDir dir;
    auto context = fixture_newContext();
    GameContext* ctx = context.get();
    auto game = std::make_unique<GameData>();
    game_reset_gamedata(ctx, game.get());
    ASSERT_TRUE(file_save(&ctx->sys.log, SAVE_FILE_NAME, sizeof(GameData), game.get()));

    const std::string bytes = read_file(SAVE_FILE_NAME);
    // The exact size and the first bytes pin the format on disk: a change to the record's layout
    // that alters its size fails here, a sign that older saves no longer fit.
    ASSERT_EQ(bytes.size(), 1393348u);
    // The length of 8 is given because the bytes contain zeros; without it the string would end
    // after the third byte.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\xC0\x42\x15\x00\xCA\xF4\x00\x00", 8));

    // A second record, zeroed at first, so that equal bytes can only have come from the file.
    auto loaded = std::make_unique<GameData>();
    ASSERT_TRUE(file_load(&ctx->sys.log, SAVE_FILE_NAME, sizeof(GameData), loaded.get()));
    EXPECT_EQ(std::memcmp(game.get(), loaded.get(), sizeof(GameData)), 0);
    EXPECT_TRUE(game_validate(loaded.get()));
}

TEST(SaveImage, HandBuiltImageValidates) { EXPECT_TRUE(game_validate(_validImage().get())); }

// One way to spoil the valid image. The name becomes part of the test's name, so it must be unique
// in its table and made of letters and digits.
struct Corruption {
    const char* name;
    std::function<void(GameData*)> apply;
};

// GoogleTest finds this through the argument's type, so it has to stay in the same namespace as
// Corruption; without it a failure would print the raw bytes of the struct.
void PrintTo(const Corruption& c, std::ostream* os) { *os << c.name; }

class CorruptImage : public testing::TestWithParam<Corruption> {};

TEST_P(CorruptImage, IsRejected) {
    // Built anew for each case, so no change carries over into the next.
    auto game = _validImage();
    GetParam().apply(game.get());
    EXPECT_FALSE(game_validate(game.get()));
}

// Refers into the image, so assigning through it changes the image, while assigning it to another
// entity copies the whole record.
Entity& _diver(GameData* g) { return g->fathoms[0].entities[0]; }

// Many cases sit just past a limit: a width of 61, 1201 tiles, row 20, column 60, or a speed of 39
// where KrakenSpeedDiver shows 40 accepted. The two NotABool cases write through an unsigned char
// pointer, because an assignment to a bool could only store 0 or 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, CorruptImage,
    testing::Values(
        Corruption{"MagicBytesSwapped", [](GameData* g) { g->magic = 0xCAF4; }},
        Corruption{"VersionOne", [](GameData* g) { g->version = 1; }},
        Corruption{"CurrentFathom1000", [](GameData* g) { g->current = 1000; }},
        Corruption{"CurrentNegative", [](GameData* g) { g->current = -1; }},
        Corruption{"MapWidthWrong", [](GameData* g) { g->fathoms[3].tileMap.size.x = 61; }},
        Corruption{"NumTilesWrong", [](GameData* g) { g->fathoms[3].tileMap.numTiles = 1201; }},
        Corruption{"TileTypeOutOfRange", [](GameData* g) { g->fathoms[5].tileMap.tiles[7].type = TILE_MAX; }},
        Corruption{"DiverFarOffTheMap", [](GameData* g) { _diver(g).pos = {5000, 3}; }},
        Corruption{"DiverBelowTheMap", [](GameData* g) { _diver(g).pos = {3, 20}; }},
        Corruption{"LastSeenOffTheMap", [](GameData* g) { _diver(g).lastKnownPlayerPos = {-1, 0}; }},
        Corruption{"FloorItemOffTheMap", [](GameData* g) { g->fathoms[19].items[31].pos = {60, 0}; }},
        Corruption{"ItemTypeOutOfRange", [](GameData* g) { g->fathoms[19].items[31].type = static_cast<ItemType>(7); }},
        Corruption{"ActiveNullItem", [](GameData* g) { g->fathoms[19].items[31].type = IT_MAX; }},
        Corruption{"CarriedConchKindOutOfRange",
                   [](GameData* g) { _diver(g).inventory[2].conchSubtype = static_cast<ConchSubType>(6); }},
        Corruption{"AppearanceOutOfRange",
                   [](GameData* g) { _diver(g).inventory[4].subtype = static_cast<ItemSubtype>(-1); }},
        Corruption{"NameOutOfRange", [](GameData* g) { _diver(g).name = static_cast<Name>(15); }},
        Corruption{"ImageSlotOutOfRange", [](GameData* g) { _diver(g).sprite.image = static_cast<ImageID>(1); }},
        Corruption{"TileMapImageOutOfRange", [](GameData* g) { g->fathoms[0].tileMap.spriteData.image = static_cast<ImageID>(9); }},
        Corruption{"ZeroSpeed", [](GameData* g) { _diver(g).speed = 0; }},
        Corruption{"TurnNearOverflow", [](GameData* g) { _diver(g).turn = 2147483600; }},
        Corruption{"LevelBeyondTheTable", [](GameData* g) { _diver(g).level = 100000; }},
        Corruption{"CharmTableNotAPermutation", [](GameData* g) { g->charmTypes[6] = g->charmTypes[0]; }},
        Corruption{"ConchTableOutOfRange", [](GameData* g) { g->conchTypes[3] = static_cast<ItemSubtype>(7); }},
        Corruption{"BoolByteNotABool",
                   [](GameData* g) { reinterpret_cast<unsigned char*>(&g->fathoms[7].entities[90])[0] = 2; }},
        Corruption{"SpeedBeyondEveryTemplate", [](GameData* g) { _diver(g).speed = 1 << 24; }},
        Corruption{"SpeedBelowEveryTemplate", [](GameData* g) { _diver(g).speed = 39; }},
        Corruption{"DiverAtABubblesSpeed", [](GameData* g) { _diver(g).speed = 1600; }},
        Corruption{"TurnBeyondTwiceTheSpeed",
                   [](GameData* g) {
                       Entity& turtle = g->fathoms[2].entities[0];
                       turtle = _diver(g);
                       turtle.player = false;
                       turtle.speed = 300;
                       // One more than twice the speed, 2 * 300 = 600, a turn that
                       // HolesInAFathomTheDiverLeft shows to be accepted.
                       turtle.turn = 601;
                   }},
        Corruption{"O2BeyondAnyLevel", [](GameData* g) { _diver(g).o2 = 1 << 24; }},
        Corruption{"MaxO2BeyondAnyLevel", [](GameData* g) { _diver(g).maxo2 = 1 << 20; }},
        Corruption{"NegativeExperience", [](GameData* g) { _diver(g).xp = -5; }},
        Corruption{"WornCharmInAnEmptiedSlot",
                   [](GameData* g) {
                       Item& slot = _diver(g).inventory[1];
                       slot.type = IT_CHARM;
                       slot.charmSubtype = CHARM_RESURRECT;
                       // The slot came from game_null_item, so active is still false; the charm is
                       // otherwise well formed, and the contradiction between worn and inactive is
                       // what gets refused.
                       slot.worn = true;  // but not active
                   }},
        Corruption{"EmptySlotAtTheHeadOfTheDiversTable",
                   [](GameData* g) {
                       g->fathoms[0].entities[1] = _diver(g);
                       _diver(g) = game_null_entity();
                       // Turn 0 replaces the empty entity's largest turn, so the table still reads
                       // 0, 0 and stays sorted. The refusal is then for the empty slot ahead of
                       // the live diver, not for the order.
                       _diver(g).turn = 0;
                   }},
        Corruption{"EmptySlotWithTheSmallestTurn",
                   [](GameData* g) { g->fathoms[4].entities[100].turn = INT_MIN; }},
        Corruption{"EmptySlotWithANegativeTurn", [](GameData* g) { g->fathoms[0].entities[5].turn = -1; }},
        Corruption{"CurrentTableOutOfTurnOrder",
                   [](GameData* g) {
                       // Both turns are small enough by themselves; what is wrong is that 50
                       // stands before 20 in the fathom the diver is on.
                       Entity& fish = g->fathoms[0].entities[1];
                       fish = _diver(g);
                       fish.player = false;
                       fish.pos = {1, 1};
                       _diver(g).turn = 50;
                       fish.turn = 20;
                   }},
        Corruption{"DiverWaitingLongerThanItsSpeed", [](GameData* g) { _diver(g).turn = 101; }},
        Corruption{"WornCharmOnACreatureThatNeverWearsOne",
                   [](GameData* g) {
                       Entity& kraken = g->fathoms[2].entities[0];
                       kraken = _diver(g);
                       kraken.player = false;
                       // Speed 40 is accepted on its own, as is a charm worn by a creature with
                       // EF_TOOLED. This creature has the speed but was never given that flag.
                       kraken.speed = 40;
                       kraken.inventory[0] = _diver(g).inventory[0];
                       // The copied slot is an emptied one, so it has to be made an active charm
                       // first; otherwise the case would repeat the one of the emptied slot.
                       kraken.inventory[0].active = true;
                       kraken.inventory[0].type = IT_CHARM;
                       kraken.inventory[0].worn = true;
                   }},
        Corruption{"TileSeenByteNotABool",
                   [](GameData* g) { reinterpret_cast<unsigned char*>(&g->fathoms[2].tileMap.tiles[3])[12] = 0xff; }}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart of Corruption, a type of its own so that an entry cannot land in the wrong
// table.
struct Allowed {
    const char* name;
    std::function<void(GameData*)> apply;
};

void PrintTo(const Allowed& c, std::ostream* os) { *os << c.name; }

class PlayableImage : public testing::TestWithParam<Allowed> {};

// What the rules themselves can produce must never be rejected.
TEST_P(PlayableImage, IsAccepted) {
    auto game = _validImage();
    GetParam().apply(game.get());
    EXPECT_TRUE(game_validate(game.get()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayableImage,
    testing::Values(
        Allowed{"CreatureAboveMaxO2",
                [](GameData* g) {
                    // The copy keeps the diver's turn of 0, so slots 0 and 1 stay in order, and it
                    // moves to a tile of its own. Its maxo2 is the diver's, far below the 500 set
                    // here.
                    Entity& kraken = g->fathoms[0].entities[1];
                    kraken = _diver(g);
                    kraken.player = false;
                    kraken.o2 = 500;
                    kraken.pos = {1, 1};
                }},
        Allowed{"PolymorphedDiver",
                [](GameData* g) {
                    // The whole flag word is replaced, which drops EF_O2DEPLETES: validation may
                    // not take that flag, or the name NAME_YOU, as the mark of a player.
                    _diver(g).flags = EF_SENTIENT | EF_SPLITS;
                    _diver(g).name = NAME_HYDRA;
                }},
        Allowed{"EscapedDiversInactiveSlot",
                [](GameData* g) {
                    _diver(g).active = false;  // the rest of its record stays
                    // Off the map on both axes, which is refused for an active diver; the position
                    // of an inactive slot does not count. No live entity follows this empty head
                    // slot.
                    _diver(g).pos = {-7, 99};
                }},
        Allowed{"BottomFathom", [](GameData* g) { g->current = 19; }},
        // Creatures that followed the diver leave empty slots behind, unsorted until it returns.
        Allowed{"HolesInAFathomTheDiverLeft",
                [](GameData* g) {
                    // Slots 0 and 1 before it are empty and hold the largest turn, so this table
                    // is out of order. That is allowed because the current fathom is 0, not 3.
                    Entity& turtle = g->fathoms[3].entities[2];
                    turtle = _diver(g);
                    turtle.player = false;
                    turtle.speed = 300;
                    turtle.turn = 600;
                }},
        Allowed{"KrakenSpeedDiver", [](GameData* g) { _diver(g).speed = 40; }},
        Allowed{"DiverJustArrived", [](GameData* g) { _diver(g).turn = 100; }},
        Allowed{"MerfolkWearingItsCharm",
                [](GameData* g) {
                    Entity& mermaid = g->fathoms[2].entities[0];
                    mermaid = _diver(g);
                    mermaid.player = false;
                    // EF_TOOLED is what sets this wearer apart from the refused kraken, together
                    // with the speed it keeps from the diver.
                    mermaid.flags = EF_SENTIENT | EF_TOOLED;
                    mermaid.inventory[0].active = true;
                    mermaid.inventory[0].type = IT_CHARM;
                    mermaid.inventory[0].worn = true;
                }},
        Allowed{"ReservedBytesAnything",
                [](GameData* g) {
                    // Reserved bytes are left out of validation in entities and tiles alike, so a
                    // value other than zero there must not cost the player a save.
                    _diver(g).reserved0[0] = 0xAB;
                    g->fathoms[1].tileMap.tiles[0].reserved[1] = 0x7F;
                }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
