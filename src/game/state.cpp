// The game record's constructors, the experience table, and the check of a loaded save image.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "game/game_local.h"
#include "game/spawn.h"

Item game_null_item() {
    Item item;
    std::memset(&item, 0, sizeof item);
    item.type = IT_MAX;
    return item;
}

namespace {
// The empty entity's turn: the largest there is, so that empty slots sort after every entity.
constexpr int32_t kEmptyTurn = std::numeric_limits<int32_t>::max();
}  // namespace

Entity game_null_entity() {
    Entity e;
    // Zero first so the reserved bytes and `character` are deterministic in the save file.
    std::memset(&e, 0, sizeof e);
    e.turn = kEmptyTurn;
    e.speed = 100;
    e.o2 = 100;
    e.maxo2 = 100;
    e.strength = 4;
    e.name = NAME_YOU;
    e.flags = EF_SENTIENT;
    for (Item& item : e.inventory) item = game_null_item();
    e.xp = 1;
    return e;
}

int game_nextLevel(int level) {
    // Summed in a loop rather than by recursion: a level read from a save must not be able to
    // exhaust the stack.
    int total = 0;
    for (int k = 2; k <= level + 2; ++k) total += k * k;
    return total;
}

// ---- validation of a loaded image -------------------------------------------------------------

