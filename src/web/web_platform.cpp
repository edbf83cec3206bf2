// The browser page's platform record; see web_platform.h. The page's script (page.js) keeps the
// key states, the pointer and the canvas; the calls below reach it through EM_JS functions that
// page.js backs (`web` object).
//
// Keys keep the desktop's meaning exactly: the same inputs on the same keys (named by the
// page's physical key codes, as the desktop names its keys by position), and a key tapped
// between two samples reads down once at the next sample, as the desktop window's sticky keys.
//
// Everything the page's platform keeps between calls is one WebPage record, handed to every call
// as its `user`.
#include "web/web_platform.h"

#include <emscripten.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "base/logging.h"
#include "sys/sys.h"

namespace {

// ---- the key table: the desktop's, by the page's key codes ----

constexpr int kKeysPerInput = 4;
struct KeyGroup {
    const char* keys[kKeysPerInput];
    int count;
};
constexpr KeyGroup kKeyMap[INPUT_ANY] = {
    /* INPUT_UP */ {{"ArrowUp", "KeyK", "KeyW", "Numpad8"}, 4},
    /* INPUT_RIGHT */ {{"ArrowRight", "KeyL", "KeyD", "Numpad6"}, 4},
    /* INPUT_DOWN */ {{"ArrowDown", "KeyJ", "KeyS", "Numpad2"}, 4},
    /* INPUT_LEFT */ {{"ArrowLeft", "KeyH", "KeyA", "Numpad4"}, 4},
    /* INPUT_ESC */ {{"Escape"}, 1},
    /* INPUT_DIVE */ {{"KeyV"}, 1},
    /* INPUT_RISE */ {{"KeyR"}, 1},
    /* INPUT_PICKUP */ {{"KeyP"}, 1},
    /* INPUT_DROP */ {{"KeyO"}, 1},
    /* INPUT_USE */ {{"KeyU"}, 1},
    /* INPUT_0 .. INPUT_9: the main row, not the keypad */
    {{"Digit0"}, 1}, {{"Digit1"}, 1}, {{"Digit2"}, 1}, {{"Digit3"}, 1}, {{"Digit4"}, 1},
    {{"Digit5"}, 1}, {{"Digit6"}, 1}, {{"Digit7"}, 1}, {{"Digit8"}, 1}, {{"Digit9"}, 1},
    /* INPUT_WAIT */ {{"Period", "KeyZ", "Numpad5"}, 3},
};
static_assert(std::size(kKeyMap) == INPUT_ANY && INPUT_WAIT == INPUT_ANY - 1);

// The interface keys; '+' is the key of '=' on the main row (shifted or not) or the keypad's.
// UIKEY_ANYKEY has no keys of its own: it is any key press the page saw.
constexpr KeyGroup kUiKeyMap[UIKEY_MAX] = {
    /* UIKEY_PAUSE */ {{"Space"}, 1},
    /* UIKEY_FASTER */ {{"Equal", "NumpadAdd"}, 2},
    /* UIKEY_SLOWER */ {{"Minus", "NumpadSubtract"}, 2},
    /* UIKEY_STOP */ {{"Escape"}, 1},
    /* UIKEY_HELP */ {{"Slash", "F1"}, 2},
    /* UIKEY_HISTORY */ {{"KeyM"}, 1},
    /* UIKEY_ANYKEY */ {{}, 0},
    /* UIKEY_EXPLORE */ {{"KeyX"}, 1},
    /* UIKEY_TURN_BACK */ {{"ArrowLeft"}, 1},
    /* UIKEY_TURN_ON */ {{"ArrowRight"}, 1},
    /* UIKEY_PAGE_BACK */ {{"PageUp"}, 1},
    /* UIKEY_PAGE_ON */ {{"PageDown"}, 1},
    /* UIKEY_FIRST */ {{"Home"}, 1},
    /* UIKEY_LAST */ {{"End"}, 1},
    /* UIKEY_FATHOM_BACK */ {{"BracketLeft"}, 1},
    /* UIKEY_FATHOM_ON */ {{"BracketRight"}, 1},
    /* UIKEY_DEATH */ {{"KeyD"}, 1},
};
static_assert(std::size(kUiKeyMap) == UIKEY_MAX);

// The diagonal keys (SYS_DIAGONAL_INPUTS): keypad 7, 9, 1 and 3, and Home, Page Up, End and Page
// Down.
constexpr const char* kDiagonalKeys[SYS_DIAGONALS][2] = {
    {"Numpad7", "Home"}, {"Numpad9", "PageUp"}, {"Numpad1", "End"}, {"Numpad3", "PageDown"}};

// The tables above as the page tells them, each key with its place: the table (the inputs, the
// interface keys, the diagonals) and the entry in it, so that the page's own buttons press exactly
// the keys of the keyboard.
enum KeyTable { kTableInputs = 0, kTableUiKeys = 1, kTableDiagonals = 2 };

// The tables above as the page's key numbers (given by the script when the names are told).
struct KeyIds {
    int keys[kKeysPerInput];
    int count;
};

// A frame's drawing: per operation the image (-1 for a solid rectangle), the target rectangle in
// canvas pixels, then the source rectangle in sheet pixels or the colour.
constexpr int kOpInts = 9;
struct Frame {
    Point window;
    Color clear;
    std::vector<int32_t> ops;
};

}  // namespace

