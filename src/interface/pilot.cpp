// The pilot's decision: what the diver knows of the fathom as a map of cells, a flood from the
// diver over the steps the rules let it take, the goal it chooses (travel's cell, or an item not
// stood on, or else the nearest cell that borders the unknown) and the first step back along the
// flood to it. Reads the record and the pilot's memory only.
#include "interface/pilot.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>

#include "game/game.h"
#include "world/tilemap.h"

namespace {
// A step costs the diver one turn, whichever of the eight it is. Of routes of as many steps, the
// one through less seaweed wins: it hides what lies behind it. A step outweighs any count of
// seaweed cells, so that the fewest steps always win.
constexpr uint32_t kStepCost = 1u << 11;
constexpr uint32_t kSeaweedCost = 1;
static_assert(kStepCost > MAP_TILES * kSeaweedCost);
// A creature on the move stands in the way only this near the diver (in steps): one farther off
// will have moved before the diver gets there, and routing round it would turn the route this
// way and that as it swims.
constexpr int kNearby = 2;
// A hunter last seen this near the diver (in steps) may be upon it: neither starts nor goes on.
constexpr int kHunterNear = 5;
// Farther off, the cells this near where it was last seen are no way.
constexpr int kHunterBerth = 2;

// The eight steps, clockwise from up.
constexpr Point kMoves[] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};

constexpr const char* kStopTexts[] = {
    "",                                               // PILOT_STOP_NONE
    "A creature came into view.",                     // PILOT_STOP_CREATURE
    "Stopped: a new message.",                        // PILOT_STOP_MESSAGE
    "O2 is low: swim on by hand.",                    // PILOT_STOP_LOW_O2
    "Stopped: an item lies here.",                    // PILOT_STOP_ITEM
    "The way is blocked.",                            // PILOT_STOP_BLOCKED
    "Stopped.",                                       // PILOT_STOP_INTERRUPTED
    "",                                               // PILOT_STOP_ARRIVED
    "Nothing left to explore.",                       // PILOT_STOP_EXPLORED
    "You can't see.",                                 // PILOT_STOP_BLIND
    "",                                               // PILOT_STOP_NO_DIVER
    "A creature is hunting you.",                     // PILOT_STOP_HUNTED
    "You cannot remember the way in this darkness.",  // PILOT_STOP_DARK
    "You have not seen that place.",                  // PILOT_STOP_UNSEEN
    "A creature guards the way.",                     // PILOT_STOP_GUARDED
    "A creature can reach you.",                      // PILOT_STOP_IN_REACH
};
static_assert(std::size(kStopTexts) == PILOT_STOP_MAX);

// What the diver knows of one cell, as bits.
enum : uint8_t {
    kSeen = 1,  // remembered
    kSeaweed = 2,
    kTaken = 4,      // a creature on the move stands there, near the diver
    kStruck = 8,     // ... one that can harm the diver could strike there
    kRooted = 16,    // a rooted creature the diver knows of stands there, or (one that can harm) strikes there
    kLeft = 32,      // the pilot has stood there and must not go back (see Pilot)
    kHarmless = 64,  // a creature on the move that cannot harm the diver stands there, near it
};
constexpr uint8_t kInTheWay = kTaken | kStruck | kRooted | kLeft | kHarmless;
// A creature that cannot harm the diver (an oxygen bubble) is a wall only while a way round it
// exists: else the route goes through it, the diver striking it on the way (a bubble bursts and
// gives its oxygen). A bubble seldom drifts, and waiting for one to leave a narrow way would wait
// for good.
constexpr uint8_t kInTheWayButHarmless = kInTheWay & ~kHarmless;
// What stands in the way for good, until the player deals with it: only a rooted creature.
constexpr uint8_t kForGood = kRooted;

struct KnownMap {
    uint8_t cell[MAP_TILES];
};

int _index(Point p) { return p.y * MAP_WIDTH + p.x; }
Point _point(int i) { return {i % MAP_WIDTH, i / MAP_WIDTH}; }
bool _onMap(Point p) { return p.x >= 0 && p.x < MAP_WIDTH && p.y >= 0 && p.y < MAP_HEIGHT; }
int _steps(Point a, Point b) { return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y)); }

