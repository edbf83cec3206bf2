// datatypes: the small value records every module shares (points, rectangles, colours, sprite
// cells), their pure operations, and the records of the game state whose bytes are the save file.
// Depends on logging only. Never allocates; every record here is a plain value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// ---- geometry and colour values -------------------------------------------------------------

// The small records one line each, the enumerations laid out as their values read.
// clang-format off
struct Point { int32_t x, y; };
struct FPoint { float x, y; };
// `a` belongs to the rectangle, `b` lies just outside it (half-open on both axes).
struct Rectangle { Point a, b; };
struct FRectangle { FPoint a, b; };
// Channels on a scale of 0 to 255.
struct Color { int32_t r, g, b, a; };

enum Direction : int32_t { DIR_UP = 0, DIR_RIGHT = 1, DIR_DOWN = 2, DIR_LEFT = 3 };
enum ImageID : int32_t { IMAGE_FONT = 0, IMAGE_MAX = 1 };

// How to cut a sheet into cells: `pos` is cell (0, 0)'s pixel offset, `size` one cell's pixels.
struct SpriteData { Point pos; Point size; ImageID image; };
// clang-format on

// The one sheet everything is drawn from: 8 x 15 pixel cells.
inline constexpr SpriteData FONT_SPRITE = {{0, 0}, {8, 15}, IMAGE_FONT};
// A solid cell of the window's background colour: drawn under a glyph laid over another one
// (the diver on an item, a message over the map) so that the glyph beneath does not show.
inline constexpr Point FONT_COVER_FRAME = {65, 0};

// `a` if a < b, else `b`.
int min(int a, int b);
// `a` if a > b, else `b`.
int max(int a, int b);
// `n` clamped to [lower, upper]; logs "lower > than upper!" when lower > upper, then yields upper.
int minmax(int lower, int upper, int n);

Point pointAddPoint(Point a, Point b);
FPoint fpointAddFPoint(FPoint a, FPoint b);
Rectangle rectangleAddPoint(Rectangle a, Point b);
FRectangle frectangleAddFPoint(FRectangle a, FPoint b);
Point pointInverse(Point a);
FPoint fpointInverse(FPoint a);
Point pointMultiply(Point a, int n);
FPoint fpointMultiply(FPoint a, float f);
Rectangle rectangleMultiply(Rectangle a, int n);
FRectangle frectangleMultiply(FRectangle a, float f);
FPoint pointToFPoint(Point in);
// Truncates toward zero: (-2.7, 2.7) gives (-2, 2).
Point fpointToPoint(FPoint in);
FRectangle rectangleToFRectangle(Rectangle in);
Rectangle frectangleToRectangle(FRectangle in);
// True when the half-open rectangles overlap; touching along an edge is not overlapping.
bool rectangleIntersect(Rectangle a, Rectangle b);
bool frectangleIntersect(FRectangle a, FRectangle b);
bool pointInRectangle(Point p, Rectangle r);
bool fpointInFRectangle(FPoint p, FRectangle r);
// Unit step of `d` (up is y - 1); any other value logs "Invalid direction: %i" and gives (0, 0).
Point directionToPoint(Direction d);
// Font-sheet cell of character `c` in colour number `colour` (0 to 6): column (c - 32) mod 32,
// row 3 * colour + (c - 32) div 32. Callers pass printable characters only.
Point getFrameFromAscii(char c, int colour);

inline bool operator==(Point a, Point b) { return a.x == b.x && a.y == b.y; }
inline bool operator!=(Point a, Point b) { return !(a == b); }

// ---- game state: enumerations ---------------------------------------------------------------

