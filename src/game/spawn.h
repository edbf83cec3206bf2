// spawn: fresh creature and item records made from their templates. Places nothing in the world.
// Depends on datatypes, the game state (null entity, experience table, dealt appearances), item
// and the random source.
#pragma once

#include "base/datatypes.h"

struct SysState;

enum EntityType : int32_t {
    ET_ANEMONE = 0,
    ET_TURTLE = 1,
    ET_WHITEBAIT = 2,
    ET_STARFISH = 3,
    ET_SEAMONKEY = 4,
    ET_CUTTLEFISH = 5,
    ET_PUFFERFISH = 6,
    ET_DOLPHIN = 7,
    ET_MERMAID = 8,
    ET_HYDRA = 9,
    ET_KRAKEN = 10,
    ET_MAX_ENEMY = 11,
    ET_BUBBLE = 12,
    ET_SCUBA = 13,
    ET_MAX = 14
};

// A new creature of kind `type` (inactive, unplaced); a kind without a template gives the empty
// entity with the font sprite data. The mermaid's name is its only random draw.
Entity spawn_entity(SysState* sys, EntityType type);
// The room-template letter of kind `type` (0 where no room may select it, and outside the
// templates), with the draws that spawn_entity makes for the kind (the merfolk's name), so that
// a lookup by letter draws as building each template in turn would.
char spawn_letter(SysState* sys, EntityType type);
// The glyph a new entity of `type` is drawn with; draws no random number (the help screen's
// legend uses it). {0, 0} outside the templates.
Point spawn_frame(EntityType type);
// A new item of `type` with a random kind and this game's appearance for it (one draw for a
// conch or charm, none for a doubloon). Inactive and at (0, 0); an invalid type logs.
Item spawn_item(SysState* sys, const GameData* game, ItemType type);

// The lowest and highest speeds any template gives. Speeds are only ever copied from templates,
// so every entity's speed lies in this range; the diver's lies in diverSpeeds (its own template,
// or a creature's after a polymorph conch, which never makes a bubble).
// (A speed is the wait between two actions: the higher, the slower.)
struct SpeedRange {
    int lowest;
    int highest;
};
SpeedRange spawn_speeds();
SpeedRange spawn_diverSpeeds();
