// The calls of the window's half of the platform layer (drawing, keyboard, mouse, clock, sleep,
// close request), forwarded to the platform record installed in the SysState given, and the
// headless platform that every session starts with.
#include <chrono>
#include <thread>

#include "sys/sys.h"

namespace {

void _headless_drawInit(void*, Color) {}
void _headless_drawSprite(void*, SpriteData, Point, Point) {}
void _headless_drawString(void*, Point, const char*, int, int) {}
void _headless_drawRectangle(void*, Rectangle, Color) {}
void _headless_drawFinish(void*) {}
// Nothing is read, so nothing can fail or run out of slots: the game plays on unchanged.
ImageID _headless_loadImage(void*, const char*) { return static_cast<ImageID>(0); }
Point _headless_imageSize(void*, ImageID) { return {0, 0}; }
SysKeySet _headless_keyStep(void*, int) { return {0, 0}; }
// Negative coordinates, so the pointer rests on no cell of the screen.
Point _headless_mousePos(void*) { return {-1, -1}; }
bool _headless_mouseClicked(void*, Point*) { return false; }
// A steady clock never runs backwards, but its zero is arbitrary: only differences between two
// readings mean anything, which is how the shell's loop uses them.
double _headless_getTime(void*) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
void _headless_sleep(void*, double seconds) {
    if (seconds > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}
// Never asks to close, so a loop run on this platform needs another way to end.
bool _headless_shouldClose(void*) { return false; }

// The entries are matched by position, so their order must follow the members of SysPlatform, with
// the drawing calls grouped first.
constexpr SysPlatform kHeadless = {
    {_headless_drawInit, _headless_drawSprite, _headless_drawString, _headless_drawRectangle, _headless_drawFinish,
     _headless_loadImage, _headless_imageSize},
    _headless_keyStep,
    _headless_mousePos,
    _headless_mouseClicked,
    _headless_getTime,
    _headless_sleep,
    _headless_shouldClose,
};

}  // namespace

const SysPlatform* sys_headlessPlatform() { return &kHeadless; }

// Keeps the pointer, not a copy, so the record must outlive its use here. Null brings back the
// headless platform and drops `user`, which belonged to the other one; s->platform is thus never
// left null by this call.
void sys_setPlatform(SysState* s, const SysPlatform* platform, void* user) {
    s->platform = platform ? platform : &kHeadless;
    s->platformUser = platform ? user : nullptr;
}

const SysPlatform* sys_platform(const SysState* s) { return s->platform; }

// Replaces the drawing alone; keys, mouse, clock and sleep stay with the platform. Null hands
// drawing back to the platform.
void sys_setDrawBackend(SysState* s, const SysDrawBackend* backend, void* user) {
    s->draw = backend;
    s->drawUser = backend ? user : nullptr;
}

const SysDrawBackend* sys_drawBackend(const SysState* s) { return s->draw ? s->draw : &s->platform->draw; }

namespace {
// Must choose by the same test as sys_drawBackend: each set of functions expects its own user
// pointer, and a mix would hand one backend the other's data.
void* _drawUser(const SysState* s) { return s->draw ? s->drawUser : s->platformUser; }
}  // namespace

// The backend is looked up afresh on each drawing call, so a change takes effect at the next one;
// made between sys_drawInit and sys_drawFinish, it would split the frame across two backends.
void sys_drawInit(SysState* s, Color col) { sys_drawBackend(s)->drawInit(_drawUser(s), col); }

void sys_drawSprite(SysState* s, SpriteData spriteData, Point frame, Point pos) {
    sys_drawBackend(s)->drawSprite(_drawUser(s), spriteData, frame, pos);
}

void sys_drawString(SysState* s, Point pos, const char* string, int len, int colour) {
    sys_drawBackend(s)->drawString(_drawUser(s), pos, string, len, colour);
}

void sys_drawRectangle(SysState* s, Rectangle rect, Color col) {
    sys_drawBackend(s)->drawRectangle(_drawUser(s), rect, col);
}

void sys_drawFinish(SysState* s) { sys_drawBackend(s)->drawFinish(_drawUser(s)); }

ImageID sys_loadImage(SysState* s, const char* name) { return sys_drawBackend(s)->loadImage(_drawUser(s), name); }

Point sys_imageSize(SysState* s, ImageID id) { return sys_drawBackend(s)->imageSize(_drawUser(s), id); }

// This call and those below go straight to the platform with its own user pointer, even while a
// separate draw backend is set.
bool sys_shouldClose(SysState* s) { return s->platform->shouldClose(s->platformUser); }

double sys_getTime(SysState* s) { return s->platform->getTime(s->platformUser); }

Point sys_mousePos(SysState* s) { return s->platform->mousePos(s->platformUser); }

void sys_sleep(SysState* s, double seconds) { s->platform->sleep(s->platformUser, seconds); }
