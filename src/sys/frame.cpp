// The double-buffered frame of a drawing platform: the operation list and the decision, at the
// end of a frame, whether the screen needs it.
#include "sys/frame.h"

#include <cstring>

namespace {

SysFrame* _recording(SysFrames* f) { return &f->frames[f->recording]; }

// Makes room before it stores, so an index never passes the end of `ops`. With 8192 operations
// held, the next one first sends the full list out, clearing the screen only if no part of this
// frame went before, and then lands in slot 0.
void _record(SysFrames* f, const SysDrawOp& op) {
    SysFrame* frame = _recording(f);
    if (frame->count == SYS_FRAME_OPS) {
        f->output->draw(f->user, frame, !frame->partlyDrawn);
        frame->partlyDrawn = true;
        frame->count = 0;
    }
    frame->ops[frame->count++] = op;
}

bool _sameColour(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

bool _sameBox(const SysLetterbox& a, const SysLetterbox& b) {
    return a.scale == b.scale && a.drawRect.a == b.drawRect.a && a.drawRect.b == b.drawRect.b &&
           a.reduced == b.reduced && a.resolution == b.resolution;
}

// True when `frame` would put on screen exactly what `shown` put there.
bool _sameFrame(const SysFrame& frame, const SysFrame& shown) {
    // `count` must match before the operations are compared, and only that many are: what a longer
    // earlier frame left behind them in `ops` has no say.
    return frame.window == shown.window && _sameBox(frame.box, shown.box) && _sameColour(frame.clear, shown.clear) &&
           frame.count == shown.count &&
           std::memcmp(frame.ops, shown.ops, sizeof(SysDrawOp) * static_cast<size_t>(frame.count)) == 0;
}

// Tests for inequality, so a rectangle with swapped corners still has an area.
bool _hasArea(Rectangle r) { return r.a.x != r.b.x && r.a.y != r.b.y; }

}  // namespace

void sys_framesInit(SysFrames* f, const SysFrameOutput* output, void* user) {
    f->recording = 0;
    f->screenValid = false;
    f->output = output;
    f->user = user;
}

void sys_frameStart(SysFrames* f, Point window, Color clear, SysLetterbox box) {
    SysFrame* frame = _recording(f);
    frame->window = window;
    frame->box = box;
    frame->clear = clear;
    frame->count = 0;
    frame->partlyDrawn = false;
}

void sys_frameSprite(SysFrames* f, int32_t image, const SysSpriteQuad& quad, const int32_t* coverage, Point imageSize) {
    if (!_hasArea(quad.screen)) return;
    if (coverage != nullptr && sys_coverageEmpty(coverage, imageSize, quad.source)) return;
    // Zeroed first because _sameFrame compares raw bytes: the colour a sprite leaves unset must be
    // equal in both frames.
    SysDrawOp op{};
    op.image = image;
    op.screen = quad.screen;
    op.source = quad.source;
    _record(f, op);
}

void sys_frameRectangle(SysFrames* f, Rectangle rect, Color col) {
    if (!_hasArea(rect)) return;
    SysDrawOp op{};
    op.image = -1;
    op.screen = rect;
    op.colour = col;
    _record(f, op);
}

void sys_frameLost(SysFrames* f) { f->screenValid = false; }

bool sys_frameFinish(SysFrames* f) {
    SysFrame* frame = _recording(f);
    if (!frame->box.reduced) {
        Rectangle bars[4];
        // The bars are recorded last and so cover whatever the scene put in the margins. They can
        // overflow the list themselves, which is why `partlyDrawn` is read only after them.
        sys_letterboxBars(frame->window, frame->box.drawRect, bars);
        for (const Rectangle& bar : bars) sys_frameRectangle(f, bar, SYS_BAR_COLOUR);
    }

    // A frame drawn in parts no longer holds the whole of it: it is never found on screen.
    if (f->screenValid && !frame->partlyDrawn && _sameFrame(*frame, f->frames[1 - f->recording])) return false;
    f->output->draw(f->user, frame, !frame->partlyDrawn);
    f->output->show(f->user, frame);
    f->screenValid = !frame->partlyDrawn;
    // Swaps only after drawing. A skipped frame has returned by now, so its buffer is recorded
    // anew and the other still describes the screen.
    f->recording = 1 - f->recording;
    return true;
}
