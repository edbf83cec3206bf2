// New games and level population, and the small services every rule uses to put creatures and
// items into a fathom: free-cell tests, random free cells, placement, and the sort by turn.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/logging.h"
#include "game/game_local.h"
#include "game/item.h"
#include "game/spawn.h"
#include "world/feature.h"
#include "world/tilemap.h"

namespace {
constexpr const char* kNames[] = {"anemone",    "turtle",     "whitebait", "starfish", "seamonkey",
                                  "cuttlefish", "pufferfish", "dolphin",   "mermaid",  "merman",
                                  "mermadame",  "hydra",      "kraken",    "bubble",   "you"};
static_assert(std::size(kNames) == NAME_COUNT);

// Random candidates tried before a spawn point search gives up.
constexpr int kSpawnPointTries = 1200;
// Both coordinates are drawn over 0..59 (the map's width); rows past the bottom count as not free.
constexpr int kSpawnPointRange = MAP_WIDTH;

// Largest creature type drawn by depth (ET_KRAKEN); bigger sums are redrawn.
constexpr int kLargestEnemy = ET_MAX_ENEMY - 1;
constexpr int kDoubloons = 5;

// Creature type for fathom `i`: the sum of 2i/3 + 2 coin flips, redrawn while above the kraken.
int _drawEnemyType(GameContext* ctx, int i) {
    const int flips = 2 * i / 3 + 2;
    for (;;) {
        int type = 0;
        for (int k = 0; k < flips; ++k) type += sys_randint(&ctx->sys, 2);
        if (type <= kLargestEnemy) return type;
    }
}

// The regular creatures of fathom `i`, bought from a threat budget that grows with depth.
void _populateCreatures(GameContext* ctx, GameData* game, FathomData* fathom, int i) {
    int threat = 4 * i + 7;
    if (i == NUM_FATHOMS - 1) threat *= 2;
    while (threat > 0) {
        const int type = _drawEnemyType(ctx, i);
        Entity e = spawn_entity(&ctx->sys, static_cast<EntityType>(type));
        if (e.flags & EF_TOOLED) {
            Item item = spawn_item(&ctx->sys, game, static_cast<ItemType>(sys_randint(&ctx->sys, 2)));
            item.active = true;
            if (item.type == IT_CHARM) item.worn = true;
            // A death conch is discarded: the creature goes empty-handed rather than carry it.
            if (!(item.type == IT_CONCH && item.conchSubtype == CONCH_DEATH)) e.inventory[0] = item;
        }
        game_spawn(ctx, fathom, e);
        threat -= type + 1;
    }
}
}  // namespace

// ---- names and charms -----------------------------------------------------------------------

const char* game_local::_getName(Name name) {
    if (name < 0 || name >= NAME_COUNT) return "";
    return kNames[name];
}

bool game_hasCharm(const Entity* e, CharmSubType charm) {
    // Only a charm that is there counts: an emptied slot is never worn.
    for (const Item& item : e->inventory)
        if (item.active && item.type == IT_CHARM && item.charmSubtype == charm && item.worn) return true;
    return false;
}

// ---- cells and placement --------------------------------------------------------------------

int game_pointEntityIndex(const FathomData* fathom, Point p) {
    for (int i = 0; i < MAX_ENTITIES; ++i)
        if (fathom->entities[i].active && fathom->entities[i].pos == p) return i;
    return -1;
}

bool game_pointFree(const FathomData* fathom, Point p) {
    return !tilemap_collides(&fathom->tileMap, p) && game_pointEntityIndex(fathom, p) == -1;
}

bool game_local::_game_getSpawnPoint(GameContext* ctx, const FathomData* fathom, Point* out) {
    for (int tries = 0; tries < kSpawnPointTries; ++tries) {
        Point p;
        p.x = sys_randint(&ctx->sys, kSpawnPointRange);
        p.y = sys_randint(&ctx->sys, kSpawnPointRange);
        if (game_pointFree(fathom, p)) {
            *out = p;
            return true;
        }
    }
    // The last candidate may lie off the map: it is never handed out.
    return false;
}

