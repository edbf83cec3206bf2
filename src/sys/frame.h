// sys/frame.h: the double-buffered frame of a platform that draws. The drawing operations of a
// frame are recorded between sys_drawInit and sys_drawFinish and handed to the platform's output
// at the end, unless the frame is the very one on screen: an idle screen then costs next to
// nothing, which matters where every quad and every swap is paid for by the CPU (a software
// renderer, a page composing its pixels). The platform keeps its SysFrames in its own state
// record and only says how recorded operations are put on its screen.
#pragma once

#include "base/datatypes.h"
#include "sys/sys.h"

// One operation in the frame's pixels (the window's, or those of the picture a reduced frame is
// drawn in: sys_virtualToFrame), alpha-blended: a sprite (`image` >= 0) cut from `source` in
// the image's pixels, or a solid rectangle (`image` -1) in `colour`; the field the kind does not
// use is zero. Plain 32-bit fields without padding, so that frames compare byte for byte.
struct SysDrawOp {
    int32_t image;
    Rectangle screen;
    Rectangle source;
    Color colour;
};
static_assert(sizeof(SysDrawOp) == 13 * sizeof(int32_t));

// Far above a full scene (1200 map cells, the creatures and items, 20 message lines, the status
// lines); a fuller frame is handed to the output in parts as it comes.
inline constexpr int SYS_FRAME_OPS = 8192;
// The colour of the margins around the virtual screen.
inline constexpr Color SYS_BAR_COLOUR = {23, 20, 27, 255};

struct SysFrame {
    Point window;      // the window's size, in its pixels
    SysLetterbox box;  // where the virtual screen shows in it, and whether it is reduced there
    Color clear;
    int count;
    bool partlyDrawn;  // the list overflowed and was handed to the output before the frame ended
    SysDrawOp ops[SYS_FRAME_OPS];
};

// A platform's way of putting recorded operations on its screen.
struct SysFrameOutput {
    // Draws ops[0, count) of `frame` in order over what the screen holds, first filling it with
    // `frame->clear` when `clearFirst` (a frame's first part): the `frame->window` sized window,
    // or the picture of its own of a reduced frame (`frame->box.reduced`).
    void (*draw)(void* user, const SysFrame* frame, bool clearFirst);
    // Shows what was drawn (a buffer swap, a put on a canvas); a reduced frame's picture is
    // reduced into `frame->box.drawRect` first, over margins of SYS_BAR_COLOUR.
    void (*show)(void* user, const SysFrame* frame);
};

// The frame being recorded and the one on screen, alternately.
struct SysFrames {
    SysFrame frames[2];
    int recording;     // index of the frame being recorded
    bool screenValid;  // the other frame is what the screen shows
    const SysFrameOutput* output;
    void* user;  // handed to every call of the output
};

// Sets up `frames` (zeroed, as a platform's record made with new T() is) for `output`: nothing on
// screen yet. About 850 kB: keep it on the heap.
void sys_framesInit(SysFrames* frames, const SysFrameOutput* output, void* user);
// Starts recording a frame of a `window` sized screen cleared to `clear`, the virtual screen
// shown where `box` says.
void sys_frameStart(SysFrames* frames, Point window, Color clear, SysLetterbox box);
// Records the sprite of `quad` from `image`, unless it changes nothing on screen: it covers no
// window pixel (scale 0), or `coverage` (sys_buildCoverage of the image, `imageSize`; null when
// unknown) finds no opaque pixel in its source (a space, a never-seen map cell).
void sys_frameSprite(SysFrames* frames, int32_t image, const SysSpriteQuad& quad, const int32_t* coverage,
                     Point imageSize);
// Records a solid rectangle in the frame's pixels, unless it has no area.
void sys_frameRectangle(SysFrames* frames, Rectangle rect, Color col);
// The screen no longer shows the last frame drawn (the window system lost it, a canvas was
// resized): the next frame is drawn whatever it holds.
void sys_frameLost(SysFrames* frames);
// Ends the frame: bars of SYS_BAR_COLOUR over the window's margins around the box's `drawRect`
// (a reduced frame's are the output's to fill), then, unless it is the frame on screen, operation
// for operation and shown in the same place, it is drawn and shown. True when it was.
bool sys_frameFinish(SysFrames* frames);
