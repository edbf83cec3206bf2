// The windowed half of the platform layer: the GLFW 3 window, clock, keyboard and cursor, and
// drawing with OpenGL 1.1 (immediate mode, GLU projection) from images loaded by DevIL.
// The arithmetic (letter-box, sprite corners, coverage, frame pacing) lives in screen.cpp; the
// input tables in sys.cpp, which takes one press a sample from this file's queue of them
// (sys/keyboard.h); the public drawing calls in draw.cpp, which forward to the drawing backend
// that sys_init installs; the keys of each input in sys/keys.h, by name, which this file spells in
// GLFW's keys.
//
// Keys come as GLFW's events: a press, the window system's repeat of a held key, a release, and
// the character a press typed in the player's layout, which follows its press in the same event
// poll, or a poll later where an input method forwards the keys. A press of a key that types
// waits for its character (sys/keyboard.h's SysKeyEvents), then goes to the queue as what its
// place and its character press (sys_keyPress). F11 switches between the window and the full
// screen, and is no key of the game.
//
// A frame's quads are recorded between sys_drawInit and sys_drawFinish (sys/frame.h) and sent to
// OpenGL there, unless the frame is the one on screen, quad for quad, and the window system asked
// for no refresh: then it is neither drawn nor swapped again. At a whole scale they are drawn into
// the window; between whole scales into a picture of their own at the next whole scale above (a
// texture of a framebuffer object), which is then drawn into the window reduced with linear
// filtering. Where OpenGL has no framebuffer objects, or the picture would exceed its textures,
// the window keeps to whole scales.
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
#include <string_view>
#include <thread>
#include <vector>

#include "base/logging.h"
#include "desktop/window.h"
#include "sys/frame.h"
#include "sys/keyboard.h"
#include "sys/keys.h"
#include "sys/sys.h"

