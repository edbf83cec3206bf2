// Creature and item templates.
#include "game/spawn.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "game/game.h"
#include "support/log_capture.h"
#include "support/sources.h"
#include "sys/sys.h"

namespace {
// The random source is a plain function, so its count and its answer live in these variables. They
// keep their values from one test to the next, so a test calls scriptAnswer before it relies on
// either.
int g_draws = 0;
int g_answer = 0;
// Both arguments are ignored: the scripted answer comes back whatever was asked for, so a test has
// to pick one that suits the draw it expects.
int countingSource(void*, int) { ++g_draws; return g_answer; }

// Every draw answers `answer` from now on; the count starts again.
void scriptAnswer(int answer) {
    g_draws = 0;
    g_answer = answer;
}

bool sameSprite(SpriteData a, SpriteData b) { return a.pos == b.pos && a.size == b.size && a.image == b.image; }

// ET_MAX_ENEMY is left out because it marks where the hunting kinds end and has no template;
// spawning it gives the empty entity.
std::vector<EntityType> withTemplate() {
    std::vector<EntityType> kinds;
    for (int t = 0; t < ET_MAX; ++t)
        if (t != ET_MAX_ENEMY) kinds.push_back(static_cast<EntityType>(t));
    return kinds;
}
}  // namespace

TEST(SpawnEntity, EveryKindIsAFreshUnplacedCreatureOfItsOwnGlyph) {
    SysState sys = sys_newState();
    ScopedRandomSource counting(&sys, countingSource);
    scriptAnswer(3);  // the merfolk's draw: 3 names a mermaid
    // A set's insert reports false for an element it already holds, so a name or letter shared by
    // two kinds fails at the second of them.
    std::set<int> names, characters;
    for (EntityType type : withTemplate()) {
        const Entity e = spawn_entity(&sys, type);
        SCOPED_TRACE(testing::Message() << "type " << type);
        EXPECT_TRUE(sameSprite(e.sprite, FONT_SPRITE));
        EXPECT_FALSE(e.active);
        EXPECT_EQ(e.turn, std::numeric_limits<int32_t>::max());
        EXPECT_EQ(e.maxo2, 100);  // never set by a template, whatever the o2
        EXPECT_GT(e.speed, 0);
        EXPECT_GT(e.o2, 0);
        EXPECT_GT(e.strength, 0);
        for (const Item& item : e.inventory) EXPECT_EQ(item.type, IT_MAX);
        // The level follows from the experience: above every lower threshold, not above its own.
        EXPECT_TRUE(e.level == 0 || e.xp > game_nextLevel(e.level - 1));
        // Equality belongs to the lower level: with a first threshold of 4, an xp of 4 is still
        // level 0 and an xp of 5 is level 1.
        EXPECT_LE(e.xp, game_nextLevel(e.level));
        // Only the diver is the player, and only it breathes.
        EXPECT_EQ(e.player, type == ET_SCUBA);
        EXPECT_EQ((e.flags & EF_O2DEPLETES) != 0, type == ET_SCUBA);
        // Every creature's glyph is its room-template letter in one of the seven colours, and the
        // letter names one kind only (the rooms find a kind by it).
        if (type != ET_SCUBA) {
            // Dividing the frame's row by 3 gives back the colour, as each colour takes three rows
            // of the font sheet. Building the frame again from the letter and that colour must
            // land on the same cell, which ties the glyph on the screen to the room letter.
            EXPECT_EQ(e.frame, getFrameFromAscii(e.character, e.frame.y / 3));
            EXPECT_LT(e.frame.y / 3, IST_MAX);
            EXPECT_TRUE(characters.insert(e.character).second) << "letter " << e.character;
        }
        EXPECT_TRUE(names.insert(e.name).second) << "name " << e.name;
        // The creatures of the depths hunt; a bubble only drifts.
        EXPECT_EQ((e.flags & EF_SENTIENT) != 0, type < ET_MAX_ENEMY);
    }
    // The count was last cleared before the loop, so this is the total over all kinds, not that of
    // the last one.
    EXPECT_EQ(g_draws, 1) << "only the merfolk draws";
}

