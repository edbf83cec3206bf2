// The browser page's platform record; see web_platform.h. The page's script (page.js) keeps the
// key states, the pointer and the canvas; the calls below reach it through EM_JS functions that
// page.js backs (`web` object).
//
// Keys keep the desktop's meaning exactly: the core's key table (sys/keys.h), its names spelled
// in the page's physical key codes (web_keys.h) as the desktop spells them in GLFW's keys, each
// event read by its place and the character it typed (KeyboardEvent.code and .key, sys_keyPress),
// and the presses queued for the update steps as the desktop queues them (sys/keyboard.h), the
// browser's repeats of a held key among them (KeyboardEvent.repeat). Frames are the core's too
// (sys/frame.h): this file composes them in the virtual screen's own pixels, and the page shows
// them at the scale the letter-box arithmetic gives for its free area, whole or not.
//
// Everything the page's platform keeps between calls is one WebPage record, handed to every call
// as its `user`.
#include "web/web_platform.h"

#include <emscripten.h>

#include <cstdio>
#include <vector>

#include "base/logging.h"
#include "sys/frame.h"
#include "sys/keyboard.h"
#include "sys/keys.h"
#include "sys/sys.h"
#include "web/web_keys.h"

struct WebPage {
    LogTarget log;
    // The place of each key number the script gave (the key table's names, by web_keys.h's
    // codes); a number beyond them is a key of no name.
    std::vector<const char*> places;
    SysKeyQueue keys;

    Point resolution;
    Point windowSize;        // the frame, in its own pixels: the virtual screen's
    SysLetterbox letterbox;  // where the virtual screen lies in the frame: all of it, at scale 1
    // Where it shows on the page: the canvas holds the picture in the page's device pixels, the
    // virtual screen at `shown.scale` or reduced from it (sys_letterbox of the free area), with
    // `shown.drawRect` from the canvas's corner.
    SysLetterbox shown;
    bool shouldClose;

    // One image: the font sheet, decoded by the page (RGBA); its opaque-pixel coverage lets
    // drawing skip empty cells as the desktop does.
    Point sheetSize;
    std::vector<uint8_t> sheet;
    std::vector<int32_t> coverage;
    bool sheetLoaded;

    SysFrames frames;

    // A frame is composed here in the virtual screen's own pixels and handed to the page in one
    // call, which scales it onto the canvas: a drawImage per glyph (two thousand of them on a full
    // screen) cost the browser some 4 ms a frame where it draws with a software GPU; composing and
    // putting the frame costs well under 1.
    std::vector<uint32_t> pixels;  // RGBA, as the bytes lie in memory
};

// ---- the page's script (page.js: the `web` object) ----

EM_JS(int, web_js_keyId, (const char* code), { return web.keyId(UTF8ToString(code)); });
EM_JS(void, web_js_keyTable, (const char* code, int table, int entry),
      { web.keyTable(UTF8ToString(code), table, entry); });
EM_JS(void, web_js_keyAction, (const char* name, int table, int entry),
      { web.keyAction(UTF8ToString(name), table, entry); });
EM_JS(void, web_js_listen, (WebPage * page), { web.listenKeys(page); });
EM_JS(void, web_js_forgetClick, (), { web.forgetClick(); });
EM_JS(int, web_js_pointer, (int* xy), { return web.pointer(xy); });
EM_JS(int, web_js_clicked, (int* xy), { return web.clicked(xy); });
EM_JS(void, web_js_available, (int* wh), { web.available(wh); });
EM_JS(void, web_js_setCanvas, (int w, int h), { web.setCanvas(w, h); });
EM_JS(void, web_js_put, (const uint32_t* pixels, int w, int h, int scale, int reduced),
      { web.put(pixels, w, h, scale, reduced); });
EM_JS(int, web_js_sheetSize, (int* wh, char* reason, int reasonSize),
      { return web.sheetSize(wh, reason, reasonSize); });
EM_JS(void, web_js_sheetPixels, (uint8_t * rgba), { web.sheetPixels(rgba); });

