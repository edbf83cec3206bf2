// Hand-drawn rooms stamped into a new fathom: rings of rock, pens and mazes, some holding a group
// of creatures or an item. Rooms for deeper water are skipped in shallow fathoms.
#include "world/feature.h"

#include <cstring>
#include <iterator>
#include <string>  // std::char_traits, whose length is usable in constant expressions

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
    {{6, 5},
     0,
     ".####."
     "##oo##"
     "#o  o#"
     "##oo##"
     ".####."},
    {{13, 5},
     8,
     "...   ~   ..."
     ".####~~~####."
     "## ~ #~# ~ ##"
     "## @     @ ##"
     ".###########."},
    {{7, 7},
     0,
     ".     ."
     "  #a#  "
     " ##a## "
     " aa=aa "
     " ##a## "
     "  #a#  "
     ".     ."},
    {{12, 8},
     10,
     "#####......."
     "#   ######.."
     "# #  #   ###"
     "# ## # #   #"
     "#  #   ### #"
     "## #####   #"
     "   #.#K  ###"
     "####.#####.."},
    {{6, 5},
     3,
     ".###.."
     "# c #."
     "#c c  "
     "# c #."
     ".###.."},
    {{5, 5},
     0,
     "### #"
     "#ww #"
     "#ww# "
     "#ww# "
     "#### "},
    {{12, 10},
     0,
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
        if (std::char_traits<char>::length(room.tiles) !=
            static_cast<size_t>(room.size.x) * static_cast<size_t>(room.size.y))
            return false;
    return true;
}
static_assert(_roomShapesMatch(), "every room's text must hold exactly size.x * size.y cells");

// One attempt at one room: a random room, skipped when too deep for this fathom.
void _feature_single(SysState* sys, FathomData* fathom, int level, const FeaturePlacer& placer) {
    const Room& room = kRooms[sys_randint(sys, kNumRooms)];
    if (room.minLevel > level) return;
    TileMap* map = &fathom->tileMap;
    Point offset;
    offset.x = sys_randint(sys, map->size.x - room.size.x);
    offset.y = sys_randint(sys, map->size.y - room.size.y);

    for (int i = 0; i < room.size.x * room.size.y; ++i) {
        const char c = room.tiles[i];
        if (c == '.') continue;
        const Point cell = pointAddPoint(offset, {i % room.size.x, i / room.size.x});
        Tile tile = tilemap_waterTile();
        if (c == '#')
            tile = tilemap_rockTile();
        else if (c == '~')
            tile = tilemap_seaweedTile();
        else if (c == '=')
            placer.item(placer.user, fathom, IT_CHARM, cell);
        else if (c == '&')
            placer.item(placer.user, fathom, IT_CONCH, cell);
        const int type = placer.creatureOf(placer.user, c);
        map->tiles[tilemap_indexFromTilePosition(map, cell)] = tile;
        if (type != -1) placer.creature(placer.user, fathom, type, cell);
    }
}
}  // namespace

void feature_process(SysState* sys, FathomData* fathom, int level, const FeaturePlacer& placer) {
    int n = sys_randint(sys, 3);
    n += sys_randint(sys, 2);
    for (int k = 0; k < n; ++k) _feature_single(sys, fathom, level, placer);
}