// A rooted creature the diver has seen in this fathom, where it stands: it never moves, so it is
// remembered out of view. `memory` is the pilot when its creatures are of this fathom, else null.
bool _seenHere(const Pilot* memory, const Entity& e) {
    if (memory == nullptr) return false;
    const Pilot* pilot = memory;
    for (int i = 0; i < pilot->numCreatures; ++i) {
        const PilotCreature& c = pilot->creatures[i];
        if (c.everSeen && c.pos == e.pos && c.name == e.name) return true;
    }
    return false;
}

// The map as the diver knows it: what it remembers, the creatures it sees (a rooted one it has
// seen stays where it was) and the hunters it remembers out of sight (`memory`: the pilot, when
// its creatures are of this fathom, else null), and the cells the pilot has left (`left`, or none).
void _knownMap(const Pilot* memory, const FathomData* fathom, Point from, const bool* left, KnownMap* out) {
    const TileMap& map = fathom->tileMap;
    for (int i = 0; i < MAP_TILES; ++i) {
        const Tile& t = map.tiles[i];
        out->cell[i] = static_cast<uint8_t>((t.seen ? kSeen : 0) | (t.type == TILE_HIDE ? kSeaweed : 0) |
                                            (left != nullptr && left[i] ? kLeft : 0));
    }
    for (const Entity& e : fathom->entities) {
        if (!e.active || e.player || !_onMap(e.pos)) continue;
        const bool rooted = (e.flags & EF_STATIONARY) != 0;
        const bool known = tilemap_visible(&map, e.pos) || (rooted && _seenHere(memory, e));
        if (!known || (!rooted && _steps(e.pos, from) > kNearby)) continue;
        const bool harmless = game_hardestBlow(&e) == 0;
        out->cell[_index(e.pos)] |= rooted ? kRooted : harmless ? kHarmless : kTaken;
        if (harmless) continue;
        for (int d = 0; d < 8; d += 2) {
            const Point n = {e.pos.x + kMoves[d].x, e.pos.y + kMoves[d].y};
            if (_onMap(n) && game_strikesAt(&e, n)) out->cell[_index(n)] |= rooted ? kRooted : kStruck;
        }
    }
    // A hunter out of sight, where it was last seen.
    if (memory != nullptr)
        for (int i = 0; i < memory->numCreatures; ++i) {
            const PilotCreature& c = memory->creatures[i];
            if (!c.hunting) continue;
            for (int dy = -kHunterBerth; dy <= kHunterBerth; ++dy)
                for (int dx = -kHunterBerth; dx <= kHunterBerth; ++dx) {
                    const Point n = {c.seenAt.x + dx, c.seenAt.y + dy};
                    if (_onMap(n)) out->cell[_index(n)] |= kStruck;
                }
        }
    out->cell[_index(from)] &= static_cast<uint8_t>(~kInTheWay);
}

// The remembered cells with a cell never seen among their eight (off the map counts as rock), a
// row of the map to a word: each row's never-seen cells spread one cell every way.
struct Frontier {
    uint64_t row[MAP_HEIGHT];
    bool has(int c) const { return (row[c / MAP_WIDTH] >> (c % MAP_WIDTH)) & 1u; }
};
static_assert(MAP_WIDTH <= 63);

Frontier _frontier(const TileMap& map, const uint8_t* mapped) {
    uint64_t unseen[MAP_HEIGHT + 2] = {};
    uint64_t seen[MAP_HEIGHT] = {};
    for (int y = 0; y < MAP_HEIGHT; ++y)
        for (int x = 0; x < MAP_WIDTH; ++x) {
            const int i = y * MAP_WIDTH + x;
            const bool looked = map.tiles[i].seen && !(mapped[i / 8] >> (i % 8) & 1u);
            if (map.tiles[i].seen) seen[y] |= uint64_t{1} << x;
            if (!looked) unseen[y + 1] |= uint64_t{1} << x;
        }
    Frontier out{};
    constexpr uint64_t kRow = (uint64_t{1} << MAP_WIDTH) - 1;
    for (int y = 0; y < MAP_HEIGHT; ++y) {
        const uint64_t near = unseen[y] | unseen[y + 1] | unseen[y + 2];
        out.row[y] = (near | (near << 1) | (near >> 1)) & kRow & seen[y];
    }
    return out;
}