namespace {

struct Image {
    GLuint gluint;                  // the OpenGL texture name
    Point size;                     // width and height in pixels once loaded
    std::vector<int32_t> coverage;  // opaque-pixel running totals (sys_buildCoverage)
};

constexpr const char* kWindowTitle = "Murk Shoal";

// The key names of the core's key table (sys/keys.h) in GLFW's keys, which name a key by its
// place on a US keyboard, as the names do.
struct KeyName {
    const char* name;
    int key;
};
constexpr KeyName kKeyNames[] = {
    {"Up", GLFW_KEY_UP},
    {"Right", GLFW_KEY_RIGHT},
    {"Down", GLFW_KEY_DOWN},
    {"Left", GLFW_KEY_LEFT},
    {"A", GLFW_KEY_A},
    {"B", GLFW_KEY_B},
    {"C", GLFW_KEY_C},
    {"D", GLFW_KEY_D},
    {"E", GLFW_KEY_E},
    {"F", GLFW_KEY_F},
    {"G", GLFW_KEY_G},
    {"H", GLFW_KEY_H},
    {"I", GLFW_KEY_I},
    {"J", GLFW_KEY_J},
    {"K", GLFW_KEY_K},
    {"L", GLFW_KEY_L},
    {"M", GLFW_KEY_M},
    {"N", GLFW_KEY_N},
    {"O", GLFW_KEY_O},
    {"P", GLFW_KEY_P},
    {"Q", GLFW_KEY_Q},
    {"R", GLFW_KEY_R},
    {"S", GLFW_KEY_S},
    {"T", GLFW_KEY_T},
    {"U", GLFW_KEY_U},
    {"V", GLFW_KEY_V},
    {"W", GLFW_KEY_W},
    {"X", GLFW_KEY_X},
    {"Y", GLFW_KEY_Y},
    {"Z", GLFW_KEY_Z},
    {"0", GLFW_KEY_0},
    {"1", GLFW_KEY_1},
    {"2", GLFW_KEY_2},
    {"3", GLFW_KEY_3},
    {"4", GLFW_KEY_4},
    {"5", GLFW_KEY_5},
    {"6", GLFW_KEY_6},
    {"7", GLFW_KEY_7},
    {"8", GLFW_KEY_8},
    {"9", GLFW_KEY_9},
    {"Numpad0", GLFW_KEY_KP_0},
    {"Numpad1", GLFW_KEY_KP_1},
    {"Numpad2", GLFW_KEY_KP_2},
    {"Numpad3", GLFW_KEY_KP_3},
    {"Numpad4", GLFW_KEY_KP_4},
    {"Numpad5", GLFW_KEY_KP_5},
    {"Numpad6", GLFW_KEY_KP_6},
    {"Numpad7", GLFW_KEY_KP_7},
    {"Numpad8", GLFW_KEY_KP_8},
    {"Numpad9", GLFW_KEY_KP_9},
    {"NumpadAdd", GLFW_KEY_KP_ADD},
    {"NumpadSubtract", GLFW_KEY_KP_SUBTRACT},
    {"Escape", GLFW_KEY_ESCAPE},
    {"Space", GLFW_KEY_SPACE},
    {"Period", GLFW_KEY_PERIOD},
    {"Equal", GLFW_KEY_EQUAL},
    {"Minus", GLFW_KEY_MINUS},
    {"Slash", GLFW_KEY_SLASH},
    {"LeftBracket", GLFW_KEY_LEFT_BRACKET},
    {"RightBracket", GLFW_KEY_RIGHT_BRACKET},
    {"Home", GLFW_KEY_HOME},
    {"End", GLFW_KEY_END},
    {"PageUp", GLFW_KEY_PAGE_UP},
    {"PageDown", GLFW_KEY_PAGE_DOWN},
    {"F1", GLFW_KEY_F1},
};

constexpr int _keyOf(std::string_view name) {
    for (const KeyName& k : kKeyNames)
        if (name == k.name) return k.key;
    return GLFW_KEY_UNKNOWN;
}
static_assert(sys_everyKeyName([](const char* name) { return _keyOf(name) != GLFW_KEY_UNKNOWN; }),
              "a name of the key table has no GLFW key");

// The name of a GLFW key's place, or null for a key of no name in the table.
const char* _placeOf(int key) {
    for (const KeyName& k : kKeyNames)
        if (key == k.key) return k.name;
    return nullptr;
}

// The keys that only change what another key types, and are no press of their own.
bool _modifier(int key) {
    switch (key) {
    case GLFW_KEY_LEFT_SHIFT:
    case GLFW_KEY_RIGHT_SHIFT:
    case GLFW_KEY_LEFT_CONTROL:
    case GLFW_KEY_RIGHT_CONTROL:
    case GLFW_KEY_LEFT_ALT:
    case GLFW_KEY_RIGHT_ALT:
    case GLFW_KEY_LEFT_SUPER:
    case GLFW_KEY_RIGHT_SUPER:
    case GLFW_KEY_CAPS_LOCK:
    case GLFW_KEY_NUM_LOCK:
    case GLFW_KEY_SCROLL_LOCK: return true;
    default: return false;
    }
}

// The framebuffer object calls, which OpenGL 1.1 lacks: from OpenGL 3.0 or its extensions.
struct PictureCalls {
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer;
    PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus;
};

// The window and everything its calls keep between them.
struct SysWindow {
    const LogTarget* log;  // the log of the session whose window this is
    GLFWwindow* window;
    Point resolution;
    Point windowSize;
    SysLetterbox box;  // where the virtual screen shows in the window, as of the frame begun last
    bool shouldClose;
    int nextImage;
    Image images[IMAGE_MAX];
    SysFrames frames;
    SysKeyQueue keys;
    SysKeyEvents keyEvents;  // key events waiting for their characters, by the keys' scancodes
    // A left click waits here until the next sample asks for it, with where it was made: the
    // pointer may have moved on by then.
    bool clicked;
    Point clickPos;
    Point lastAskedSize;  // the last too-small size asked about (sys_windowFitRequest)
    // The window's place and size before it went full screen, to go back to.
    Point windowedPos;
    Point windowedSize;
    // The picture a frame between whole scales is drawn in (0 x 0 before the first such frame).
    bool canReduce;  // framebuffer objects work here
    PictureCalls gl;
    GLuint pictureFramebuffer;
    GLuint pictureTexture;
    Point pictureSize;
    GLint maxTexture;
};

SysWindow* _win(void* user) { return static_cast<SysWindow*>(user); }
SysWindow* _windowOf(GLFWwindow* window) { return static_cast<SysWindow*>(glfwGetWindowUserPointer(window)); }

// ---- keys ---------------------------------------------------------------------------------------

void _toggleFullScreen(SysWindow* w) {
    if (glfwGetWindowMonitor(w->window) != nullptr) {
        glfwSetWindowMonitor(w->window, nullptr, w->windowedPos.x, w->windowedPos.y, w->windowedSize.x,
                             w->windowedSize.y, GLFW_DONT_CARE);
        return;
    }
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
    if (mode == nullptr) return;
    glfwGetWindowPos(w->window, &w->windowedPos.x, &w->windowedPos.y);
    glfwGetWindowSize(w->window, &w->windowedSize.x, &w->windowedSize.y);
    glfwSetWindowMonitor(w->window, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
}

// GLFW's key callback, whose four numbers are its own.
void _sys_keyCallback(GLFWwindow* window, int key, int scancode,
                      int action,  // NOLINT(bugprone-easily-swappable-parameters)
                      int mods) {
    SysWindow* w = _windowOf(window);
    if (action == GLFW_RELEASE) {
        sys_keyEventUp(&w->keyEvents, &w->keys, scancode);
        return;
    }
    if (key == GLFW_KEY_F11) {
        if (action == GLFW_PRESS) _toggleFullScreen(w);
        return;
    }
    if (_modifier(key)) return;
    const char* place = _placeOf(key);
    // GLFW gives no character for a key pressed with Ctrl, Alt or Super, nor for one that prints
    // nothing (it has no name in the layout): those are read by their place at once.
    const bool plain = (mods & (GLFW_MOD_CONTROL | GLFW_MOD_ALT | GLFW_MOD_SUPER)) == 0;
    const bool types =
        plain && (place == nullptr || !sys_keyByPlace(place)) && glfwGetKeyName(key, scancode) != nullptr;
    sys_keyEventDown(&w->keyEvents, &w->keys, scancode, place, action == GLFW_REPEAT, types);
}

void _sys_charCallback(GLFWwindow* window, unsigned int codepoint) {
    sys_keyEventCharacter(&_windowOf(window)->keyEvents, static_cast<int32_t>(codepoint));
}

// Keys let go while the window had no keyboard are let go now.
void _sys_focusCallback(GLFWwindow* window, int focused) {
    if (focused != GLFW_FALSE) return;
    SysWindow* w = _windowOf(window);
    sys_keyEventsPolled(&w->keyEvents, &w->keys, true);
    sys_keysLetGo(&w->keys);
}

SysKeySet _sys_keyStep(void* user, int place) { return sys_keyStep(&_win(user)->keys, place); }

Point _win_mousePos(void* user);

void _sys_mouseButtonCallback(GLFWwindow* window, int button, int action, int) {
    if (button != GLFW_MOUSE_BUTTON_LEFT || action != GLFW_PRESS) return;
    SysWindow* w = _windowOf(window);
    w->clicked = true;
    w->clickPos = _win_mousePos(w);
}

void _sys_close_callback(GLFWwindow* window) { _windowOf(window)->shouldClose = true; }

// The window system lost the picture (exposed, damaged).
void _sys_refresh_callback(GLFWwindow* window) { sys_frameLost(&_windowOf(window)->frames); }

// The size limits below hold where a window manager keeps to them; where none does (or one lets
// the window be made smaller anyway), the window asks to be one virtual screen again.
void _sys_size_callback(GLFWwindow* window, int width, int height) {
    SysWindow* w = _windowOf(window);
    Point ask{};
    if (sys_windowFitRequest({width, height}, w->resolution, &w->lastAskedSize, &ask))
        glfwSetWindowSize(window, ask.x, ask.y);
}

float _sys_channel(int32_t value) { return static_cast<float>(value) / 255.0f; }

void _sys_quadVertices(const SysDrawOp& op, const FRectangle* texture) {
    const Rectangle& s = op.screen;
    if (texture) glTexCoord2f(texture->a.x, texture->a.y);
    glVertex2i(s.a.x, s.a.y);
    if (texture) glTexCoord2f(texture->b.x, texture->a.y);
    glVertex2i(s.b.x, s.a.y);
    if (texture) glTexCoord2f(texture->b.x, texture->b.y);
    glVertex2i(s.b.x, s.b.y);
    if (texture) glTexCoord2f(texture->a.x, texture->b.y);
    glVertex2i(s.a.x, s.b.y);
}

// Draws into a target of `size` pixels, y downward from its top-left corner.
void _sys_target(Point size) {
    glViewport(0, 0, size.x, size.y);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0.0, size.x, size.y, 0.0);
}

// Sends a frame's quads to OpenGL in order, all alpha-blended (the frame's output, SysFrameOutput):
// into the window, or into the picture of a reduced frame. Consecutive sprites of one image share
// one glBegin span and one state set-up: switching texturing for every glyph costs a software
// renderer more than drawing it.
void _sys_render(void* user, const SysFrame* frame, bool clearFirst) {
    const SysWindow* w = _win(user);
    const bool reduced = frame->box.reduced;
    if (reduced) w->gl.bindFramebuffer(GL_FRAMEBUFFER, w->pictureFramebuffer);
    _sys_target(reduced ? sys_letterboxPicture(frame->box) : frame->window);
    if (clearFirst) {
        glClearColor(_sys_channel(frame->clear.r), _sys_channel(frame->clear.g), _sys_channel(frame->clear.b),
                     _sys_channel(frame->clear.a));
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    int i = 0;
    while (i < frame->count) {
        const SysDrawOp& first = frame->ops[i];
        if (first.image < 0) {
            glColor4f(_sys_channel(first.colour.r), _sys_channel(first.colour.g), _sys_channel(first.colour.b),
                      _sys_channel(first.colour.a));
            glBegin(GL_QUADS);
            _sys_quadVertices(first, nullptr);
            glEnd();
            ++i;
            continue;
        }
        const Image& image = w->images[first.image];
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, image.gluint);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);  // the texture's own colours and transparency, unchanged
        glBegin(GL_QUADS);
        for (; i < frame->count && frame->ops[i].image == first.image; ++i) {
            const FRectangle texture = sys_textureRect(frame->ops[i].source, image.size);
            _sys_quadVertices(frame->ops[i], &texture);
        }
        glEnd();
        glDisable(GL_TEXTURE_2D);
    }
    glDisable(GL_BLEND);
    if (reduced) w->gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
}

