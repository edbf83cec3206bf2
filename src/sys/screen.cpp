// The window-free arithmetic of the platform layer (the letter-box, sprite corners,
// image coverage, frame pacing), kept apart from the GLFW and GL code so that it runs in tests
// without a display.
#include <cstdint>

#include "sys/sys.h"

namespace {
// Waiting slightly past the step boundary makes sure the next frame has a step to run, so a
// frame loop that idles never draws more often than it updates.
constexpr double kIdleMargin = 0.0005;

// Rounds down, also for negative numerators (a pointer over the left bar).
int64_t _floorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
}  // namespace

SysLetterbox sys_letterboxWhole(Point window, Point resolution) {
    SysLetterbox box{};
    box.resolution = resolution;
    if (resolution.x <= 0 || resolution.y <= 0) return box;
    box.scale = min(window.x / resolution.x, window.y / resolution.y);
    if (box.scale < 0) box.scale = 0;
    const Point size = pointMultiply(resolution, box.scale);
    box.drawRect.a = {(window.x - size.x) / 2, (window.y - size.y) / 2};
    box.drawRect.b = pointAddPoint(box.drawRect.a, size);
    return box;
}

SysLetterbox sys_letterbox(Point window, Point resolution) {
    if (resolution.x <= 0 || resolution.y <= 0 || window.x < resolution.x || window.y < resolution.y)
        return sys_letterboxWhole(window, resolution);
    // Exact in integers: the side that limits is filled, the other keeps the screen's shape.
    const int64_t wide = static_cast<int64_t>(window.x) * resolution.y;
    const int64_t high = static_cast<int64_t>(window.y) * resolution.x;
    const Point size = wide <= high ? Point{window.x, static_cast<int>(wide / resolution.x)}
                                    : Point{static_cast<int>(high / resolution.y), window.y};
    // Short of filling the window by no more than one of its own glyph pixels, the whole scale
    // below is shown pixel for pixel: reduced by a hair, the picture would be blurred across a
    // whole screen's width for the sake of a pixel or two. A width of whole screens is a height of
    // as many, so this holds at a whole scale too.
    const int whole = size.x / resolution.x;
    if (size.x - whole * resolution.x <= whole) return sys_letterboxWhole(window, resolution);
    SysLetterbox box{};
    box.resolution = resolution;
    box.scale = size.x / resolution.x + 1;
    box.reduced = true;
    box.drawRect.a = {(window.x - size.x) / 2, (window.y - size.y) / 2};
    box.drawRect.b = pointAddPoint(box.drawRect.a, size);
    return box;
}

Point sys_letterboxPicture(SysLetterbox box) { return pointMultiply(box.resolution, box.scale); }

void sys_letterboxBars(Point window, Rectangle drawRect, Rectangle bars[4]) {
    const int w = window.x;
    const int h = window.y;
    bars[0] = {{0, 0}, {w, drawRect.a.y}};
    bars[1] = {{drawRect.b.x, 0}, {w, h}};
    bars[2] = {{0, drawRect.b.y}, {w, h}};
    bars[3] = {{0, 0}, {drawRect.a.x, h}};
}

bool sys_windowFitRequest(Point window, Point resolution, Point* lastAsked, Point* ask) {
    if (window.x >= resolution.x && window.y >= resolution.y) {
        *lastAsked = {0, 0};  // made small again later, it is asked again
        return false;
    }
    if (window == *lastAsked) return false;
    *lastAsked = window;
    *ask = {max(window.x, resolution.x), max(window.y, resolution.y)};
    return true;
}

Point sys_virtualToFrame(Point p, SysLetterbox box) {
    const Point scaled = pointMultiply(p, box.scale);
    return box.reduced ? scaled : pointAddPoint(scaled, box.drawRect.a);
}