// Guards the rooms' lookup by letter against drawing otherwise than building each template in
// turn did: every kind's letter is its template's, with the same draws, in and out of range.
TEST(SpawnEntity, ALettersLookupDrawsAsBuildingTheTemplate) {
    SysState sys = sys_newState();
    ScopedRandomSource counting(&sys, countingSource);
    // The range runs one past the valid kinds at both ends and takes in ET_MAX_ENEMY, so the
    // lookup is also compared where there is no template.
    for (int type = -1; type <= ET_MAX; ++type) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        scriptAnswer(3);
        const Entity e = spawn_entity(&sys, static_cast<EntityType>(type));
        // Kept before the next scriptAnswer clears the count, so that the lookup's draws are
        // counted from zero as well.
        const int built = g_draws;
        scriptAnswer(3);
        EXPECT_EQ(spawn_letter(&sys, static_cast<EntityType>(type)), e.character);
        EXPECT_EQ(g_draws, built);
    }
}

TEST(SpawnEntity, KindsTheRulesSingleOut) {
    SysState sys = sys_newState();
    ScopedRandomSource counting(&sys, countingSource);
    scriptAnswer(3);
    const Entity diver = spawn_entity(&sys, ET_SCUBA);
    EXPECT_EQ(diver.name, NAME_YOU);
    EXPECT_EQ(diver.character, 0) << "no room letter may select the diver";
    EXPECT_EQ(diver.frame, getFrameFromAscii('@', 6));
    // The whole flag word is compared, so a further flag on the diver, such as EF_SENTIENT, fails
    // here.
    EXPECT_EQ(diver.flags, EF_O2DEPLETES);
    EXPECT_EQ(diver.xp, 0);

    const Entity bubble = spawn_entity(&sys, ET_BUBBLE);
    EXPECT_EQ(bubble.flags, EF_CONTAINSO2);
    EXPECT_EQ(bubble.o2, 1);
    EXPECT_EQ(bubble.xp, 0);

    const Entity merfolk = spawn_entity(&sys, ET_MERMAID);
    EXPECT_EQ(merfolk.character, '@') << "a room's '@' is the merfolk";
    EXPECT_NE(merfolk.flags & EF_TOOLED, 0);
    EXPECT_NE(spawn_entity(&sys, ET_ANEMONE).flags & EF_STATIONARY, 0);
    EXPECT_NE(spawn_entity(&sys, ET_PUFFERFISH).flags & EF_CONTAINSO2, 0);
    // Levels: 25 xp is above 4 and 13 but not 29.
    EXPECT_EQ(spawn_entity(&sys, ET_KRAKEN).level, 2);
    // Level 1 means an xp above 4 and at most 13.
    for (EntityType t : {ET_DOLPHIN, ET_MERMAID, ET_HYDRA}) EXPECT_EQ(spawn_entity(&sys, t).level, 1) << t;
}

TEST(SpawnEntity, MerfolkNameComesFromOneDrawOfTen) {
    SysState sys = sys_newState();
    ScopedRandomSource counting(&sys, countingSource);
    struct Case { int draw; Name name; };
    // The draws sit at the edges of the three ranges: 0 alone, 1 to 6, and 7 to 9. A shifted
    // boundary changes the name at one of them.
    const Case cases[] = {{0, NAME_MERMADAME}, {1, NAME_MERMAID}, {6, NAME_MERMAID},
                          {7, NAME_MERMAN},    {9, NAME_MERMAN}};
    for (const Case& c : cases) {
        scriptAnswer(c.draw);
        EXPECT_EQ(spawn_entity(&sys, ET_MERMAID).name, c.name) << "draw " << c.draw;
        EXPECT_EQ(g_draws, 1);
    }
}