struct WebPage {
    LogTarget log;
    KeyIds inputKeys[INPUT_ANY];
    KeyIds uiKeys[UIKEY_MAX];
    int diagonalKeys[SYS_DIAGONALS][2];
    bool diagonalDown[SYS_DIAGONALS];  // read once per sample (sys_keyboardDown)

    Point resolution;
    Point windowSize;         // the canvas, in its own pixels: the virtual screen's
    int shownScale;           // how many page pixels show one canvas pixel
    SysLetterbox letterbox;   // where the virtual screen lies on it
    bool shouldClose;

    // One image: the font sheet, decoded by the page (RGBA); its opaque-pixel coverage lets
    // drawing skip empty cells as the desktop does.
    Point sheetSize;
    std::vector<uint8_t> sheet;
    std::vector<int32_t> coverage;
    bool sheetLoaded;

    Frame frames[2];  // the frame being recorded and the one on the canvas, alternately
    int recording;
    bool screenValid;

    // The canvas holds the virtual screen in its own pixels, and the page shows it scaled up by a
    // whole number with no smoothing. A frame is composed here and put on the canvas in one call:
    // a drawImage per glyph (two thousand of them on a full screen) cost the browser some 4 ms a
    // frame where it draws with a software GPU; composing and putting the frame costs well under 1.
    std::vector<uint32_t> pixels;  // RGBA, as the bytes lie in memory
};

// ---- the page's script (page.js: the `web` object) ----

EM_JS(int, web_js_keyId, (const char* code, int table, int entry), { return web.keyId(UTF8ToString(code), table, entry); });
EM_JS(int, web_js_keyDown, (int id), { return web.keyDown(id); });
EM_JS(int, web_js_anyKeyPressed, (), { return web.anyKeyPressed(); });
EM_JS(void, web_js_forgetKeys, (), { web.forgetKeys(); });
EM_JS(int, web_js_pointer, (int* xy), { return web.pointer(xy); });
EM_JS(int, web_js_clicked, (int* xy), { return web.clicked(xy); });
EM_JS(void, web_js_available, (int* wh), { web.available(wh); });
EM_JS(void, web_js_setCanvas, (int w, int h, int shownW, int shownH), { web.setCanvas(w, h, shownW, shownH); });
EM_JS(void, web_js_put, (const uint32_t* pixels, int w, int h), { web.put(pixels, w, h); });
EM_JS(int, web_js_sheetSize, (int* wh, char* reason, int reasonSize), { return web.sheetSize(wh, reason, reasonSize); });
EM_JS(void, web_js_sheetPixels, (uint8_t* rgba), { web.sheetPixels(rgba); });

