// sys: the platform layer. The only code that talks to the window system, the clock, the
// keyboard and the random generator, and that draws (sprites and text of one font sheet on a
// letter-boxed virtual screen).
//
// Split in two halves chosen by the build: the core library (no window needed) holds sys.cpp,
// the random source and the input tables with press detection, keyboard.cpp, the queue of key
// presses a platform keeps for the update steps, draw.cpp, every call of the
// window's half (drawing, keyboard, mouse, clock, sleep, close request) forwarded to an installed
// platform record with a headless default, and screen.cpp, the letter-box, sprite and fixed-step
// arithmetic; desktop/window.cpp holds the GLFW, OpenGL 1.1 with GLU and DevIL half, which installs
// its platform record in sys_init. The core links on its own: tests and tools run on the headless
// platform or install a recording drawing backend.
//
// Nothing here is module state: the generator, the input tables, the installed platform and the
// log target are one SysState record that every call is given, so that games on several threads,
// or several games on one, never share them.
#pragma once

#include <vector>

#include "base/datatypes.h"
#include "base/logging.h"
#include "sys/rng.h"

// Logical keys of the game. Values index the input tables unchecked: pass 0 to 21 only. A value
// is a bit of a recording's key masks: a new key goes at the end of the keys, before INPUT_ANY.
enum Input : int32_t {
    INPUT_UP = 0,
    INPUT_RIGHT = 1,
    INPUT_DOWN = 2,
    INPUT_LEFT = 3,
    INPUT_ESC = 4,
    INPUT_DIVE = 5,
    INPUT_RISE = 6,
    INPUT_PICKUP = 7,
    INPUT_DROP = 8,
    INPUT_USE = 9,
    INPUT_0 = 10,
    INPUT_1,
    INPUT_2,
    INPUT_3,
    INPUT_4,
    INPUT_5,
    INPUT_6,
    INPUT_7,
    INPUT_8,
    INPUT_9,
    INPUT_WAIT = 20,
    INPUT_ANY = 21,  // any of the keys above: never a key of its own
    INPUT_MAX = 22
};

// Interface keys: keys of the program around the game (a replay's pause and speed, the help and
// history screens, ...). They never enter the game's input tables, so they cannot change a game
// or its recording.
enum UiKey : int32_t {
    UIKEY_PAUSE = 0,    // space
    UIKEY_FASTER = 1,   // +
    UIKEY_SLOWER = 2,   // -
    UIKEY_STOP = 3,     // Escape
    UIKEY_HELP = 4,     // ? (or /), F1
    UIKEY_HISTORY = 5,  // m
    UIKEY_ANYKEY = 6,   // any key at all (but Shift, Ctrl and the like) was pressed in this sample
    UIKEY_EXPLORE = 7,  // x
    UIKEY_GIVE_UP = 8,  // q (twice: the screens ask first)
    // A replay's jumps. These keys are also the game's (the arrows, the diagonals, d): they are
    // sampled only while sys_shareGameKeys is on, where the game's keys never reach a game.
    UIKEY_TURN_BACK = 9,     // Left
    UIKEY_TURN_ON = 10,      // Right
    UIKEY_PAGE_BACK = 11,    // Page Up
    UIKEY_PAGE_ON = 12,      // Page Down
    UIKEY_FIRST = 13,        // Home
    UIKEY_LAST = 14,         // End
    UIKEY_FATHOM_BACK = 15,  // [
    UIKEY_FATHOM_ON = 16,    // ]
    UIKEY_DEATH = 17,        // d
    UIKEY_MAX = 18
};
// The first interface key that is also a game key.
inline constexpr UiKey UIKEY_FIRST_SHARED = UIKEY_TURN_BACK;