void game_placeAt(GameContext* ctx, FathomData* fathom, Item item, Point pos) {
    for (Item& slot : fathom->items) {
        if (slot.active) continue;
        slot = item;
        slot.pos = pos;
        slot.active = true;
        return;
    }
    LOG(&ctx->sys.log, "Couldn't find a free item space, not placing.");
}

void game_place(GameContext* ctx, FathomData* fathom, Item item) {
    Point pos;
    if (!_game_getSpawnPoint(ctx, fathom, &pos)) {
        LOG(&ctx->sys.log, "No free cell found, not placing.");
        return;
    }
    game_placeAt(ctx, fathom, item, pos);
}

void game_spawnAt(GameContext* ctx, FathomData* fathom, Entity entity, Point pos) {
    // A zero or negative coordinate is a request for any free cell.
    if (!(pos.x > 0 && pos.y > 0 && game_pointFree(fathom, pos))) {
        if (!_game_getSpawnPoint(ctx, fathom, &pos)) {
            LOG(&ctx->sys.log, "No free cell found, not spawning.");
            return;
        }
    }
    for (Entity& slot : fathom->entities) {
        if (slot.active) continue;
        slot = entity;
        slot.pos = pos;
        slot.active = true;
        slot.turn = slot.speed;
        _game_sortEntities(ctx, fathom);
        return;
    }
    LOG(&ctx->sys.log, "Couldn't find a free entity space, not spawning.");
}

void game_spawn(GameContext* ctx, FathomData* fathom, Entity entity) {
    Point pos;
    if (!_game_getSpawnPoint(ctx, fathom, &pos)) {
        LOG(&ctx->sys.log, "No free cell found, not spawning.");
        return;
    }
    game_spawnAt(ctx, fathom, entity, pos);
}

// ---- the turn order -------------------------------------------------------------------------

// The live handles are the context's (GameContext::tracked), newest first.
TrackedSlot::TrackedSlot(GameContext* ctx, FathomData* fathom, int slot)
    : ctx_(ctx), fathom_(fathom), slot_(slot), next_(ctx->tracked) {
    ctx->tracked = this;
}

TrackedSlot::~TrackedSlot() {
    // Handles live in nested scopes, so the newest is always the one to go.
    ctx_->tracked = next_;
}

