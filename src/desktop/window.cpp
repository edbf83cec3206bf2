// The windowed half of the platform layer: the GLFW 3 window, clock, keyboard and cursor, and
// drawing with OpenGL 1.1 (immediate mode, GLU projection) from images loaded by DevIL.
// The arithmetic (letter-box, sprite corners, coverage, frame pacing) lives in screen.cpp; the
// input tables and press detection in sys.cpp, which asks this file's keyboard sampler; the
// public drawing calls in draw.cpp, which forward to the drawing backend that sys_init installs.
//
// A frame's quads are recorded between sys_drawInit and sys_drawFinish and sent to OpenGL there.
// A frame equal to the one on screen, quad for quad, is not drawn and swapped again (unless the
// window system asks for a refresh): an idle screen then costs next to nothing, which matters on
// software renderers, where every quad and every swap is paid for by the CPU.
//
// Everything the window keeps between calls is one SysWindow record, made by sys_init and handed
// to every call of the platform as its `user` (and to GLFW's callbacks as the window's user
// pointer); sys_close frees it.
#include <GL/gl.h>
#include <GL/glu.h>
#include <GLFW/glfw3.h>
#include <IL/il.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

#include "base/logging.h"
#include "sys/sys.h"

namespace {

struct Image {
    GLuint gluint;                  // the OpenGL texture name
    Point size;                     // width and height in pixels once loaded
    std::vector<int32_t> coverage;  // opaque-pixel running totals (sys_buildCoverage)
};

constexpr Color kBarColour = {23, 20, 27, 255};
constexpr const char* kWindowTitle = "Murk Shoal";

// One quad of a frame, in window pixels: a sprite (`image` >= 0, textured from `texture`) or a
// solid rectangle (`image` -1, in `colour`). Plain 32-bit fields without padding, so that
// frames compare with memcmp.
struct DrawOp {
    int32_t image;
    Rectangle screen;
    FRectangle texture;
    Color colour;
};
static_assert(sizeof(DrawOp) == 13 * sizeof(int32_t));

// Far above a full scene (1200 map cells, the creatures and items, 20 message lines, the status
// lines); a fuller frame is drawn in parts as it comes.
constexpr int kMaxDrawOps = 8192;
struct Frame {
    Point window;
    Color clear;
    int count;
    bool partlyDrawn;  // the list overflowed and was sent to OpenGL before the frame ended
    DrawOp ops[kMaxDrawOps];
};
// The key map: the keys of each logical input, in the order they are asked.
constexpr int kKeysPerInput = 4;
struct KeyGroup {
    int keys[kKeysPerInput];
    int count;
};
constexpr KeyGroup kKeyMap[INPUT_ANY] = {
    /* INPUT_UP */ {{GLFW_KEY_UP, GLFW_KEY_K, GLFW_KEY_W, GLFW_KEY_KP_8}, 4},
    /* INPUT_RIGHT */ {{GLFW_KEY_RIGHT, GLFW_KEY_L, GLFW_KEY_D, GLFW_KEY_KP_6}, 4},
    /* INPUT_DOWN */ {{GLFW_KEY_DOWN, GLFW_KEY_J, GLFW_KEY_S, GLFW_KEY_KP_2}, 4},
    /* INPUT_LEFT */ {{GLFW_KEY_LEFT, GLFW_KEY_H, GLFW_KEY_A, GLFW_KEY_KP_4}, 4},
    /* INPUT_ESC */ {{GLFW_KEY_ESCAPE}, 1},
    /* INPUT_DIVE */ {{GLFW_KEY_V}, 1},
    /* INPUT_RISE */ {{GLFW_KEY_R}, 1},
    /* INPUT_PICKUP */ {{GLFW_KEY_P}, 1},
    /* INPUT_DROP */ {{GLFW_KEY_O}, 1},
    /* INPUT_USE */ {{GLFW_KEY_U}, 1},
    /* INPUT_0 .. INPUT_9: the main row, not the keypad */
    {{GLFW_KEY_0}, 1}, {{GLFW_KEY_1}, 1}, {{GLFW_KEY_2}, 1}, {{GLFW_KEY_3}, 1}, {{GLFW_KEY_4}, 1},
    {{GLFW_KEY_5}, 1}, {{GLFW_KEY_6}, 1}, {{GLFW_KEY_7}, 1}, {{GLFW_KEY_8}, 1}, {{GLFW_KEY_9}, 1},
    /* INPUT_WAIT */ {{GLFW_KEY_PERIOD, GLFW_KEY_Z, GLFW_KEY_KP_5}, 3},
};
static_assert(std::size(kKeyMap) == INPUT_ANY && INPUT_WAIT == INPUT_ANY - 1);

// The interface keys; '+' is the key of '=' on the main row (shifted or not) or the keypad's.
// UIKEY_ANYKEY has no keys of its own: it is any key press the window saw (see _sys_keyCallback).
constexpr KeyGroup kUiKeyMap[UIKEY_MAX] = {
    /* UIKEY_PAUSE */ {{GLFW_KEY_SPACE}, 1},
    /* UIKEY_FASTER */ {{GLFW_KEY_EQUAL, GLFW_KEY_KP_ADD}, 2},
    /* UIKEY_SLOWER */ {{GLFW_KEY_MINUS, GLFW_KEY_KP_SUBTRACT}, 2},
    /* UIKEY_STOP */ {{GLFW_KEY_ESCAPE}, 1},
    /* UIKEY_HELP */ {{GLFW_KEY_SLASH, GLFW_KEY_F1}, 2},
    /* UIKEY_HISTORY */ {{GLFW_KEY_M}, 1},
    /* UIKEY_ANYKEY */ {{}, 0},
    /* UIKEY_EXPLORE */ {{GLFW_KEY_X}, 1},
    /* UIKEY_TURN_BACK */ {{GLFW_KEY_LEFT}, 1},
    /* UIKEY_TURN_ON */ {{GLFW_KEY_RIGHT}, 1},
    /* UIKEY_PAGE_BACK */ {{GLFW_KEY_PAGE_UP}, 1},
    /* UIKEY_PAGE_ON */ {{GLFW_KEY_PAGE_DOWN}, 1},
    /* UIKEY_FIRST */ {{GLFW_KEY_HOME}, 1},
    /* UIKEY_LAST */ {{GLFW_KEY_END}, 1},
    /* UIKEY_FATHOM_BACK */ {{GLFW_KEY_LEFT_BRACKET}, 1},
    /* UIKEY_FATHOM_ON */ {{GLFW_KEY_RIGHT_BRACKET}, 1},
    /* UIKEY_DEATH */ {{GLFW_KEY_D}, 1},
};
static_assert(std::size(kUiKeyMap) == UIKEY_MAX);

// The diagonal keys (SYS_DIAGONAL_INPUTS): keypad 7, 9, 1 and 3, and Home, Page Up, End and Page
// Down (what the keypad sends without Num Lock).
constexpr int kDiagonalKeys[SYS_DIAGONALS][2] = {
    {GLFW_KEY_KP_7, GLFW_KEY_HOME}, {GLFW_KEY_KP_9, GLFW_KEY_PAGE_UP},
    {GLFW_KEY_KP_1, GLFW_KEY_END}, {GLFW_KEY_KP_3, GLFW_KEY_PAGE_DOWN}};
// The window and everything its calls keep between them.
struct SysWindow {
    const LogTarget* log;  // the log of the session whose window this is
    GLFWwindow* window;
    Point resolution;
    int pixel_scale;
    Point windowSize;
    Rectangle drawRect;
    bool shouldClose;
    int nextImage;
    Image images[IMAGE_MAX];
    Frame frames[2];        // the frame being recorded and the one on screen, alternately
    int recording;          // index of the frame being recorded
    bool screenValid;       // the other frame is what the window shows
    bool refreshRequested;  // the window system lost the picture (exposed, damaged)
    bool diagonalDown[SYS_DIAGONALS];  // read once per sample (sys_keyboardDown)
    bool anyKeyPressed;                // a key went down since UIKEY_ANYKEY was last asked
    // A left click waits here until the next sample asks for it, with where it was made: the
    // pointer may have moved on by then.
    bool clicked;
    Point clickPos;
    Point lastAskedSize;  // the last too-small size asked about (sys_windowFitRequest)
};

SysWindow* _win(void* user) { return static_cast<SysWindow*>(user); }
SysWindow* _windowOf(GLFWwindow* window) { return static_cast<SysWindow*>(glfwGetWindowUserPointer(window)); }

bool _sys_pressed(void* user, int key) { return glfwGetKey(_win(user)->window, key) == GLFW_PRESS; }

bool _sys_keyboardDown(void* user, Input input) {
    SysWindow* w = _win(user);
    const KeyGroup& group = kKeyMap[input];
    return sys_keyboardDown(input, group.keys, group.count, kDiagonalKeys, w->diagonalDown, _sys_pressed, w);
}

bool _sys_uiKeyDown(void* user, UiKey key) {
    SysWindow* w = _win(user);
    if (key == UIKEY_ANYKEY) {
        const bool pressed = w->anyKeyPressed;
        w->anyKeyPressed = false;
        return pressed;
    }
    const KeyGroup& group = kUiKeyMap[key];
    return sys_anyKeyDown(group.keys, group.count, _sys_pressed, w);
}

void _sys_keyCallback(GLFWwindow* window, int, int, int action, int) {
    if (action == GLFW_PRESS) _windowOf(window)->anyKeyPressed = true;
}

Point _win_mousePos(void* user);

void _sys_mouseButtonCallback(GLFWwindow* window, int button, int action, int) {
    if (button != GLFW_MOUSE_BUTTON_LEFT || action != GLFW_PRESS) return;
    SysWindow* w = _windowOf(window);
    w->clicked = true;
    w->clickPos = _win_mousePos(w);
}

void _sys_close_callback(GLFWwindow* window) { _windowOf(window)->shouldClose = true; }

SysLetterbox _sys_box(const SysWindow* w) { return {w->pixel_scale, w->drawRect}; }

void _sys_refresh_callback(GLFWwindow* window) { _windowOf(window)->refreshRequested = true; }

// The size limits below hold where a window manager keeps to them; where none does (or one lets
// the window be made smaller anyway), the window asks to be one virtual screen again.
void _sys_size_callback(GLFWwindow* window, int width, int height) {
    SysWindow* w = _windowOf(window);
    Point ask{};
    if (sys_windowFitRequest({width, height}, w->resolution, &w->lastAskedSize, &ask)) glfwSetWindowSize(window, ask.x, ask.y);
}

float _sys_channel(int32_t value) { return static_cast<float>(value) / 255.0f; }

bool _sys_sameColour(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

void _sys_quadVertices(const DrawOp& op, bool textured) {
    const Rectangle& s = op.screen;
    const FRectangle& t = op.texture;
    if (textured) glTexCoord2f(t.a.x, t.a.y);
    glVertex2i(s.a.x, s.a.y);
    if (textured) glTexCoord2f(t.b.x, t.a.y);
    glVertex2i(s.b.x, s.a.y);
    if (textured) glTexCoord2f(t.b.x, t.b.y);
    glVertex2i(s.b.x, s.b.y);
    if (textured) glTexCoord2f(t.a.x, t.b.y);
    glVertex2i(s.a.x, s.b.y);
}

// Sends a frame's quads to OpenGL in order, all alpha-blended. Consecutive sprites of one image
// share one glBegin span and one state set-up: switching texturing for every glyph costs a
// software renderer more than drawing it.
void _sys_render(const SysWindow* w, const Frame& frame, bool clearFirst) {
    glViewport(0, 0, frame.window.x, frame.window.y);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0.0, frame.window.x, frame.window.y, 0.0);  // window pixels, y downward
    if (clearFirst) {
        glClearColor(_sys_channel(frame.clear.r), _sys_channel(frame.clear.g), _sys_channel(frame.clear.b),
                     _sys_channel(frame.clear.a));
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    int i = 0;
    while (i < frame.count) {
        const DrawOp& first = frame.ops[i];
        if (first.image < 0) {
            glColor4f(_sys_channel(first.colour.r), _sys_channel(first.colour.g), _sys_channel(first.colour.b),
                      _sys_channel(first.colour.a));
            glBegin(GL_QUADS);
            _sys_quadVertices(first, false);
            glEnd();
            ++i;
            continue;
        }
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, w->images[first.image].gluint);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);  // the texture's own colours and transparency, unchanged
        glBegin(GL_QUADS);
        for (; i < frame.count && frame.ops[i].image == first.image; ++i) _sys_quadVertices(frame.ops[i], true);
        glEnd();
        glDisable(GL_TEXTURE_2D);
    }
    glDisable(GL_BLEND);
}