struct SysPlatform;
struct SysDrawBackend;
struct SysRandomSource {
    int (*draw)(void* user, int max);
    void* user;
};
struct SysInputSource {
    bool (*isDown)(void* user, Input input);
    void* user;
};
// Game inputs and interface keys together: bit i of `inputs` for Input i, of `ui` for UiKey i.
struct SysKeySet {
    uint32_t inputs;
    uint32_t ui;
};
// Where a held key may repeat: the number a session gives for the place its key presses go
// (sys_setRepeatPlace). A held key repeats only while its presses still go where its first one
// went; this place is none, where no key repeats.
inline constexpr int SYS_REPEAT_NONE = 0;
// The keyboard as the last samples read it.
struct SysKeyboardSample {
    int place;       // where the presses go now (sys_setRepeatPlace)
    SysKeySet step;  // what the platform's keyboard pressed in the last sample it gave
    bool uiWaiting;  // sys_update took that sample and sys_updateUi has yet to read its interface keys
};
// ---- the state of one session's platform layer -----------------------------------------------

// Everything the calls below keep between calls, for one game.
struct SysState {
    LogTarget log;                // where this session's log lines go
    const SysPlatform* platform;  // never null
    void* platformUser;           // handed to every call of the platform's
    const SysDrawBackend* draw;   // a drawing override, or null for the platform's
    void* drawUser;
    SysRandomSource randomSource;  // the test seam, or a null `draw` for the generator
    SysRng rng;
    uint64_t draws;                           // since the last seeding
    bool (*uiSource)(void* user, UiKey key);  // the test seam, or null for the platform's
    void* uiSourceUser;
    bool shareGameKeys;  // the interface keys from UIKEY_FIRST_SHARED on are sampled
    bool heldUi[UIKEY_MAX];
    bool pressedUi[UIKEY_MAX];
    bool clicked;  // at the last sys_updateUi
    Point clickPos;
    SysInputSource inputSource;  // a null `isDown`: the platform's keyboard
    uint32_t keyMask;            // read by sys_maskKeyDown
    bool heldInputs[INPUT_MAX];
    bool pressedInputs[INPUT_MAX];
    bool heldBefore[INPUT_MAX];    // held at the sample before the last
    bool releasedOnly[INPUT_MAX];  // read as up until the key is let go (sys_releaseInputs)
    bool rawHeld[INPUT_MAX];       // as the source answered, held back or not
    bool rawPressed[INPUT_MAX];
    SysKeyboardSample keyboard;
};
// A fresh state: headless, every key up, the generator unseeded (it deals what rand() deals
// before any srand), the log on standard output.
SysState sys_newState();

// ---- lifecycle (platform half) ----------------------------------------------------------------

// Opens the window (resolution * pixel_scale), titles it, starts DevIL, and installs the
// window's platform record (sys_setPlatform) in `sys`. The caller seeds the generator
// (sys_seedRandom). Ends the process with status 1 when GLFW or the window cannot be started.
void sys_init(SysState* sys, Point resolution, int pixel_scale);
// Shuts the window system down and puts the headless platform back.
void sys_close(SysState* sys);
// Waits until the window has an event (a key, a click, the pointer moving, a resize, an uncovered
// part to draw, a close request) or `seconds` have passed, and takes in what came, as the poll of
// sys_drawFinish does; a signal may end the wait early. For a frame loop with nothing to draw
// until input comes. Does nothing unless the window's platform is installed.
void sys_waitEvents(SysState* sys, double seconds);

// ---- clock, mouse, close request (core half: forwarded to the installed platform) ------------

// True once the window was closed or an image failed to load; never cleared. Headless: false.
bool sys_shouldClose(SysState* sys);
// Seconds since some fixed moment (the window's start). Headless: a monotonic clock.
double sys_getTime(SysState* sys);
// Cursor in virtual-screen pixels (may be negative or past the edge over a bar). Headless:
// (-1, -1), no pointer.
Point sys_mousePos(SysState* sys);

// ---- input (core half) ----------------------------------------------------------------------