namespace {

KeyIds _ids(const KeyGroup& group, KeyTable table, int entry) {
    KeyIds ids{};
    ids.count = group.count;
    for (int i = 0; i < group.count; ++i) ids.keys[i] = web_js_keyId(group.keys[i], table, entry);
    return ids;
}

void _tellKeys(WebPage* page) {
    for (int i = 0; i < INPUT_ANY; ++i) page->inputKeys[i] = _ids(kKeyMap[i], kTableInputs, i);
    for (int i = 0; i < UIKEY_MAX; ++i) page->uiKeys[i] = _ids(kUiKeyMap[i], kTableUiKeys, i);
    for (int i = 0; i < SYS_DIAGONALS; ++i)
        for (int j = 0; j < 2; ++j) page->diagonalKeys[i][j] = web_js_keyId(kDiagonalKeys[i][j], kTableDiagonals, i);
}

WebPage* _page(void* user) { return static_cast<WebPage*>(user); }

// The keys' states are the script's: it needs nothing of the page's record.
bool _pressed(void*, int id) { return web_js_keyDown(id) != 0; }

bool _keyboardDown(void* user, Input input) {
    WebPage* page = _page(user);
    const KeyIds& group = page->inputKeys[input];
    return sys_keyboardDown(input, group.keys, group.count, page->diagonalKeys, page->diagonalDown, _pressed, page);
}

bool _uiKeyDown(void* user, UiKey key) {
    if (key == UIKEY_ANYKEY) return web_js_anyKeyPressed() != 0;
    const KeyIds& group = _page(user)->uiKeys[key];
    return sys_anyKeyDown(group.keys, group.count, _pressed, user);
}

// ---- the canvas ----

constexpr Color kBarColour = {23, 20, 27, 255};

uint32_t _rgba(int r, int g, int b) {
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 | 0xFF000000u;
}

// `src` over `dst` with coverage `alpha` (0 to 255), each channel rounded to the nearest.
uint32_t _over(uint32_t dst, int r, int g, int b, int alpha) {
    if (alpha >= 255) return _rgba(r, g, b);
    const auto mix = [alpha](int s, uint32_t d) { return (s * alpha + static_cast<int>(d & 0xFF) * (255 - alpha) + 127) / 255; };
    return _rgba(mix(r, dst), mix(g, dst >> 8), mix(b, dst >> 16));
}

void _compose(WebPage* page, const Frame& frame) {
    const int width = frame.window.x, height = frame.window.y;
    page->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), _rgba(frame.clear.r, frame.clear.g, frame.clear.b));
    for (size_t at = 0; at + kOpInts <= frame.ops.size(); at += kOpInts) {
        const int32_t* op = &frame.ops[at];
        const Rectangle to = {{op[1], op[2]}, {op[3], op[4]}};
        const int x0 = max(to.a.x, 0), x1 = min(to.b.x, width), y0 = max(to.a.y, 0), y1 = min(to.b.y, height);
        for (int y = y0; y < y1; ++y) {
            uint32_t* row = &page->pixels[static_cast<size_t>(y) * static_cast<size_t>(width)];
            if (op[0] < 0) {
                for (int x = x0; x < x1; ++x) row[x] = _over(row[x], op[5], op[6], op[7], op[8]);
                continue;
            }
            // Nearest neighbour from the source rectangle, as the desktop's texture is sampled.
            const int sy = op[6] + (y - to.a.y) * (op[8] - op[6]) / (to.b.y - to.a.y);
            if (sy < 0 || sy >= page->sheetSize.y) continue;
            for (int x = x0; x < x1; ++x) {
                const int sx = op[5] + (x - to.a.x) * (op[7] - op[5]) / (to.b.x - to.a.x);
                if (sx < 0 || sx >= page->sheetSize.x) continue;
                const uint8_t* p = &page->sheet[(static_cast<size_t>(sy) * static_cast<size_t>(page->sheetSize.x) + static_cast<size_t>(sx)) * 4];
                if (p[3] != 0) row[x] = _over(row[x], p[0], p[1], p[2], p[3]);
            }
        }
    }
}

void _record(WebPage* page, int32_t image, Rectangle screen, int32_t a, int32_t b, int32_t c, int32_t d) {
    const int32_t op[kOpInts] = {image, screen.a.x, screen.a.y, screen.b.x, screen.b.y, a, b, c, d};
    std::vector<int32_t>& ops = page->frames[page->recording].ops;
    ops.insert(ops.end(), op, op + kOpInts);
}

void _rectangle(WebPage* page, Rectangle rect, Color col) {
    if (rect.a.x == rect.b.x || rect.a.y == rect.b.y) return;  // nothing to cover
    _record(page, -1, rect, col.r, col.g, col.b, col.a);
}

