// The calls of the window's half of the platform layer (drawing, keyboard, mouse, clock, sleep,
// close request), forwarded to the platform record installed in the bound session, and the
// headless platform that every session starts with.
#include <chrono>
#include <thread>

#include "sys/sys.h"

namespace {

void _headless_drawInit(Color) {}
void _headless_drawSprite(SpriteData, Point, Point) {}
void _headless_drawString(Point, const char*, int, int) {}
void _headless_drawRectangle(Rectangle, Color) {}
void _headless_drawFinish() {}
// Nothing is read, so nothing can fail or run out of slots: the game plays on unchanged.
ImageID _headless_loadImage(const char*) { return static_cast<ImageID>(0); }
Point _headless_imageSize(ImageID) { return {0, 0}; }
bool _headless_keyDown(Input) { return false; }
bool _headless_uiKeyDown(UiKey) { return false; }
Point _headless_mousePos() { return {-1, -1}; }
bool _headless_mouseClicked(Point*) { return false; }
double _headless_getTime() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
void _headless_sleep(double seconds) {
    if (seconds > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}
bool _headless_shouldClose() { return false; }

constexpr SysPlatform kHeadless = {
    {_headless_drawInit, _headless_drawSprite, _headless_drawString, _headless_drawRectangle, _headless_drawFinish,
     _headless_loadImage, _headless_imageSize},
    _headless_keyDown,
    _headless_uiKeyDown,
    _headless_mousePos,
    _headless_mouseClicked,
    _headless_getTime,
    _headless_sleep,
    _headless_shouldClose,
};

const SysDrawBackend* _draw() {
    const SysState* s = sys_state();
    return s->draw ? s->draw : &s->platform->draw;
}

}  // namespace

const SysPlatform* sys_headlessPlatform() { return &kHeadless; }

void sys_setPlatform(const SysPlatform* platform) { sys_state()->platform = platform ? platform : &kHeadless; }

const SysPlatform* sys_platform() { return sys_state()->platform; }

void sys_setDrawBackend(const SysDrawBackend* backend) { sys_state()->draw = backend; }

const SysDrawBackend* sys_drawBackend() { return _draw(); }

void sys_drawInit(Color col) { _draw()->drawInit(col); }

void sys_drawSprite(SpriteData spriteData, Point frame, Point pos) { _draw()->drawSprite(spriteData, frame, pos); }

void sys_drawString(Point pos, const char* string, int len, int colour) { _draw()->drawString(pos, string, len, colour); }

void sys_drawRectangle(Rectangle rect, Color col) { _draw()->drawRectangle(rect, col); }

void sys_drawFinish() { _draw()->drawFinish(); }

ImageID sys_loadImage(const char* name) { return _draw()->loadImage(name); }

Point sys_imageSize(ImageID id) { return _draw()->imageSize(id); }

bool sys_shouldClose() { return sys_state()->platform->shouldClose(); }

double sys_getTime() { return sys_state()->platform->getTime(); }

Point sys_mousePos() { return sys_state()->platform->mousePos(); }

void sys_sleep(double seconds) { sys_state()->platform->sleep(seconds); }
