#include "support/draw_recorder.h"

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

// ---- the recording backend ----

namespace {
void _drawInit(Color) {}
void _drawSprite(SpriteData spriteData, Point frame, Point pos) {
    _calls.push_back({DrawCall::SPRITE, spriteData, frame, pos, {}, 0});
}
void _drawString(Point pos, const char* string, int len, int colour) {
    std::string text;
    for (int i = 0; i < len && string[i] != '\0'; ++i) text.push_back(string[i]);
    _calls.push_back({DrawCall::STRING, {}, {}, pos, text, colour});
}
void _drawRectangle(Rectangle, Color) {}
void _drawFinish() {}
ImageID _loadImage(const char*) { return IMAGE_FONT; }
Point _imageSize(ImageID) { return {520, 315}; }

constexpr SysDrawBackend kRecorder = {
    _drawInit, _drawSprite, _drawString, _drawRectangle, _drawFinish, _loadImage, _imageSize,
};
}  // namespace

DrawRecorder::DrawRecorder() : previous_(sys_state()->draw) {  // the override, null for none
    _calls.clear();
    sys_setDrawBackend(&kRecorder);
}

DrawRecorder::~DrawRecorder() { sys_setDrawBackend(previous_); }