// clang-format off
enum TileType : int32_t { TILE_NONE = 0, TILE_WALL = 1, TILE_HIDE = 2, TILE_MAX = 3 };
enum ItemType : int32_t { IT_CONCH = 0, IT_CHARM = 1, IT_DOUBLOON = 2, IT_MAX = 3 };
enum ItemSubtype : int32_t {
    IST_INKY = 0, IST_AZURE = 1, IST_PEARL = 2, IST_SEAWEED = 3,
    IST_BARNACLED = 4, IST_GOLDEN = 5, IST_CORAL = 6, IST_MAX = 7
};
enum CharmSubType : int32_t {
    CHARM_HASTE = 0, CHARM_DARKNESS = 1, CHARM_BRUTE = 2, CHARM_RESURRECT = 3,
    CHARM_WATERBREATH = 4, CHARM_MAX = 5
};
enum ConchSubType : int32_t {
    CONCH_BUBBLE = 0, CONCH_DIG = 1, CONCH_JUMP = 2, CONCH_DEATH = 3,
    CONCH_POLYMORPH = 4, CONCH_MAPPING = 5, CONCH_MAX = 6
};
// Behaviour bits, combined in Entity::flags.
enum EntityFlag : int32_t {
    EF_O2DEPLETES = 1, EF_SENTIENT = 2, EF_CONTAINSO2 = 4, EF_SPLITS = 8, EF_STEALS = 16,
    EF_SCARES = 32, EF_INKY = 64, EF_TOOLED = 128, EF_STATIONARY = 256
};
enum Name : int32_t {
    NAME_ANEMONE = 0, NAME_TURTLE, NAME_WHITEBAIT, NAME_STARFISH, NAME_SEAMONKEY,
    NAME_CUTTLEFISH, NAME_PUFFERFISH, NAME_DOLPHIN, NAME_MERMAID, NAME_MERMAN, NAME_MERMADAME,
    NAME_HYDRA, NAME_KRAKEN, NAME_BUBBLE, NAME_YOU, NAME_COUNT  // not NAME_MAX: POSIX <limits.h> defines that
};
// clang-format on
static_assert(NAME_YOU == 14 && NAME_COUNT == 15);

// ---- game state: records (their bytes are the save file; see the asserts below) -------------

inline constexpr int MAP_WIDTH = 60;
inline constexpr int MAP_HEIGHT = 20;
inline constexpr int MAP_TILES = MAP_WIDTH * MAP_HEIGHT;
inline constexpr int MAX_ENTITIES = 128;
inline constexpr int MAX_ITEMS = 32;
inline constexpr int INVENTORY_SLOTS = 5;
inline constexpr int NUM_FATHOMS = 20;
inline constexpr uint16_t GAME_MAGIC = 0xF4CA;
inline constexpr uint16_t GAME_VERSION = 0;

struct Tile {
    Point frame;  // glyph cell drawn for this cell
    TileType type;
    bool seen;     // the diver has seen it at some time
    bool visible;  // in the diver's view now
    uint8_t reserved[2];
};

struct TileMap {
    SpriteData spriteData;
    Tile tiles[MAP_TILES];  // cell (x, y) is tiles[y * size.x + x]
    Point size;             // always (60, 20)
    int32_t numTiles;       // always 1200
};

struct Item {
    bool active;
    bool worn;  // a charm being worn; only worn charms act
    uint8_t reserved[2];
    SpriteData sprite;
    Point frame;
    ItemType type;
    ItemSubtype subtype;  // the appearance the player sees
    CharmSubType charmSubtype;
    ConchSubType conchSubtype;
    Point pos;  // cell where it lies, when on the floor
};

struct Entity {
    bool active;
    bool player;  // the diver
    uint8_t reserved0[2];
    SpriteData sprite;
    Point frame;
    Point pos;
    int32_t turn;  // scheduler time of its next action; smaller acts first
    int32_t speed;
    int32_t o2;  // oxygen, which is also health
    int32_t maxo2;
    int32_t o2timer;
    int32_t strength;
    Point lastKnownPlayerPos;
    bool hunting;
    bool scared;
    uint8_t reserved1[2];
    Name name;
    int32_t flags;  // EntityFlag bits
    Item inventory[INVENTORY_SLOTS];
    int32_t xp;
    int32_t level;
    int32_t blindTimer;
    char character;  // room-template letter of its kind; 0 for the diver
    uint8_t reserved2[3];
};