// A reduced frame's picture drawn into the window over the bars' colour, each window pixel the
// linear mix of the picture's four texels about its centre: the picture is drawn at the next whole
// scale above the one shown, so each virtual pixel is a block of whole pixels with at most one
// blended row or column at its edges. Then the buffers are swapped, which waits for the display
// where vertical sync works.
void _sys_swap(void* user, const SysFrame* frame) {
    SysWindow* w = _win(user);
    if (frame->box.reduced) {
        _sys_target(frame->window);
        const Color bar = SYS_BAR_COLOUR;
        glClearColor(_sys_channel(bar.r), _sys_channel(bar.g), _sys_channel(bar.b), 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, w->pictureTexture);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        // The picture's first row in memory is its bottom one: a framebuffer's rows go upward.
        const Rectangle& to = frame->box.drawRect;
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 1.0f);
        glVertex2i(to.a.x, to.a.y);
        glTexCoord2f(1.0f, 1.0f);
        glVertex2i(to.b.x, to.a.y);
        glTexCoord2f(1.0f, 0.0f);
        glVertex2i(to.b.x, to.b.y);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2i(to.a.x, to.b.y);
        glEnd();
        glDisable(GL_TEXTURE_2D);
    }
    glfwSwapBuffers(w->window);
}

// The framebuffer object calls of this OpenGL, by their core names or their extension's; false
// when it has neither.
bool _pictureCalls(PictureCalls* gl) {
    const bool core = glfwExtensionSupported("GL_ARB_framebuffer_object") == GLFW_TRUE;
    if (!core && glfwExtensionSupported("GL_EXT_framebuffer_object") != GLFW_TRUE) return false;
    const auto get = [core](const char* name, const char* extension) {
        return glfwGetProcAddress(core ? name : extension);
    };
    gl->genFramebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(get("glGenFramebuffers", "glGenFramebuffersEXT"));
    gl->bindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(get("glBindFramebuffer", "glBindFramebufferEXT"));
    gl->framebufferTexture2D =
        reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(get("glFramebufferTexture2D", "glFramebufferTexture2DEXT"));
    gl->checkFramebufferStatus = reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(
        get("glCheckFramebufferStatus", "glCheckFramebufferStatusEXT"));
    return gl->genFramebuffers && gl->bindFramebuffer && gl->framebufferTexture2D && gl->checkFramebufferStatus;
}

