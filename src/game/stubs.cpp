// TEMPORARY: placeholders for functions that are still being written, so that every module links
// while the rest lands. Whoever implements a function deletes its placeholder here; this file
// goes away when it is empty.
#include "game/game_local.h"
#include "game/item.h"
#include "game/spawn.h"
#include "world/feature.h"
#include "world/tilemap.h"

// --- item / spawn ---
const char* item_typeName(ItemType) { return "nothing"; }
const char* item_subtypeDescription(ItemSubtype) { return "impossible"; }
void item_shuffleTypes(ItemSubtype* array, int) { for (int i = 0; i < IST_MAX; ++i) array[i] = static_cast<ItemSubtype>(i); }
int item_value(ItemType, ItemSubtype) { return 1; }
Entity spawn_entity(EntityType) { return game_null_entity(); }
Item spawn_item(const GameData*, ItemType) { return game_null_item(); }

// --- tilemap / feature ---
TileMap tilemap_null_tileMap() { TileMap m{}; m.size = {MAP_WIDTH, MAP_HEIGHT}; m.numTiles = MAP_TILES; m.spriteData = FONT_SPRITE; return m; }
TileMap tilemap_generate() { return tilemap_null_tileMap(); }
void tilemap_draw(const TileMap&, Point) {}
Point tilemap_tilePositionFromIndex(const TileMap*, int i) { return {i % MAP_WIDTH, i / MAP_WIDTH}; }
int tilemap_indexFromTilePosition(const TileMap*, Point p) { return (p.x < 0 || p.y < 0 || p.x >= MAP_WIDTH || p.y >= MAP_HEIGHT) ? -1 : p.x + p.y * MAP_WIDTH; }
bool tilemap_collides(const TileMap*, Point) { return false; }
bool tilemap_visible(const TileMap*, Point) { return true; }
void tilemap_forgetSeen(TileMap*) {}
void tilemap_recalcFov(TileMap*, Point, int) {}
Tile tilemap_rockTile() { return Tile{}; }
Tile tilemap_waterTile() { return Tile{}; }
Tile tilemap_seaweedTile() { return Tile{}; }
void feature_process(const GameData*, FathomData*, int) {}

// --- population ---
FathomData game_null_fathomdata() { FathomData f{}; return f; }
void game_reset_gamedata(GameData*) {}
void game_reset_interface() {}
bool game_hasCharm(const Entity*, CharmSubType) { return false; }
int game_pointEntityIndex(const FathomData*, Point) { return -1; }
bool game_pointFree(const FathomData*, Point) { return true; }
void game_placeAt(FathomData*, Item, Point) {}
void game_place(FathomData*, Item) {}
void game_spawnAt(FathomData*, Entity, Point) {}
void game_spawn(FathomData*, Entity) {}
const char* _getName(Name) { return ""; }
bool _game_getSpawnPoint(const FathomData*, Point*) { return false; }
int _game_turnCmp(const void*, const void*) { return 0; }
void _game_sortEntities(FathomData*) {}

// --- messages / drawing ---
void game_addMessage(const FathomData*, Point, const char*, ...) {}
void game_addGlobalMessage(const char*, ...) {}
void game_draw(const GameData*, Point) {}
int _get_playerIndex(const FathomData*) { return -1; }
bool _game_isBlind(const FathomData*) { return false; }
void _draw_hud(const GameData*, const Entity&, Point) {}

// --- rules ---
bool game_hurt(FathomData*, Entity*, int) { return false; }
bool _game_player(GameData*, Entity*) { return false; }
void _do_move(FathomData*, Entity*, Point) {}
void _do_pickup(FathomData*, Entity*) {}
bool _do_drop(FathomData*, Entity*, int) { return false; }
bool _do_use(FathomData*, Entity*, int) { return false; }
void _do_fire(GameData*, Entity*, int, Direction) {}
bool _game_dive(GameData*, int, int) { return false; }

// --- turns / creatures ---
