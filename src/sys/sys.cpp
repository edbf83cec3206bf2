// The window-free half of the platform layer: random draws and the logical input tables, all of
// them kept in the SysState each call is given.
#include "sys/sys.h"

#include <iterator>

SysState sys_newState() {
    SysState s{};
    s.log = {nullptr, nullptr};
    s.platform = sys_headlessPlatform();
    s.rng = rng_seeded(1);  // unseeded, it deals what rand() deals before any srand
    return s;
}

void sys_randints(SysState* s, int max, int32_t* out, int count) {
    if (max <= 0 || s->randomSource.draw != nullptr) {
        for (int i = 0; i < count; ++i) out[i] = sys_randint(s, max);
        return;
    }
    s->draws += static_cast<uint64_t>(count > 0 ? count : 0);
    // A copy of the generator, which no store to `out` can touch, stays in registers.
    SysRng rng = s->rng;
    const uint32_t bound = static_cast<uint32_t>(max);
    if ((bound & (bound - 1)) == 0) {
        for (int i = 0; i < count; ++i) out[i] = static_cast<int32_t>(rng_next(&rng) & (bound - 1));
    } else {
        for (int i = 0; i < count; ++i) out[i] = static_cast<int32_t>(rng_next(&rng) % bound);
    }
    s->rng = rng;
}

void sys_setRandomSource(SysState* s, int (*source)(void* user, int max), void* user) {
    s->randomSource = {source, user};
}

void sys_seedRandom(SysState* s, uint32_t seed) {
    s->rng = rng_seeded(seed);
    s->draws = 0;
}

uint64_t sys_randomDraws(const SysState* s) { return s->draws; }

void sys_skipDraws(SysState* s, uint64_t count) {
    rng_skip(&s->rng, count);
    s->draws += count;
}

SysRandomSource sys_randomSource(const SysState* s) { return s->randomSource; }

SysRng sys_generator(const SysState* s) { return s->rng; }

void sys_setGenerator(SysState* s, const SysRng& rng, uint64_t draws) {
    s->rng = rng;
    s->draws = draws;
}

void sys_setInputSource(SysState* s, bool (*isDown)(void* user, Input input), void* user) {
    s->inputSource = {isDown, user};
}

SysInputSource sys_inputSource(const SysState* s) { return s->inputSource; }

bool sys_maskKeyDown(void* user, Input input) { return (static_cast<const SysState*>(user)->keyMask >> input) & 1u; }

void sys_setKeyMask(SysState* s, uint32_t mask) { s->keyMask = mask; }

void sys_setRepeatPlace(SysState* s, int place) { s->keyboard.place = place; }

namespace {
// The platform's keyboard as an input source: the sample sys_update took from it.
bool _keyboardDown(void* user, Input input) {
    return ((static_cast<const SysState*>(user)->keyboard.step.inputs >> input) & 1u) != 0;
}

void _takeKeyboard(SysState* s) { s->keyboard.step = s->platform->keyStep(s->platformUser, s->keyboard.place); }
}  // namespace

void sys_update(SysState* s) {
    bool old[INPUT_MAX];
    for (int i = 0; i < INPUT_MAX; ++i) old[i] = s->heldInputs[i];

    SysInputSource source = s->inputSource;
    if (source.isDown == nullptr) {
        _takeKeyboard(s);
        s->keyboard.uiWaiting = true;
        source = {_keyboardDown, s};
    }
    // Sources are asked in this order (a scripted source of a test may count on it).
    static constexpr Input kOrder[] = {INPUT_UP,     INPUT_RIGHT, INPUT_DOWN, INPUT_LEFT, INPUT_DIVE, INPUT_RISE,
                                       INPUT_PICKUP, INPUT_DROP,  INPUT_USE,  INPUT_ESC,  INPUT_0,    INPUT_1,
                                       INPUT_2,      INPUT_3,     INPUT_4,    INPUT_5,    INPUT_6,    INPUT_7,
                                       INPUT_8,      INPUT_9,     INPUT_WAIT};
    static_assert(std::size(kOrder) == INPUT_ANY);
    // Scripted and recorded keys are read from the mask here, not through a call per key: a
    // verification samples every step of a game.
    const bool fromMask = source.isDown == sys_maskKeyDown && source.user == s;
    bool any = false;
    for (Input input : kOrder) {
        const bool down = fromMask ? (s->keyMask >> input) & 1u : source.isDown(source.user, input);
        s->rawPressed[input] = down && !s->rawHeld[input];
        s->rawHeld[input] = down;
        if (!down) s->releasedOnly[input] = false;
        s->heldInputs[input] = down && !s->releasedOnly[input];
        any = any || s->heldInputs[input];
    }
    s->heldInputs[INPUT_ANY] = any;

    for (int i = 0; i < INPUT_MAX; ++i) {
        s->pressedInputs[i] = !old[i] && s->heldInputs[i];
        s->heldBefore[i] = old[i];
    }
}