TEST(SpawnEntity, KindsWithoutTemplateGiveTheEmptyEntitySilently) {
    SysState sys = sys_newState();
    ScopedRandomSource counting(&sys, countingSource);
    for (int type : {static_cast<int>(ET_MAX_ENEMY), static_cast<int>(ET_MAX), -1, 99}) {
        scriptAnswer(0);
        // Made anew for each type, so the text checked below holds only what this one spawn
        // logged.
        LogCapture capture(&sys.log);
        const Entity e = spawn_entity(&sys, static_cast<EntityType>(type));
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
    SysState sys = sys_newState();
    ScopedRandomSource counting(&sys, countingSource);
    // Static because the record is over a megabyte, too much to put on the stack without care; it
    // also starts out zeroed.
    static GameData game;
    // Each table maps a kind, the index, to its appearance. The two differ at every index, so a
    // lookup in the wrong table gives a wrong subtype below.
    const ItemSubtype charms[IST_MAX] = {IST_BARNACLED, IST_INKY, IST_CORAL, IST_AZURE, IST_PEARL,
                                         IST_SEAWEED, IST_GOLDEN};
    const ItemSubtype conches[IST_MAX] = {IST_CORAL, IST_GOLDEN, IST_SEAWEED, IST_PEARL, IST_AZURE,
                                          IST_INKY, IST_BARNACLED};
    std::copy(std::begin(charms), std::end(charms), game.charmTypes);
    std::copy(std::begin(conches), std::end(conches), game.conchTypes);

    // The draw picks the kind, and the kind then picks the appearance: IST_CORAL is what the charm
    // table holds for CHARM_BRUTE.
    scriptAnswer(CHARM_BRUTE);
    const Item charm = spawn_item(&sys, &game, IT_CHARM);
    EXPECT_EQ(g_draws, 1);
    EXPECT_EQ(charm.type, IT_CHARM);
    EXPECT_EQ(charm.charmSubtype, CHARM_BRUTE);
    // The kind field that does not apply to the item keeps a fixed value instead of the draw, here
    // and for the conch's charmSubtype below.
    EXPECT_EQ(charm.conchSubtype, CONCH_BUBBLE);
    EXPECT_EQ(charm.subtype, IST_CORAL);
    EXPECT_EQ(charm.frame, getFrameFromAscii('=', 6));

    scriptAnswer(CONCH_MAPPING);
    const Item conch = spawn_item(&sys, &game, IT_CONCH);
    EXPECT_EQ(g_draws, 1);
    EXPECT_EQ(conch.type, IT_CONCH);
    EXPECT_EQ(conch.conchSubtype, CONCH_MAPPING);
    EXPECT_EQ(conch.charmSubtype, CHARM_HASTE);
    EXPECT_EQ(conch.subtype, IST_INKY);
    EXPECT_EQ(conch.frame, getFrameFromAscii('&', 0));

    // A doubloon has one appearance, so it must leave the random sequence untouched; an extra draw
    // would shift every later result of the same seed.
    scriptAnswer(0);
    const Item doubloon = spawn_item(&sys, &game, IT_DOUBLOON);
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
    SysState sys = sys_newState();
    ScopedRandomSource counting(&sys, countingSource);
    static GameData game;
    scriptAnswer(0);
    LogCapture capture(&sys.log);
    const Item item = spawn_item(&sys, &game, IT_MAX);
    const std::string log = capture.text();
    EXPECT_NE(log.find("Trying to spawn invalid item type!"), std::string::npos);
    EXPECT_EQ(g_draws, 0);
    // The type and the active flag do not tell a caller that the spawn failed: a valid conch comes
    // back inactive too.
    EXPECT_EQ(item.type, IT_CONCH);
    EXPECT_FALSE(item.active);
    EXPECT_EQ(item.frame, (Point{0, 0}));
}