// The cheapest routes from the diver's cell, each step one the rules let the diver take into a
// remembered cell that nothing known stands in the way of (bits `avoid`; `passable` is open
// whatever stands there). The flood goes out one step at a time: every route to a cell of one
// ring has as many steps, and its seaweed is counted by the cheapest of the cells it comes from.
// `goal`, asked of each cell of a ring once the ring is whole, may end the flood: of the cells it
// accepts, the cheapest (the first in row order of those as cheap) is the one it ended on; -1 when
// the flood ran out. A step refused for what stands in the way sets `blocked`, which the caller
// clears.
struct Flood {
    uint32_t cost[MAP_TILES];
    int16_t parent[MAP_TILES];
    int16_t ring[2][MAP_TILES];  // the ring being left and the one being reached
    bool blocked;
};

template <typename Goal>
int _flood(const FathomData* fathom, const Entity& diver, const KnownMap& known, uint8_t avoid, int passable,
           Flood* flood, Goal goal) {
    std::fill(std::begin(flood->cost), std::end(flood->cost), UINT32_MAX);
    const int start = _index(diver.pos);
    flood->cost[start] = 0;
    flood->parent[start] = -1;
    int16_t* ring = flood->ring[0];
    int16_t* next = flood->ring[1];
    int size = 1;
    ring[0] = static_cast<int16_t>(start);
    while (size > 0) {
        // The ring is whole: its goals, the cheapest first.
        int best = -1;
        for (int i = 0; i < size; ++i) {
            const int c = ring[i];
            if (c == start || !goal(c)) continue;
            if (best < 0 || flood->cost[c] < flood->cost[best] || (flood->cost[c] == flood->cost[best] && c < best))
                best = c;
        }
        if (best >= 0) return best;
        int reached = 0;
        for (int i = 0; i < size; ++i) {
            const int c = ring[i];
            const Point p = _point(c);
            const uint32_t here = flood->cost[c] + kStepCost;
            for (const Point& m : kMoves) {
                const Point np = {p.x + m.x, p.y + m.y};
                if (!_onMap(np)) continue;
                const int n = c + m.y * MAP_WIDTH + m.x;
                const uint8_t bits = known.cell[n];
                if (!(bits & kSeen)) continue;
                const uint32_t cost = here + ((bits & kSeaweed) ? kSeaweedCost : 0);
                // Reached by a ring before, or by this one as cheaply.
                if (cost >= flood->cost[n]) continue;
                if ((bits & avoid) && n != passable) {
                    flood->blocked = true;
                    continue;
                }
                if (!game_stepEnters(fathom, &diver, p, np)) continue;
                if (flood->cost[n] == UINT32_MAX) next[reached++] = static_cast<int16_t>(n);
                flood->cost[n] = cost;
                flood->parent[n] = static_cast<int16_t>(c);
            }
        }
        std::swap(ring, next);
        size = reached;
    }
    return -1;
}

// The first step from the flood's start towards `goal`.
Point _firstMove(const Flood& flood, int start, int goal) {
    int c = goal;
    while (flood.parent[c] != start) c = flood.parent[c];
    const Point a = _point(start), b = _point(c);
    return {b.x - a.x, b.y - a.y};
}

PilotStep _stop(PilotStop reason, Name name = NAME_COUNT) { return {reason, {0, 0}, name}; }

// The nearest rooted creature the diver knows of that can harm it, or null.
const Entity* _guard(const Pilot* memory, const FathomData* fathom, Point from) {
    const Entity* nearest = nullptr;
    for (const Entity& e : fathom->entities) {
        if (!e.active || e.player || !(e.flags & EF_STATIONARY) || game_hardestBlow(&e) == 0) continue;
        if (!tilemap_visible(&fathom->tileMap, e.pos) && !_seenHere(memory, e)) continue;
        if (nearest == nullptr || _steps(e.pos, from) < _steps(nearest->pos, from)) nearest = &e;
    }
    return nearest;
}

// Why there is no way when one past what stands in the way would reach a goal (`reaches(avoid)`):
// a creature on the move or where the pilot has been (the way is blocked, for now), or a rooted
// creature (it guards the way until the player deals with it); or none at all.
template <typename Reaches>
PilotStep _noWay(const Pilot* memory, const FathomData* fathom, Point from, bool blocked, PilotStop none,
                 Reaches reaches) {
    if (!blocked) return _stop(none);
    if (reaches(kForGood)) return _stop(PILOT_STOP_BLOCKED);
    if (!reaches(0)) return _stop(none);
    const Entity* guard = _guard(memory, fathom, from);
    return _stop(PILOT_STOP_GUARDED, guard != nullptr ? guard->name : NAME_COUNT);
}

