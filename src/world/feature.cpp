// Hand-drawn rooms stamped into a new fathom: rings of rock, pens and mazes, some holding a group
// of creatures or an item. Rooms for deeper water are skipped in shallow fathoms.
#include "world/feature.h"

#include <cstring>
#include <iterator>
#include <string>  // std::char_traits, whose length is usable in constant expressions

#include "game/game.h"
#include "game/spawn.h"
#include "sys/sys.h"
#include "world/tilemap.h"

namespace {
struct Room {
    Point size;
    int minLevel;       // shallowest fathom index the room may appear in
    const char* tiles;  // size.x * size.y characters, rows top to bottom, no separators
};

// Legend: '.' keeps the cave's cell, '#' rock, '~' seaweed, '=' a charm and '&' a conch on open
// water, a creature's letter that creature on open water, anything else open water.
constexpr Room kRooms[] = {
    {{6, 5}, 0,
     ".####."
     "##oo##"
     "#o  o#"
     "##oo##"
     ".####."},
    {{13, 5}, 8,
     "...   ~   ..."
     ".####~~~####."
     "## ~ #~# ~ ##"
     "## @     @ ##"
     ".###########."},
    {{7, 7}, 0,
     ".     ."
     "  #a#  "
     " ##a## "
     " aa=aa "
     " ##a## "
     "  #a#  "
     ".     ."},
    {{12, 8}, 10,
     "#####......."
     "#   ######.."
     "# #  #   ###"
     "# ## # #   #"
     "#  #   ### #"
     "## #####   #"
     "   #.#K  ###"
     "####.#####.."},
    {{6, 5}, 3,
     ".###.."
     "# c #."
     "#c c  "
     "# c #."
     ".###.."},
    {{5, 5}, 0,
     "### #"
     "#ww #"
     "#ww# "
     "#ww# "
     "#### "},
    {{12, 10}, 0,
     "....#... ..."
     ".. ...#.#..."
     "..#.#... ..."
     ".. ...#.#.#."
     "..#.#... ..."
     ".. ...#.#.#."
     "#.#.#... ..."
     ".. ...#.#.#."
     "..#.#... ..."
     ".. ...#....."},
};
constexpr int kNumRooms = static_cast<int>(std::size(kRooms));
static_assert(kNumRooms == 7);

constexpr bool _roomShapesMatch() {
    for (const Room& room : kRooms)
        if (std::char_traits<char>::length(room.tiles) != static_cast<size_t>(room.size.x * room.size.y))
            return false;
    return true;
}
static_assert(_roomShapesMatch(), "every room's text must hold exactly size.x * size.y cells");

// The creature kind whose room letter is `c` (case matters), or -1. The letters live in the
// templates, so each kind's template is built in turn; building the merfolk's draws its name, and
// a lookup that gets that far consumes that draw.
int _feature_enemyTypeFromChar(char c) {
    for (int type = 0; type < ET_MAX; ++type) {
        const Entity e = spawn_entity(static_cast<EntityType>(type));
        // Kinds without a template carry no letter, and a zero letter selects nothing.
        if (type != ET_MAX_ENEMY && e.character != 0 && e.character == c) return type;
    }
    return -1;
}

// One attempt at one room: a random room, skipped when too deep for this fathom.
void _feature_single(const GameData* game, FathomData* fathom, int level) {
    const Room& room = kRooms[sys_randint(kNumRooms)];
    if (room.minLevel > level) return;
    TileMap* map = &fathom->tileMap;
    Point offset;
    offset.x = sys_randint(map->size.x - room.size.x);
    offset.y = sys_randint(map->size.y - room.size.y);

    for (int i = 0; i < room.size.x * room.size.y; ++i) {
        const char c = room.tiles[i];
        if (c == '.') continue;
        const Point cell = pointAddPoint(offset, {i % room.size.x, i / room.size.x});
        Tile tile = tilemap_waterTile();
        if (c == '#') tile = tilemap_rockTile();
        else if (c == '~') tile = tilemap_seaweedTile();
        else if (c == '=') game_placeAt(fathom, spawn_item(game, IT_CHARM), cell);
        else if (c == '&') game_placeAt(fathom, spawn_item(game, IT_CONCH), cell);
        const int type = _feature_enemyTypeFromChar(c);
        map->tiles[tilemap_indexFromTilePosition(map, cell)] = tile;
        if (type != -1) game_spawnAt(fathom, spawn_entity(static_cast<EntityType>(type)), cell);
    }
}
}  // namespace

void feature_process(const GameData* game, FathomData* fathom, int level) {
    int n = sys_randint(3);
    n += sys_randint(2);
    for (int k = 0; k < n; ++k) _feature_single(game, fathom, level);
}
