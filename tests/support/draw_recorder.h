// A recording drawing backend, so that tests see what the core draws without a display. Every
// sprite and string call is appended to one list in call order.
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

// While alive, the drawing calls are recorded (the list starts empty); when it dies, the
// backend installed before it is put back. Loading an image gives slot 0, of the font sheet's
// size (520 x 315).
class DrawRecorder {
public:
    DrawRecorder();
    ~DrawRecorder();
    DrawRecorder(const DrawRecorder&) = delete;
    DrawRecorder& operator=(const DrawRecorder&) = delete;

private:
    const SysDrawBackend* previous_;
};

// Everything recorded since the last draw_recorder_clear() (or since the recorder was made).
const std::vector<DrawCall>& draw_recorder_calls();
void draw_recorder_clear();
// The string drawn at `pos`, or null when none was.
const DrawCall* draw_recorder_stringAt(Point pos);
// The last sprite drawn at screen cell `pos`, or null.
const DrawCall* draw_recorder_spriteAt(Point pos);
// Counts of calls by kind.
int draw_recorder_count(DrawCall::Kind kind);
