// The fathom's tile map: generation by random walkers, cell queries, the diver's field of view
// and drawing.
#include "world/tilemap.h"

#include "lib/libfov/fov.h"
#include "sys/sys.h"

namespace {
// Glyph of a cell that has never been seen.
constexpr Point kUnseenFrame = {64, 0};
// Each kind of tile has cells of its own on the sheet, in view and remembered, chosen here so
// that the tiles keep the frames they are saved with ('#', '~' and the blank). Open water is a
// faint dot; rock and seaweed are shapes no character has, in colours that no creature, item or
// message is drawn in (see tools/make_font.py), so neither reads as one of them at a glance.
// Row: the tile's type; columns: in view, remembered.
constexpr int kInViewColumn = 66;
constexpr int kRememberedColumn = 67;
static_assert(TILE_NONE == 0 && TILE_WALL == 1 && TILE_HIDE == 2 && TILE_MAX == 3);

// Colour numbers of the frames saved in the tiles (the record's, not what is drawn).
constexpr int kRockColour = 1;
constexpr int kSeaweedColour = 3;
// Seaweed patches per new cave; each walks up to a tenth of the map.
constexpr int kSeaweedWalkers = 8;
// View ranges up to this scan with the circle's heights on the stack and nothing allocated; larger
// ones (no game asks for them) scan through a settings record.
constexpr unsigned kStackRadius = 64;

Tile _tile(Point frame, TileType type) {
    Tile t{};
    t.frame = frame;
    t.type = type;
    return t;
}

bool _pointInBounds(const TileMap* tileMap, Point p) {
    return p.x >= 0 && p.x < tileMap->size.x && p.y >= 0 && p.y < tileMap->size.y;
}

Tile& _tileAt(TileMap* tileMap, Point p) { return tileMap->tiles[p.x + p.y * tileMap->size.x]; }

// The unit steps of the four directions, as directionToPoint gives them.
constexpr Point kSteps[4] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
static_assert(DIR_UP == 0 && DIR_RIGHT == 1 && DIR_DOWN == 2 && DIR_LEFT == 3);

// Directions a walker draws at a time.
constexpr int kWalkChunk = 256;

// Paints `tile` along a random walk of `length` steps that never enters a cell of `notType`;
// a walk that starts on `notType` paints nothing. A new game walks about a hundred thousand
// steps, so the size is read once and the steps' directions are drawn a chunk at a time: every
// step draws one whatever happens, so the draws come in the same order. kBlocked false: for a
// `notType` that no tile of the map has (TILE_MAX), whose test is left out, so that the next
// step waits for nothing but the bounds.
template <bool kBlocked>
void _tilemap_walker(SysState* sys, TileMap* tileMap, int length, Tile tile, TileType notType) {
    const int width = tileMap->size.x;
    const int height = tileMap->size.y;
    Tile* const tiles = tileMap->tiles;
    int x = sys_randint(sys, width);
    int y = sys_randint(sys, height);
    if (tiles[x + y * width].type == notType) return;
    int32_t directions[kWalkChunk];
    for (int done = 0; done < length;) {
        const int n = length - done < kWalkChunk ? length - done : kWalkChunk;
        sys_randints(sys, 4, directions, n);
        for (int k = 0; k < n; ++k) {
            tiles[x + y * width] = tile;
            const int d = directions[k];
            // A test's draws may deal anything: what is not a direction goes the way
            // directionToPoint takes it (logged, no step).
            const Point move = d >= 0 && d < 4 ? kSteps[d] : directionToPoint(static_cast<Direction>(d));
            const int nx = x + move.x;
            const int ny = y + move.y;
            if (nx >= 0 && nx < width && ny >= 0 && ny < height &&
                (!kBlocked || tiles[nx + ny * width].type != notType)) {
                x = nx;
                y = ny;
            }
        }
        done += n;
    }
}

// Clears `visible` on every cell, four to a pass: one at a time, the loop's own jump, not the
// stores, would set the pace, and this runs after every turn.
void _clearVisible(TileMap* tileMap) {
    const int n = tileMap->size.x * tileMap->size.y;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        tileMap->tiles[i].visible = false;
        tileMap->tiles[i + 1].visible = false;
        tileMap->tiles[i + 2].visible = false;
        tileMap->tiles[i + 3].visible = false;
    }
    for (; i < n; ++i) tileMap->tiles[i].visible = false;
}

// Off the map is solid: it blocks sight like rock. Seaweed hides what lies behind it.
bool _tilemap_libfov_opaque(void* map, int x, int y) {
    TileMap* tileMap = static_cast<TileMap*>(map);
    const Point p = {x, y};
    if (!_pointInBounds(tileMap, p)) return true;
    const TileType type = _tileAt(tileMap, p).type;
    return type == TILE_WALL || type == TILE_HIDE;
}

void _tilemap_libfov_apply(void* map, int x, int y, int, int, void*) {
    TileMap* tileMap = static_cast<TileMap*>(map);
    const Point p = {x, y};
    if (!_pointInBounds(tileMap, p)) return;
    Tile& t = _tileAt(tileMap, p);
    t.seen = true;
    t.visible = true;
}
}  // namespace

