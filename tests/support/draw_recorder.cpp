/*
 * Swaps a platform state's drawing backend for one that appends sprite and string calls to a
 * vector, and puts the old one back on destruction. The backend functions get the recorder as an
 * untyped user pointer and reach its list through that, while the query functions scan the same
 * list. Init, rectangle and finish calls leave no entry.
 */
#include "support/draw_recorder.h"

const std::vector<DrawCall>& draw_recorder_calls(const DrawRecorder* recorder) { return recorder->calls; }
void draw_recorder_clear(DrawRecorder* recorder) { recorder->calls.clear(); }

// The first match in call order wins, whereas the sprite lookup keeps the last. The result points
// into the vector, so a clear or a further recorded call can leave it dangling.
const DrawCall* draw_recorder_stringAt(const DrawRecorder* recorder, Point pos) {
    for (const DrawCall& c : recorder->calls)
        if (c.kind == DrawCall::STRING && c.pos == pos) return &c;
    return nullptr;
}

const DrawCall* draw_recorder_spriteAt(const DrawRecorder* recorder, Point pos) {
    const DrawCall* found = nullptr;
    for (const DrawCall& c : recorder->calls)
        if (c.kind == DrawCall::SPRITE && c.pos == pos) found = &c;
    return found;
}

int draw_recorder_count(const DrawRecorder* recorder, DrawCall::Kind kind) {
    int n = 0;
    for (const DrawCall& c : recorder->calls) n += c.kind == kind;
    return n;
}

// ---- the recording backend: its user is the DrawRecorder ----

namespace {
std::vector<DrawCall>* _calls(void* recorder) { return &static_cast<DrawRecorder*>(recorder)->calls; }

void _drawInit(void*, Color) {}
void _drawSprite(void* recorder, SpriteData spriteData, Point frame, Point pos) {
    _calls(recorder)->push_back({DrawCall::SPRITE, spriteData, frame, pos, {}, 0});
}
void _drawString(void* recorder, Point pos, const char* string, int len, int colour) {
    std::string text;
    // The length is tested before the character is read, so unterminated text works; length 5 over
    // a string that ends after 2 characters records 2.
    for (int i = 0; i < len && string[i] != '\0'; ++i) text.push_back(string[i]);
    _calls(recorder)->push_back({DrawCall::STRING, {}, {}, pos, text, colour});
}
void _drawRectangle(void*, Rectangle, Color) {}
void _drawFinish(void*) {}
ImageID _loadImage(void*, const char*) { return IMAGE_FONT; }
Point _imageSize(void*, ImageID) { return {520, 315}; }

constexpr SysDrawBackend kRecorder = {
    _drawInit, _drawSprite, _drawString, _drawRectangle, _drawFinish, _loadImage, _imageSize,
};
}  // namespace

DrawRecorder::DrawRecorder(SysState* sys) : sys_(sys), previous_(sys->draw), previousUser_(sys->drawUser) {
    sys_setDrawBackend(sys_, &kRecorder, this);
}

DrawRecorder::~DrawRecorder() { sys_setDrawBackend(sys_, previous_, previousUser_); }