Point sys_windowToVirtual(Point p, SysLetterbox box) {
    const Point offset = pointAddPoint(p, pointInverse(box.drawRect.a));
    const Point size = pointAddPoint(box.drawRect.b, pointInverse(box.drawRect.a));
    if (box.scale <= 0 || size.x <= 0 || size.y <= 0) return offset;
    // The pixel's centre, offset + 1/2, times the virtual pixels per window pixel.
    const auto axis = [](int at, int virtualSize, int shownSize) {
        const int64_t centre = 2 * static_cast<int64_t>(at) + 1;
        return static_cast<int>(_floorDiv(centre * virtualSize, 2 * static_cast<int64_t>(shownSize)));
    };
    return {axis(offset.x, box.resolution.x, size.x), axis(offset.y, box.resolution.y, size.y)};
}

SysSpriteQuad sys_spriteQuad(SpriteData sprite, Point frame, Point pos, SysLetterbox box, Point imageSize) {
    const Point size = sprite.size;
    const Point topLeft = {pos.x * size.x, pos.y * size.y};
    SysSpriteQuad quad{};
    quad.screen.a = sys_virtualToFrame(topLeft, box);
    quad.screen.b = sys_virtualToFrame(pointAddPoint(topLeft, size), box);

    quad.source.a = {sprite.pos.x + frame.x * size.x, sprite.pos.y + frame.y * size.y};
    quad.source.b = pointAddPoint(quad.source.a, size);
    quad.texture = sys_textureRect(quad.source, imageSize);
    return quad;
}

FRectangle sys_textureRect(Rectangle source, Point imageSize) {
    FRectangle texture{};
    if (imageSize.x > 0 && imageSize.y > 0) {
        const auto w = static_cast<float>(imageSize.x);
        const auto h = static_cast<float>(imageSize.y);
        texture.a = {static_cast<float>(source.a.x) / w, static_cast<float>(source.a.y) / h};
        texture.b = {static_cast<float>(source.b.x) / w, static_cast<float>(source.b.y) / h};
    }
    return texture;
}

void sys_drawStringBySprites(Point pos, const char* string, int len, int colour,
                             void (*drawSprite)(void* user, SpriteData spriteData, Point frame, Point pos),
                             void* user) {
    for (int i = 0; i < len && string[i] != '\0'; ++i) {
        drawSprite(user, FONT_SPRITE, getFrameFromAscii(string[i], colour), pos);
        ++pos.x;
    }
}

// Indices are computed in size_t: an image's pixel count times 4 need not fit an int.
void sys_buildCoverage(const uint8_t* rgba, Point size, int32_t* table) {
    const auto width = static_cast<size_t>(size.x);
    const auto height = static_cast<size_t>(size.y);
    const size_t stride = width + 1;
    for (size_t x = 0; x <= width; ++x) table[x] = 0;
    for (size_t y = 1; y <= height; ++y) {
        int32_t row = 0;
        table[y * stride] = 0;
        const uint8_t* pixels = rgba + (y - 1) * width * 4;
        for (size_t x = 1; x <= width; ++x) {
            row += pixels[(x - 1) * 4 + 3] > 0;
            table[y * stride + x] = table[(y - 1) * stride + x] + row;
        }
    }
}

bool sys_coverageEmpty(const int32_t* table, Point size, Rectangle source) {
    // Anything reaching outside the image is left to the renderer as it is.
    if (source.a.x < 0 || source.a.y < 0 || source.b.x > size.x || source.b.y > size.y || source.a.x > source.b.x ||
        source.a.y > source.b.y)
        return false;
    const size_t stride = static_cast<size_t>(size.x) + 1;
    const auto at = [&](int x, int y) { return table[static_cast<size_t>(y) * stride + static_cast<size_t>(x)]; };
    const int32_t count = at(source.b.x, source.b.y) - at(source.b.x, source.a.y) - at(source.a.x, source.b.y) +
                          at(source.a.x, source.a.y);
    return count == 0;
}

int sys_consumeSteps(double* elapsed, double step) {
    int steps = 0;
    if (step <= 0.0) return 0;  // no step length: nothing could ever be consumed
    // Strictly greater: an accumulator of exactly one step waits for the next frame.
    while (*elapsed > step) {
        *elapsed -= step;
        ++steps;
    }
    return steps;
}

double sys_idleSeconds(double elapsed, double step) {
    if (elapsed > step) return 0.0;
    return step - elapsed + kIdleMargin;
}
