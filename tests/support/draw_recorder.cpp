#include "support/draw_recorder.h"

#include <cstring>

namespace {
std::vector<DrawCall> _calls;
}

const std::vector<DrawCall>& draw_recorder_calls() { return _calls; }
void draw_recorder_clear() { _calls.clear(); }

const DrawCall* draw_recorder_stringAt(Point pos) {
    for (const DrawCall& c : _calls)
        if (c.kind == DrawCall::STRING && c.pos == pos) return &c;
    return nullptr;
}

const DrawCall* draw_recorder_spriteAt(Point pos) {
    const DrawCall* found = nullptr;
    for (const DrawCall& c : _calls)
        if (c.kind == DrawCall::SPRITE && c.pos == pos) found = &c;
    return found;
}

int draw_recorder_count(DrawCall::Kind kind) {
    int n = 0;
    for (const DrawCall& c : _calls) n += c.kind == kind;
    return n;
}

// ---- the stand-in platform drawing half ----
void sys_drawInit(Color) {}
void sys_drawSprite(SpriteData spriteData, Point frame, Point pos) {
    _calls.push_back({DrawCall::SPRITE, spriteData, frame, pos, {}, 0});
}
void sys_drawString(Point pos, const char* string, int len, int colour) {
    std::string text;
    for (int i = 0; i < len && string[i] != '\0'; ++i) text.push_back(string[i]);
    _calls.push_back({DrawCall::STRING, {}, {}, pos, text, colour});
}
void sys_drawRectangle(Rectangle, Color) {}
void sys_drawFinish() {}
ImageID sys_loadImage(const char*) { return IMAGE_FONT; }
Point sys_imageSize(ImageID) { return {520, 315}; }
