// The browser page's platform record; see web_platform.h. The page's script (page.js) keeps the
// key states, the pointer and the canvas; the calls below reach it through EM_JS functions that
// page.js backs (`web` object).
//
// Keys keep the desktop's meaning exactly: the core's key table (sys/keys.h), its names spelled
// in the page's physical key codes (web_keys.h) as the desktop spells them in GLFW's keys, and a
// key tapped between two samples reads down once at the next sample, as the desktop window's
// sticky keys. Frames are the core's too (sys/frame.h): this file composes them on the canvas.
//
// Everything the page's platform keeps between calls is one WebPage record, handed to every call
// as its `user`.
#include "web/web_platform.h"

#include <emscripten.h>

#include <cstdio>
#include <vector>

#include "base/logging.h"
#include "sys/frame.h"
#include "sys/keys.h"
#include "sys/sys.h"
#include "web/web_keys.h"

struct WebPage {
    LogTarget log;
    SysKeyMap keys;  // the key table as the page's key numbers (given by the script when told)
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

    SysFrames frames;

    // The canvas holds the virtual screen in its own pixels, and the page shows it scaled up by a
    // whole number with no smoothing. A frame is composed here and put on the canvas in one call:
    // a drawImage per glyph (two thousand of them on a full screen) cost the browser some 4 ms a
    // frame where it draws with a software GPU; composing and putting the frame costs well under 1.
    std::vector<uint32_t> pixels;  // RGBA, as the bytes lie in memory
};

// ---- the page's script (page.js: the `web` object) ----

EM_JS(int, web_js_keyId, (const char* code), { return web.keyId(UTF8ToString(code)); });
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

// Tells the script the key table's codes; it numbers them.
void _tellKeys(WebPage* page) {
    page->keys = sys_keyMap([](const char* name) { return web_js_keyId(web_keyCode(name)); });
}

WebPage* _page(void* user) { return static_cast<WebPage*>(user); }

// The keys' states are the script's: it needs nothing of the page's record.
bool _pressed(void*, int id) { return web_js_keyDown(id) != 0; }

bool _keyboardDown(void* user, Input input) {
    WebPage* page = _page(user);
    const SysKeyCodes& group = page->keys.inputs[input];
    return sys_keyboardDown(input, group.keys, group.count, page->keys.diagonals, page->diagonalDown, _pressed, page);
}

bool _uiKeyDown(void* user, UiKey key) {
    if (key == UIKEY_ANYKEY) return web_js_anyKeyPressed() != 0;
    const SysKeyCodes& group = _page(user)->keys.ui[key];
    return sys_anyKeyDown(group.keys, group.count, _pressed, user);
}

// ---- the canvas ----

uint32_t _rgba(int r, int g, int b) {
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 | 0xFF000000u;
}

// `src` over `dst` with coverage `alpha` (0 to 255), each channel rounded to the nearest.
uint32_t _over(uint32_t dst, int r, int g, int b, int alpha) {
    if (alpha >= 255) return _rgba(r, g, b);
    const auto mix = [alpha](int s, uint32_t d) { return (s * alpha + static_cast<int>(d & 0xFF) * (255 - alpha) + 127) / 255; };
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
                for (int x = x0; x < x1; ++x) row[x] = _over(row[x], op.colour.r, op.colour.g, op.colour.b, op.colour.a);
                continue;
            }
            // Nearest neighbour from the source rectangle, as the desktop's texture is sampled.
            const int sy = from.a.y + (y - to.a.y) * (from.b.y - from.a.y) / (to.b.y - to.a.y);
            if (sy < 0 || sy >= page->sheetSize.y) continue;
            for (int x = x0; x < x1; ++x) {
                const int sx = from.a.x + (x - to.a.x) * (from.b.x - from.a.x) / (to.b.x - to.a.x);
                if (sx < 0 || sx >= page->sheetSize.x) continue;
                const uint8_t* p = &page->sheet[(static_cast<size_t>(sy) * static_cast<size_t>(page->sheetSize.x) + static_cast<size_t>(sx)) * 4];
                if (p[3] != 0) row[x] = _over(row[x], p[0], p[1], p[2], p[3]);
            }
        }
    }
}

// The canvas keeps what was put on it: a frame equal to the one shown is not put again
// (sys_frameFinish), so an idle screen costs the page next to nothing.
void _put(void* user) {
    WebPage* page = _page(user);
    web_js_put(page->pixels.data(), page->windowSize.x, page->windowSize.y);
}

constexpr SysFrameOutput kCanvasOutput = {_compose, _put};

void _web_drawInit(void* user, Color col) {
    WebPage* page = _page(user);
    // The canvas is shown at the largest whole scale of the virtual screen that the page's free
    // area holds (never less than 1: the page scrolls instead), as a window would be letter-boxed.
    int available[2] = {0, 0};
    web_js_available(available);
    const Point resolution = page->resolution;
    const int scale = max(1, sys_letterbox({available[0], available[1]}, resolution).scale);
    if (scale != page->shownScale || page->windowSize != resolution) {
        page->windowSize = resolution;
        page->shownScale = scale;
        web_js_setCanvas(resolution.x, resolution.y, resolution.x * scale, resolution.y * scale);
        sys_frameLost(&page->frames);  // a canvas given a size is cleared
    }
    page->letterbox = sys_letterbox(page->windowSize, resolution);
    sys_frameStart(&page->frames, page->windowSize, col);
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
    sys_frameRectangle(&page->frames, {sys_virtualToWindow(rect.a, box), sys_virtualToWindow(rect.b, box)}, col);
}

void _web_drawFinish(void* user) {
    WebPage* page = _page(user);
    sys_frameFinish(&page->frames, page->letterbox.drawRect);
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
    sys_framesInit(&page->frames, &kCanvasOutput, page);
    _tellKeys(page);
    return page;
}

void web_platformInstall(WebPage* page, SysState* sys) { sys_setPlatform(sys, &kPagePlatform, page); }

void web_platformForgetKeys() { web_js_forgetKeys(); }