// Samples every logical input once per update step and records which went down this step. The
// platform's keyboard gives one press a sample, as many as were typed and in their order (see
// SysPlatform::keyStep): a press reads down for that one sample.
void sys_update(SysState* sys);
// Where the key presses go from the next sample on, for the keys that repeat while held (the
// direction keys and the wait key): a session's own number for each place where a held key may
// repeat (the game, a screen that scrolls), SYS_REPEAT_NONE where none may (the title, a prompt,
// a screen). SYS_REPEAT_NONE until set.
void sys_setRepeatPlace(SysState* sys, int place);
// The input was down at the last sys_update.
bool sys_inputDown(const SysState* sys, Input input);
// The input went from up to down at the last sys_update.
bool sys_inputPressed(const SysState* sys, Input input);
// Test seam: when set, sys_update asks `isDown(user, input)` for inputs 0 to 20 instead of the keyboard.
// Null restores the keyboard (the platform's keyStep, one sample of it per sys_update).
void sys_setInputSource(SysState* sys, bool (*isDown)(void* user, Input input), void* user);
// The input source set now (null: the keyboard), so that a caller can put it back.
SysInputSource sys_inputSource(const SysState* sys);
// An input source that reads the keys of the key mask of the SysState given as `user` (bit i for input i), set
// with sys_setKeyMask: how recorded and scripted keys are played.
bool sys_maskKeyDown(void* user, Input input);
void sys_setKeyMask(SysState* sys, uint32_t mask);
// Reads every game input that is down now as up, and keeps reading it up until it is released:
// a key that closes a screen is never seen by the game, neither pressed nor held. Clears this
// sample's presses (INPUT_ANY included).
void sys_releaseInputs(SysState* sys);
// The input's key as the last sample read it, also while sys_releaseInputs holds it back (for
// the screens, which read the game's keys without passing them on). Inputs 0 to 20.
bool sys_inputRawDown(const SysState* sys, Input input);
bool sys_inputRawPressed(const SysState* sys, Input input);
// Inputs 0 to 20 held at the last sys_update, as bits (bit i for input i).
uint32_t sys_inputMask(const SysState* sys);

// Samples the interface keys once per update step, after sys_update: the keyboard's from the
// sample sys_update took, or, where sys_update read no keyboard (a replay plays recorded keys),
// from a sample of its own.
void sys_updateUi(SysState* sys);
// Lets sys_updateUi sample the interface keys that are also game keys (from UIKEY_FIRST_SHARED
// on): for a replay, whose game plays recorded keys. Off (the default), they read up and the
// keyboard's keys are left to the game alone.
void sys_shareGameKeys(SysState* sys, bool on);
// The interface key went from up to down at the last sys_updateUi.
bool sys_uiPressed(const SysState* sys, UiKey key);
// The left mouse button went down since the sample before the last sys_updateUi: true with where,
// in virtual-screen pixels, into `*at`. Each click is seen by one sample only.
bool sys_clicked(const SysState* sys, Point* at);
// Presses `input` in this sample as the keyboard would, on top of the keys the source answered:
// it reads down and, when it was up at the sample before, pressed (INPUT_ANY with it). A key
// pressed so in two samples running is one held key, as its recording plays back. Called between
// sys_update and the game's read; the next sys_update reads it up again unless it is pressed anew.
// So a key pressed by the program around the game is recorded and played back like any other.
void sys_pressInput(SysState* sys, Input input);
// Test seam: the answer for each interface key instead of the platform's; null puts the
// platform's back (headless: every key up).
void sys_setUiKeySource(SysState* sys, bool (*isDown)(void* user, UiKey key), void* user);
// Nothing was held or pressed at the last samples (sys_update and sys_updateUi), nor in the
// sample before, and no click waits: another sample with every key up would change nothing. A
// program may then wait for input instead of sampling on.
bool sys_inputsQuiet(const SysState* sys);
// The same of the interface keys and the click alone (sys_updateUi): for a replay, whose game
// inputs are the recording's.
bool sys_uiQuiet(const SysState* sys);

// ---- randomness (core half) -----------------------------------------------------------------

