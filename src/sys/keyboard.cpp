// The keyboard's queue of presses; see keyboard.h.
#include "sys/keyboard.h"

#include "sys/keys.h"

namespace {

constexpr uint32_t kDirections = 1u << INPUT_UP | 1u << INPUT_RIGHT | 1u << INPUT_DOWN | 1u << INPUT_LEFT;
// The keys a player holds to go on doing the same: walking, waiting.
constexpr uint32_t kRepeating = kDirections | 1u << INPUT_WAIT;

// Passes only when exactly one direction bit is set and no other input: `d & (d - 1)` clears the
// lowest bit, so up and right together leave a bit and fail. The `ui` bits are not looked at.
bool _oneDirection(SysKeySet keys) {
    const uint32_t d = keys.inputs & kDirections;
    return keys.inputs == d && d != 0 && (d & (d - 1)) == 0;
}

// Two single directions at right angles (a diagonal), not the same or opposite ones.
bool _rightAngle(SysKeySet a, SysKeySet b) {
    // Relies on both sets having passed _oneDirection: a single diagonal key would fill both axes
    // by itself. Up with down leaves the horizontal mask empty, so opposites fail.
    const uint32_t both = a.inputs | b.inputs;
    const uint32_t vertical = 1u << INPUT_UP | 1u << INPUT_DOWN;
    const uint32_t horizontal = 1u << INPUT_LEFT | 1u << INPUT_RIGHT;
    return (both & vertical) != 0 && (both & horizontal) != 0;
}

SysHeldKey* _held(SysKeyQueue* q, int32_t key) {
    for (int i = 0; i < q->heldCount; ++i)
        if (q->held[i].key == key) return &q->held[i];
    return nullptr;
}

// Keeps the waiting presses for which `keep` holds, in order.
template <typename Keep>
void _filter(SysKeyQueue* q, Keep keep) {
    int kept = 0;
    int keptSince = 0;
    for (int i = 0; i < q->count; ++i) {
        if (!keep(q->waiting[i])) continue;
        // The newest presses sit at the tail, and `count` keeps its old value during the loop:
        // with 5 waiting and `sinceSample` 2, indexes 3 and 4 are the new ones.
        if (i >= q->count - q->sinceSample) ++keptSince;
        q->waiting[kept++] = q->waiting[i];
    }
    q->count = kept;
    q->sinceSample = keptSince;
}

// Needs at least one waiting press. The oldest goes first, so `sinceSample` shrinks only when
// nothing older is left.
SysKeyPress _pop(SysKeyQueue* q) {
    const SysKeyPress first = q->waiting[0];
    for (int i = 1; i < q->count; ++i) q->waiting[i - 1] = q->waiting[i];
    --q->count;
    if (q->sinceSample > q->count) q->sinceSample = q->count;
    return first;
}

// The press plays now, where the presses go: its key's repeats may follow it there.
void _played(SysKeyQueue* q, const SysKeyPress& press, int place) {
    SysHeldKey* held = _held(q, press.key);
    if (held == nullptr) return;  // let go already
    held->played = true;
    held->place = place;
    held->repeats = place != SYS_REPEAT_NONE;
}

}  // namespace

SysKeyQueue sys_keyQueueNew() { return SysKeyQueue{}; }

void sys_keyDown(SysKeyQueue* q, int32_t key, SysKeySet keys, bool repeat) {
    SysHeldKey* held = _held(q, key);
    if (repeat) {
        // A repeat that arrives before its press has played is let in, since where that press will
        // go is not known yet; sys_keyStep decides when it comes to it.
        if (held == nullptr || (keys.inputs & kRepeating) == 0 || (held->played && !held->repeats)) return;
        for (int i = 0; i < q->count; ++i)
            if (q->waiting[i].repeat && q->waiting[i].key == key) return;
    } else if (held == nullptr && q->heldCount < SYS_KEYS_HELD) {
        // Noted before the check for a full queue, so a key whose press is lost still counts as
        // down; its repeats are dropped in sys_keyStep until a press of that key plays.
        q->held[q->heldCount++] = {key, false, SYS_REPEAT_NONE, false};
    } else if (held != nullptr) {
        *held = {key, false, SYS_REPEAT_NONE, false};  // down again without having come up
    }
    if (q->count == SYS_KEY_QUEUE) return;
    SysKeyPress press{key, keys, repeat, false};
    if (!repeat && q->sinceSample > 0 && _oneDirection(keys)) {
        const SysKeyPress& before = q->waiting[q->count - 1];
        // `!before.chord` limits a chord to two presses: for up, right, down in one sample, right
        // joins up, and down stands alone.
        press.chord = !before.repeat && !before.chord && _oneDirection(before.keys) && _rightAngle(before.keys, keys) &&
                      _held(q, before.key) != nullptr;
    }
    q->waiting[q->count++] = press;
    ++q->sinceSample;
}