namespace {

// The key tables as the page tells them, each key with its place: the table (the inputs, the
// interface keys, the diagonals) and the entry in it, so that the page's own buttons and gestures
// press exactly the keys of the keyboard (the first of an entry), read and recorded as theirs.
enum KeyTable { kTableInputs = 0, kTableUiKeys = 1, kTableDiagonals = 2 };

// What the page's own buttons, taps and swipes press, by the name the script knows each by: the
// script holds no numbers of the program's enumerations, so that a key added or moved here cannot
// make a button press another.
struct PageAction {
    const char* name;
    KeyTable table;
    int entry;
};
constexpr PageAction kPageActions[] = {
    {"up", kTableInputs, INPUT_UP},
    {"right", kTableInputs, INPUT_RIGHT},
    {"down", kTableInputs, INPUT_DOWN},
    {"left", kTableInputs, INPUT_LEFT},
    {"up-left", kTableDiagonals, 0},
    {"up-right", kTableDiagonals, 1},
    {"down-left", kTableDiagonals, 2},
    {"down-right", kTableDiagonals, 3},
    {"escape", kTableInputs, INPUT_ESC},
    {"dive", kTableInputs, INPUT_DIVE},
    {"rise", kTableInputs, INPUT_RISE},
    {"pick up", kTableInputs, INPUT_PICKUP},
    {"drop", kTableInputs, INPUT_DROP},
    {"use", kTableInputs, INPUT_USE},
    {"wait", kTableInputs, INPUT_WAIT},
    {"1", kTableInputs, INPUT_1},
    {"2", kTableInputs, INPUT_2},
    {"3", kTableInputs, INPUT_3},
    {"4", kTableInputs, INPUT_4},
    {"5", kTableInputs, INPUT_5},
    {"pause", kTableUiKeys, UIKEY_PAUSE},
    {"faster", kTableUiKeys, UIKEY_FASTER},
    {"slower", kTableUiKeys, UIKEY_SLOWER},
    {"stop", kTableUiKeys, UIKEY_STOP},
    {"help", kTableUiKeys, UIKEY_HELP},
    {"history", kTableUiKeys, UIKEY_HISTORY},
    {"explore", kTableUiKeys, UIKEY_EXPLORE},
    {"give up", kTableUiKeys, UIKEY_GIVE_UP},
    {"turn back", kTableUiKeys, UIKEY_TURN_BACK},
    {"turn on", kTableUiKeys, UIKEY_TURN_ON},
    {"page back", kTableUiKeys, UIKEY_PAGE_BACK},
    {"page on", kTableUiKeys, UIKEY_PAGE_ON},
    {"first", kTableUiKeys, UIKEY_FIRST},
    {"last", kTableUiKeys, UIKEY_LAST},
    {"fathom back", kTableUiKeys, UIKEY_FATHOM_BACK},
    {"fathom on", kTableUiKeys, UIKEY_FATHOM_ON},
    {"death", kTableUiKeys, UIKEY_DEATH},
};
// The diagonals' entries are SYS_DIAGONAL_INPUTS' order: up-left, up-right, down-left, down-right.
static_assert(SYS_DIAGONALS == 4);

void _tellTable(const SysKeyNames& row, KeyTable table) {
    for (int i = 0; i < sys_keyCount(row); ++i) web_js_keyTable(web_keyCode(row.names[i]), table, row.input);
}

// Tells the script the codes of the key table's names, which it numbers, and the record its key
// events go to.
void _tellKeys(WebPage* page) {
    for (const WebKeyName& k : WEB_KEY_NAMES) {
        const auto id = static_cast<size_t>(web_js_keyId(k.code));
        if (id >= page->places.size()) page->places.resize(id + 1, nullptr);
        page->places[id] = k.name;
    }
    for (const SysKeyNames& row : SYS_INPUT_KEYS) _tellTable(row, kTableInputs);
    for (const SysKeyNames& row : SYS_UI_KEYS) _tellTable(row, kTableUiKeys);
    for (int d = 0; d < SYS_DIAGONALS; ++d)
        for (const char* name : SYS_DIAGONAL_KEYS[d]) web_js_keyTable(web_keyCode(name), kTableDiagonals, d);
    for (const PageAction& a : kPageActions) web_js_keyAction(a.name, a.table, a.entry);
    web_js_listen(page);
}

WebPage* _page(void* user) { return static_cast<WebPage*>(user); }

SysKeySet _keyStep(void* user, int place) { return sys_keyStep(&_page(user)->keys, place); }

// ---- the canvas ----

uint32_t _rgba(int r, int g, int b) {
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 | 0xFF000000u;
}

// `src` over `dst` with coverage `alpha` (0 to 255), each channel rounded to the nearest.
uint32_t _over(uint32_t dst, int r, int g, int b, int alpha) {
    if (alpha >= 255) return _rgba(r, g, b);
    const auto mix = [alpha](int s, uint32_t d) {
        return (s * alpha + static_cast<int>(d & 0xFF) * (255 - alpha) + 127) / 255;
    };
    return _rgba(mix(r, dst), mix(g, dst >> 8), mix(b, dst >> 16));
}

// The frame's output (SysFrameOutput): its operations composed into `pixels`.
void _compose(void* user, const SysFrame* frame, bool clearFirst) {
    WebPage* page = _page(user);
    const int width = frame->window.x, height = frame->window.y;
    if (clearFirst)
        page->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height),
                            _rgba(frame->clear.r, frame->clear.g, frame->clear.b));
    for (int at = 0; at < frame->count; ++at) {
        const SysDrawOp& op = frame->ops[at];
        const Rectangle to = op.screen, from = op.source;
        const int x0 = max(to.a.x, 0), x1 = min(to.b.x, width), y0 = max(to.a.y, 0), y1 = min(to.b.y, height);
        for (int y = y0; y < y1; ++y) {
            uint32_t* row = &page->pixels[static_cast<size_t>(y) * static_cast<size_t>(width)];
            if (op.image < 0) {
                for (int x = x0; x < x1; ++x)
                    row[x] = _over(row[x], op.colour.r, op.colour.g, op.colour.b, op.colour.a);
                continue;
            }
            // Nearest neighbour from the source rectangle, as the desktop's texture is sampled.
            const int sy = from.a.y + (y - to.a.y) * (from.b.y - from.a.y) / (to.b.y - to.a.y);
            if (sy < 0 || sy >= page->sheetSize.y) continue;
            for (int x = x0; x < x1; ++x) {
                const int sx = from.a.x + (x - to.a.x) * (from.b.x - from.a.x) / (to.b.x - to.a.x);
                if (sx < 0 || sx >= page->sheetSize.x) continue;
                const uint8_t* p = &page->sheet[(static_cast<size_t>(sy) * static_cast<size_t>(page->sheetSize.x) +
                                                 static_cast<size_t>(sx)) *
                                                4];
                if (p[3] != 0) row[x] = _over(row[x], p[0], p[1], p[2], p[3]);
            }
        }
    }
}

