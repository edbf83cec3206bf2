// Creature and item templates.
#include "game/spawn.h"

#include <gtest/gtest.h>

#include <string>

#include "game/game.h"
#include "support/log_capture.h"
#include "support/sources.h"
#include "sys/sys.h"

namespace {
int g_draws = 0;
int g_answer = 0;
int countingSource(int) { ++g_draws; return g_answer; }

// Every draw answers `answer` from now on; the count starts again.
void scriptAnswer(int answer) {
    g_draws = 0;
    g_answer = answer;
}

bool sameSprite(SpriteData a, SpriteData b) { return a.pos == b.pos && a.size == b.size && a.image == b.image; }

struct Template {
    EntityType type;
    char glyph;
    char character;
    int colour;
    Name name;
    int speed, o2, strength, flags, xp, level;
};
const Template kTemplates[] = {
    {ET_ANEMONE, 'a', 'a', 0, NAME_ANEMONE, 100, 100, 3, 258, 2, 0},
    {ET_TURTLE, 't', 't', 3, NAME_TURTLE, 300, 100, 4, 2, 2, 0},
    {ET_WHITEBAIT, 'w', 'w', 1, NAME_WHITEBAIT, 90, 40, 2, 34, 1, 0},
    {ET_STARFISH, 's', 's', 5, NAME_STARFISH, 140, 50, 3, 10, 1, 0},
    {ET_SEAMONKEY, 'm', 'm', 4, NAME_SEAMONKEY, 110, 60, 2, 50, 3, 0},
    {ET_CUTTLEFISH, 'c', 'c', 0, NAME_CUTTLEFISH, 130, 70, 2, 98, 4, 0},
    {ET_PUFFERFISH, 'O', 'O', 2, NAME_PUFFERFISH, 250, 150, 6, 6, 4, 0},
    {ET_DOLPHIN, 'd', 'd', 2, NAME_DOLPHIN, 80, 90, 4, 2, 7, 1},
    {ET_MERMAID, '@', '@', 1, NAME_MERMAID, 100, 100, 4, 130, 9, 1},
    {ET_HYDRA, 'H', 'H', 6, NAME_HYDRA, 90, 400, 8, 10, 12, 1},
    {ET_KRAKEN, 'K', 'K', 0, NAME_KRAKEN, 40, 500, 12, 34, 25, 2},
    {ET_BUBBLE, 'o', 'o', 2, NAME_BUBBLE, 1600, 1, 1, 4, 0, 0},
    {ET_SCUBA, '@', 0, 6, NAME_YOU, 100, 100, 4, 1, 0, 0},
};
}  // namespace

TEST(SpawnEntity, EveryKindFollowsItsTemplate) {
    ScopedRandomSource counting(countingSource);
    scriptAnswer(3);  // the merfolk's draw: 3 names a mermaid
    for (const Template& t : kTemplates) {
        const Entity e = spawn_entity(t.type);
        SCOPED_TRACE(testing::Message() << "type " << t.type);
        EXPECT_TRUE(sameSprite(e.sprite, FONT_SPRITE));
        EXPECT_EQ(e.frame, getFrameFromAscii(t.glyph, t.colour));
        EXPECT_EQ(e.character, t.character);
        EXPECT_EQ(e.name, t.name);
        EXPECT_EQ(e.speed, t.speed);
        EXPECT_EQ(e.o2, t.o2);
        EXPECT_EQ(e.maxo2, 100);  // never set by a template, whatever the o2
        EXPECT_EQ(e.strength, t.strength);
        EXPECT_EQ(e.flags, t.flags);
        EXPECT_EQ(e.xp, t.xp);
        EXPECT_EQ(e.level, t.level);
        EXPECT_EQ(e.player, t.type == ET_SCUBA);
        EXPECT_FALSE(e.active);
        EXPECT_EQ(e.turn, 2147483647);
        for (const Item& item : e.inventory) EXPECT_EQ(item.type, IT_MAX);
    }
    EXPECT_EQ(g_draws, 1) << "only the merfolk draws";
}

TEST(SpawnEntity, MerfolkNameComesFromOneDrawOfTen) {
    ScopedRandomSource counting(countingSource);
    struct Case { int draw; Name name; };
    const Case cases[] = {{0, NAME_MERMADAME}, {1, NAME_MERMAID}, {6, NAME_MERMAID},
                          {7, NAME_MERMAN},    {9, NAME_MERMAN}};
    for (const Case& c : cases) {
        scriptAnswer(c.draw);
        EXPECT_EQ(spawn_entity(ET_MERMAID).name, c.name) << "draw " << c.draw;
        EXPECT_EQ(g_draws, 1);
    }
}