// The nearest creature in view that can harm the diver and is coming at it, or null.
const Entity* _hunter(const FathomData* fathom, const Entity& diver) {
    const Entity* nearest = nullptr;
    for (const Entity& e : fathom->entities) {
        if (!e.active || e.player || !tilemap_visible(&fathom->tileMap, e.pos)) continue;
        if (!pilot_comesAt(fathom, e, diver.pos)) continue;
        if (nearest == nullptr || _steps(e.pos, diver.pos) < _steps(nearest->pos, diver.pos)) nearest = &e;
    }
    return nearest;
}

// The nearest hunter the pilot remembers out of sight within kHunterNear of the diver, or null.
const PilotCreature* _rememberedHunter(const Pilot* pilot, const GameData* game, Point from) {
    if (pilot->followedFathom != game->current) return nullptr;
    const PilotCreature* nearest = nullptr;
    for (int i = 0; i < pilot->numCreatures; ++i) {
        const PilotCreature& c = pilot->creatures[i];
        if (!c.hunting || _steps(c.seenAt, from) > kHunterNear) continue;
        if (nearest == nullptr || _steps(c.seenAt, from) < _steps(nearest->seenAt, from)) nearest = &c;
    }
    return nearest;
}

// Where exploring goes: the nearest item remembered and not stood on, before any cell that
// borders the unknown; of those, the nearest. -1 for none.
int _exploreGoal(const Pilot* pilot, const GameData* game, const FathomData* fathom, const Entity& diver,
                 const KnownMap& known, uint8_t avoid, Flood* flood) {
    bool item[MAP_TILES] = {};
    bool anyItem = false;
    if (const PilotItems* items = pilot_items(pilot, game))
        for (int i = 0; i < items->count; ++i)
            if (!items->items[i].stoodOn && _onMap(items->items[i].item.pos))
                anyItem = item[_index(items->items[i].item.pos)] = true;
    if (anyItem) {
        const int found = _flood(fathom, diver, known, avoid, -1, flood, [&](int c) { return item[c]; });
        if (found >= 0) return found;
    }
    const Frontier frontier = _frontier(fathom->tileMap, pilot->mapped[game->current]);
    return _flood(fathom, diver, known, avoid, -1, flood, [&](int c) { return frontier.has(c); });
}
}  // namespace

void pilot_init(Pilot* pilot) {
    std::memset(pilot, 0, sizeof *pilot);
    pilot->mode = PILOT_OFF;
    pilot->stopped = PILOT_STOP_NONE;
    pilot->stopName = NAME_COUNT;
    pilot->lookedFathom = -1;
    pilot->followedFathom = -1;
}

void pilot_stop(Pilot* pilot, PilotStop reason, Name name) {
    pilot->mode = PILOT_OFF;
    pilot->stopped = reason;
    pilot->stopName = name;
}

bool pilot_active(const Pilot* pilot) { return pilot->mode != PILOT_OFF; }

const char* pilot_stopText(PilotStop reason) { return reason < PILOT_STOP_MAX ? kStopTexts[reason] : ""; }

PilotLine pilot_stopLine(const Pilot* pilot) {
    PilotLine line{};
    const char* name = pilot->stopName >= 0 && pilot->stopName < NAME_COUNT ? game_nameText(pilot->stopName) : "";
    const char* article = std::strchr("aeiou", name[0]) != nullptr ? "An" : "A";
    if (pilot->stopped == PILOT_STOP_HUNTED && name[0] != '\0')
        std::snprintf(line.text, sizeof line.text, "%s %s is hunting you.", article, name);
    else if (pilot->stopped == PILOT_STOP_IN_REACH && name[0] != '\0')
        std::snprintf(line.text, sizeof line.text, "%s %s can reach you.", article, name);
    else if (pilot->stopped == PILOT_STOP_GUARDED && name[0] != '\0')
        std::snprintf(line.text, sizeof line.text, "%s %s guards the way.", article, name);
    else
        std::snprintf(line.text, sizeof line.text, "%s", pilot_stopText(pilot->stopped));
    return line;
}

int pilot_keys(Point move, Input keys[2]) {
    int count = 0;
    if (move.y < 0) keys[count++] = INPUT_UP;
    if (move.y > 0) keys[count++] = INPUT_DOWN;
    if (move.x < 0) keys[count++] = INPUT_LEFT;
    if (move.x > 0) keys[count++] = INPUT_RIGHT;
    return count;
}