namespace {
struct SortKey {
    int32_t turn;
    int32_t slot;  // the slot whose record goes here
};

// How many slots hold a smaller turn than the one before them, and the last such slot (0 when
// none). No early exit, so that the loop runs on vectors.
int _descents(const int32_t* turns, int* last) {
    int count = 0;
    int at = 0;
    for (int i = 1; i < MAX_ENTITIES; ++i) {
        const int down = turns[i - 1] > turns[i];
        count += down;
        at = down * i > at ? down * i : at;
    }
    *last = at;
    return count;
}

// Where the one record that is out of order goes when every other is in it (the actor charged
// for its action, a newcomer in the first empty slot), given the one slot whose turn is smaller
// than the one before it: true with the record's slot and the slot a stable sort puts it in.
// False when no one record's move puts the table in order.
bool _oneOutOfPlace(const int32_t* turns, int descent, int* from, int* to) {
    const int late = descent - 1;
    // The record before the descent is too late: it goes after every later one of a smaller turn
    // (and before those of its own, which were after it).
    if (late == 0 || turns[late - 1] <= turns[descent]) {
        *from = late;
        *to = static_cast<int>(std::lower_bound(turns + descent, turns + MAX_ENTITIES, turns[late]) - turns) - 1;
        return true;
    }
    // The record at the descent is too early: it goes before every earlier one of a larger turn
    // (and after those of its own, which were before it).
    if (descent + 1 == MAX_ENTITIES || turns[late] <= turns[descent + 1]) {
        *from = descent;
        *to = static_cast<int>(std::upper_bound(turns, turns + descent, turns[descent]) - turns);
        return true;
    }
    return false;
}

// Moves the record of slot `from` to slot `to`, the records between shifting by one towards
// `from`: one bulk move, not a record at a time.
void _moveRecord(Entity* table, int from, int to) {
    const Entity moving = table[from];
    if (from < to)
        std::memmove(&table[from], &table[from + 1], sizeof(Entity) * static_cast<size_t>(to - from));
    else
        std::memmove(&table[to + 1], &table[to], sizeof(Entity) * static_cast<size_t>(from - to));
    table[to] = moving;
}

// The stable order of any table, worked out on (turn, slot) pairs by insertion, with no
// allocation.
void _orderByInsertion(const int32_t* turns, SortKey* keys) {
    for (int i = 0; i < MAX_ENTITIES; ++i) keys[i] = {turns[i], i};
    for (int i = 1; i < MAX_ENTITIES; ++i) {
        if (keys[i - 1].turn <= keys[i].turn) continue;
        const SortKey moving = keys[i];
        int j = i;
        for (; j > 0 && keys[j - 1].turn > moving.turn; --j) keys[j] = keys[j - 1];
        keys[j] = moving;
    }
}

// Puts the records in the order of `keys`, each record out of place moving once, along the
// cycles of that order.
void _applyOrder(Entity* table, const SortKey* keys) {
    bool placed[MAX_ENTITIES] = {};
    for (int start = 0; start < MAX_ENTITIES; ++start) {
        if (placed[start] || keys[start].slot == start) continue;
        const Entity first = table[start];
        int at = start;
        for (; keys[at].slot != start; at = keys[at].slot) {
            table[at] = table[keys[at].slot];
            placed[at] = true;
        }
        table[at] = first;
        placed[at] = true;
    }
}
}  // namespace

void game_local::_game_sortEntities(GameContext* ctx, FathomData* fathom) {
    // A stable sort, so that equal turns keep their order on every standard library and a
    // recorded game replays exactly (a stable sort's result is unique, so any stable algorithm
    // agrees). Between two sorts usually one entity's turn has changed (the actor's, or a
    // newcomer's), so the table is in order but for that one record, which moves in one piece
    // while the records it passes shift by one: a record is 380 bytes, and in a crowded fathom an
    // actor goes from the head of the table to its end after every action. Any other table is
    // ordered by its keys. Every live handle of the fathom moves with its record.
    Entity* table = fathom->entities;
    int32_t turns[MAX_ENTITIES];
    for (int i = 0; i < MAX_ENTITIES; ++i) turns[i] = table[i].turn;
    int descent = 0;
    const int descents = _descents(turns, &descent);
    int from = 0, to = 0;
    if (descents == 0) {
        // In order already.
    } else if (descents == 1 && _oneOutOfPlace(turns, descent, &from, &to)) {
        _moveRecord(table, from, to);
        for (TrackedSlot* t = ctx->tracked; t != nullptr; t = t->next_) {
            if (t->fathom_ != fathom) continue;
            int& slot = t->slot_;
            if (slot == from)
                slot = to;
            else if (from < to && slot > from && slot <= to)
                --slot;
            else if (to < from && slot >= to && slot < from)
                ++slot;
        }
    } else {
        SortKey keys[MAX_ENTITIES];
        _orderByInsertion(turns, keys);
        for (TrackedSlot* t = ctx->tracked; t != nullptr; t = t->next_) {
            if (t->fathom_ != fathom) continue;
            int at = 0;
            while (keys[at].slot != t->slot_) ++at;
            t->slot_ = at;
        }
        _applyOrder(table, keys);
    }
    const int minTurn = table[0].turn;
    if (minTurn == 0) return;
    for (int i = 0; i < MAX_ENTITIES; ++i)
        if (table[i].active) table[i].turn -= minTurn;
}