void sys_keyUp(SysKeyQueue* q, int32_t key) {
    _filter(q, [key](const SysKeyPress& p) { return !(p.repeat && p.key == key); });
    for (int i = 0; i < q->heldCount; ++i) {
        if (q->held[i].key != key) continue;
        // The last entry fills the gap, as the order of held keys carries no meaning. This moves
        // entries, so a pointer from _held must not be kept across it.
        q->held[i] = q->held[--q->heldCount];
        return;
    }
}

void sys_keysLetGo(SysKeyQueue* q) {
    _filter(q, [](const SysKeyPress& p) { return !p.repeat; });
    q->heldCount = 0;
}

void sys_keysForget(SysKeyQueue* q) {
    q->count = 0;
    q->sinceSample = 0;
    q->rest = false;
    // Played without repeats is the state in which sys_keyDown refuses a repeat; only a fresh
    // press of the key resets it.
    for (int i = 0; i < q->heldCount; ++i) q->held[i] = {q->held[i].key, true, SYS_REPEAT_NONE, false};
}

SysKeySet sys_keyStep(SysKeyQueue* q, int place) {
    // A key whose presses went elsewhere than they go now repeats no more, whether or not one of
    // its repeats came meanwhile.
    for (int i = 0; i < q->heldCount; ++i)
        if (q->held[i].played && q->held[i].place != place) q->held[i].repeats = false;
    const bool rested = q->rest;
    q->rest = false;
    // Cleared even on a resting sample, so presses on either side of a sample never form a chord.
    q->sinceSample = 0;
    if (rested) return {0, 0};
    while (q->count > 0) {
        const SysKeyPress press = _pop(q);
        if (press.repeat) {
            const SysHeldKey* held = _held(q, press.key);
            // A stale repeat does not use up the sample: the loop goes on to the next waiting
            // press.
            if (held == nullptr || !held->played || !held->repeats) continue;
        } else {
            _played(q, press, place);
        }
        SysKeySet keys = press.keys;
        if (!press.repeat && q->count > 0 && q->waiting[0].chord) {
            const SysKeyPress other = _pop(q);
            _played(q, other, place);
            keys.inputs |= other.keys.inputs;
            keys.ui |= other.keys.ui;
        }
        keys.ui |= 1u << UIKEY_ANYKEY;
        q->rest = true;
        return keys;
    }
    return {0, 0};
}

// ---- keys whose characters come after them ---------------------------------------------------

namespace {

// A press still without its character has `polls` 1 after its own poll and waits; at 2 it goes out
// as SYS_TYPED_UNKNOWN, which sys_keyPress reads by place.
bool _ready(const SysKeyEvent& e) { return !e.down || !e.awaits || e.typed != SYS_TYPED_UNKNOWN || e.polls >= 2; }

void _send(SysKeyQueue* q, const SysKeyEvent& e) {
    if (e.down)
        sys_keyDown(q, e.key, sys_keyPress(e.place, e.typed), e.repeat);
    else
        sys_keyUp(q, e.key);
}

// Sends the oldest `count` events.
void _sendFirst(SysKeyEvents* events, SysKeyQueue* q, int count) {
    for (int i = 0; i < count; ++i) _send(q, events->events[i]);
    for (int i = count; i < events->count; ++i) events->events[i - count] = events->events[i];
    events->count -= count;
}

void _add(SysKeyEvents* events, SysKeyQueue* q, const SysKeyEvent& e) {
    if (events->count == SYS_KEY_EVENTS) _sendFirst(events, q, 1);  // the oldest cannot wait longer
    events->events[events->count++] = e;
}

}  // namespace

void sys_keyEventDown(SysKeyEvents* events, SysKeyQueue* q, int32_t key, const char* place, bool repeat,
                      bool typesCharacter) {
    _add(events, q, {key, place, SYS_TYPED_UNKNOWN, true, repeat, typesCharacter, 0});
}

void sys_keyEventUp(SysKeyEvents* events, SysKeyQueue* q, int32_t key) {
    // Queued behind the key's own press: sent straight on, the release could overtake it and leave
    // the key marked as held.
    _add(events, q, {key, nullptr, SYS_TYPED_NOTHING, false, false, false, 0});
}

void sys_keyEventCharacter(SysKeyEvents* events, int32_t character) {
    for (int i = 0; i < events->count; ++i) {
        SysKeyEvent& e = events->events[i];
        if (e.down && e.awaits && e.typed == SYS_TYPED_UNKNOWN) {
            e.typed = character;
            return;
        }
    }
}

void sys_keyEventsPolled(SysKeyEvents* events, SysKeyQueue* q, bool all) {
    // Counted before the readiness test, so the poll an event arrived in is its first.
    for (int i = 0; i < events->count; ++i) ++events->events[i].polls;
    int ready = 0;
    while (ready < events->count && (all || _ready(events->events[ready]))) ++ready;
    _sendFirst(events, q, ready);
}