PilotStep pilot_next(const Pilot* pilot, const GameData* game) {
    if (!pilot_active(pilot)) return _stop(PILOT_STOP_INTERRUPTED);
    const FathomData* fathom = &game->fathoms[game->current];
    const int d = game_playerIndex(fathom);
    if (d < 0) return _stop(PILOT_STOP_NO_DIVER);
    if (game_playerBlind(fathom)) return _stop(PILOT_STOP_BLIND);
    const Entity& diver = fathom->entities[d];
    const Point from = diver.pos;
    // A diver turned into a rooted creature goes nowhere.
    if (!_onMap(from) || (diver.flags & EF_STATIONARY)) return _stop(PILOT_STOP_BLOCKED);
    // The view is computed after each action: before a new game's first one (the diver may act
    // first) nothing is seen, not even the diver's cell. Look around on a copy, as that action will.
    std::unique_ptr<FathomData> looked;
    if (!fathom->tileMap.tiles[_index(from)].seen) {
        looked = std::make_unique<FathomData>(*fathom);
        game_recalcFov(looked.get());
        fathom = looked.get();
    }
    const bool exploring = pilot->mode == PILOT_EXPLORE;
    if (exploring && game_darkened(fathom)) return _stop(PILOT_STOP_DARK);
    if (diver.o2 - game_breathLoss(&diver) < diver.maxo2 / 3) return _stop(PILOT_STOP_LOW_O2);
    if (const Entity* hunter = _hunter(fathom, diver))
        return _stop((hunter->flags & EF_STATIONARY) ? PILOT_STOP_IN_REACH : PILOT_STOP_HUNTED, hunter->name);
    if (const PilotCreature* hunter = _rememberedHunter(pilot, game, from))
        return _stop(PILOT_STOP_HUNTED, hunter->name);

    const Point target = pilot->target;
    if (!exploring) {
        if (from == target) return _stop(PILOT_STOP_ARRIVED);
        if (!_onMap(target)) return _stop(PILOT_STOP_BLOCKED);
        if (!fathom->tileMap.tiles[_index(target)].seen) return _stop(PILOT_STOP_UNSEEN);
    }
    const bool* left =
        exploring ? (pilot->lookedFathom == game->current ? pilot->sinceNews : nullptr) : pilot->travelled;
    KnownMap known;
    const Pilot* memory = pilot->followedFathom == game->current ? pilot : nullptr;
    _knownMap(memory, fathom, from, left, &known);
    // The flood's tables are too large for a small stack (the page's): on the heap.
    const std::unique_ptr<Flood> flood = std::make_unique<Flood>();
    int goal;
    flood->blocked = false;
    if (exploring) {
        goal = _exploreGoal(pilot, game, fathom, diver, known, kInTheWay, flood.get());
        if (goal < 0 && flood->blocked)
            goal = _exploreGoal(pilot, game, fathom, diver, known, kInTheWayButHarmless, flood.get());
        // Something left to explore past what stands in the way: the way is blocked, or guarded.
        if (goal < 0)
            return _noWay(memory, fathom, from, flood->blocked, PILOT_STOP_EXPLORED, [&](uint8_t avoid) {
                return _exploreGoal(pilot, game, fathom, diver, known, avoid, flood.get()) >= 0;
            });
    } else {
        const int want = _index(target);
        // Travel's cell is passable under a creature on the move: the route leads beside it.
        const int passable = (known.cell[want] & (kStruck | kRooted)) ? -1 : want;
        const auto travel = [&](uint8_t avoid) {
            return _flood(fathom, diver, known, avoid, passable, flood.get(), [want](int c) { return c == want; });
        };
        goal = travel(kInTheWay);
        if (goal < 0 && flood->blocked) goal = travel(kInTheWayButHarmless);
        if (goal < 0)
            return _noWay(memory, fathom, from, flood->blocked || passable < 0, PILOT_STOP_BLOCKED,
                          [&](uint8_t avoid) { return travel(avoid) >= 0; });
    }
    const Point move = _firstMove(*flood, _index(from), goal);
    // The route may end on a creature: stop beside it rather than attack (a harmless one, in a way
    // with none round it, is struck).
    if (known.cell[_index({from.x + move.x, from.y + move.y})] & kTaken) return _stop(PILOT_STOP_BLOCKED);
    return {PILOT_STOP_NONE, move, NAME_COUNT};
}