// True when `frame` would put on screen exactly what `shown` put there.
bool _sys_sameFrame(const Frame& frame, const Frame& shown) {
    return frame.window == shown.window && _sys_sameColour(frame.clear, shown.clear) &&
           frame.count == shown.count &&
           std::memcmp(frame.ops, shown.ops, sizeof(DrawOp) * static_cast<size_t>(frame.count)) == 0;
}

void _sys_record(SysWindow* w, const DrawOp& op) {
    Frame& frame = w->frames[w->recording];
    if (frame.count == kMaxDrawOps) {
        _sys_render(w, frame, !frame.partlyDrawn);
        frame.partlyDrawn = true;
        frame.count = 0;
    }
    frame.ops[frame.count++] = op;
}

// A solid rectangle in window pixels.
void _sys_drawRectangle(SysWindow* w, Rectangle rect, Color col) {
    if (rect.a.x == rect.b.x || rect.a.y == rect.b.y) return;  // nothing to cover
    DrawOp op{};
    op.image = -1;
    op.screen = rect;
    op.colour = col;
    _sys_record(w, op);
}

// The window's platform record, defined with the drawing calls below.
extern const SysPlatform kWindowPlatform;

}  // namespace

// ---- lifecycle, clock, cursor -----------------------------------------------------------------