// True when a picture of `size` is there to draw a reduced frame in, made now if need be; false
// where this OpenGL cannot hold one (the window keeps to whole scales: no framebuffer objects, or
// a picture larger than its textures).
bool _pictureReady(SysWindow* w, Point size) {
    if (!w->canReduce || size.x > w->maxTexture || size.y > w->maxTexture) return false;
    if (size == w->pictureSize) return true;
    glBindTexture(GL_TEXTURE_2D, w->pictureTexture);
    // Linear: the picture is reduced into the window. Clamped: the edges mix with nothing beyond.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.x, size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    w->gl.bindFramebuffer(GL_FRAMEBUFFER, w->pictureFramebuffer);
    w->gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, w->pictureTexture, 0);
    const GLenum status = w->gl.checkFramebufferStatus(GL_FRAMEBUFFER);
    w->gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        LOG(w->log,
            "The window shows the game at whole scales only: OpenGL cannot draw a picture of %d x %d "
            "(framebuffer status 0x%04x).",
            size.x, size.y, static_cast<unsigned>(status));
        w->canReduce = false;
        return false;
    }
    w->pictureSize = size;
    return true;
}

constexpr SysFrameOutput kWindowOutput = {_sys_render, _sys_swap};

// The window's platform record, defined with the drawing calls below.
extern const SysPlatform kWindowPlatform;

}  // namespace

