// The screens around the game, as they are shown: the title's hint and best runs, help, the
// message history, the slot panel of the drop and use prompts, the hover line and the summary at
// the end of a run; and the keys that open and close the help and history. Reads the game record
// and the interface state, never changes either, and draws no random number.
#include "interface/screens.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "base/logging.h"
#include "game/game.h"
#include "game/item.h"
#include "game/spawn.h"
#include "interface/runs.h"
#include "sys/daily.h"
#include "world/tilemap.h"

namespace {
constexpr int kColumns = 60;
constexpr int kRows = 23;
constexpr int kTextColour = 2;   // pearl
constexpr int kTitleColour = 5;  // golden
constexpr int kKeyColour = 1;    // azure
constexpr int kDimColour = 4;    // barnacled
constexpr int kWarnColour = 6;   // the HUD's low O2

// The question after the first q (screens_update).
constexpr const char* kGiveUpInPlay = "Give up this game? Press q again.";
constexpr const char* kGiveUpOnTitle = "Give up the saved game? Press q again.";

// "seed 42", "Daily sea of 2026-12-20 (seed 2612696376)" for the day's sea, or what stands in
// for a seed nobody knows; at most kSeedTextLength characters.
constexpr const char* kUnknownSeedText = "seed unknown (restored without recording)";
constexpr int kSeedTextLength = 41;
static_assert(std::char_traits<char>::length(kUnknownSeedText) <= kSeedTextLength &&
              std::char_traits<char>::length("seed 4294967295") <= kSeedTextLength &&
              std::char_traits<char>::length("Daily sea of 2026-12-20 (seed 4294967295)") <= kSeedTextLength);
void _seedText(char* out, size_t size, bool known, uint32_t seed) {
    char daily[32];
    if (known && daily_name(seed, daily, sizeof daily))
        std::snprintf(out, size, "%s (seed %u)", daily, seed);
    else if (known)
        std::snprintf(out, size, "seed %u", seed);
    else
        std::snprintf(out, size, "%s", kUnknownSeedText);
}

const char* _article(const char* word) { return std::strchr("aeiou", word[0]) != nullptr ? "an" : "a"; }

// ---- drawing helpers ------------------------------------------------------------------------

void _text(GameContext* ctx, Point pos, int colour, const char* format, ...) __attribute__((format(printf, 4, 5)));
void _text(GameContext* ctx, Point pos, int colour, const char* format, ...) {
    char line[kColumns + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    const int room = kColumns - pos.x;
    if (room > 0) game_drawCoveredString(ctx, pos, line, room, colour);
}

// Fills a box of cells with the background, hiding what was drawn there.
void _clear(GameContext* ctx, Point a, Point b) {
    for (int y = a.y; y < b.y; ++y)
        for (int x = a.x; x < b.x; ++x) sys_drawSprite(&ctx->sys, FONT_SPRITE, FONT_COVER_FRAME, {x, y});
}

// ---- the screens ----------------------------------------------------------------------------

struct KeyLine {
    const char* keys;
    const char* what;
};
constexpr KeyLine kKeyLines[] = {
    {"arrows hjkl wasd kp2468", "move; into a creature: attack"},
    {"kp7913 Home PgUp End PgDn", "move diagonally (or two keys)"},
    {". z kp5", "wait a turn where you are"},
    {"v", "dive one fathom deeper"},
    {"r", "rise; at the top, twice: escape"},
    {"p", "pick up what lies here"},
    {"o then 1-5", "drop that item"},
    {"u then 1-5", "use: wear, or aim and fire"},
    {"x", "explore until something happens"},
    {"click a remembered cell", "swim there; any key stops"},
    {"? / m / Esc", "help / history / clear messages"},
    {"q twice / r after the end", "give up this game / a new game"},
};
// Where the descriptions of the keys begin; every line fits the screen's 60 columns.
constexpr int kKeyTextColumn = 27;
static_assert([] {
    for (const KeyLine& line : kKeyLines) {
        int keys = 0, what = 0;
        while (line.keys[keys] != '\0') ++keys;
        while (line.what[what] != '\0') ++what;
        if (1 + keys >= kKeyTextColumn || kKeyTextColumn + what > kColumns) return false;
    }
    return true;
}());

// One entry of the legend: a creature (its template's glyph), a kind of map cell (drawn as the
// map draws it in view) or an item glyph.
struct Symbol {
    EntityType type;  // ET_MAX for a map cell or an item
    TileType tile;    // TILE_MAX for a creature or an item
    char glyph;       // an item's
    int colour;
    const char* name;
};
constexpr Symbol kSymbols[] = {
    {ET_SCUBA, TILE_MAX, 0, 0, "you"},
    {ET_MAX, TILE_WALL, 0, 0, "rock"},
    {ET_MAX, TILE_HIDE, 0, 0, "seaweed"},
    {ET_MAX, TILE_NONE, 0, 0, "water"},
    {ET_ANEMONE, TILE_MAX, 0, 0, "anemone"},
    {ET_TURTLE, TILE_MAX, 0, 0, "turtle"},
    {ET_WHITEBAIT, TILE_MAX, 0, 0, "whitebait"},
    {ET_STARFISH, TILE_MAX, 0, 0, "starfish"},
    {ET_SEAMONKEY, TILE_MAX, 0, 0, "seamonkey"},
    {ET_CUTTLEFISH, TILE_MAX, 0, 0, "cuttlefish"},
    {ET_PUFFERFISH, TILE_MAX, 0, 0, "pufferfish"},
    {ET_DOLPHIN, TILE_MAX, 0, 0, "dolphin"},
    {ET_MERMAID, TILE_MAX, 0, 0, "merfolk"},
    {ET_HYDRA, TILE_MAX, 0, 0, "hydra"},
    {ET_KRAKEN, TILE_MAX, 0, 0, "kraken"},
    {ET_BUBBLE, TILE_MAX, 0, 0, "O2 bubble"},
    {ET_MAX, TILE_MAX, '&', 2, "conch"},
    {ET_MAX, TILE_MAX, '=', 2, "charm"},
    {ET_MAX, TILE_MAX, '$', 5, "doubloon"},
};

// The cell the legend shows for `s`: what the map and the scene draw for it.
Point _symbolFrame(const Symbol& s) {
    if (s.type != ET_MAX) return spawn_frame(s.type);
    if (s.tile == TILE_MAX) return getFrameFromAscii(s.glyph, s.colour);
    Tile inView{};
    inView.type = s.tile;
    inView.seen = inView.visible = true;
    return tilemap_drawnFrame(inView);
}

void _drawHelp(const ScreensState* s, GameContext* ctx) {
    _clear(ctx, {0, 0}, {kColumns, kRows});
    _text(ctx, {1, 0}, kTitleColour, "Keys");
    _text(ctx, {38, 0}, kDimColour, "any key closes this");
    int y = 1;
    for (const KeyLine& line : kKeyLines) {
        _text(ctx, {1, y}, kKeyColour, "%s", line.keys);
        _text(ctx, {kKeyTextColumn, y}, kTextColour, "%s", line.what);
        ++y;
    }
    _text(ctx, {1, y++}, kTitleColour, "The map");
    for (size_t i = 0; i < std::size(kSymbols); ++i) {
        const Symbol& symbol = kSymbols[i];
        const Point at = {1 + static_cast<int>(i % 4) * 15, y + static_cast<int>(i / 4)};
        game_drawCovered(ctx, FONT_SPRITE, _symbolFrame(symbol), at);
        _text(ctx, {at.x + 2, at.y}, kTextColour, "%s", symbol.name);
    }
    y += static_cast<int>((std::size(kSymbols) + 3) / 4);
    _text(ctx, {1, y}, kDimColour, "A conch or charm is named by its colour, dealt anew");
    _text(ctx, {1, y + 1}, kDimColour, "each game. Dim glyphs are remembered, not in view.");
    char seed[64];
    _seedText(seed, sizeof seed, s->seedKnown, s->seed);
    _text(ctx, {1, y + 2}, kDimColour, "This sea: %s.", seed);
    if (s->shareLine != nullptr)
        _text(ctx, {1, y + 3}, kDimColour, "%s", s->shareLine);
    else
        _text(ctx, {1, y + 3}, kDimColour, "To share a sea: murkshoal --seed N.");
}

constexpr int kHistoryRows = kRows - 2;

void _drawHistory(const ScreensState* s, GameContext* ctx) {
    _clear(ctx, {0, 0}, {kColumns, kRows});
    const int count = game_historyCount(ctx);
    _text(ctx, {1, 0}, kTitleColour, "Messages (%d)", count);
    _text(ctx, {24, 0}, kDimColour, "up/down scroll, other keys close");
    const int last = count - 1 - s->historyBack;  // the newest shown, at the bottom
    for (int row = 0; row < kHistoryRows; ++row) {
        const int i = last - (kHistoryRows - 1 - row);
        if (i < 0) continue;
        _text(ctx, {0, row + 1}, kTextColour, "%s", game_historyLine(ctx, i));
    }
    if (count == 0) _text(ctx, {1, 2}, kDimColour, "Nothing has been said yet.");
}

void _drawTitle(ScreensState* s, GameContext* ctx) {
    // A game of the daily sea says so before it begins: everyone plays this sea today.
    char daily[32];
    if (s->seedKnown && daily_name(s->seed, daily, sizeof daily)) _text(ctx, {2, 12}, kTitleColour, "%s", daily);
    _text(ctx, {2, 13}, kTextColour, "%s",
          s->touch ? "Tap the screen to begin, or a key of the bar below."
                   : "Any game key begins: arrows, hjkl, wasd, v r p o u, 0-9.");
    _text(ctx, {2, 14}, kTextColour, "%s",
          s->touch ? "The bar's help shows the keys and the map symbols."
                   : "Press ? for help: the keys and the map symbols.");
    if (s->giveUpAsked) _text(ctx, {2, 15}, kWarnColour, "%s", kGiveUpOnTitle);
    // Read once: the title shows only at the start, and a damaged file is reported once.
    if (s->bestCount < 0)
        s->bestCount = s->files ? runs_best(&ctx->sys.log, RUNS_FILE_NAME, s->best, SCREENS_BEST_RUNS) : 0;
    const int count = s->bestCount;
    const RunRecord* best = s->best;
    if (count == 0) return;
    // A table with its labels above the numbers, so that a row of the widest values a game can
    // reach (200 fathoms, 5 doubloons, a seven-digit count of turns, a ten-digit seed) ends in
    // column 58 with its seed whole, after the widest result word ("abandoned"). The labels stand
    // right-aligned over the values' widths.
    _text(ctx, {2, 16}, kTitleColour, "Best runs");
    _text(ctx, {26, 16}, kDimColour, "fathoms  $ lvl   turns       seed");
    for (int i = 0; i < count; ++i) {
        char seed[16] = "unknown";
        if (best[i].seedKnown) std::snprintf(seed, sizeof seed, "%u", best[i].seed);
        _text(ctx, {2, 17 + i}, kTextColour, "%d. %.10s %-9s %7d %2d %3d %7d %10s", i + 1, best[i].date,
              runs_resultName(best[i].result), best[i].deepest, best[i].doubloons, best[i].level, best[i].turns, seed);
    }
}

// The five slots by name while the game asks which one to drop or use.
void _drawSlotPanel(GameContext* ctx, const GameData* game) {
    const GameInterface* ui = game_interface(ctx);
    if (ui->prompt != PROMPT_DROP && ui->prompt != PROMPT_USE && ui->prompt != PROMPT_DROP_USE) return;
    const FathomData& fathom = game->fathoms[game->current];
    const int player = game_playerIndex(&fathom);
    if (player < 0) return;
    const Entity& diver = fathom.entities[player];
    // On the half of the screen the diver is not on, so that the panel never hides it.
    const Point at = {diver.pos.x < kColumns / 2 ? kColumns / 2 + 1 : 1, 2};
    _clear(ctx, {at.x - 1, at.y}, {at.x + kColumns / 2 - 1, at.y + INVENTORY_SLOTS + 2});
    _text(ctx, {at.x, at.y}, kTitleColour, "%s which item?", ui->prompt == PROMPT_USE ? "Use" : "Drop");
    for (int i = 0; i < INVENTORY_SLOTS; ++i) {
        const Item& item = diver.inventory[i];
        if (!item.active) {
            _text(ctx, {at.x, at.y + 1 + i}, kDimColour, "%d: -", i + 1);
            continue;
        }
        _text(ctx, {at.x, at.y + 1 + i}, kTextColour, "%d: %s%s", i + 1, item_name(item).text,
              item.worn ? " (worn)" : "");
    }
}

// What the diver knows of the map cell `cell` ("a turtle", "an azure charm", "seaweed
// (remembered)", "a coral charm (remembered)"); "" for a cell never seen or off the map.
void _describeCell(const Pilot* pilot, const GameData* game, Point cell, char* out, int size) {
    out[0] = '\0';
    const FathomData& fathom = game->fathoms[game->current];
    const TileMap& map = fathom.tileMap;
    const int index = tilemap_indexFromTilePosition(&map, cell);
    if (index < 0 || !map.tiles[index].seen) return;
    const bool blind = game_playerBlind(&fathom);
    const bool visible = map.tiles[index].visible;
    if (visible) {
        for (const Entity& e : fathom.entities)
            if (e.active && e.pos == cell && (!blind || e.player)) {
                if (e.player) {
                    std::snprintf(out, static_cast<size_t>(size), "you");
                } else {
                    const char* name = game_nameText(e.name);
                    std::snprintf(out, static_cast<size_t>(size), "%s %s", _article(name), name);
                }
                return;
            }
        if (!blind)
            for (const Item& item : fathom.items)
                if (item.active && item.pos == cell) {
                    const ItemName name = item_name(item);
                    std::snprintf(out, static_cast<size_t>(size), "%s %s", _article(name.text), name.text);
                    return;
                }
    }
    // Out of view, an item the diver saw there is remembered with the cell.
    const Item* item = visible || blind ? nullptr : pilot_itemAt(pilot, game, cell);
    if (item != nullptr) {
        const ItemName name = item_name(*item);
        std::snprintf(out, static_cast<size_t>(size), "%s %s (remembered)", _article(name.text), name.text);
        return;
    }
    const TileType type = map.tiles[index].type;
    const char* what = type == TILE_WALL ? "rock" : type == TILE_HIDE ? "seaweed" : "water";
    std::snprintf(out, static_cast<size_t>(size), "%s%s", what, visible && !blind ? "" : " (remembered)");
}

// The status line's free part: the question of giving up, why the pilot stopped, or else what lies under the mouse (a
// creature in view with its danger). Between the level line and the depth; a longer text takes the
// place of the experience, and a longer one still reaches left over the level too. The place it
// takes is cleared whole, so that no part of what it covers shows beside it, and at least one
// blank cell stands between it and any other text of the row: a text too long for the row is cut.
void _drawStatus(ScreensState* s, GameContext* ctx, const GameData* game, Point sceneOffset) {
    char text[MESSAGE_LENGTH] = "";
    int colour = kDimColour;
    // Why the pilot stopped stands until the next key or click, or until the pointer moves on: a
    // pointer left resting over the map (where a click sent the diver) must not hide it.
    const Point pointer = screens_pointerCell(s, ctx);
    if (s->pilotStopShown && pointer != s->stopPointer) s->pilotStopShown = false;
    if (s->giveUpAsked) {
        std::snprintf(text, sizeof text, "%s", kGiveUpInPlay);
        colour = kWarnColour;
    } else if (s->pilotStopShown) {
        std::snprintf(text, sizeof text, "%s", pilot_stopLine(&s->pilot).text);
    } else if (pointer.x >= 0 && !s->summary.shown) {  // the summary hides the map
        const Point cell = {pointer.x - sceneOffset.x, pointer.y - sceneOffset.y};
        PilotDanger danger{};
        if (pilot_dangerAt(game, cell, &danger)) {
            std::snprintf(text, sizeof text, "%s", danger.text);
            if (danger.warn) colour = kWarnColour;
        } else {
            _describeCell(&s->pilot, game, cell, text, sizeof text);
        }
    }
    if (text[0] == '\0') return;
    // The level line is at most 27 characters in any game that is played, its experience
    // beginning in column 15; the depth begins in column 48, and the text ends before the blank
    // cell in front of it.
    constexpr int kFirst = 28;
    constexpr int kExperience = 15;
    constexpr int kEnd = 48;
    constexpr int kRoom = kEnd - 1;  // columns 0 to 46
    static_assert(PILOT_LINE_LENGTH <= kRoom);
    const int length = std::min(static_cast<int>(std::strlen(text)), kRoom);
    const int first = length <= kRoom - kFirst ? kFirst : length <= kRoom - kExperience ? kExperience : kRoom - length;
    const int row = sceneOffset.y + MAP_HEIGHT + 1;
    // Over the level, the whole of it goes: no piece of it stands against the text.
    _clear(ctx, {first < kExperience ? 0 : first - 1, row}, {kEnd, row + 1});
    sys_drawString(&ctx->sys, {first, row}, text, length, colour);
}

void _drawSummary(const ScreensState* s, GameContext* ctx) {
    if (!s->summary.shown) return;
    // The whole width: the last messages are shown whole, and a message may be as long as a line
    // of the log (MESSAGE_LENGTH - 1 characters, from column 1 to the last).
    const Point a = {0, 5};
    const Point b = {kColumns, 17};
    static_assert(1 + MESSAGE_LENGTH - 1 <= kColumns);
    _clear(ctx, a, b);
    _text(ctx, {a.x + 1, a.y}, kTitleColour, "%s", s->summary.escaped ? "You left the sea." : "You died.");
    int y = a.y + 1;
    for (int i = 0; i < s->summary.numLines; ++i) _text(ctx, {a.x + 1, y++}, kTextColour, "%s", s->summary.lines[i]);
    y = a.y + 5;
    _text(ctx, {a.x + 1, y++}, kTextColour, "Deepest fathom reached: %d", s->summary.deepest);
    _text(ctx, {a.x + 1, y++}, kTextColour, "Level %d, experience %d", s->summary.level, s->summary.xp);
    _text(ctx, {a.x + 1, y++}, kTextColour, "Doubloons carried: %d", s->summary.doubloons);
    _text(ctx, {a.x + 1, y++}, kTextColour, "Diver turns: %d", s->summary.turns);
    char seed[64];
    _seedText(seed, sizeof seed, s->summary.seedKnown, s->summary.seed);
    _text(ctx, {a.x + 1, y++}, kTextColour, "%s", seed);
    if (!s->watching) _text(ctx, {a.x + 1, y + 1}, kKeyColour, "r: a new game");
}
}  // namespace

// ---- the keys of the screens -----------------------------------------------------------------

namespace {
// `q` twice gives the game up: the first asks, the second confirms, and any other key press or
// click between them takes the question back (and does what it always does). Only a living
// diver's game can be given up: in play with no prompt open, or on the title of a game restored
// from its save. True when the key was taken for it.
bool _giveUpKey(ScreensState* s, GameContext* ctx, bool title) {
    const SysState* sys = &ctx->sys;
    const bool giveUp = sys_uiPressed(sys, UIKEY_GIVE_UP);
    Point at{};
    if (s->giveUpAsked && !giveUp &&
        (sys_uiPressed(sys, UIKEY_ANYKEY) || sys_inputPressed(sys, INPUT_ANY) || sys_clicked(sys, &at)))
        s->giveUpAsked = false;
    if (!giveUp) return false;
    const bool waits = title ? s->waitsOnTitle && s->alive : s->alive && game_interface(ctx)->prompt == PROMPT_NONE;
    if (!waits) return false;
    s->giveUpConfirmed = s->giveUpAsked;
    s->giveUpAsked = !s->giveUpAsked;
    return true;
}
}  // namespace

Point screens_pointerCell(ScreensState*, GameContext* ctx) {
    const Point mouse = sys_mousePos(&ctx->sys);
    if (mouse.x < 0 || mouse.y < 0) return {-1, -1};
    return {mouse.x / FONT_SPRITE.size.x, mouse.y / FONT_SPRITE.size.y};
}

void screens_update(ScreensState* s, GameContext* ctx, bool title) {
    s->screenTookKeys = s->screen != SCREEN_NONE;
    if (s->screen != SCREEN_NONE) {
        // The keys as pressed: the game's view of them is held back while a screen is open.
        const bool scrolling = sys_inputRawDown(&ctx->sys, INPUT_UP) != sys_inputRawDown(&ctx->sys, INPUT_DOWN);
        if (s->screen == SCREEN_HISTORY && scrolling) {
            // Up and down scroll, and close nothing (also a quick second tap, seen only as a key
            // press while the key still reads held).
            if (sys_inputRawPressed(&ctx->sys, INPUT_UP) || sys_inputRawPressed(&ctx->sys, INPUT_DOWN)) {
                const int most = game_historyCount(ctx) > kHistoryRows ? game_historyCount(ctx) - kHistoryRows : 0;
                s->historyBack += sys_inputRawPressed(&ctx->sys, INPUT_UP) ? 1 : -1;
                s->historyBack = s->historyBack < 0 ? 0 : (s->historyBack > most ? most : s->historyBack);
            }
        } else if (sys_uiPressed(&ctx->sys, UIKEY_ANYKEY) || sys_inputPressed(&ctx->sys, INPUT_ANY)) {
            s->screen = SCREEN_NONE;
        }
        // Whatever was pressed for the screen, the game never sees.
        sys_releaseInputs(&ctx->sys);
        return;
    }
    if (_giveUpKey(s, ctx, title)) return;
    // At a prompt the next key answers it: the screens keep out of the way.
    if (!title && game_interface(ctx)->prompt != PROMPT_NONE) return;
    if (sys_uiPressed(&ctx->sys, UIKEY_HELP)) {
        s->screen = SCREEN_HELP;
    } else if (sys_uiPressed(&ctx->sys, UIKEY_HISTORY)) {
        s->screen = SCREEN_HISTORY;
        s->historyBack = 0;
    }
}

int screens_repeatPlace(const ScreensState* s, const GameContext* ctx, const GameData* game, bool title) {
    if (s->screen == SCREEN_HISTORY) return SCREENS_REPEAT_HISTORY;
    if (title || s->screen != SCREEN_NONE || pilot_active(&s->pilot) || !game_anyPlayer(game) ||
        game_interface(ctx)->prompt != PROMPT_NONE)
        return SYS_REPEAT_NONE;
    return SCREENS_REPEAT_GAME;
}

// ---- drawing --------------------------------------------------------------------------------

void screens_draw(ScreensState* s, GameContext* ctx, const GameData* game, bool title,
                  void (*drawBanner)(SysState* sys), Point sceneOffset) {
    s->sceneOffset = sceneOffset;
    if (s->screen == SCREEN_HELP) {
        _drawHelp(s, ctx);
        return;
    }
    if (s->screen == SCREEN_HISTORY) {
        _drawHistory(s, ctx);
        return;
    }
    if (title) {
        drawBanner(&ctx->sys);
        _drawTitle(s, ctx);
        return;
    }
    game_draw(ctx, game, sceneOffset);
    screens_drawRememberedItems(s, ctx, game, sceneOffset);
    screens_drawPanels(s, ctx, game);
    _drawStatus(s, ctx, game, sceneOffset);
}

void screens_drawPanels(const ScreensState* s, GameContext* ctx, const GameData* game) {
    _drawSlotPanel(ctx, game);
    _drawSummary(s, ctx);
}
