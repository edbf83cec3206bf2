// Creature and item templates: fresh records with glyph, name, stats and flags, or a random kind
// of item with this game's appearance for it.
#include "game/spawn.h"

#include <iterator>

#include "base/logging.h"
#include "game/game.h"
#include "sys/sys.h"

namespace {
struct EntityTemplate {
    char glyph;
    char character;  // room-template letter; 0 where no room may select the kind
    int colour;
    Name name;
    int speed, o2, strength, flags, xp;
};

// Indexed by EntityType; the ET_MAX_ENEMY row is a placeholder that is never applied.
constexpr EntityTemplate kTemplates[] = {
    {'a', 'a', 0, NAME_ANEMONE, 100, 100, 3, EF_SENTIENT | EF_STATIONARY, 2},
    {'t', 't', 3, NAME_TURTLE, 300, 100, 4, EF_SENTIENT, 2},
    {'w', 'w', 1, NAME_WHITEBAIT, 90, 40, 2, EF_SENTIENT | EF_SCARES, 1},
    {'s', 's', 5, NAME_STARFISH, 140, 50, 3, EF_SENTIENT | EF_SPLITS, 1},
    {'m', 'm', 4, NAME_SEAMONKEY, 110, 60, 2, EF_SENTIENT | EF_STEALS | EF_SCARES, 3},
    {'c', 'c', 0, NAME_CUTTLEFISH, 130, 70, 2, EF_SENTIENT | EF_SCARES | EF_INKY, 4},
    {'O', 'O', 2, NAME_PUFFERFISH, 250, 150, 6, EF_SENTIENT | EF_CONTAINSO2, 4},
    {'d', 'd', 2, NAME_DOLPHIN, 80, 90, 4, EF_SENTIENT, 7},
    {'@', '@', 1, NAME_MERMAID, 100, 100, 4, EF_SENTIENT | EF_TOOLED, 9},
    {'H', 'H', 6, NAME_HYDRA, 90, 400, 8, EF_SENTIENT | EF_SPLITS, 12},
    {'K', 'K', 0, NAME_KRAKEN, 40, 500, 12, EF_SENTIENT | EF_SCARES, 25},
    {0, 0, 0, NAME_YOU, 0, 0, 0, 0, 0},  // ET_MAX_ENEMY: no template
    {'o', 'o', 2, NAME_BUBBLE, 1600, 1, 1, EF_CONTAINSO2, 0},
    {'@', 0, 6, NAME_YOU, 100, 100, 4, EF_O2DEPLETES, 0},
};
static_assert(std::size(kTemplates) == ET_MAX);
static_assert(ET_MAX_ENEMY == 11 && ET_BUBBLE == 12 && ET_SCUBA == 13);

// The range of the speeds of the templates for which `included(type)` holds.
template <typename Included>
constexpr SpeedRange _speedsOf(Included included) {
    SpeedRange range{0, 0};
    for (int type = 0; type < ET_MAX; ++type) {
        if (type == ET_MAX_ENEMY || !included(static_cast<EntityType>(type))) continue;
        const int speed = kTemplates[type].speed;
        if (range.lowest == 0 || speed < range.lowest) range.lowest = speed;
        if (speed > range.highest) range.highest = speed;
    }
    return range;
}
constexpr SpeedRange kSpeeds = _speedsOf([](EntityType) { return true; });
// The diver keeps its own template's speed or takes a creature's from a polymorph conch, which
// draws among the kinds below ET_MAX_ENEMY: never the bubble's.
constexpr SpeedRange kDiverSpeeds = _speedsOf([](EntityType t) { return t != ET_BUBBLE; });
static_assert(kSpeeds.lowest >= 1, "a speed of 0 would let an entity act forever");

// The merfolk's name: 1 in 10 a mermadame, 6 in 10 a mermaid, 3 in 10 a merman.
Name _merfolkName(SysState* sys) {
    const int d = sys_randint(sys, 10);
    if (d == 0) return NAME_MERMADAME;
    return d <= 6 ? NAME_MERMAID : NAME_MERMAN;
}
}  // namespace

SpeedRange spawn_speeds() { return kSpeeds; }

SpeedRange spawn_diverSpeeds() { return kDiverSpeeds; }

Point spawn_frame(EntityType type) {
    if (type < 0 || type >= ET_MAX || type == ET_MAX_ENEMY) return {0, 0};
    const EntityTemplate& t = kTemplates[type];
    return getFrameFromAscii(t.glyph, t.colour);
}

char spawn_letter(SysState* sys, EntityType type) {
    if (type < 0 || type >= ET_MAX || type == ET_MAX_ENEMY) return 0;
    if (type == ET_MERMAID) (void)_merfolkName(sys);
    return kTemplates[type].character;
}

Entity spawn_entity(SysState* sys, EntityType type) {
    Entity e = game_null_entity();
    e.sprite = FONT_SPRITE;
    if (type >= 0 && type < ET_MAX && type != ET_MAX_ENEMY) {
        const EntityTemplate& t = kTemplates[type];
        e.frame = spawn_frame(type);
        e.character = t.character;
        e.name = type == ET_MERMAID ? _merfolkName(sys) : t.name;
        e.speed = t.speed;
        e.o2 = t.o2;
        e.strength = t.strength;
        e.flags = t.flags;
        e.xp = t.xp;
        e.player = type == ET_SCUBA;
    }
    // A creature's level follows from its experience; a threshold reached exactly is not passed.
    while (e.xp > game_nextLevel(e.level)) ++e.level;
    return e;
}

Item spawn_item(SysState* sys, const GameData* game, ItemType type) {
    Item item = game_null_item();
    item.sprite = FONT_SPRITE;
    item.type = type;
    switch (type) {
    case IT_CONCH:
        item.conchSubtype = static_cast<ConchSubType>(sys_randint(sys, CONCH_MAX));
        item.subtype = game->conchTypes[item.conchSubtype];
        item.frame = getFrameFromAscii('&', item.subtype);
        break;
    case IT_CHARM:
        item.charmSubtype = static_cast<CharmSubType>(sys_randint(sys, CHARM_MAX));
        item.subtype = game->charmTypes[item.charmSubtype];
        item.frame = getFrameFromAscii('=', item.subtype);
        break;
    case IT_DOUBLOON:
        item.subtype = IST_GOLDEN;
        item.frame = getFrameFromAscii('$', IST_GOLDEN);
        break;
    default:
        // The caller gets an inactive conch with a blank glyph rather than an impossible type.
        LOG(&sys->log, "Trying to spawn invalid item type!");
        item.type = IT_CONCH;
        break;
    }
    return item;
}