// A random integer in [0, max); `max` itself, with no draw, when max <= 0. Inline, so that a
// bound known where it is called (the caves' walkers draw among four directions a hundred
// thousand times a game) costs no division.
inline int sys_randint(SysState* sys, int max) {
    if (max <= 0) return max;
    ++sys->draws;
    return sys->randomSource.draw ? sys->randomSource.draw(sys->randomSource.user, max)
                                  : static_cast<int>(rng_next(&sys->rng) % static_cast<uint32_t>(max));
}
// `count` draws of sys_randint(sys, max) in a row, into out[0] to out[count - 1]: the same numbers
// and the same count of draws, in a loop that keeps the generator to itself.
void sys_randints(SysState* sys, int max, int32_t* out, int count);
// Test seam: every draw asks `source(user, max)` (max > 0) instead of the generator (rng.h). Null
// restores the generator.
void sys_setRandomSource(SysState* sys, int (*source)(void* user, int max), void* user);
// Seeds the generator (as srand would seed rand()) and restarts the count of draws.
void sys_seedRandom(SysState* sys, uint32_t seed);
// Draws made since the last sys_seedRandom (calls of sys_randint with max > 0, skips included).
uint64_t sys_randomDraws(const SysState* sys);
// Advances the generator by `count` draws that nobody uses, so that a game restored
// from disk goes on with the very numbers it would have drawn had it never stopped.
void sys_skipDraws(SysState* sys, uint64_t count);
// The random source set now (null: the generator), so that a caller can put it back.
SysRandomSource sys_randomSource(const SysState* sys);
// The generator as it stands, and a generator put in place with the count of draws it stands
// after (a restore from a save point that holds the generator itself).
SysRng sys_generator(const SysState* sys);
void sys_setGenerator(SysState* sys, const SysRng& rng, uint64_t draws);

// ---- drawing (core half: forwarded to the installed backend) ----------------------------------

// First call of every frame: recomputes the letter-box and clears the window to `col`.
void sys_drawInit(SysState* sys, Color col);
// Draws cell `frame` of the sheet at screen cell `pos`.
void sys_drawSprite(SysState* sys, SpriteData spriteData, Point frame, Point pos);
// Draws up to `len` characters of `string` (stopping at its end) in colour number `colour`.
void sys_drawString(SysState* sys, Point pos, const char* string, int len, int colour);
// Solid alpha-blended rectangle in virtual pixels.
void sys_drawRectangle(SysState* sys, Rectangle rect, Color col);
// Last call of every frame: bars over the margins, buffer swap, window events. A frame identical
// to the one on screen is neither redrawn nor swapped; the window events are still processed.
void sys_drawFinish(SysState* sys);
// Loads a PNG into the next image slot (read by sys_readSheetFile); on failure logs the file and
// the reason, requests closing and returns 0.
ImageID sys_loadImage(SysState* sys, const char* name);
// The image's width and height in pixels.
Point sys_imageSize(SysState* sys, ImageID id);

// The drawing calls above, as one record of functions; every entry must be set. The record is
// read at every call and must outlive its installation.
struct SysDrawBackend {
    void (*drawInit)(void* user, Color col);
    void (*drawSprite)(void* user, SpriteData spriteData, Point frame, Point pos);
    void (*drawString)(void* user, Point pos, const char* string, int len, int colour);
    void (*drawRectangle)(void* user, Rectangle rect, Color col);
    void (*drawFinish)(void* user);
    ImageID (*loadImage)(void* user, const char* name);
    Point (*imageSize)(void* user, ImageID id);
};
// Routes the drawing calls to `backend` instead of the platform's (a test's recording one). Null
// puts the platform's drawing back; the headless platform draws nothing, and reads no file: every
// image name gets slot 0 without failing, and every image has size (0, 0).
void sys_setDrawBackend(SysState* sys, const SysDrawBackend* backend, void* user);
// The backend the drawing calls go to now (never null), so that a caller can put it back.
const SysDrawBackend* sys_drawBackend(const SysState* sys);

