// The window-free half of the platform layer: random draws and the logical input tables.
#include "sys/sys.h"

#include <iterator>

#include "sys/rng.h"

namespace {
int (*_randomSource)(int max) = nullptr;
SysRng _rng = rng_seeded(1);  // unseeded, it deals what rand() deals before any srand
uint64_t _draws = 0;          // since the last seeding
bool (*_uiSource)(UiKey key) = nullptr;
bool _heldUi[UIKEY_MAX];
bool _pressedUi[UIKEY_MAX];
bool (*_inputSource)(Input input) = nullptr;
bool (*_keyboardSource)(Input input) = nullptr;
bool _heldInputs[INPUT_MAX];
bool _pressedInputs[INPUT_MAX];
bool _releasedOnly[INPUT_MAX];  // read as up until the key is let go (sys_releaseInputs)
bool _rawHeld[INPUT_MAX];       // as the source answered, held back or not
bool _rawPressed[INPUT_MAX];
}  // namespace

int sys_randint(int max) {
    if (max <= 0) return max;
    ++_draws;
    return _randomSource ? _randomSource(max) : static_cast<int>(rng_next(&_rng) % static_cast<uint32_t>(max));
}

void sys_setRandomSource(int (*source)(int max)) { _randomSource = source; }

void sys_seedRandom(uint32_t seed) {
    _rng = rng_seeded(seed);
    _draws = 0;
}

uint64_t sys_randomDraws() { return _draws; }

void sys_skipDraws(uint64_t count) {
    rng_skip(&_rng, count);
    _draws += count;
}
int (*sys_randomSource())(int max) { return _randomSource; }

void sys_setInputSource(bool (*isDown)(Input input)) { _inputSource = isDown; }

bool (*sys_inputSource())(Input input) { return _inputSource; }

void sys_setKeyboardSource(bool (*isDown)(Input input)) { _keyboardSource = isDown; }

void sys_update() {
    bool old[INPUT_MAX];
    for (int i = 0; i < INPUT_MAX; ++i) old[i] = _heldInputs[i];

    bool (*source)(Input) = _inputSource ? _inputSource : _keyboardSource;
    // The sampling order matters to the keyboard: asking a sticky key consumes its release.
    static constexpr Input kOrder[] = {
        INPUT_UP, INPUT_RIGHT, INPUT_DOWN, INPUT_LEFT, INPUT_DIVE, INPUT_RISE, INPUT_PICKUP,
        INPUT_DROP, INPUT_USE, INPUT_ESC, INPUT_0, INPUT_1, INPUT_2, INPUT_3, INPUT_4,
        INPUT_5, INPUT_6, INPUT_7, INPUT_8, INPUT_9};
    static_assert(std::size(kOrder) == INPUT_ANY);
    bool any = false;
    for (Input input : kOrder) {
        const bool down = source != nullptr && source(input);
        _rawPressed[input] = down && !_rawHeld[input];
        _rawHeld[input] = down;
        if (!down) _releasedOnly[input] = false;
        _heldInputs[input] = down && !_releasedOnly[input];
        any = any || _heldInputs[input];
    }
    _heldInputs[INPUT_ANY] = any;

    for (int i = 0; i < INPUT_MAX; ++i) _pressedInputs[i] = !old[i] && _heldInputs[i];
}

bool sys_inputDown(Input input) { return _heldInputs[input]; }

bool sys_inputPressed(Input input) { return _pressedInputs[input]; }

void sys_releaseInputs() {
    for (int i = 0; i < INPUT_MAX; ++i) {
        if (i < INPUT_ANY && _heldInputs[i]) _releasedOnly[i] = true;
        _heldInputs[i] = false;
        _pressedInputs[i] = false;
    }
}

bool sys_inputRawDown(Input input) { return input < INPUT_ANY && _rawHeld[input]; }

bool sys_inputRawPressed(Input input) { return input < INPUT_ANY && _rawPressed[input]; }

uint32_t sys_inputMask() {
    uint32_t mask = 0;
    for (int i = 0; i < INPUT_ANY; ++i)
        if (_heldInputs[i]) mask |= 1u << i;
    return mask;
}

void sys_setUiKeySource(bool (*isDown)(UiKey key)) { _uiSource = isDown; }

void sys_updateUi() {
    for (int i = 0; i < UIKEY_MAX; ++i) {
        const bool down = _uiSource != nullptr && _uiSource(static_cast<UiKey>(i));
        _pressedUi[i] = down && !_heldUi[i];
        _heldUi[i] = down;
    }
}

bool sys_uiPressed(UiKey key) { return _pressedUi[key]; }