// The canvas keeps what was put on it: a frame equal to the one shown is not put again
// (sys_frameFinish), so an idle screen costs the page next to nothing.
void _put(void* user, const SysFrame*) {
    WebPage* page = _page(user);
    web_js_put(page->pixels.data(), page->windowSize.x, page->windowSize.y, page->shown.scale, page->shown.reduced);
}

constexpr SysFrameOutput kCanvasOutput = {_compose, _put};

void _web_drawInit(void* user, Color col) {
    WebPage* page = _page(user);
    // The canvas shows the virtual screen as large as the page's free area holds, whole scale or
    // not, as a window letter-boxes it (never smaller than scale 1: the page shrinks the picture to
    // fit instead); the page's margins around it are its bars.
    int available[2] = {0, 0};
    web_js_available(available);
    const Point resolution = page->resolution;
    SysLetterbox shown = sys_letterbox({max(available[0], resolution.x), max(available[1], resolution.y)}, resolution);
    shown.drawRect = {{0, 0}, pointAddPoint(shown.drawRect.b, pointInverse(shown.drawRect.a))};
    const bool same = shown.scale == page->shown.scale && shown.reduced == page->shown.reduced &&
                      shown.drawRect.b == page->shown.drawRect.b && page->windowSize == resolution;
    if (!same) {
        page->windowSize = resolution;
        page->shown = shown;
        web_js_setCanvas(shown.drawRect.b.x, shown.drawRect.b.y);
        sys_frameLost(&page->frames);  // a canvas given a size is cleared
    }
    page->letterbox = sys_letterbox(page->windowSize, resolution);
    sys_frameStart(&page->frames, page->windowSize, col, page->letterbox);
}

void _web_drawSprite(void* user, SpriteData spriteData, Point frame, Point pos) {
    WebPage* page = _page(user);
    const SysSpriteQuad quad = sys_spriteQuad(spriteData, frame, pos, page->letterbox, page->sheetSize);
    sys_frameSprite(&page->frames, spriteData.image, quad, page->coverage.empty() ? nullptr : page->coverage.data(),
                    page->sheetSize);
}

void _web_drawString(void* user, Point pos, const char* string, int len, int colour) {
    sys_drawStringBySprites(pos, string, len, colour, _web_drawSprite, user);
}

void _web_drawRectangle(void* user, Rectangle rect, Color col) {
    WebPage* page = _page(user);
    const SysLetterbox box = page->letterbox;
    sys_frameRectangle(&page->frames, {sys_virtualToFrame(rect.a, box), sys_virtualToFrame(rect.b, box)}, col);
}

void _web_drawFinish(void* user) {
    WebPage* page = _page(user);
    sys_frameFinish(&page->frames);
}

// Asks to close: the page stops its frames and says so.
ImageID _close(WebPage* page) {
    page->shouldClose = true;
    return static_cast<ImageID>(0);
}