void sys_init(SysState* sys, Point resolution, int pixel_scale) {
    // On the heap, zeroed: the two frames alone take most of a megabyte.
    SysWindow* w = new SysWindow();
    w->log = &sys->log;
    w->resolution = resolution;
    w->pixel_scale = pixel_scale;
    w->shouldClose = false;
    w->nextImage = 0;

    LOG(w->log, "Initialize GLFW");
    if (glfwInit() != GLFW_TRUE) {
        LOG(w->log, "Failed to initialize GLFW");
        std::exit(1);
    }

    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    w->window = glfwCreateWindow(resolution.x * pixel_scale, resolution.y * pixel_scale, kWindowTitle,
                                 nullptr, nullptr);
    if (w->window == nullptr) {
        LOG(w->log, "Failed to open GLFW window");
        glfwTerminate();
        std::exit(1);
    }
    // Before any callback is set: each finds the record through the window.
    glfwSetWindowUserPointer(w->window, w);
    glfwMakeContextCurrent(w->window);
    glfwSetWindowTitle(w->window, kWindowTitle);
    glfwSetInputMode(w->window, GLFW_STICKY_KEYS, GLFW_TRUE);
    glfwSwapInterval(1);
    glfwSetWindowCloseCallback(w->window, _sys_close_callback);
    glfwSetWindowRefreshCallback(w->window, _sys_refresh_callback);
    // Below one virtual screen the letter-box has no whole scale and the window goes blank. The
    // limits are in screen coordinates, which a framebuffer matches or exceeds.
    glfwSetWindowSizeLimits(w->window, resolution.x, resolution.y, GLFW_DONT_CARE, GLFW_DONT_CARE);
    w->lastAskedSize = {0, 0};
    glfwSetWindowSizeCallback(w->window, _sys_size_callback);
    glfwSetKeyCallback(w->window, _sys_keyCallback);
    w->clicked = false;
    glfwSetMouseButtonCallback(w->window, _sys_mouseButtonCallback);
    sys_setPlatform(sys, &kWindowPlatform, w);

    LOG(w->log, "Initialize DevIL");
    ilInit();
    // The sheet's top row must come first in memory: it becomes texture row 0.
    ilEnable(IL_ORIGIN_SET);
    ilOriginFunc(IL_ORIGIN_UPPER_LEFT);

    GLuint names[IMAGE_MAX];
    glGenTextures(IMAGE_MAX, names);
    for (int i = 0; i < IMAGE_MAX; ++i) w->images[i] = {names[i], {0, 0}, {}};
}

