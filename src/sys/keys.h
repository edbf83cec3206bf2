// sys/keys.h: which keys press each logical input, by key name, for every platform. A platform
// only spells a name in its own key codes (the desktop: GLFW's; the page: the DOM's
// KeyboardEvent.code), so that the window and the page cannot come to disagree on a key.
//
// A name stands for a key by its place on the keyboard, whatever its layout prints on it:
// "Up" "Right" "Down" "Left" (the arrows), "A" to "Z", "0" to "9" (the main row), "Numpad0" to
// "Numpad9", "NumpadAdd", "NumpadSubtract", "Escape", "Space", "Period", "Equal", "Minus",
// "Slash", "LeftBracket", "RightBracket", "Home", "End", "PageUp", "PageDown", "F1".
#pragma once

#include <iterator>

#include "sys/sys.h"

inline constexpr int SYS_KEYS_PER_GROUP = 4;

// The keys of one input (an Input or a UiKey), asked in this order (sys_anyKeyDown: with sticky
// keys the order decides which tap is spent first). The names end at the first null.
struct SysKeyNames {
    int32_t input;
    const char* names[SYS_KEYS_PER_GROUP];
};

// The game's keys, one row per Input in the enum's order, INPUT_ANY excluded.
inline constexpr SysKeyNames SYS_INPUT_KEYS[] = {
    {INPUT_UP, {"Up", "K", "W", "Numpad8"}},
    {INPUT_RIGHT, {"Right", "L", "D", "Numpad6"}},
    {INPUT_DOWN, {"Down", "J", "S", "Numpad2"}},
    {INPUT_LEFT, {"Left", "H", "A", "Numpad4"}},
    {INPUT_ESC, {"Escape"}},
    {INPUT_DIVE, {"V"}},
    {INPUT_RISE, {"R"}},
    {INPUT_PICKUP, {"P"}},
    {INPUT_DROP, {"O"}},
    {INPUT_USE, {"U"}},
    // The digits of the main row, not the keypad's, which moves.
    {INPUT_0, {"0"}}, {INPUT_1, {"1"}}, {INPUT_2, {"2"}}, {INPUT_3, {"3"}}, {INPUT_4, {"4"}},
    {INPUT_5, {"5"}}, {INPUT_6, {"6"}}, {INPUT_7, {"7"}}, {INPUT_8, {"8"}}, {INPUT_9, {"9"}},
    {INPUT_WAIT, {"Period", "Z", "Numpad5"}},
};

// The interface keys, one row per UiKey in the enum's order. '+' is the key of '=' on the main
// row (shifted or not) or the keypad's. UIKEY_ANYKEY has no keys of its own: it is any key press
// the platform saw.
inline constexpr SysKeyNames SYS_UI_KEYS[] = {
    {UIKEY_PAUSE, {"Space"}},
    {UIKEY_FASTER, {"Equal", "NumpadAdd"}},
    {UIKEY_SLOWER, {"Minus", "NumpadSubtract"}},
    {UIKEY_STOP, {"Escape"}},
    {UIKEY_HELP, {"Slash", "F1"}},
    {UIKEY_HISTORY, {"M"}},
    {UIKEY_ANYKEY, {}},
    {UIKEY_EXPLORE, {"X"}},
    {UIKEY_GIVE_UP, {"Q"}},
    {UIKEY_TURN_BACK, {"Left"}},
    {UIKEY_TURN_ON, {"Right"}},
    {UIKEY_PAGE_BACK, {"PageUp"}},
    {UIKEY_PAGE_ON, {"PageDown"}},
    {UIKEY_FIRST, {"Home"}},
    {UIKEY_LAST, {"End"}},
    {UIKEY_FATHOM_BACK, {"LeftBracket"}},
    {UIKEY_FATHOM_ON, {"RightBracket"}},
    {UIKEY_DEATH, {"D"}},
};

// The diagonal keys, in the order of SYS_DIAGONAL_INPUTS: keypad 7, 9, 1 and 3, and Home,
// Page Up, End and Page Down (what the keypad sends without Num Lock).
inline constexpr const char* SYS_DIAGONAL_KEYS[SYS_DIAGONALS][2] = {
    {"Numpad7", "Home"}, {"Numpad9", "PageUp"}, {"Numpad1", "End"}, {"Numpad3", "PageDown"}};

// How many names a row has.
constexpr int sys_keyCount(const SysKeyNames& row) {
    int count = 0;
    while (count < SYS_KEYS_PER_GROUP && row.names[count] != nullptr) ++count;
    return count;
}

// True when row i of `table` is the row of input i, for every row.
template <size_t N>
constexpr bool sys_keyRowsInOrder(const SysKeyNames (&table)[N]) {
    for (size_t i = 0; i < N; ++i)
        if (table[i].input != static_cast<int32_t>(i)) return false;
    return true;
}
static_assert(std::size(SYS_INPUT_KEYS) == INPUT_ANY && sys_keyRowsInOrder(SYS_INPUT_KEYS));
static_assert(std::size(SYS_UI_KEYS) == UIKEY_MAX && sys_keyRowsInOrder(SYS_UI_KEYS));

// True when `holds(name)` for every name of the three tables above: a platform's check that it
// can spell them all.
template <typename Pred>
constexpr bool sys_everyKeyName(Pred holds) {
    for (const SysKeyNames& row : SYS_INPUT_KEYS)
        for (int i = 0; i < sys_keyCount(row); ++i)
            if (!holds(row.names[i])) return false;
    for (const SysKeyNames& row : SYS_UI_KEYS)
        for (int i = 0; i < sys_keyCount(row); ++i)
            if (!holds(row.names[i])) return false;
    for (const auto& pair : SYS_DIAGONAL_KEYS)
        for (const char* name : pair)
            if (!holds(name)) return false;
    return true;
}

// The tables above in one platform's key codes, as sys_keyboardDown and sys_anyKeyDown read them.
struct SysKeyCodes {
    int keys[SYS_KEYS_PER_GROUP];
    int count;
};
struct SysKeyMap {
    SysKeyCodes inputs[INPUT_ANY];
    SysKeyCodes ui[UIKEY_MAX];
    int diagonals[SYS_DIAGONALS][2];
};
// Spells every name with `code(name)`, in table order: inputs, interface keys, diagonals.
template <typename Code>
constexpr SysKeyMap sys_keyMap(Code code) {
    SysKeyMap map{};
    const auto spell = [&code](const SysKeyNames& row, SysKeyCodes* codes) {
        codes->count = sys_keyCount(row);
        for (int i = 0; i < codes->count; ++i) codes->keys[i] = code(row.names[i]);
    };
    for (int i = 0; i < INPUT_ANY; ++i) spell(SYS_INPUT_KEYS[i], &map.inputs[i]);
    for (int i = 0; i < UIKEY_MAX; ++i) spell(SYS_UI_KEYS[i], &map.ui[i]);
    for (int i = 0; i < SYS_DIAGONALS; ++i)
        for (int j = 0; j < 2; ++j) map.diagonals[i][j] = code(SYS_DIAGONAL_KEYS[i][j]);
    return map;
}