// ---- new game -------------------------------------------------------------------------------

namespace {
// The creature kind whose room letter is `c` (case matters), or -1. The kinds are tried in turn,
// each with the draws that building its template makes (the merfolk's name), so a lookup that
// gets past the merfolk consumes that draw.
int _roomCreatureOf(void* user, char c) {
    auto* room = static_cast<GameRoomPlacement*>(user);
    for (int type = 0; type < ET_MAX; ++type) {
        const char letter = spawn_letter(&room->ctx->sys, static_cast<EntityType>(type));
        // Kinds without a template carry no letter, and a zero letter selects nothing.
        if (type != ET_MAX_ENEMY && letter != 0 && letter == c) return type;
    }
    return -1;
}

void _placeRoomItem(void* user, FathomData* fathom, ItemType type, Point cell) {
    const auto* room = static_cast<const GameRoomPlacement*>(user);
    game_placeAt(room->ctx, fathom, spawn_item(&room->ctx->sys, room->game, type), cell);
}

void _placeRoomCreature(void* user, FathomData* fathom, int kind, Point cell) {
    const auto* room = static_cast<const GameRoomPlacement*>(user);
    game_spawnAt(room->ctx, fathom, spawn_entity(&room->ctx->sys, static_cast<EntityType>(kind)), cell);
}
}  // namespace

FeaturePlacer game_local::_game_roomPlacer(GameRoomPlacement* room) {
    return {_roomCreatureOf, _placeRoomItem, _placeRoomCreature, room};
}

namespace {
// Empty tables and a newly generated cave, made in place: a fathom is 68 kB, and a new game
// makes twenty.
void _resetFathom(GameContext* ctx, FathomData* fathom) {
    const Entity empty = game_null_entity();
    for (Entity& e : fathom->entities) e = empty;
    const Item none = game_null_item();
    for (Item& item : fathom->items) item = none;
    tilemap_generateInto(&ctx->sys, &fathom->tileMap);
}
}  // namespace

FathomData game_null_fathomdata(GameContext* ctx) {
    FathomData fathom;
    _resetFathom(ctx, &fathom);
    return fathom;
}

void game_reset_gamedata(GameContext* ctx, GameData* game) {
    game->current = 0;
    game->magic = GAME_MAGIC;
    game->version = GAME_VERSION;
    // Appearances are dealt before anything is made: every item takes its look from them.
    item_shuffleTypes(&ctx->sys, game->charmTypes, CHARM_MAX);
    item_shuffleTypes(&ctx->sys, game->conchTypes, CONCH_MAX);

    for (int i = 0; i < NUM_FATHOMS; ++i) {
        FathomData* fathom = &game->fathoms[i];
        _resetFathom(ctx, fathom);
        GameRoomPlacement room{ctx, game};
        feature_process(&ctx->sys, fathom, i, _game_roomPlacer(&room));
        _populateCreatures(ctx, game, fathom, i);
        const int bubbles = (NUM_FATHOMS - i) / 4 + 4;
        for (int b = 0; b < bubbles; ++b) game_spawn(ctx, fathom, spawn_entity(&ctx->sys, ET_BUBBLE));
        if (sys_randint(&ctx->sys, 3) == 0) game_place(ctx, fathom, spawn_item(&ctx->sys, game, IT_CONCH));
        if (sys_randint(&ctx->sys, 5) == 0) game_place(ctx, fathom, spawn_item(&ctx->sys, game, IT_CHARM));
        if (i == NUM_FATHOMS - 1)
            for (int d = 0; d < kDoubloons; ++d) game_place(ctx, fathom, spawn_item(&ctx->sys, game, IT_DOUBLOON));
    }
    game_spawn(ctx, &game->fathoms[0], spawn_entity(&ctx->sys, ET_SCUBA));
}

const char* game_nameText(Name name) { return _getName(name); }