TEST(SpawnEntity, KindsWithoutTemplateGiveTheEmptyEntitySilently) {
    ScopedRandomSource counting(countingSource);
    for (int type : {static_cast<int>(ET_MAX_ENEMY), static_cast<int>(ET_MAX), -1, 99}) {
        scriptAnswer(0);
        LogCapture capture;
        const Entity e = spawn_entity(static_cast<EntityType>(type));
        EXPECT_EQ(capture.text(), "") << type;
        EXPECT_EQ(g_draws, 0);
        EXPECT_TRUE(sameSprite(e.sprite, FONT_SPRITE));
        EXPECT_EQ(e.frame, (Point{0, 0}));
        EXPECT_EQ(e.name, NAME_YOU);
        EXPECT_EQ(e.flags, EF_SENTIENT);
        // The empty entity's xp of 1 stays below the first threshold of 4.
        EXPECT_EQ(e.xp, 1);
        EXPECT_EQ(e.level, 0);
    }
}

TEST(SpawnItem, TakesTheAppearanceDealtToItsKind) {
    ScopedRandomSource counting(countingSource);
    static GameData game;
    const ItemSubtype charms[IST_MAX] = {IST_BARNACLED, IST_INKY, IST_CORAL, IST_AZURE, IST_PEARL,
                                         IST_SEAWEED, IST_GOLDEN};
    const ItemSubtype conches[IST_MAX] = {IST_CORAL, IST_GOLDEN, IST_SEAWEED, IST_PEARL, IST_AZURE,
                                          IST_INKY, IST_BARNACLED};
    std::copy(std::begin(charms), std::end(charms), game.charmTypes);
    std::copy(std::begin(conches), std::end(conches), game.conchTypes);

    scriptAnswer(CHARM_BRUTE);
    const Item charm = spawn_item(&game, IT_CHARM);
    EXPECT_EQ(g_draws, 1);
    EXPECT_EQ(charm.type, IT_CHARM);
    EXPECT_EQ(charm.charmSubtype, CHARM_BRUTE);
    EXPECT_EQ(charm.conchSubtype, CONCH_BUBBLE);
    EXPECT_EQ(charm.subtype, IST_CORAL);
    EXPECT_EQ(charm.frame, getFrameFromAscii('=', 6));

    scriptAnswer(CONCH_MAPPING);
    const Item conch = spawn_item(&game, IT_CONCH);
    EXPECT_EQ(g_draws, 1);
    EXPECT_EQ(conch.type, IT_CONCH);
    EXPECT_EQ(conch.conchSubtype, CONCH_MAPPING);
    EXPECT_EQ(conch.charmSubtype, CHARM_HASTE);
    EXPECT_EQ(conch.subtype, IST_INKY);
    EXPECT_EQ(conch.frame, getFrameFromAscii('&', 0));

    scriptAnswer(0);
    const Item doubloon = spawn_item(&game, IT_DOUBLOON);
    EXPECT_EQ(g_draws, 0);
    EXPECT_EQ(doubloon.type, IT_DOUBLOON);
    EXPECT_EQ(doubloon.subtype, IST_GOLDEN);
    EXPECT_EQ(doubloon.frame, getFrameFromAscii('$', 5));

    for (const Item& item : {charm, conch, doubloon}) {
        EXPECT_FALSE(item.active);
        EXPECT_FALSE(item.worn);
        EXPECT_EQ(item.pos, (Point{0, 0}));
        EXPECT_TRUE(sameSprite(item.sprite, FONT_SPRITE));
    }
}

TEST(SpawnItem, InvalidTypeLogsAndGivesABlankInactiveConch) {
    ScopedRandomSource counting(countingSource);
    static GameData game;
    scriptAnswer(0);
    LogCapture capture;
    const Item item = spawn_item(&game, IT_MAX);
    const std::string log = capture.text();
    EXPECT_NE(log.find("Trying to spawn invalid item type!"), std::string::npos);
    EXPECT_EQ(g_draws, 0);
    EXPECT_EQ(item.type, IT_CONCH);
    EXPECT_FALSE(item.active);
    EXPECT_EQ(item.frame, (Point{0, 0}));
}
