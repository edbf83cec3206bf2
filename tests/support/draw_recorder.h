// A recording stand-in for the platform's drawing calls, so that the core's drawing code runs
// in tests without a display. Every call is appended to one list in call order.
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

// Everything drawn since the last draw_recorder_clear().
const std::vector<DrawCall>& draw_recorder_calls();
void draw_recorder_clear();
// The string drawn at `pos`, or null when none was.
const DrawCall* draw_recorder_stringAt(Point pos);
// The last sprite drawn at screen cell `pos`, or null.
const DrawCall* draw_recorder_spriteAt(Point pos);
// Counts of calls by kind.
int draw_recorder_count(DrawCall::Kind kind);