bool sys_inputDown(const SysState* s, Input input) { return s->heldInputs[input]; }

bool sys_inputPressed(const SysState* s, Input input) { return s->pressedInputs[input]; }

void sys_releaseInputs(SysState* s) {
    for (int i = 0; i < INPUT_MAX; ++i) {
        if (i < INPUT_ANY && s->heldInputs[i]) s->releasedOnly[i] = true;
        s->heldInputs[i] = false;
        s->pressedInputs[i] = false;
    }
}

bool sys_inputRawDown(const SysState* s, Input input) { return input < INPUT_ANY && s->rawHeld[input]; }

bool sys_inputRawPressed(const SysState* s, Input input) { return input < INPUT_ANY && s->rawPressed[input]; }

uint32_t sys_inputMask(const SysState* s) {
    uint32_t mask = 0;
    for (int i = 0; i < INPUT_ANY; ++i)
        if (s->heldInputs[i]) mask |= 1u << i;
    return mask;
}

void sys_setUiKeySource(SysState* s, bool (*isDown)(void* user, UiKey key), void* user) {
    s->uiSource = isDown;
    s->uiSourceUser = user;
}

void sys_shareGameKeys(SysState* s, bool on) { s->shareGameKeys = on; }

void sys_updateUi(SysState* s) {
    // The keyboard's sample is the one sys_update took, or, where the game's keys came from
    // elsewhere (a replay's recorded keys), one of the interface keys' own.
    if (s->uiSource == nullptr && !s->keyboard.uiWaiting) _takeKeyboard(s);
    s->keyboard.uiWaiting = false;
    // The keys shared with the game are read only in a replay, where the game's keys are recorded
    // ones; elsewhere they are the game's alone.
    const int count = s->shareGameKeys ? UIKEY_MAX : UIKEY_FIRST_SHARED;
    for (int i = 0; i < UIKEY_MAX; ++i) {
        const bool fromKeyboard = s->uiSource == nullptr;
        const bool down = i < count && (fromKeyboard ? ((s->keyboard.step.ui >> i) & 1u) != 0
                                                     : s->uiSource(s->uiSourceUser, static_cast<UiKey>(i)));
        s->pressedUi[i] = down && !s->heldUi[i];
        s->heldUi[i] = down;
    }
    s->clicked = s->platform->mouseClicked(s->platformUser, &s->clickPos);
}

bool sys_clicked(const SysState* s, Point* at) {
    if (s->clicked) *at = s->clickPos;
    return s->clicked;
}

void sys_pressInput(SysState* s, Input input) {
    if (input >= INPUT_ANY) return;
    // Pressed only when it was up at the sample before, as a recorded mask played back reads it.
    for (const int i : {static_cast<int>(input), static_cast<int>(INPUT_ANY)}) {
        s->pressedInputs[i] = s->pressedInputs[i] || !s->heldBefore[i];
        s->heldInputs[i] = true;
    }
}

bool sys_uiPressed(const SysState* s, UiKey key) { return s->pressedUi[key]; }

bool sys_uiQuiet(const SysState* s) {
    for (int i = 0; i < UIKEY_MAX; ++i)
        if (s->heldUi[i] || s->pressedUi[i]) return false;
    return !s->clicked;
}

bool sys_inputsQuiet(const SysState* s) {
    for (int i = 0; i < INPUT_MAX; ++i)
        if (s->heldInputs[i] || s->heldBefore[i] || s->pressedInputs[i] || s->releasedOnly[i]) return false;
    for (int i = 0; i < INPUT_ANY; ++i)
        if (s->rawHeld[i]) return false;
    return sys_uiQuiet(s);
}
