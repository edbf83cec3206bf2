// The windowed half of the platform layer: the GLFW 3 window, clock, keyboard and cursor, and
// drawing with OpenGL 1.1 (immediate mode, GLU projection) from images loaded by DevIL.
// The arithmetic (letter-box, sprite corners, frame pacing) lives in screen.cpp; the input tables
// and press detection in sys.cpp, which asks this file's keyboard sampler.
#include <GL/gl.h>
#include <GL/glu.h>
#include <GLFW/glfw3.h>
#include <IL/il.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <thread>
#include <vector>

#include "sys/logging.h"
#include "sys/sys.h"

namespace {

struct Image {
    GLuint gluint;                  // the OpenGL texture name
    Point size;                     // width and height in pixels once loaded
    std::vector<int32_t> coverage;  // opaque-pixel running totals (sys_buildCoverage)
};

constexpr Color kBarColour = {23, 20, 27, 255};
constexpr const char* kWindowTitle = "Murk Shoal";

GLFWwindow* _window = nullptr;
Point _resolution;
int _pixel_scale;
Point _windowSize;
Rectangle _drawRect;
bool _shouldClose;
int _nextImage;
Image _images[IMAGE_MAX];
// Consecutive sprites of one texture share a single glBegin/glEnd span and one state set-up:
// switching texturing and blending for every glyph made a software renderer spend most of the
// frame re-validating state. The picture is the same, drawn in the same order.
bool _spriteBatchOpen;
GLuint _spriteBatchTexture;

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
};
static_assert(std::size(kKeyMap) == INPUT_ANY && INPUT_9 == INPUT_ANY - 1);

bool _sys_pressed(int key) { return glfwGetKey(_window, key) == GLFW_PRESS; }

bool _sys_keyboardDown(Input input) {
    const KeyGroup& group = kKeyMap[input];
    return sys_anyKeyDown(group.keys, group.count, _sys_pressed);
}

void _sys_close_callback(GLFWwindow*) { _shouldClose = true; }

SysLetterbox _sys_box() { return {_pixel_scale, _drawRect}; }

void _sys_glColour(Color col) {
    glColor4f(static_cast<float>(col.r) / 255.0f, static_cast<float>(col.g) / 255.0f,
              static_cast<float>(col.b) / 255.0f, static_cast<float>(col.a) / 255.0f);
}

// Ends the open span of sprites, if any, and leaves texturing and blending off.
void _sys_flushSprites() {
    if (!_spriteBatchOpen) return;
    glEnd();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    _spriteBatchOpen = false;
}

// A solid rectangle in window pixels.
void _sys_drawRectangle(Rectangle rect, Color col) {
    if (rect.a.x == rect.b.x || rect.a.y == rect.b.y) return;  // an empty bar
    _sys_flushSprites();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    _sys_glColour(col);
    glBegin(GL_QUADS);
    glVertex2i(rect.a.x, rect.a.y);
    glVertex2i(rect.b.x, rect.a.y);
    glVertex2i(rect.b.x, rect.b.y);
    glVertex2i(rect.a.x, rect.b.y);
    glEnd();
    glDisable(GL_BLEND);
}

}  // namespace

// ---- lifecycle, clock, cursor -----------------------------------------------------------------