// The sheet's pixels, for the coverage: the file goes through the desktop's checks
// (sys_readSheetFile), and the page decoded the same bytes. False with the reason otherwise.
bool _readSheet(WebPage* page, const char* name, char* reason, size_t reasonSize) {
    std::vector<uint8_t> bytes;
    Point size{};
    int decoded[2] = {0, 0};
    if (!sys_readSheetFile(name, &bytes, &size, reason, reasonSize) ||
        !web_js_sheetSize(decoded, reason, static_cast<int>(reasonSize)))
        return false;
    if (decoded[0] != size.x || decoded[1] != size.y) {
        std::snprintf(reason, reasonSize, "it decodes to %d x %d pixels, not the %d x %d of its header", decoded[0],
                      decoded[1], size.x, size.y);
        return false;
    }
    std::vector<uint8_t> rgba(static_cast<size_t>(size.x) * static_cast<size_t>(size.y) * 4);
    web_js_sheetPixels(rgba.data());
    page->sheetSize = size;
    page->coverage.assign(static_cast<size_t>(size.x + 1) * static_cast<size_t>(size.y + 1), 0);
    sys_buildCoverage(rgba.data(), size, page->coverage.data());
    page->sheet = std::move(rgba);
    return true;
}

// The one image: the font sheet. A sheet that cannot be used logs why (naming the file), then the
// line that says what failed, and asks to close.
ImageID _web_loadImage(void* user, const char* name) {
    WebPage* page = _page(user);
    if (page->sheetLoaded) {
        LOG(&page->log, "Ran out of image slots.");
        return _close(page);
    }
    LOG(&page->log, "Loading %s.", name);
    char reason[160];
    if (!_readSheet(page, name, reason, sizeof reason)) {
        LOG(&page->log, "Cannot use %s as a sprite sheet: %s.", name, reason);
        LOG(&page->log, "Failed to load spritesheet.");
        return _close(page);
    }
    page->sheetLoaded = true;
    LOG(&page->log, "Bound to %d (%d)", 0, 1);
    return IMAGE_FONT;
}

Point _web_imageSize(void* user, ImageID) { return _page(user)->sheetSize; }

// ---- pointer, clock, close ----

Point _web_mousePos(void* user) {
    int xy[2] = {0, 0};
    if (!web_js_pointer(xy)) return {-1, -1};  // the pointer never came over the page
    return sys_windowToVirtual({xy[0], xy[1]}, _page(user)->shown);
}

bool _web_mouseClicked(void* user, Point* at) {
    int xy[2] = {0, 0};
    if (!web_js_clicked(xy)) return false;
    *at = sys_windowToVirtual({xy[0], xy[1]}, _page(user)->shown);
    return true;
}

double _web_getTime(void*) { return emscripten_get_now() / 1000.0; }

// The browser's animation frames pace the loop; a page never blocks.
void _web_sleep(void*, double) {}

bool _web_shouldClose(void* user) { return _page(user)->shouldClose; }

const SysPlatform kPagePlatform = {
    {_web_drawInit, _web_drawSprite, _web_drawString, _web_drawRectangle, _web_drawFinish, _web_loadImage,
     _web_imageSize},
    _keyStep,
    _web_mousePos,
    _web_mouseClicked,
    _web_getTime,
    _web_sleep,
    _web_shouldClose,
};

}  // namespace

WebPage* web_platformNew(Point resolution, LogTarget log) {
    // Zeroed, as the page's first frame expects: no canvas size shown yet, no sheet.
    WebPage* page = new WebPage();
    page->log = log;
    page->resolution = resolution;
    page->keys = sys_keyQueueNew();
    sys_framesInit(&page->frames, &kCanvasOutput, page);
    _tellKeys(page);
    return page;
}

void web_platformInstall(WebPage* page, SysState* sys) { sys_setPlatform(sys, &kPagePlatform, page); }

void web_platformForgetKeys(WebPage* page) {
    sys_keysForget(&page->keys);
    web_js_forgetClick();
}

Point web_platformToVirtual(const WebPage* page, Point canvas) { return sys_windowToVirtual(canvas, page->shown); }

// ---- what the page's script calls ----

extern "C" {

// A key event of the page: key number `id` (web.keyId's, by KeyboardEvent.code) went down
// (`kind` 0), repeats while held (1) or went up (2), typing `typed` (a code point, or
// SYS_TYPED_NOTHING or SYS_TYPED_UNKNOWN). 1 when the key means something here, so that the
// page keeps it from the browser (a scroll, a find).
EMSCRIPTEN_KEEPALIVE int web_keyEvent(WebPage* page, int id, int typed, int kind) {
    const auto at = static_cast<size_t>(id);
    const char* place = id >= 0 && at < page->places.size() ? page->places[at] : nullptr;
    if (kind == 2) {
        sys_keyUp(&page->keys, id);
        return 0;
    }
    const SysKeySet keys = sys_keyPress(place, typed);
    sys_keyDown(&page->keys, id, keys, kind == 1);
    return keys.inputs != 0 || keys.ui != 0 ? 1 : 0;
}

// The page lost the keyboard (another window, another tab): every key is let go.
EMSCRIPTEN_KEEPALIVE void web_keysLetGo(WebPage* page) { sys_keysLetGo(&page->keys); }

}  // extern "C"
