// The window-free half of the platform layer: random draws and the logical input tables, all of
// them kept in the bound session's SysState.
#include "sys/sys.h"

#include <iterator>

SysState sys_newState() {
    SysState s{};
    s.platform = sys_headlessPlatform();
    s.rng = rng_seeded(1);  // unseeded, it deals what rand() deals before any srand
    return s;
}

int sys_randint(int max) {
    if (max <= 0) return max;
    SysState* s = sys_state();
    ++s->draws;
    return s->randomSource ? s->randomSource(max) : static_cast<int>(rng_next(&s->rng) % static_cast<uint32_t>(max));
}

void sys_setRandomSource(int (*source)(int max)) { sys_state()->randomSource = source; }

void sys_seedRandom(uint32_t seed) {
    SysState* s = sys_state();
    s->rng = rng_seeded(seed);
    s->draws = 0;
}

uint64_t sys_randomDraws() { return sys_state()->draws; }

void sys_skipDraws(uint64_t count) {
    SysState* s = sys_state();
    rng_skip(&s->rng, count);
    s->draws += count;
}

int (*sys_randomSource())(int max) { return sys_state()->randomSource; }

SysRng sys_generator() { return sys_state()->rng; }

void sys_setGenerator(const SysRng& rng, uint64_t draws) {
    SysState* s = sys_state();
    s->rng = rng;
    s->draws = draws;
}

void sys_setInputSource(bool (*isDown)(Input input)) { sys_state()->inputSource = isDown; }

bool (*sys_inputSource())(Input input) { return sys_state()->inputSource; }

bool sys_maskKeyDown(Input input) { return (sys_state()->keyMask >> input) & 1u; }

void sys_setKeyMask(uint32_t mask) { sys_state()->keyMask = mask; }

void sys_update() {
    SysState* s = sys_state();
    bool old[INPUT_MAX];
    for (int i = 0; i < INPUT_MAX; ++i) old[i] = s->heldInputs[i];

    bool (*source)(Input) = s->inputSource ? s->inputSource : s->platform->keyDown;
    // The sampling order matters to the keyboard: asking a sticky key consumes its release.
    static constexpr Input kOrder[] = {
        INPUT_UP, INPUT_RIGHT, INPUT_DOWN, INPUT_LEFT, INPUT_DIVE, INPUT_RISE, INPUT_PICKUP,
        INPUT_DROP, INPUT_USE, INPUT_ESC, INPUT_0, INPUT_1, INPUT_2, INPUT_3, INPUT_4,
        INPUT_5, INPUT_6, INPUT_7, INPUT_8, INPUT_9, INPUT_WAIT};
    static_assert(std::size(kOrder) == INPUT_ANY);
    // Scripted and recorded keys are read from the mask here, not through a call per key: a
    // verification samples every step of a game.
    const bool fromMask = source == sys_maskKeyDown;
    bool any = false;
    for (Input input : kOrder) {
        const bool down = fromMask ? (s->keyMask >> input) & 1u : source(input);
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

bool sys_inputDown(Input input) { return sys_state()->heldInputs[input]; }

bool sys_inputPressed(Input input) { return sys_state()->pressedInputs[input]; }

void sys_releaseInputs() {
    SysState* s = sys_state();
    for (int i = 0; i < INPUT_MAX; ++i) {
        if (i < INPUT_ANY && s->heldInputs[i]) s->releasedOnly[i] = true;
        s->heldInputs[i] = false;
        s->pressedInputs[i] = false;
    }
}

bool sys_inputRawDown(Input input) { return input < INPUT_ANY && sys_state()->rawHeld[input]; }

bool sys_inputRawPressed(Input input) { return input < INPUT_ANY && sys_state()->rawPressed[input]; }

uint32_t sys_inputMask() {
    const SysState* s = sys_state();
    uint32_t mask = 0;
    for (int i = 0; i < INPUT_ANY; ++i)
        if (s->heldInputs[i]) mask |= 1u << i;
    return mask;
}

void sys_setUiKeySource(bool (*isDown)(UiKey key)) { sys_state()->uiSource = isDown; }

void sys_shareGameKeys(bool on) { sys_state()->shareGameKeys = on; }

void sys_updateUi() {
    SysState* s = sys_state();
    bool (*source)(UiKey) = s->uiSource ? s->uiSource : s->platform->uiKeyDown;
    // A shared key is never asked outside a replay: asking a sticky key consumes its tap, which
    // the game's next sample would miss.
    const int count = s->shareGameKeys ? UIKEY_MAX : UIKEY_FIRST_SHARED;
    for (int i = 0; i < UIKEY_MAX; ++i) {
        const bool down = i < count && source(static_cast<UiKey>(i));
        s->pressedUi[i] = down && !s->heldUi[i];
        s->heldUi[i] = down;
    }
    s->clicked = s->platform->mouseClicked(&s->clickPos);
}

bool sys_clicked(Point* at) {
    const SysState* s = sys_state();
    if (s->clicked) *at = s->clickPos;
    return s->clicked;
}

void sys_pressInput(Input input) {
    SysState* s = sys_state();
    if (input >= INPUT_ANY) return;
    // Pressed only when it was up at the sample before, as a recorded mask played back reads it.
    for (const int i : {static_cast<int>(input), static_cast<int>(INPUT_ANY)}) {
        s->pressedInputs[i] = s->pressedInputs[i] || !s->heldBefore[i];
        s->heldInputs[i] = true;
    }
}

bool sys_uiPressed(UiKey key) { return sys_state()->pressedUi[key]; }
