/*
 * Builds small game worlds for rule tests and feeds the rules fixed random draws and keys. Rooms,
 * tiles, creatures and items are written straight into a fathom's tables, with no placement logic
 * in between. A draw script installs itself as the context's random source, checks the bound of
 * each request against its next entry, and restores the earlier source when destroyed. Key presses
 * go through the platform's key mask, followed by an update.
 */
#include "support/fixture.h"

#include <cstring>

#include "support/sources.h"
#include "world/tilemap.h"

namespace {

bool _onBorder(int x, int y) {
    return x == 0 || y == 0 || x == MAP_WIDTH - 1 || y == MAP_HEIGHT - 1;
}
}  // namespace

std::unique_ptr<GameContext> fixture_newContext() { return std::make_unique<GameContext>(game_newContext()); }

// Rebuilds the entities, items and tiles whole, so it also resets a fathom that was already used.
// Its other fields keep their values.
void fixture_openRoom(FathomData* fathom, bool visible) {
    const Entity empty = game_null_entity();
    for (Entity& e : fathom->entities) e = empty;
    const Item none = game_null_item();
    for (Item& item : fathom->items) item = none;
    fathom->tileMap = tilemap_null_tileMap();
    for (int y = 0; y < MAP_HEIGHT; ++y) {
        for (int x = 0; x < MAP_WIDTH; ++x) {
            Tile& t = fathom->tileMap.tiles[x + y * MAP_WIDTH];
            t = _onBorder(x, y) ? tilemap_rockTile() : tilemap_waterTile();
            t.seen = visible;
            t.visible = visible;
        }
    }
}

std::unique_ptr<GameData> fixture_newGame() {
    auto game = std::make_unique<GameData>();
    // Zeroes padding as well as fields, so the header values and rooms have to be written after
    // it.
    std::memset(game.get(), 0, sizeof(GameData));
    game->magic = GAME_MAGIC;
    game->version = GAME_VERSION;
    game->current = 0;
    for (FathomData& fathom : game->fathoms) fixture_openRoom(&fathom);
    for (int k = 0; k < IST_MAX; ++k) {
        game->charmTypes[k] = static_cast<ItemSubtype>(k);
        game->conchTypes[k] = static_cast<ItemSubtype>(k);
    }
    return game;
}

void fixture_setTile(FathomData* fathom, Point p, TileType type) {
    Tile& t = fathom->tileMap.tiles[p.x + p.y * MAP_WIDTH];
    // The tile is replaced whole below, flags included, so both are saved first. Types other than
    // wall and hide give water.
    const bool seen = t.seen, visible = t.visible;
    t = type == TILE_WALL ? tilemap_rockTile() : type == TILE_HIDE ? tilemap_seaweedTile() : tilemap_waterTile();
    t.seen = seen;
    t.visible = visible;
}

void fixture_setVisible(FathomData* fathom, Point p, bool visible) {
    fathom->tileMap.tiles[p.x + p.y * MAP_WIDTH].visible = visible;
}

Entity* fixture_put(FathomData* fathom, int slot, Entity e, Point pos) {
    Entity& s = fathom->entities[slot];
    // The copy comes first because it overwrites the whole slot, including the three fields set
    // next.
    s = e;
    s.active = true;
    s.pos = pos;
    s.turn = slot;
    return &s;
}

Entity fixture_creature(EntityType type) {
    // A platform state of its own: no draw is taken from a test's script, and the mermaid's name
    // draw is answered here.
    SysState sys = sys_newState();
    sys_setRandomSource(&sys, [](void*, int) { return 1; }, nullptr);
    return spawn_entity(&sys, type);
}

namespace {
// Common start of the item makers: a null item made active, its frame chosen from both glyph and
// look. The charm and conch makers add the real kind afterwards, independent of the look.
Item _item(ItemType type, ItemSubtype look, char glyph) {
    Item item = game_null_item();
    item.active = true;
    item.sprite = FONT_SPRITE;
    item.type = type;
    item.subtype = look;
    item.frame = getFrameFromAscii(glyph, look);
    return item;
}
}  // namespace