Tile tilemap_rockTile() { return _tile(getFrameFromAscii('#', kRockColour), TILE_WALL); }
Tile tilemap_waterTile() { return _tile(getFrameFromAscii(' ', 0), TILE_NONE); }
Tile tilemap_seaweedTile() { return _tile(getFrameFromAscii('~', kSeaweedColour), TILE_HIDE); }

TileMap tilemap_null_tileMap() {
    TileMap map;
    map.spriteData = FONT_SPRITE;
    map.size = {MAP_WIDTH, MAP_HEIGHT};
    map.numTiles = MAP_WIDTH * MAP_HEIGHT;
    const Tile water = tilemap_waterTile();
    for (Tile& t : map.tiles) t = water;
    return map;
}

TileMap tilemap_generate(SysState* sys) {
    TileMap map;
    tilemap_generateInto(sys, &map);
    return map;
}

void tilemap_generateInto(SysState* sys, TileMap* map) {
    map->spriteData = FONT_SPRITE;
    map->size = {MAP_WIDTH, MAP_HEIGHT};
    map->numTiles = MAP_WIDTH * MAP_HEIGHT;
    const Tile rock = tilemap_rockTile();
    for (int i = 0; i < map->numTiles; ++i) map->tiles[i] = rock;
    // One long open-water walk carves the whole cave; TILE_MAX matches no tile (the map holds
    // rock and water only), so it is never blocked and everything it carves is one connected
    // region.
    _tilemap_walker<false>(sys, map, 4 * map->size.x * map->size.y, tilemap_waterTile(), TILE_MAX);
    // Seaweed walks only through the carved water, so it never opens new cells.
    for (int i = 0; i < kSeaweedWalkers; ++i) {
        const int length = sys_randint(sys, map->size.x * map->size.y / 10);
        _tilemap_walker<true>(sys, map, length, tilemap_seaweedTile(), TILE_WALL);
    }
}

Point tilemap_drawnFrame(const Tile& tile) {
    if (!tile.seen) return kUnseenFrame;
    return {tile.visible ? kInViewColumn : kRememberedColumn, tile.type};
}

void tilemap_draw(SysState* sys, const TileMap& tileMap, Point pos) {
    for (int i = 0; i < tileMap.numTiles; ++i)
        sys_drawSprite(sys, tileMap.spriteData, tilemap_drawnFrame(tileMap.tiles[i]),
                       pointAddPoint(pos, tilemap_tilePositionFromIndex(&tileMap, i)));
}

Point tilemap_tilePositionFromIndex(const TileMap* tileMap, int i) {
    return {i % tileMap->size.x, i / tileMap->size.x};
}

int tilemap_indexFromTilePosition(const TileMap* tileMap, Point p) {
    if (!_pointInBounds(tileMap, p)) return -1;
    return p.x + p.y * tileMap->size.x;
}

bool tilemap_collides(const TileMap* tileMap, Point p) {
    const int i = tilemap_indexFromTilePosition(tileMap, p);
    return i < 0 || tileMap->tiles[i].type == TILE_WALL;
}

bool tilemap_visible(const TileMap* tileMap, Point p) {
    const int i = tilemap_indexFromTilePosition(tileMap, p);
    return i >= 0 && tileMap->tiles[i].visible;
}

void tilemap_forgetSeen(TileMap* tileMap) {
    for (int i = 0; i < tileMap->size.x * tileMap->size.y; ++i) tileMap->tiles[i].seen = false;
}

void tilemap_recalcFov(TileMap* tileMap, Point viewer, int range) {
    _clearVisible(tileMap);
    // A viewer off the map has no cell to see from; it sees nothing rather than writing past the
    // table.
    if (!_pointInBounds(tileMap, viewer)) return;

    const unsigned radius = static_cast<unsigned>(max(range, 0));
    if (radius <= kStackRadius) {
        // The scan with this file's functions folded in, the circle's heights on the stack.
        uint32_t heights[kStackRadius + 2];
        fov_heights_fill(heights, radius);
        fov_circle_with(
            [tileMap](int x, int y) { return _tilemap_libfov_opaque(tileMap, x, y); },
            [tileMap](int x, int y, int dx, int dy) { _tilemap_libfov_apply(tileMap, x, y, dx, dy, nullptr); },
            viewer.x, viewer.y, radius, heights);
    } else {
        fov_settings_type settings;
        fov_settings_init(&settings);
        fov_settings_set_apply_lighting_function(&settings, _tilemap_libfov_apply);
        fov_settings_set_opacity_test_function(&settings, _tilemap_libfov_opaque);
        fov_circle(&settings, tileMap, nullptr, viewer.x, viewer.y, radius);
        fov_settings_free(&settings);
    }

    // The scan never reports its own source cell.
    Tile& own = _tileAt(tileMap, viewer);
    own.seen = true;
    own.visible = true;
}