void _web_drawInit(void* user, Color col) {
    WebPage* page = _page(user);
    // The canvas is shown at the largest whole scale of the virtual screen that the page's free
    // area holds, counted in the screen's own pixels (never less than 1: the page shrinks the
    // picture to fit instead), as a window would be letter-boxed.
    int available[2] = {0, 0};
    web_js_available(available);
    const Point resolution = page->resolution;
    const int scale = max(1, sys_letterbox({available[0], available[1]}, resolution).scale);
    if (scale != page->shownScale || page->windowSize != resolution) {
        page->windowSize = resolution;
        page->shownScale = scale;
        web_js_setCanvas(resolution.x, resolution.y, resolution.x * scale, resolution.y * scale);
        page->screenValid = false;  // a canvas given a size is cleared
    }
    page->letterbox = sys_letterbox(page->windowSize, resolution);
    Frame& frame = page->frames[page->recording];
    frame.ops.clear();  // keeps its room for the next frame
    frame.window = page->windowSize;
    frame.clear = col;
}

void _web_drawSprite(void* user, SpriteData spriteData, Point frame, Point pos) {
    WebPage* page = _page(user);
    const SysSpriteQuad quad = sys_spriteQuad(spriteData, frame, pos, page->letterbox, page->sheetSize);
    // A cell without an opaque pixel (a space, a never-seen map cell) changes nothing on screen.
    if (!page->coverage.empty() && sys_coverageEmpty(page->coverage.data(), page->sheetSize, quad.source)) return;
    if (quad.screen.a.x == quad.screen.b.x || quad.screen.a.y == quad.screen.b.y) return;
    _record(page, spriteData.image, quad.screen, quad.source.a.x, quad.source.a.y, quad.source.b.x, quad.source.b.y);
}

void _web_drawString(void* user, Point pos, const char* string, int len, int colour) {
    sys_drawStringBySprites(pos, string, len, colour, _web_drawSprite, user);
}

void _web_drawRectangle(void* user, Rectangle rect, Color col) {
    WebPage* page = _page(user);
    const SysLetterbox box = page->letterbox;
    _rectangle(page, {sys_virtualToWindow(rect.a, box), sys_virtualToWindow(rect.b, box)}, col);
}

bool _sameFrame(const Frame& a, const Frame& b) {
    return a.window == b.window && a.clear.r == b.clear.r && a.clear.g == b.clear.g && a.clear.b == b.clear.b &&
           a.clear.a == b.clear.a && a.ops == b.ops;
}

// The canvas keeps what was drawn on it: a frame equal to the one shown is not drawn again, so an
// idle screen costs the page next to nothing.
void _web_drawFinish(void* user) {
    WebPage* page = _page(user);
    Rectangle bars[4];
    sys_letterboxBars(page->windowSize, page->letterbox.drawRect, bars);
    for (const Rectangle& bar : bars) _rectangle(page, bar, kBarColour);
    Frame& frame = page->frames[page->recording];
    if (page->screenValid && _sameFrame(frame, page->frames[1 - page->recording])) return;
    _compose(page, frame);
    web_js_put(page->pixels.data(), frame.window.x, frame.window.y);
    page->screenValid = true;
    page->recording = 1 - page->recording;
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
    return sys_windowToVirtual({xy[0], xy[1]}, _page(user)->letterbox);
}

bool _web_mouseClicked(void* user, Point* at) {
    int xy[2] = {0, 0};
    if (!web_js_clicked(xy)) return false;
    *at = sys_windowToVirtual({xy[0], xy[1]}, _page(user)->letterbox);
    return true;
}

double _web_getTime(void*) { return emscripten_get_now() / 1000.0; }

// The browser's animation frames pace the loop; a page never blocks.
void _web_sleep(void*, double) {}

bool _web_shouldClose(void* user) { return _page(user)->shouldClose; }

const SysPlatform kPagePlatform = {
    {_web_drawInit, _web_drawSprite, _web_drawString, _web_drawRectangle, _web_drawFinish, _web_loadImage,
     _web_imageSize},
    _keyboardDown,
    _uiKeyDown,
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
    _tellKeys(page);
    return page;
}

void web_platformInstall(WebPage* page, SysState* sys) { sys_setPlatform(sys, &kPagePlatform, page); }

void web_platformForgetKeys() { web_js_forgetKeys(); }
