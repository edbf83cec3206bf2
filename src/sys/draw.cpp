// The drawing calls of the platform layer, forwarded to the installed backend, and the headless
// backend that is installed until a window's (or a test's recording one) takes its place.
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

constexpr SysDrawBackend kHeadless = {
    _headless_drawInit,      _headless_drawSprite, _headless_drawString, _headless_drawRectangle,
    _headless_drawFinish,    _headless_loadImage,  _headless_imageSize,
};

const SysDrawBackend* _backend = &kHeadless;

}  // namespace

void sys_setDrawBackend(const SysDrawBackend* backend) { _backend = backend ? backend : &kHeadless; }

const SysDrawBackend* sys_drawBackend() { return _backend; }

void sys_drawInit(Color col) { _backend->drawInit(col); }

void sys_drawSprite(SpriteData spriteData, Point frame, Point pos) { _backend->drawSprite(spriteData, frame, pos); }

void sys_drawString(Point pos, const char* string, int len, int colour) {
    _backend->drawString(pos, string, len, colour);
}

void sys_drawRectangle(Rectangle rect, Color col) { _backend->drawRectangle(rect, col); }

void sys_drawFinish() { _backend->drawFinish(); }

ImageID sys_loadImage(const char* name) { return _backend->loadImage(name); }

Point sys_imageSize(ImageID id) { return _backend->imageSize(id); }