// The platform half as one record of functions; every entry must be set. The record is read at
// every call and must outlive its installation.
struct SysPlatform {
    SysDrawBackend draw;
    // The keyboard's presses for one sample: the next press typed (sys/keyboard.h keeps them in
    // order), with UIKEY_ANYKEY, or none. `place` is where the presses go now (sys_setRepeatPlace).
    SysKeySet (*keyStep)(void* user, int place);
    Point (*mousePos)(void* user);
    // The left button went down since the last call: true with the position of the press in
    // virtual-screen pixels. Consumes the press. Headless: never.
    bool (*mouseClicked)(void* user, Point* at);
    double (*getTime)(void* user);
    void (*sleep)(void* user, double seconds);
    bool (*shouldClose)(void* user);
};
// Installs `platform` in `sys`, each of its calls given `user` (sys_init installs the window's);
// null installs the headless platform, the one every session starts with.
void sys_setPlatform(SysState* sys, const SysPlatform* platform, void* user);
// The platform installed now (never null).
const SysPlatform* sys_platform(const SysState* sys);
const SysPlatform* sys_headlessPlatform();

// ---- screen arithmetic, frame pacing (core half: pure, testable without a display)

// The diagonal keys (keypad 7, 9, 1 and 3 and their stand-ins): each presses the two direction
// inputs of its diagonal together. A platform names two keys per diagonal, in this order.
inline constexpr int SYS_DIAGONALS = 4;
inline constexpr Input SYS_DIAGONAL_INPUTS[SYS_DIAGONALS][2] = {
    {INPUT_UP, INPUT_LEFT}, {INPUT_UP, INPUT_RIGHT}, {INPUT_DOWN, INPUT_LEFT}, {INPUT_DOWN, INPUT_RIGHT}};

// Where the virtual screen lies in a window: as large as fits, keeping its shape, centred
// (halves truncated). It fills the window's width or its height, the other side being the
// screen's shape rounded down, and shows at any scale from 1 up, whole or not; where the whole
// scale below falls short of that by one glyph pixel or less, at that whole scale. At a whole scale
// the frame is drawn straight into the window, each virtual pixel a square of whole window pixels.
// Between whole scales (`reduced`) the frame is drawn at the next whole scale above into a picture
// of its own and reduced into `drawRect` with linear filtering: each virtual pixel becomes a block
// of whole window pixels with at most one blended row or column at its edges, so that strokes
// stay even and nothing blurs beyond one pixel. A window smaller than one screen in either
// direction shows nothing (scale 0, `drawRect` collapsed at its centre).
struct SysLetterbox {
    int scale;           // window pixels per virtual pixel in the frame's operations
    Rectangle drawRect;  // where the picture shows, in window pixels
    bool reduced;        // the operations draw the picture of their own (at `scale`, from 0, 0)
    Point resolution;    // the virtual screen's size
};
SysLetterbox sys_letterbox(Point window, Point resolution);
// The largest whole scale at which the screen fits, centred (halves truncated): what a window
// shows where it cannot reduce a picture (no offscreen drawing, a picture too large for it).
SysLetterbox sys_letterboxWhole(Point window, Point resolution);
// The size of the picture a reduced frame is drawn in: the virtual screen at the box's scale.
Point sys_letterboxPicture(SysLetterbox box);
// The margins around `drawRect` in window pixels, in drawing order top, right, bottom, left.
// They overlap at the corners; a margin of no width has no area.
void sys_letterboxBars(Point window, Rectangle drawRect, Rectangle bars[4]);
// The window never stays smaller than one virtual screen, where nothing could be drawn. Given
// the window's new size, true with the size to ask for in `*ask` (each side at least the
// resolution's) when it is too small and was not already given back at this very size after an
// ask: a window system that insists is not asked again and again. `*lastAsked` carries the last
// too-small size asked about between calls (start it at 0 x 0).
bool sys_windowFitRequest(Point window, Point resolution, Point* lastAsked, Point* ask);
// Virtual pixels to the pixels of the frame's operations: the window's, or those of the picture a
// reduced frame is drawn in.
Point sys_virtualToFrame(Point p, SysLetterbox box);
// A window pixel to the virtual pixel shown at its centre, through `drawRect` whatever the scale,
// rounding down (a pixel over a bar left of or above the picture is negative). While the scale is
// 0 (window too small) the offset from the collapsed screen is returned unscaled instead of
// dividing by zero.
Point sys_windowToVirtual(Point p, SysLetterbox box);