Item fixture_charm(CharmSubType kind, ItemSubtype look, bool worn) {
    Item item = _item(IT_CHARM, look, '=');
    item.charmSubtype = kind;
    item.worn = worn;
    return item;
}

Item fixture_conch(ConchSubType kind, ItemSubtype look) {
    Item item = _item(IT_CONCH, look, '&');
    item.conchSubtype = kind;
    return item;
}

Item fixture_doubloon() { return _item(IT_DOUBLOON, IST_GOLDEN, '$'); }

std::vector<Item> fixture_itemsAt(const FathomData* fathom, Point p) {
    std::vector<Item> found;
    for (const Item& item : fathom->items)
        if (item.active && item.pos == p) found.push_back(item);
    return found;
}

int fixture_countActive(const FathomData* fathom) {
    int n = 0;
    for (const Entity& e : fathom->entities) n += e.active;
    return n;
}

void fixture_resetInterface(GameContext* ctx) {
    GameInterface* ui = _game_interface(ctx);
    // Old text stays in the array; the zero count hides it, since fixture_messages copies only the
    // first numMessages entries.
    ui->numMessages = 0;
    ui->prompt = PROMPT_NONE;
    ui->escapeWarned = false;
    ui->fireSlot = 0;
}

std::vector<std::string> fixture_messages(const GameContext* ctx) {
    const GameInterface* ui = game_interface(ctx);
    return std::vector<std::string>(ui->messages, ui->messages + ui->numMessages);
}

// ---- scripted draws -----------------------------------------------------------------------------

ScriptedDraws::ScriptedDraws(GameContext* ctx, std::initializer_list<Draw> draws)
    : draws_(draws), sys_(&ctx->sys), previous_(sys_randomSource(&ctx->sys)) {
    sys_setRandomSource(sys_, source, this);
}

ScriptedDraws::~ScriptedDraws() {
    // Nested scripts must be destroyed innermost first, as each restores the source it found.
    EXPECT_EQ(remaining(), 0) << "scripted draws left over";
    sys_setRandomSource(sys_, previous_.draw, previous_.user);
}

int ScriptedDraws::source(void* self, int max) { return static_cast<ScriptedDraws*>(self)->take(max); }

void ScriptedDraws::add(std::initializer_list<Draw> draws) { draws_.insert(draws_.end(), draws); }

int ScriptedDraws::take(int max) {
    if (next_ >= draws_.size()) {
        ADD_FAILURE() << "unscripted draw: sys_randint(" << max << ") after " << next_
                      << " scripted draws";
        return 0;
    }
    // A wrong bound still uses up its entry: with {6, 2} next, a request for 20 fails the test,
    // answers 0, and the following request meets the entry after it.
    const Draw draw = draws_[next_++];
    if (draw.max != max) {
        ADD_FAILURE() << "draw " << next_ - 1 << " asked sys_randint(" << max
                      << ") where the script expects sys_randint(" << draw.max << ")";
        return 0;
    }
    return draw.value;
}

// ---- scripted keys ------------------------------------------------------------------------------

void fixture_press(GameContext* ctx, const std::vector<Input>& keys) {
    SysState* sys = &ctx->sys;
    sys_setInputSource(sys, sys_maskKeyDown, sys);
    // A step with no key held comes first, so that the next one sees a change from up to down even
    // for keys held before.
    sys_setKeyMask(sys, 0);
    sys_update(sys);
    uint32_t mask = 0;
    // Bit n stands for input n: inputs 1 and 3 give 2 | 8 = 10.
    for (Input key : keys) mask |= 1u << key;
    sys_setKeyMask(sys, mask);
    sys_update(sys);
}

void fixture_releaseKeys(GameContext* ctx) {
    SysState* sys = &ctx->sys;
    sys_setKeyMask(sys, 0);
    sys_update(sys);
    sys_setInputSource(sys, nullptr, nullptr);
}
