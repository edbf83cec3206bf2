// The drawing of one frame: the current fathom's map, its items and
// creatures in view, the log over the map and the two status lines below it.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/logging.h"
#include "game/game_local.h"
#include "world/tilemap.h"

namespace {
// Colour numbers of the sheet used by the interface.
constexpr int kMessageColour = 1;
constexpr int kHudColour = 2;
constexpr int kWornColour = 4;
constexpr int kLowO2Colour = 6;

// Absolute screen columns of the inventory and of the depth, whatever the HUD offset.
constexpr int kInventoryColumn = 40;
constexpr int kDepthColumn = 48;
constexpr int kStrengthOffset = 14;
// Map rows between the scene's origin and the first status line.
constexpr Point kHudOffset = {0, MAP_HEIGHT};

void _drawText(GameContext* ctx, Point pos, int colour, const char* format, ...) __attribute__((format(printf, 4, 5)));
void _drawText(GameContext* ctx, Point pos, int colour, const char* format, ...) {
    char text[MESSAGE_LENGTH];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    sys_drawString(&ctx->sys, pos, text, MESSAGE_LENGTH, colour);
}
}  // namespace

// ---- covering glyphs ------------------------------------------------------------------------

void game_local::_draw_covered(GameContext* ctx, SpriteData sprite, Point frame, Point pos) {
    sys_drawSprite(&ctx->sys, FONT_SPRITE, FONT_COVER_FRAME, pos);
    sys_drawSprite(&ctx->sys, sprite, frame, pos);
}

void game_local::_draw_coveredString(GameContext* ctx, Point pos, const char* text, int len, int colour) {
    for (int i = 0; i < len && text[i] != '\0'; ++i)
        sys_drawSprite(&ctx->sys, FONT_SPRITE, FONT_COVER_FRAME, {pos.x + i, pos.y});
    sys_drawString(&ctx->sys, pos, text, len, colour);
}

// ---- the scene ------------------------------------------------------------------------------

int game_local::_get_playerIndex(const FathomData* fathom) {
    for (int i = 0; i < MAX_ENTITIES; ++i)
        if (fathom->entities[i].active && fathom->entities[i].player) return i;
    return -1;
}

bool game_local::_game_isBlind(const FathomData* fathom) {
    bool blind = false;
    for (const Entity& e : fathom->entities)
        if (e.active && e.player) blind = e.blindTimer > 0;
    return blind;
}

void game_local::_draw_hud(GameContext* ctx, const GameData* game, const Entity& e, Point offset) {
    const int o2Colour = e.o2 < e.maxo2 / 4 ? kLowO2Colour : kHudColour;
    _drawText(ctx, offset, o2Colour, "  O2: %3d/%3d", e.o2, e.maxo2);
    _drawText(ctx, {offset.x, offset.y + 1}, kHudColour, " lvl: %2d       xp: %d/%d", e.level + 1, e.xp,
              game_nextLevel(e.level));
    _drawText(ctx, {offset.x + kStrengthOffset, offset.y}, kHudColour, "str: %d", e.strength);
    _drawText(ctx, {kDepthColumn, offset.y + 1}, kHudColour, "fathoms: %d", (game->current + 1) * 10);

    int x = kInventoryColumn;
    for (int i = 0; i < INVENTORY_SLOTS; ++i) {
        const Item& item = e.inventory[i];
        _drawText(ctx, {x, offset.y}, item.worn ? kWornColour : kHudColour, "%d:", i + 1);
        x += 2;
        // An empty slot's null item has a zero-size sprite, so only its label shows.
        sys_drawSprite(&ctx->sys, item.sprite, item.frame, {x, offset.y});
        x += 2;
    }
}

void game_draw(GameContext* ctx, const GameData* game, Point offset) {
    const FathomData* fathom = &game->fathoms[game->current];
    const TileMap* map = &fathom->tileMap;
    const bool blind = _game_isBlind(fathom);

    if (!blind) tilemap_draw(&ctx->sys, *map, offset);
    if (!blind)
        for (const Item& item : fathom->items)
            if (item.active && tilemap_visible(map, item.pos))
                _draw_covered(ctx, item.sprite, item.frame, pointAddPoint(offset, item.pos));
    // After the items, so whoever stands on an item covers it. A blind diver sees only itself.
    for (const Entity& e : fathom->entities)
        if (e.active && tilemap_visible(map, e.pos) && (!blind || e.player))
            _draw_covered(ctx, e.sprite, e.frame, pointAddPoint(offset, e.pos));

    // The log sits at the top of the screen, over the map, whatever the scene's offset; each
    // character hides the map cell beneath it, and so does the cell after the last one, so that
    // a line's last word never runs into a glyph beside it ("Whitebait hit whitebait.#").
    const GameInterface* ui = game_interface(ctx);
    for (int i = 0; i < ui->numMessages; ++i) {
        _draw_coveredString(ctx, {0, i}, ui->messages[i], MESSAGE_LENGTH, kMessageColour);
        const int end = static_cast<int>(strnlen(ui->messages[i], MESSAGE_LENGTH));
        if (end < MESSAGE_LENGTH) sys_drawSprite(&ctx->sys, FONT_SPRITE, FONT_COVER_FRAME, {end, i});
    }

    const int player = _get_playerIndex(fathom);
    if (player != -1) _draw_hud(ctx, game, fathom->entities[player], pointAddPoint(offset, kHudOffset));
}

int game_playerIndex(const FathomData* fathom) { return _get_playerIndex(fathom); }

bool game_playerBlind(const FathomData* fathom) { return _game_isBlind(fathom); }

void game_drawCovered(GameContext* ctx, SpriteData sprite, Point frame, Point pos) {
    _draw_covered(ctx, sprite, frame, pos);
}

void game_drawCoveredString(GameContext* ctx, Point pos, const char* text, int len, int colour) {
    _draw_coveredString(ctx, pos, text, len, colour);
}