void sys_close(SysState* sys) {
    // The record is the platform's user while the window's platform is installed.
    SysWindow* w = sys_platform(sys) == &kWindowPlatform ? _win(sys->platformUser) : nullptr;
    sys_setPlatform(sys, nullptr, nullptr);
    glfwTerminate();
    delete w;
}

void sys_waitEvents(SysState* sys, double seconds) {
    if (sys_platform(sys) != &kWindowPlatform || seconds <= 0.0) return;
    glfwWaitEventsTimeout(seconds);
}

namespace {

bool _win_shouldClose(void* user) { return _win(user)->shouldClose; }

double _win_getTime(void*) { return glfwGetTime(); }

void _win_sleep(void*, double seconds) {
    if (seconds <= 0.0) return;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

Point _win_mousePos(void* user) {
    const SysWindow* w = _win(user);
    double x = 0.0;
    double y = 0.0;
    glfwGetCursorPos(w->window, &x, &y);
    // The cursor comes in screen coordinates, the letter-box in framebuffer pixels; they differ
    // on high-density displays.
    int windowW = 0;
    int windowH = 0;
    glfwGetWindowSize(w->window, &windowW, &windowH);
    if (windowW > 0 && windowH > 0) {
        x = x * w->windowSize.x / windowW;
        y = y * w->windowSize.y / windowH;
    }
    return sys_windowToVirtual({static_cast<int>(x), static_cast<int>(y)}, _sys_box(w));
}

bool _win_mouseClicked(void* user, Point* at) {
    SysWindow* w = _win(user);
    if (!w->clicked) return false;
    w->clicked = false;
    *at = w->clickPos;
    return true;
}

}  // namespace

// ---- drawing ----------------------------------------------------------------------------------

namespace {

void _gl_drawInit(void* user, Color col) {
    SysWindow* w = _win(user);
    glfwGetFramebufferSize(w->window, &w->windowSize.x, &w->windowSize.y);
    const SysLetterbox box = sys_letterbox(w->windowSize, w->resolution);
    w->pixel_scale = box.scale;
    w->drawRect = box.drawRect;

    Frame& frame = w->frames[w->recording];
    frame.window = w->windowSize;
    frame.clear = col;
    frame.count = 0;
    frame.partlyDrawn = false;
}

void _gl_drawSprite(void* user, SpriteData spriteData, Point frame, Point pos) {
    SysWindow* w = _win(user);
    const Image& image = w->images[spriteData.image];
    const SysSpriteQuad quad = sys_spriteQuad(spriteData, frame, pos, _sys_box(w), image.size);
    // A cell without an opaque pixel (a space, a never-seen map cell) changes nothing on screen.
    if (!image.coverage.empty() && sys_coverageEmpty(image.coverage.data(), image.size, quad.source)) return;
    if (quad.screen.a.x == quad.screen.b.x || quad.screen.a.y == quad.screen.b.y) return;  // scale 0
    DrawOp op{};
    op.image = spriteData.image;
    op.screen = quad.screen;
    op.texture = quad.texture;
    _sys_record(w, op);
}

void _gl_drawString(void* user, Point pos, const char* string, int len, int colour) {
    sys_drawStringBySprites(pos, string, len, colour, _gl_drawSprite, user);
}

void _gl_drawRectangle(void* user, Rectangle rect, Color col) {
    SysWindow* w = _win(user);
    const SysLetterbox box = _sys_box(w);
    _sys_drawRectangle(w, {sys_virtualToWindow(rect.a, box), sys_virtualToWindow(rect.b, box)}, col);
}

void _gl_drawFinish(void* user) {
    SysWindow* w = _win(user);
    Rectangle bars[4];
    sys_letterboxBars(w->windowSize, w->drawRect, bars);
    for (const Rectangle& bar : bars) _sys_drawRectangle(w, bar, kBarColour);

    Frame& frame = w->frames[w->recording];
    const bool unchanged = w->screenValid && !w->refreshRequested && !frame.partlyDrawn &&
                           _sys_sameFrame(frame, w->frames[1 - w->recording]);
    if (!unchanged) {
        _sys_render(w, frame, !frame.partlyDrawn);
        // Waits for the display where vertical sync works.
        glfwSwapBuffers(w->window);
        w->refreshRequested = false;
        w->screenValid = !frame.partlyDrawn;  // an overflowed list no longer holds the whole frame
        w->recording = 1 - w->recording;
    }
    // Key states, the close request and refresh requests change here.
    glfwPollEvents();
}

// ---- images -----------------------------------------------------------------------------------

// Logs why `name` cannot be used (naming the file), then the line that says what failed, and asks
// to close: the program runs one frame, saves and ends.
ImageID _sys_imageFailed(SysWindow* w, const char* name, const char* reason, bool converting) {
    LOG(w->log, "Cannot use %s as a sprite sheet: %s.", name, reason);
    if (converting)
        LOG(w->log, "Failed to convert image.");
    else
        LOG(w->log, "Failed to load spritesheet.");
    w->shouldClose = true;
    return static_cast<ImageID>(0);
}

ImageID _gl_loadImage(void* user, const char* name) {
    SysWindow* w = _win(user);
    if (w->nextImage >= IMAGE_MAX) {
        LOG(w->log, "Ran out of image slots.");
        w->shouldClose = true;
        return static_cast<ImageID>(0);
    }
    LOG(w->log, "Loading %s.", name);

    // The file is read and its size checked here, so that DevIL never opens a FIFO or decodes an
    // image that would not fit in memory or in a texture.
    std::vector<uint8_t> bytes;
    Point size{};
    char reason[160];
    if (!sys_readSheetFile(name, &bytes, &size, reason, sizeof reason)) return _sys_imageFailed(w, name, reason, false);
    GLint maxTexture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    if (maxTexture > 0 && (size.x > maxTexture || size.y > maxTexture)) {
        std::snprintf(reason, sizeof reason, "%d x %d pixels, larger than this OpenGL's textures may be (%d)",
                      size.x, size.y, static_cast<int>(maxTexture));
        return _sys_imageFailed(w, name, reason, false);
    }

    ILuint ilImage = 0;
    ilGenImages(1, &ilImage);
    ilBindImage(ilImage);
    struct ImageDeleter {
        ILuint image;
        ~ImageDeleter() { ilDeleteImages(1, &image); }
    } deleter{ilImage};
    if (!ilLoadL(IL_PNG, bytes.data(), static_cast<ILuint>(bytes.size()))) {
        std::snprintf(reason, sizeof reason, "the PNG image cannot be decoded (DevIL error 0x%04x)",
                      static_cast<unsigned>(ilGetError()));
        return _sys_imageFailed(w, name, reason, false);
    }
    if (!ilConvertImage(IL_RGBA, IL_UNSIGNED_BYTE)) {
        std::snprintf(reason, sizeof reason, "it cannot be converted to 8-bit RGBA (DevIL error 0x%04x)",
                      static_cast<unsigned>(ilGetError()));
        return _sys_imageFailed(w, name, reason, true);
    }
    const Point decoded = {ilGetInteger(IL_IMAGE_WIDTH), ilGetInteger(IL_IMAGE_HEIGHT)};
    if (decoded.x != size.x || decoded.y != size.y || ilGetData() == nullptr) {
        std::snprintf(reason, sizeof reason, "it decodes to %d x %d pixels, not the %d x %d of its header",
                      decoded.x, decoded.y, size.x, size.y);
        return _sys_imageFailed(w, name, reason, false);
    }

    Image& slot = w->images[w->nextImage];
    glBindTexture(GL_TEXTURE_2D, slot.gluint);
    // Whole-number scales and no smoothing keep every glyph pixel exact.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    slot.size = size;
    glTexImage2D(GL_TEXTURE_2D, 0, ilGetInteger(IL_IMAGE_BPP), slot.size.x, slot.size.y, 0,
                 static_cast<GLenum>(ilGetInteger(IL_IMAGE_FORMAT)), GL_UNSIGNED_BYTE, ilGetData());
    slot.coverage.assign(static_cast<size_t>(slot.size.x + 1) * static_cast<size_t>(slot.size.y + 1), 0);
    sys_buildCoverage(ilGetData(), slot.size, slot.coverage.data());

    LOG(w->log, "Bound to %d (%d)", w->nextImage, static_cast<int>(slot.gluint));
    return static_cast<ImageID>(w->nextImage++);
}

Point _gl_imageSize(void* user, ImageID id) { return _win(user)->images[id].size; }

const SysPlatform kWindowPlatform = {
    {_gl_drawInit, _gl_drawSprite, _gl_drawString, _gl_drawRectangle, _gl_drawFinish, _gl_loadImage, _gl_imageSize},
    _sys_keyboardDown,
    _sys_uiKeyDown,
    _win_mousePos,
    _win_mouseClicked,
    _win_getTime,
    _win_sleep,
    _win_shouldClose,
};

}  // namespace