struct FathomData {
    Entity entities[MAX_ENTITIES];  // sorted by turn after each step: entities[0] acts next
    Item items[MAX_ITEMS];          // floor items; a slot is free when not active
    TileMap tileMap;
};

struct GameData {
    uint16_t magic;
    uint16_t version;
    int32_t current;  // the diver's fathom, 0 (top) to 19 (bottom)
    FathomData fathoms[NUM_FATHOMS];
    ItemSubtype charmTypes[IST_MAX];  // appearance of each charm kind in this game
    ItemSubtype conchTypes[IST_MAX];  // appearance of each conch kind in this game
};

// The save file is these bytes verbatim: pin every size and offset of the layout.
#define MURKSHOAL_LAYOUT(T) static_assert(std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T>, #T)
MURKSHOAL_LAYOUT(Point);
MURKSHOAL_LAYOUT(SpriteData);
MURKSHOAL_LAYOUT(Tile);
MURKSHOAL_LAYOUT(TileMap);
MURKSHOAL_LAYOUT(Item);
MURKSHOAL_LAYOUT(Entity);
MURKSHOAL_LAYOUT(FathomData);
MURKSHOAL_LAYOUT(GameData);
#undef MURKSHOAL_LAYOUT

static_assert(sizeof(bool) == 1 && sizeof(Point) == 8 && sizeof(SpriteData) == 20);
static_assert(sizeof(Tile) == 16 && offsetof(Tile, frame) == 0 && offsetof(Tile, type) == 8 &&
              offsetof(Tile, seen) == 12 && offsetof(Tile, visible) == 13);
static_assert(sizeof(TileMap) == 19232 && offsetof(TileMap, spriteData) == 0 && offsetof(TileMap, tiles) == 20 &&
              offsetof(TileMap, size) == 19220 && offsetof(TileMap, numTiles) == 19228);
static_assert(sizeof(Item) == 56 && offsetof(Item, active) == 0 && offsetof(Item, worn) == 1 &&
              offsetof(Item, sprite) == 4 && offsetof(Item, frame) == 24 && offsetof(Item, type) == 32 &&
              offsetof(Item, subtype) == 36 && offsetof(Item, charmSubtype) == 40 &&
              offsetof(Item, conchSubtype) == 44 && offsetof(Item, pos) == 48);
static_assert(sizeof(Entity) == 380 && offsetof(Entity, active) == 0 && offsetof(Entity, player) == 1 &&
              offsetof(Entity, sprite) == 4 && offsetof(Entity, frame) == 24 && offsetof(Entity, pos) == 32 &&
              offsetof(Entity, turn) == 40 && offsetof(Entity, speed) == 44 && offsetof(Entity, o2) == 48 &&
              offsetof(Entity, maxo2) == 52 && offsetof(Entity, o2timer) == 56 && offsetof(Entity, strength) == 60 &&
              offsetof(Entity, lastKnownPlayerPos) == 64 && offsetof(Entity, hunting) == 72 &&
              offsetof(Entity, scared) == 73 && offsetof(Entity, name) == 76 && offsetof(Entity, flags) == 80 &&
              offsetof(Entity, inventory) == 84 && offsetof(Entity, xp) == 364 && offsetof(Entity, level) == 368 &&
              offsetof(Entity, blindTimer) == 372 && offsetof(Entity, character) == 376);
static_assert(sizeof(FathomData) == 69664 && offsetof(FathomData, entities) == 0 &&
              offsetof(FathomData, items) == 48640 && offsetof(FathomData, tileMap) == 50432);
static_assert(sizeof(GameData) == 1393344 && offsetof(GameData, magic) == 0 && offsetof(GameData, version) == 2 &&
              offsetof(GameData, current) == 4 && offsetof(GameData, fathoms) == 8 &&
              offsetof(GameData, charmTypes) == 1393288 && offsetof(GameData, conchTypes) == 1393316);