void sys_init(Point resolution, int pixel_scale) {
    _resolution = resolution;
    _pixel_scale = pixel_scale;
    _shouldClose = false;
    _nextImage = 0;

    LOG("Initialize GLFW");
    if (glfwInit() != GLFW_TRUE) {
        LOG("Failed to initialize GLFW");
        std::exit(1);
    }

    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    _window = glfwCreateWindow(resolution.x * pixel_scale, resolution.y * pixel_scale, kWindowTitle,
                               nullptr, nullptr);
    if (_window == nullptr) {
        LOG("Failed to open GLFW window");
        glfwTerminate();
        std::exit(1);
    }
    glfwMakeContextCurrent(_window);
    glfwSetWindowTitle(_window, kWindowTitle);
    glfwSetInputMode(_window, GLFW_STICKY_KEYS, GLFW_TRUE);
    glfwSwapInterval(1);
    glfwSetWindowCloseCallback(_window, _sys_close_callback);
    sys_setKeyboardSource(_sys_keyboardDown);

    LOG("Initialize DevIL");
    ilInit();
    // The sheet's top row must come first in memory: it becomes texture row 0.
    ilEnable(IL_ORIGIN_SET);
    ilOriginFunc(IL_ORIGIN_UPPER_LEFT);

    GLuint names[IMAGE_MAX];
    glGenTextures(IMAGE_MAX, names);
    for (int i = 0; i < IMAGE_MAX; ++i) _images[i] = {names[i], {0, 0}, {}};

    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

bool sys_shouldClose() { return _shouldClose; }

void sys_close() {
    sys_setKeyboardSource(nullptr);
    glfwTerminate();
    _window = nullptr;
}

double sys_getTime() { return glfwGetTime(); }

void sys_sleep(double seconds) {
    if (seconds <= 0.0) return;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

Point sys_mousePos() {
    double x = 0.0;
    double y = 0.0;
    glfwGetCursorPos(_window, &x, &y);
    // The cursor comes in screen coordinates, the letter-box in framebuffer pixels; they differ
    // on high-density displays.
    int windowW = 0;
    int windowH = 0;
    glfwGetWindowSize(_window, &windowW, &windowH);
    if (windowW > 0 && windowH > 0) {
        x = x * _windowSize.x / windowW;
        y = y * _windowSize.y / windowH;
    }
    return sys_windowToVirtual({static_cast<int>(x), static_cast<int>(y)}, _sys_box());
}

// ---- drawing ----------------------------------------------------------------------------------

void sys_drawInit(Color col) {
    _sys_flushSprites();
    glfwGetFramebufferSize(_window, &_windowSize.x, &_windowSize.y);
    glViewport(0, 0, _windowSize.x, _windowSize.y);
    glClearColor(static_cast<float>(col.r) / 255.0f, static_cast<float>(col.g) / 255.0f,
                 static_cast<float>(col.b) / 255.0f, static_cast<float>(col.a) / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0.0, _windowSize.x, _windowSize.y, 0.0);

    const SysLetterbox box = sys_letterbox(_windowSize, _resolution);
    _pixel_scale = box.scale;
    _drawRect = box.drawRect;
}

void sys_drawSprite(SpriteData spriteData, Point frame, Point pos) {
    const Image& image = _images[spriteData.image];
    const SysSpriteQuad quad = sys_spriteQuad(spriteData, frame, pos, _sys_box(), image.size);
    // A cell with no opaque pixel changes nothing on screen; a software renderer pays for every
    // quad, and spaces and never-seen cells are a large share of them.
    if (!image.coverage.empty() && sys_coverageEmpty(image.coverage.data(), image.size, quad.source)) return;
    if (quad.screen.a.x == quad.screen.b.x || quad.screen.a.y == quad.screen.b.y) return;  // scale 0
    const Rectangle& s = quad.screen;
    const FRectangle& t = quad.texture;

    if (_spriteBatchOpen && _spriteBatchTexture != image.gluint) _sys_flushSprites();
    if (!_spriteBatchOpen) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, image.gluint);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Opaque white: the texture's own colours and transparency are drawn unchanged.
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glBegin(GL_QUADS);
        _spriteBatchOpen = true;
        _spriteBatchTexture = image.gluint;
    }
    glTexCoord2f(t.a.x, t.a.y);
    glVertex2i(s.a.x, s.a.y);
    glTexCoord2f(t.b.x, t.a.y);
    glVertex2i(s.b.x, s.a.y);
    glTexCoord2f(t.b.x, t.b.y);
    glVertex2i(s.b.x, s.b.y);
    glTexCoord2f(t.a.x, t.b.y);
    glVertex2i(s.a.x, s.b.y);
}

void sys_drawString(Point pos, const char* string, int len, int colour) {
    for (int i = 0; i < len && string[i] != '\0'; ++i) {
        sys_drawSprite(FONT_SPRITE, getFrameFromAscii(string[i], colour), pos);
        ++pos.x;
    }
}

void sys_drawRectangle(Rectangle rect, Color col) {
    const SysLetterbox box = _sys_box();
    _sys_drawRectangle({sys_virtualToWindow(rect.a, box), sys_virtualToWindow(rect.b, box)}, col);
}

void sys_drawFinish() {
    Rectangle bars[4];
    sys_letterboxBars(_windowSize, _drawRect, bars);
    for (const Rectangle& bar : bars) _sys_drawRectangle(bar, kBarColour);
    _sys_flushSprites();
    // Waits for the display where vertical sync works, and processes the window's events: key
    // states and the close request change here.
    glfwSwapBuffers(_window);
    glfwPollEvents();
}

// ---- images -----------------------------------------------------------------------------------

ImageID sys_loadImage(const char* name) {
    _sys_flushSprites();  // texture calls are not allowed inside a glBegin span
    if (_nextImage >= IMAGE_MAX) {
        LOG("Ran out of image slots.");
        _shouldClose = true;
        return static_cast<ImageID>(0);
    }
    LOG("Loading %s.", name);

    ILuint ilImage = 0;
    ilGenImages(1, &ilImage);
    ilBindImage(ilImage);
    if (!ilLoadImage(name)) {
        LOG("Failed to load spritesheet.");
        ilDeleteImages(1, &ilImage);
        _shouldClose = true;
        return static_cast<ImageID>(0);
    }
    if (!ilConvertImage(IL_RGBA, IL_UNSIGNED_BYTE)) {
        LOG("Failed to convert image.");
        ilDeleteImages(1, &ilImage);
        _shouldClose = true;
        return static_cast<ImageID>(0);
    }

    Image& slot = _images[_nextImage];
    glBindTexture(GL_TEXTURE_2D, slot.gluint);
    // Whole-number scales and no smoothing keep every glyph pixel exact.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    slot.size = {ilGetInteger(IL_IMAGE_WIDTH), ilGetInteger(IL_IMAGE_HEIGHT)};
    glTexImage2D(GL_TEXTURE_2D, 0, ilGetInteger(IL_IMAGE_BPP), slot.size.x, slot.size.y, 0,
                 static_cast<GLenum>(ilGetInteger(IL_IMAGE_FORMAT)), GL_UNSIGNED_BYTE, ilGetData());
    slot.coverage.assign(static_cast<size_t>(slot.size.x + 1) * static_cast<size_t>(slot.size.y + 1), 0);
    sys_buildCoverage(ilGetData(), slot.size, slot.coverage.data());
    ilDeleteImages(1, &ilImage);

    LOG("Bound to %d (%d)", _nextImage, static_cast<int>(slot.gluint));
    return static_cast<ImageID>(_nextImage++);
}

Point sys_imageSize(ImageID id) { return _images[id].size; }
