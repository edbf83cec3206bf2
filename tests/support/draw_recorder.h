// A recording drawing backend, so that tests see what the core draws without a display. Every
// sprite and string call of one platform state is appended to its recorder's list in call order.
#pragma once

#include <string>
#include <vector>

#include "sys/sys.h"

struct DrawCall {
    enum Kind { SPRITE, STRING } kind;
    SpriteData sprite;   // SPRITE: the sheet description passed
    Point frame;         // SPRITE: the sheet cell
    Point pos;           // screen cell
    std::string text;    // STRING: the characters that would be drawn (len and terminator applied)
    int colour;          // STRING: colour number
};

// While alive, the drawing calls made on `sys` are recorded here (the list starts empty); when it
// dies, the backend installed in `sys` before it is put back. Loading an image gives slot 0, of
// the font sheet's size (520 x 315).
class DrawRecorder {
public:
    explicit DrawRecorder(SysState* sys);
    ~DrawRecorder();
    DrawRecorder(const DrawRecorder&) = delete;
    DrawRecorder& operator=(const DrawRecorder&) = delete;

    // The recorded calls (the backend's functions append to it).
    std::vector<DrawCall> calls;

private:
    SysState* sys_;
    const SysDrawBackend* previous_;  // the override, null for none
    void* previousUser_;
};

// Everything recorded since the last draw_recorder_clear() (or since the recorder was made).
const std::vector<DrawCall>& draw_recorder_calls(const DrawRecorder* recorder);
void draw_recorder_clear(DrawRecorder* recorder);
// The string drawn at `pos`, or null when none was.
const DrawCall* draw_recorder_stringAt(const DrawRecorder* recorder, Point pos);
// The last sprite drawn at screen cell `pos`, or null.
const DrawCall* draw_recorder_spriteAt(const DrawRecorder* recorder, Point pos);
// Counts of calls by kind.
int draw_recorder_count(const DrawRecorder* recorder, DrawCall::Kind kind);
