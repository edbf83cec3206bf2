// sys/keyboard.h: the keyboard between the window system and the update steps. A platform hands
// every key going down, repeating (the window system's repeat of a held key) or going up to a
// SysKeyQueue kept in its own state record, and gives the update steps one press a sample from it
// (SysPlatform::keyStep): presses that come faster than the steps wait their turn, in order,
// instead of being lost, so that each step reads, and a recording holds, what a player who typed
// slowly would have given.
//
// A press reads down for the one sample that plays it, and the sample after one that played a
// press plays none: every press is a fresh one to the game (also one of the key just played, or
// the "any other key" that cancels a prompt), and the key that opens a screen or a prompt has
// taken effect before the next press is read.
//
// A held key repeats only if it is a direction key or the wait key, and only while its presses go
// where its first press went (sys_setRepeatPlace): a repeat never answers a prompt, never reaches
// a screen, never stops the pilot, and waits no longer than the key is held.
#pragma once

#include <cstdint>

#include "sys/sys.h"

// Presses that may wait at once (a burst of 20 fits); any more are lost.
inline constexpr int SYS_KEY_QUEUE = 32;
// Keys followed while held at once; a key held beyond them does not repeat.
inline constexpr int SYS_KEYS_HELD = 16;

// One press waiting for its sample.
struct SysKeyPress {
    int32_t key;     // the platform's own number for the key, as its release names it
    SysKeySet keys;  // what it presses
    bool repeat;     // the window system's repeat of a held key
    // Pressed while the press just before it, a direction at right angles, was held down and
    // waiting since the same sample: the two play together, a diagonal step.
    bool chord;
};

// A key that is down.
struct SysHeldKey {
    int32_t key;
    bool played;   // its press was played (or forgotten: sys_keysForget)
    int place;     // where its press went (sys_setRepeatPlace's number)
    bool repeats;  // its repeats play, while the presses go to `place`
};

struct SysKeyQueue {
    SysKeyPress waiting[SYS_KEY_QUEUE];  // oldest first
    int count;
    int sinceSample;  // of them, how many came since the last sample (the newest)
    SysHeldKey held[SYS_KEYS_HELD];
    int heldCount;
    bool rest;  // the last sample played a press: the next plays none
};

// A queue with nothing waiting and no key down.
SysKeyQueue sys_keyQueueNew();
// The key `key` went down (`repeat` false) or repeats while held (`repeat` true), pressing
// `keys` (sys_keyPress of its place and character). A repeat is dropped when the key is not a
// direction or the wait key, when the key is not known to be down, when its repeats were stopped,
// or when a repeat of it waits already.
void sys_keyDown(SysKeyQueue* queue, int32_t key, SysKeySet keys, bool repeat);
// The key went up: its waiting repeats are dropped (a press it made still plays).
void sys_keyUp(SysKeyQueue* queue, int32_t key);
// Every key is let go (the window lost the keyboard): their waiting repeats are dropped.
void sys_keysLetGo(SysKeyQueue* queue);
// Nothing waits any more, and the keys held now never repeat (a replay stopped by one: it must
// not reach the game it returns to).
void sys_keysForget(SysKeyQueue* queue);
// One sample: the press that plays in it with UIKEY_ANYKEY (a chord's two presses together), or
// nothing (no press waits, or the last sample played one). `place` is where the presses go now;
// a waiting repeat that would go elsewhere is dropped, and its key repeats no more.
SysKeySet sys_keyStep(SysKeyQueue* queue, int place);

// ---- keys whose characters come after them ---------------------------------------------------

// A window system that reports a key press first and the character it typed after it: in the
// same poll of its events, or, through an input method that forwards keys, in a later one. Its
// events wait here, in order, until each press has its character (or cannot have one), then go
// to the queue: a press waits at most until the end of the poll after the one it came in, and
// holds back the events after it meanwhile, so that no character is given to the wrong key.
inline constexpr int SYS_KEY_EVENTS = 16;

struct SysKeyEvent {
    int32_t key;        // the platform's number for the key
    const char* place;  // its name in the key table (sys/keys.h), or null
    int32_t typed;      // its character; SYS_TYPED_UNKNOWN while none came
    bool down;          // a press or a repeat; else the key went up
    bool repeat;
    bool awaits;  // its character may yet come
    int polls;    // polls ended since it came
};

struct SysKeyEvents {
    SysKeyEvent events[SYS_KEY_EVENTS];  // oldest first
    int count;
};

// `key` went down or repeats, at `place`; `typesCharacter` when its character may follow it (a
// printable key read by its character, pressed without Ctrl, Alt or the like).
void sys_keyEventDown(SysKeyEvents* events, SysKeyQueue* queue, int32_t key, const char* place, bool repeat,
                      bool typesCharacter);
// `key` went up.
void sys_keyEventUp(SysKeyEvents* events, SysKeyQueue* queue, int32_t key);
// A character was typed: it is the oldest waiting press's.
void sys_keyEventCharacter(SysKeyEvents* events, int32_t character);
// A poll of the window system's events ended: every event from the oldest on that is ready goes to
// the queue, as what its place and its character press (sys_keyPress); with `all`, every event
// (the window lost the keyboard).
void sys_keyEventsPolled(SysKeyEvents* events, SysKeyQueue* queue, bool all);