namespace {
// Levels above this would overflow the experience table; no real game comes near it.
constexpr int kMaxLevel = 1000;
// Oxygen and strength: a template gives at most 500 O2 and 12 strength, and each level adds 10
// O2 and 1 strength, so kMaxLevel levels stay under 11,000; this leaves a margin of ten.
constexpr int kCounterLimit = 1 << 17;
// Experience and the timers only count up and never decide how much work a turn does: this
// bound only keeps every sum far from overflow.
constexpr int kStatLimit = 1 << 24;
// Glyph frames: cells of the font sheet, whose size is limited far below this.
constexpr int kFrameReach = 256;
constexpr int32_t kKnownFlags = EF_O2DEPLETES | EF_SENTIENT | EF_CONTAINSO2 | EF_SPLITS | EF_STEALS | EF_SCARES |
                                EF_INKY | EF_TOOLED | EF_STATIONARY;

bool _onMap(Point p) { return p.x >= 0 && p.x < MAP_WIDTH && p.y >= 0 && p.y < MAP_HEIGHT; }
bool _within(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Sprites are either the font sheet's or all zero (the null item); anything else would index
// the image slots or overflow the pixel arithmetic.
bool _validSprite(const SpriteData& s) {
    const bool font = s.pos == FONT_SPRITE.pos && s.size == FONT_SPRITE.size && s.image == IMAGE_FONT;
    const bool zero = s.pos == Point{0, 0} && s.size == Point{0, 0} && s.image == IMAGE_FONT;
    return font || zero;
}

bool _validFrame(Point f) { return _within(f.x, -kFrameReach, kFrameReach) && _within(f.y, -kFrameReach, kFrameReach); }

bool _validItem(const Item& item) {
    if (!_within(item.type, 0, IT_MAX) || !_within(item.subtype, 0, IST_MAX - 1) ||
        !_within(item.charmSubtype, 0, CHARM_MAX - 1) || !_within(item.conchSubtype, 0, CONCH_MAX - 1))
        return false;
    if (item.active && item.type == IT_MAX) return false;
    // An emptied slot always holds the null item, which is not worn.
    if (!item.active && item.worn) return false;
    return _validSprite(item.sprite) && _validFrame(item.frame);
}

// The speeds and turns the scheduler can meet. Speeds are copied from templates only. An
// entity's turn is set to its speed when it arrives and to at most twice its speed when it
// acts, and afterwards only ever lowered; so at most 2 * speed.
bool _validTiming(const Entity& e) {
    const SpeedRange speeds = e.player ? spawn_diverSpeeds() : spawn_speeds();
    return _within(e.speed, speeds.lowest, speeds.highest) && _within(e.turn, 0, 2 * e.speed);
}

bool _validEntity(const Entity& e) {
    if (!_onMap(e.pos) || !_onMap(e.lastKnownPlayerPos)) return false;
    if (!_validTiming(e)) return false;
    for (int v : {e.o2, e.maxo2, e.strength})
        if (!_within(v, -kCounterLimit, kCounterLimit)) return false;
    if (!_within(e.xp, 0, kStatLimit) || !_within(e.o2timer, 0, kStatLimit) || !_within(e.blindTimer, 0, kStatLimit) ||
        !_within(e.level, 0, kMaxLevel))
        return false;
    if (!_within(e.name, 0, NAME_COUNT - 1) || (e.flags & ~kKnownFlags) != 0) return false;
    if (!_validSprite(e.sprite) || !_validFrame(e.frame)) return false;
    // Only a diver puts a charm on, and only the merfolk are born wearing one; a thief's loot and
    // a dropped item are taken off, and a polymorph or a split never adds one.
    const bool mayWear = e.player || (e.flags & EF_TOOLED);
    for (const Item& item : e.inventory)
        if (!_validItem(item) || (item.worn && !mayWear)) return false;
    return true;
}

// Every slot of every table, active or not: the renumbering after a sort subtracts the first
// slot's turn from every active one, so no turn may be negative. An empty slot holds the empty
// entity, whose turn sorts last; an escaped diver's slot keeps its record, turn included.
bool _validTurnsEverywhere(const FathomData& fathom) {
    for (const Entity& e : fathom.entities) {
        if (e.active) continue;
        if (e.turn != kEmptyTurn && !_within(e.turn, 0, kStatLimit)) return false;
    }
    return true;
}

// The current fathom's table as the scheduler leaves it after every action: in turn order, and,
// while a diver lives there, with an entity in slot 0 to act next (an empty first slot would
// never act, and the diver would never be asked again).
//
// A game is saved either on arrival in a fathom, where the diver's turn was set to its speed and
// can only have been lowered since, or with the diver about to act: so a diver there waits at
// most its speed. That bounds the creature turns before the diver's first action after a restore.
bool _validSchedule(const FathomData& fathom) {
    bool diver = false;
    for (int i = 0; i < MAX_ENTITIES; ++i) {
        const Entity& e = fathom.entities[i];
        if (i > 0 && e.turn < fathom.entities[i - 1].turn) return false;
        if (e.active && e.player) {
            if (e.turn > e.speed) return false;
            diver = true;
        }
    }
    return !diver || fathom.entities[0].active;
}

bool _isPermutation(const ItemSubtype (&table)[IST_MAX]) {
    bool present[IST_MAX] = {};
    for (ItemSubtype s : table) {
        if (!_within(s, 0, IST_MAX - 1) || present[s]) return false;
        present[s] = true;
    }
    return true;
}

// A bool byte other than 0 or 1 is undefined behaviour to read as bool, so every flag of the
// image is checked as a raw byte before any field is read as a bool.
bool _byteIsBool(const void* record, size_t offset) { return static_cast<const unsigned char*>(record)[offset] <= 1; }

bool _itemBytesAreBools(const Item& item) {
    return _byteIsBool(&item, offsetof(Item, active)) && _byteIsBool(&item, offsetof(Item, worn));
}

bool _boolBytesValid(const GameData* game) {
    for (const FathomData& fathom : game->fathoms) {
        for (const Entity& e : fathom.entities) {
            for (size_t offset : {offsetof(Entity, active), offsetof(Entity, player), offsetof(Entity, hunting),
                                  offsetof(Entity, scared)})
                if (!_byteIsBool(&e, offset)) return false;
            for (const Item& item : e.inventory)
                if (!_itemBytesAreBools(item)) return false;
        }
        for (const Item& item : fathom.items)
            if (!_itemBytesAreBools(item)) return false;
        for (const Tile& t : fathom.tileMap.tiles)
            if (!_byteIsBool(&t, offsetof(Tile, seen)) || !_byteIsBool(&t, offsetof(Tile, visible))) return false;
    }
    return true;
}

bool _validTileMap(const TileMap& map) {
    if (map.size != Point{MAP_WIDTH, MAP_HEIGHT} || map.numTiles != MAP_TILES) return false;
    if (!_validSprite(map.spriteData)) return false;
    for (const Tile& t : map.tiles)
        if (!_within(t.type, 0, TILE_MAX - 1) || !_validFrame(t.frame)) return false;
    return true;
}
}  // namespace

bool game_validate(const GameData* game) {
    if (game->magic != GAME_MAGIC || game->version != GAME_VERSION) return false;
    if (!_within(game->current, 0, NUM_FATHOMS - 1)) return false;
    if (!_boolBytesValid(game)) return false;
    if (!_isPermutation(game->charmTypes) || !_isPermutation(game->conchTypes)) return false;
    if (!_validSchedule(game->fathoms[game->current])) return false;
    for (const FathomData& fathom : game->fathoms) {
        if (!_validTileMap(fathom.tileMap)) return false;
        if (!_validTurnsEverywhere(fathom)) return false;
        // Beyond their turns, inactive slots carry no meaning (an escaped diver's record stays
        // behind), so only active ones are held to the rest.
        for (const Entity& e : fathom.entities)
            if (e.active && !_validEntity(e)) return false;
        for (const Item& item : fathom.items)
            if (item.active && (!_onMap(item.pos) || !_validItem(item))) return false;
    }
    return true;
}