// One sprite's quad: `screen` in the frame's pixels (sys_virtualToFrame), `source` in image pixels, `texture` the same
// in 0-to-1 coordinates of the image.
struct SysSpriteQuad {
    Rectangle screen;
    Rectangle source;
    FRectangle texture;
};
// Cell `frame` of the sheet drawn at screen cell `pos`. An image of no size (failed to load)
// gives texture corners of 0.
SysSpriteQuad sys_spriteQuad(SpriteData sprite, Point frame, Point pos, SysLetterbox box, Point imageSize);
// A source rectangle in image pixels as 0-to-1 texture coordinates of the image (sys_spriteQuad's
// `texture`): all 0 for an image of no size.
FRectangle sys_textureRect(Rectangle source, Point imageSize);

// A platform's drawString: up to `len` characters of `string` (stopping at its end), one font
// cell each from `pos` rightward, in colour number `colour`, through its own sprite call.
void sys_drawStringBySprites(Point pos, const char* string, int len, int colour,
                             void (*drawSprite)(void* user, SpriteData spriteData, Point frame, Point pos), void* user);

// Opaque-pixel coverage of an image, so that drawing can skip cells with nothing to show (a
// space, a never-seen map cell). `table` holds (size.x + 1) * (size.y + 1) running totals.
void sys_buildCoverage(const uint8_t* rgba, Point size, int32_t* table);
// True when `source` (image pixels) lies inside the image and has no pixel with alpha above 0.
bool sys_coverageEmpty(const int32_t* table, Point size, Rectangle source);

// Fixed-step accumulator: takes whole steps out of `*elapsed` while it is strictly greater than
// `step` and returns how many were taken; the rest stays for the next frame.
int sys_consumeSteps(double* elapsed, double step);
// How long the frame loop may wait before an update step is due (a little past the moment the
// accumulator exceeds one step); 0 when one is due already.
double sys_idleSeconds(double elapsed, double step);
// Blocks the thread for about `seconds` (forwarded to the platform). At least that long;
// nothing if <= 0.
void sys_sleep(SysState* sys, double seconds);

// ---- sprite sheet files (core half) -----------------------------------------------------------

// The largest width and height of a sprite sheet, in pixels (the font is 544 x 315): at most
// 64 MB once decoded, and within the texture size of any OpenGL worth supporting.
constexpr int SYS_MAX_SHEET_SIDE = 4096;
// The largest sheet file, in bytes.
constexpr long long SYS_MAX_SHEET_FILE_BYTES = 64LL << 20;
// A PNG's signature and header chunk: what tells its size before any decoding.
constexpr size_t SYS_SHEET_HEADER_BYTES = 24;
// Reads width and height from the first `count` bytes of a PNG file into `size`. False (size
// 0 x 0, a short reason in `reason`) when they are not a PNG's or announce an image that is empty
// or wider or higher than SYS_MAX_SHEET_SIDE.
bool sys_checkSheetHeader(const uint8_t* bytes, size_t count, Point* size, char* reason, size_t reasonSize);
// Reads a whole sheet file into `bytes` and its size (from the header) into `size`. Opens only a
// regular file and never blocks; refuses a file over SYS_MAX_SHEET_FILE_BYTES or whose header
// sys_checkSheetHeader refuses before reading the rest. False with a short reason otherwise.
bool sys_readSheetFile(const char* name, std::vector<uint8_t>* bytes, Point* size, char* reason, size_t reasonSize);
