// The window-free arithmetic of the platform layer (key groups, the letter-box, sprite corners,
// image coverage, frame pacing), kept apart from the GLFW and GL code so that it runs in tests
// without a display.
#include "sys/sys.h"

namespace {
// Waiting slightly past the step boundary makes sure the next frame has a step to run, so a
// frame loop that idles never draws more often than it updates.
constexpr double kIdleMargin = 0.0005;
}  // namespace

bool sys_anyKeyDown(const int* keys, int count, bool (*isKeyDown)(void* user, int key), void* user) {
    for (int i = 0; i < count; ++i)
        if (isKeyDown(user, keys[i])) return true;
    return false;
}

bool sys_keyboardDown(Input input, const int* keys, int count, const int (&diagonalKeys)[SYS_DIAGONALS][2],
                      bool (&diagonalDown)[SYS_DIAGONALS], bool (*isKeyDown)(void* user, int key), void* user) {
    if (input == INPUT_UP)
        for (int i = 0; i < SYS_DIAGONALS; ++i) diagonalDown[i] = sys_anyKeyDown(diagonalKeys[i], 2, isKeyDown, user);
    for (int i = 0; i < SYS_DIAGONALS; ++i)
        if (diagonalDown[i] && (SYS_DIAGONAL_INPUTS[i][0] == input || SYS_DIAGONAL_INPUTS[i][1] == input)) return true;
    return sys_anyKeyDown(keys, count, isKeyDown, user);
}

SysLetterbox sys_letterbox(Point window, Point resolution) {
    SysLetterbox box{};
    if (resolution.x <= 0 || resolution.y <= 0) return box;
    box.scale = min(window.x / resolution.x, window.y / resolution.y);
    if (box.scale < 0) box.scale = 0;
    const Point size = pointMultiply(resolution, box.scale);
    box.drawRect.a = {(window.x - size.x) / 2, (window.y - size.y) / 2};
    box.drawRect.b = pointAddPoint(box.drawRect.a, size);
    return box;
}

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

Point sys_virtualToWindow(Point p, SysLetterbox box) {
    return pointAddPoint(pointMultiply(p, box.scale), box.drawRect.a);
}

Point sys_windowToVirtual(Point p, SysLetterbox box) {
    const Point offset = pointAddPoint(p, pointInverse(box.drawRect.a));
    const int scale = box.scale > 0 ? box.scale : 1;
    return {offset.x / scale, offset.y / scale};
}

SysSpriteQuad sys_spriteQuad(SpriteData sprite, Point frame, Point pos, SysLetterbox box, Point imageSize) {
    const Point size = sprite.size;
    const Point topLeft = {pos.x * size.x, pos.y * size.y};
    SysSpriteQuad quad{};
    quad.screen.a = sys_virtualToWindow(topLeft, box);
    quad.screen.b = sys_virtualToWindow(pointAddPoint(topLeft, size), box);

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
                             void (*drawSprite)(void* user, SpriteData spriteData, Point frame, Point pos), void* user) {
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
    if (source.a.x < 0 || source.a.y < 0 || source.b.x > size.x || source.b.y > size.y ||
        source.a.x > source.b.x || source.a.y > source.b.y)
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
