// sys/keys.h: which keys press each logical input, by key name, for every platform. A platform
// only spells a name in its own key codes (the desktop: GLFW's; the page: the DOM's
// KeyboardEvent.code), so that the window and the page cannot come to disagree on a key.
//
// A name stands for a key of the keyboard: "Up" "Right" "Down" "Left" (the arrows), "A" to "Z",
// "0" to "9" (the main row), "Numpad0" to "Numpad9", "NumpadAdd", "NumpadSubtract", "Escape",
// "Space", "Period", "Equal", "Minus", "Slash", "LeftBracket", "RightBracket", "Home", "End",
// "PageUp", "PageDown", "F1". The arrows, the keypad, the function keys, Escape, Space, Home, End
// and the page keys are read by their place on the keyboard; the letters, the digits and the
// punctuation by the character the key types in the player's layout, wherever that key lies
// (sys_keyPress), so that a French player's `z` waits and `m` opens the history.
#pragma once

#include <iterator>
#include <string_view>

#include "sys/sys.h"

inline constexpr int SYS_KEYS_PER_GROUP = 4;

// The keys of one input (an Input or a UiKey). The names end at the first null.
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
    {INPUT_0, {"0"}},
    {INPUT_1, {"1"}},
    {INPUT_2, {"2"}},
    {INPUT_3, {"3"}},
    {INPUT_4, {"4"}},
    {INPUT_5, {"5"}},
    {INPUT_6, {"6"}},
    {INPUT_7, {"7"}},
    {INPUT_8, {"8"}},
    {INPUT_9, {"9"}},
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

// The inputs and interface keys the named key presses, through the three tables above (a
// diagonal key presses both inputs of its diagonal); none for a name of no table.
constexpr SysKeySet sys_keyTargets(std::string_view name) {
    SysKeySet targets{0, 0};
    for (const SysKeyNames& row : SYS_INPUT_KEYS)
        for (int i = 0; i < sys_keyCount(row); ++i)
            if (name == row.names[i]) targets.inputs |= 1u << row.input;
    for (const SysKeyNames& row : SYS_UI_KEYS)
        for (int i = 0; i < sys_keyCount(row); ++i)
            if (name == row.names[i]) targets.ui |= 1u << row.input;
    for (int d = 0; d < SYS_DIAGONALS; ++d)
        for (const char* key : SYS_DIAGONAL_KEYS[d])
            if (name == key) targets.inputs |= 1u << SYS_DIAGONAL_INPUTS[d][0] | 1u << SYS_DIAGONAL_INPUTS[d][1];
    return targets;
}

// True for the names read by where the key lies: the arrows, the keypad, the function keys,
// Escape, Space, Home, End and the page keys, which no layout moves or prints differently.
constexpr bool sys_keyByPlace(std::string_view name) {
    constexpr std::string_view kPlaced[] = {"Up",    "Right", "Down", "Left",   "Escape",
                                            "Space", "Home",  "End",  "PageUp", "PageDown"};
    for (std::string_view placed : kPlaced)
        if (name == placed) return true;
    return name.substr(0, 6) == "Numpad" || (name.size() >= 2 && name[0] == 'F' && name[1] >= '0' && name[1] <= '9');
}

// The names of the letters and digits, so that a typed character can be handed one.
inline constexpr const char* SYS_LETTER_NAMES[26] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                                     "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
inline constexpr const char* SYS_DIGIT_NAMES[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

// The key name a typed character (a Unicode code point) stands for: a letter of either case, a
// digit, `.`, `?` and `/` (help), `=` and `+`, `-`, `[`, `]`; null for any other character.
constexpr const char* sys_typedKeyName(int32_t character) {
    if (character >= 'a' && character <= 'z') return SYS_LETTER_NAMES[character - 'a'];
    if (character >= 'A' && character <= 'Z') return SYS_LETTER_NAMES[character - 'A'];
    if (character >= '0' && character <= '9') return SYS_DIGIT_NAMES[character - '0'];
    switch (character) {
    case '.': return "Period";
    case '?':
    case '/': return "Slash";
    case '=':
    case '+': return "Equal";
    case '-': return "Minus";
    case '[': return "LeftBracket";
    case ']': return "RightBracket";
    default: return nullptr;
    }
}

// What a platform knows of the character a key press typed, besides a code point (> 0).
inline constexpr int32_t SYS_TYPED_NOTHING = 0;   // the key types no character (Enter, a dead key)
inline constexpr int32_t SYS_TYPED_UNKNOWN = -1;  // the platform cannot tell

// The interface keys of a game (not of a replay only): a character that stands for one of them
// is never read as a digit of the main row instead.
inline constexpr uint32_t SYS_GAME_UI_KEYS = 1u << UIKEY_HELP | 1u << UIKEY_HISTORY | 1u << UIKEY_EXPLORE;

// What a key press presses, given the name of the key's place (null for a key of no name) and
// the character it typed (a code point, SYS_TYPED_NOTHING or SYS_TYPED_UNKNOWN). A key of the
// names read by place presses what its place names; any other, what its character names; one
// whose character the platform cannot tell, what its place names, as before there were layouts.
// A digit key of the main row whose character is none of the game's (`&` and `é` on a French
// keyboard, `!` with Shift on a US one) still presses its digit.
constexpr SysKeySet sys_keyPress(const char* place, int32_t typed) {
    if (place != nullptr && (sys_keyByPlace(place) || typed == SYS_TYPED_UNKNOWN)) return sys_keyTargets(place);
    const char* name = typed > 0 ? sys_typedKeyName(typed) : nullptr;
    SysKeySet targets = name != nullptr ? sys_keyTargets(name) : SysKeySet{0, 0};
    const bool digitRow = place != nullptr && place[0] >= '0' && place[0] <= '9' && place[1] == '\0';
    if (digitRow && targets.inputs == 0 && (targets.ui & SYS_GAME_UI_KEYS) == 0) {
        const SysKeySet digit = sys_keyTargets(place);
        targets.inputs |= digit.inputs;
        targets.ui |= digit.ui;
    }
    return targets;
}