int window_keyCode(const char* name) { return _keyOf(name); }

// ---- lifecycle, clock, cursor -----------------------------------------------------------------

void sys_init(SysState* sys, Point resolution, int pixel_scale) {
    // On the heap, zeroed: the two frames alone take most of a megabyte.
    SysWindow* w = new SysWindow();
    w->log = &sys->log;
    w->resolution = resolution;
    w->shouldClose = false;
    w->nextImage = 0;
    w->keys = sys_keyQueueNew();
    sys_framesInit(&w->frames, &kWindowOutput, w);

    LOG(w->log, "Initialize GLFW");
    if (glfwInit() != GLFW_TRUE) {
        LOG(w->log, "Failed to initialize GLFW");
        std::exit(1);  // NOLINT(concurrency-mt-unsafe): at start, the program's only thread
    }

    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    w->window =
        glfwCreateWindow(resolution.x * pixel_scale, resolution.y * pixel_scale, kWindowTitle, nullptr, nullptr);
    if (w->window == nullptr) {
        LOG(w->log, "Failed to open GLFW window");
        glfwTerminate();
        std::exit(1);  // NOLINT(concurrency-mt-unsafe): at start, the program's only thread
    }
    // Before any callback is set: each finds the record through the window.
    glfwSetWindowUserPointer(w->window, w);
    glfwMakeContextCurrent(w->window);
    glfwSetWindowTitle(w->window, kWindowTitle);
    glfwSwapInterval(1);
    glfwSetWindowCloseCallback(w->window, _sys_close_callback);
    glfwSetWindowRefreshCallback(w->window, _sys_refresh_callback);
    // Below one virtual screen the letter-box shows nothing and the window goes blank. The limits
    // are in screen coordinates, which a framebuffer matches or exceeds.
    glfwSetWindowSizeLimits(w->window, resolution.x, resolution.y, GLFW_DONT_CARE, GLFW_DONT_CARE);
    w->lastAskedSize = {0, 0};
    glfwSetWindowSizeCallback(w->window, _sys_size_callback);
    glfwSetKeyCallback(w->window, _sys_keyCallback);
    glfwSetCharCallback(w->window, _sys_charCallback);
    glfwSetWindowFocusCallback(w->window, _sys_focusCallback);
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

    // The picture of frames between whole scales; without it the window keeps to whole ones.
    w->canReduce = _pictureCalls(&w->gl);
    if (w->canReduce) {
        glGenTextures(1, &w->pictureTexture);
        w->gl.genFramebuffers(1, &w->pictureFramebuffer);
    } else {
        LOG(w->log, "The window shows the game at whole scales only: this OpenGL has no framebuffer objects.");
    }
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &w->maxTexture);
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
    return sys_windowToVirtual({static_cast<int>(x), static_cast<int>(y)}, w->box);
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
    SysLetterbox box = sys_letterbox(w->windowSize, w->resolution);
    if (box.reduced && !_pictureReady(w, sys_letterboxPicture(box)))
        box = sys_letterboxWhole(w->windowSize, w->resolution);
    w->box = box;
    sys_frameStart(&w->frames, w->windowSize, col, box);
}

