// tilemap: one fathom's 60 x 20 grid of rock, open water and seaweed: generation by random
// walkers, cell queries, the diver's field of view (through libfov) and drawing with cells in
// view, remembered and never seen told apart. Depends on datatypes, sys (draws, random source)
// and libfov. Off the map counts as solid rock everywhere.
#pragma once

#include "base/datatypes.h"

struct SysState;

// 60 x 20 of open water, nothing seen.
TileMap tilemap_null_tileMap();
// A new random cave: one open-water walk through rock, then up to eight seaweed patches.
TileMap tilemap_generate(SysState* sys);
// The same cave dug in place, over whatever `map` held.
void tilemap_generateInto(SysState* sys, TileMap* map);
// The sheet cell a tile is drawn with: its kind's own cell in view or remembered, or the
// never-seen cell. Not the tile's saved `frame`, which only the record keeps.
Point tilemap_drawnFrame(const Tile& tile);
// Draws every cell with map cell (0, 0) at screen cell `pos`.
void tilemap_draw(SysState* sys, const TileMap& tileMap, Point pos);
// (i mod width, i div width).
Point tilemap_tilePositionFromIndex(const TileMap* tileMap, int i);
// x + y * width, or -1 off the map.
int tilemap_indexFromTilePosition(const TileMap* tileMap, Point p);
// Off the map or rock.
bool tilemap_collides(const TileMap* tileMap, Point p);
// On the map and in view now.
bool tilemap_visible(const TileMap* tileMap, Point p);
// Clears every cell's `seen`.
void tilemap_forgetSeen(TileMap* tileMap);
// Recomputes `visible` from `viewer` within `range` and adds what is seen to `seen`; the
// viewer's own cell is always seen and visible. A viewer off the map sees nothing.
void tilemap_recalcFov(TileMap* tileMap, Point viewer, int range);

// Tile values of the three kinds (never seen, not visible).
Tile tilemap_rockTile();
Tile tilemap_waterTile();
Tile tilemap_seaweedTile();