void _gl_drawSprite(void* user, SpriteData spriteData, Point frame, Point pos) {
    SysWindow* w = _win(user);
    const Image& image = w->images[spriteData.image];
    const SysSpriteQuad quad = sys_spriteQuad(spriteData, frame, pos, w->box, image.size);
    sys_frameSprite(&w->frames, spriteData.image, quad, image.coverage.empty() ? nullptr : image.coverage.data(),
                    image.size);
}

void _gl_drawString(void* user, Point pos, const char* string, int len, int colour) {
    sys_drawStringBySprites(pos, string, len, colour, _gl_drawSprite, user);
}

void _gl_drawRectangle(void* user, Rectangle rect, Color col) {
    SysWindow* w = _win(user);
    sys_frameRectangle(&w->frames, {sys_virtualToFrame(rect.a, w->box), sys_virtualToFrame(rect.b, w->box)}, col);
}

void _gl_drawFinish(void* user) {
    SysWindow* w = _win(user);
    sys_frameFinish(&w->frames);
    // Keys, the close request and refresh requests come here; the key presses whose characters
    // have come go to the queue.
    glfwPollEvents();
    sys_keyEventsPolled(&w->keyEvents, &w->keys, false);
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
        std::snprintf(reason, sizeof reason, "%d x %d pixels, larger than this OpenGL's textures may be (%d)", size.x,
                      size.y, static_cast<int>(maxTexture));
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
        std::snprintf(reason, sizeof reason, "it decodes to %d x %d pixels, not the %d x %d of its header", decoded.x,
                      decoded.y, size.x, size.y);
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
    _sys_keyStep,
    _win_mousePos,
    _win_mouseClicked,
    _win_getTime,
    _win_sleep,
    _win_shouldClose,
};

}  // namespace
