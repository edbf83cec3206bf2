// The key table both platforms read (sys/keys.h): every input has a key, no key presses two
// inputs but the diagonals, and the page spells every name of it (web_keys.h). The window's
// spelling is tested with the window's code, in tests/desktop/.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sys/keys.h"
#include "web/web_keys.h"

namespace {

std::set<std::string> _allNames() {
    std::set<std::string> names;
    sys_everyKeyName([&names](const char* name) {
        names.insert(name);
        return true;
    });
    return names;
}

TEST(KeyTable, EveryInputHasAKeyAndAnyKeyHasNone) {
    for (const SysKeyNames& row : SYS_INPUT_KEYS) EXPECT_GE(sys_keyCount(row), 1) << "input " << row.input;
    for (const SysKeyNames& row : SYS_UI_KEYS)
        EXPECT_EQ(sys_keyCount(row) >= 1, row.input != UIKEY_ANYKEY) << "interface key " << row.input;
    // The diagonals' own inputs have keys of their own besides.
    for (const auto& pair : SYS_DIAGONAL_KEYS)
        for (const char* name : pair) EXPECT_NE(name, nullptr);
}

// Which game inputs each name presses: the rows of SYS_INPUT_KEYS, and both inputs of a diagonal.
std::map<std::string, std::set<int>> _gameInputsByName() {
    std::map<std::string, std::set<int>> pressed;
    for (const SysKeyNames& row : SYS_INPUT_KEYS)
        for (int i = 0; i < sys_keyCount(row); ++i) pressed[row.names[i]].insert(row.input);
    for (int d = 0; d < SYS_DIAGONALS; ++d)
        for (const char* name : SYS_DIAGONAL_KEYS[d])
            for (Input input : SYS_DIAGONAL_INPUTS[d]) pressed[name].insert(input);
    return pressed;
}

TEST(KeyTable, NoKeyPressesTwoGameInputsButTheDiagonals) {
    std::set<std::string> diagonal;
    for (const auto& pair : SYS_DIAGONAL_KEYS) diagonal.insert(pair, pair + 2);
    EXPECT_EQ(diagonal.size(), 2u * SYS_DIAGONALS);
    for (const auto& [name, inputs] : _gameInputsByName())
        EXPECT_EQ(inputs.size(), diagonal.count(name) ? 2u : 1u) << name;
    // Nor does a name stand twice in one row.
    for (const SysKeyNames& row : SYS_INPUT_KEYS) {
        const std::set<std::string> names(row.names, row.names + sys_keyCount(row));
        EXPECT_EQ(names.size(), static_cast<size_t>(sys_keyCount(row))) << "input " << row.input;
    }
}

TEST(KeyTable, NoKeyPressesTwoInterfaceKeys) {
    std::map<std::string, int> owner;
    for (const SysKeyNames& row : SYS_UI_KEYS)
        for (int i = 0; i < sys_keyCount(row); ++i)
            EXPECT_TRUE(owner.emplace(row.names[i], row.input).second)
                << row.names[i] << " presses interface keys " << owner[row.names[i]] << " and " << row.input;
}

// The interface keys read outside a replay never press a game key, or a key would both do its
// own thing and move the diver; Escape is both the game's Esc and a replay's stop by design.
TEST(KeyTable, TheInterfaceKeysOfAGameAreNoGameKeysButEscape) {
    const std::map<std::string, std::set<int>> game = _gameInputsByName();
    for (int key = 0; key < UIKEY_FIRST_SHARED; ++key) {
        const SysKeyNames& row = SYS_UI_KEYS[key];
        for (int i = 0; i < sys_keyCount(row); ++i) {
            const std::string name = row.names[i];
            if (key == UIKEY_STOP && name == "Escape") {
                EXPECT_EQ(game.at(name), std::set<int>{INPUT_ESC});
                continue;
            }
            EXPECT_EQ(game.count(name), 0u) << name << " of interface key " << key << " is a game key";
        }
    }
}

TEST(KeyTable, ThePageSpellsEveryNameWithACodeOfItsOwn) {
    std::map<std::string, std::string> byCode;
    for (const std::string& name : _allNames()) {
        const char* code = web_keyCode(name);
        ASSERT_NE(code, nullptr) << name;
        EXPECT_TRUE(byCode.emplace(code, name).second) << name << " and " << byCode[code] << " are both " << code;
    }
    // As the page has always named them.
    EXPECT_STREQ(web_keyCode("Up"), "ArrowUp");
    EXPECT_STREQ(web_keyCode("K"), "KeyK");
    EXPECT_STREQ(web_keyCode("7"), "Digit7");
    EXPECT_STREQ(web_keyCode("Numpad7"), "Numpad7");
    EXPECT_STREQ(web_keyCode("LeftBracket"), "BracketLeft");
    EXPECT_EQ(web_keyCode("Enter"), nullptr);
    EXPECT_EQ(web_keyCode(""), nullptr);
}

TEST(KeyTable, ThePagesOwnTableNamesEachNameAndCodeOnce) {
    std::set<std::string> names;
    std::set<std::string> codes;
    for (const WebKeyName& k : WEB_KEY_NAMES) {
        EXPECT_TRUE(names.insert(k.name).second) << k.name;
        EXPECT_TRUE(codes.insert(k.code).second) << k.code;
    }
}

// Every name presses what its rows say, and a diagonal key both inputs of its diagonal.
TEST(KeyTable, ANamePressesTheInputsAndInterfaceKeysOfItsRows) {
    for (const SysKeyNames& row : SYS_INPUT_KEYS)
        for (int i = 0; i < sys_keyCount(row); ++i)
            EXPECT_TRUE(sys_keyTargets(row.names[i]).inputs & (1u << row.input)) << row.names[i];
    for (const SysKeyNames& row : SYS_UI_KEYS)
        for (int i = 0; i < sys_keyCount(row); ++i)
            EXPECT_TRUE(sys_keyTargets(row.names[i]).ui & (1u << row.input)) << row.names[i];
    const struct {
        const char* name;
        uint32_t inputs;
        uint32_t ui;
    } cases[] = {
        {"Escape", 1u << INPUT_ESC, 1u << UIKEY_STOP},
        {"Home", 1u << INPUT_UP | 1u << INPUT_LEFT, 1u << UIKEY_FIRST},
        {"Numpad3", 1u << INPUT_DOWN | 1u << INPUT_RIGHT, 0},
        {"D", 1u << INPUT_RIGHT, 1u << UIKEY_DEATH},
        {"Slash", 0, 1u << UIKEY_HELP},
        {"Enter", 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sys_keyTargets(c.name).inputs, c.inputs) << c.name;
        EXPECT_EQ(sys_keyTargets(c.name).ui, c.ui) << c.name;
    }
}

// Letters, digits and punctuation are read by the character typed, wherever the layout puts it;
// the arrows, the keypad and the function keys by their place. Cases of the French (AZERTY) and
// German (QWERTZ) layouts as their keys' places (KeyboardEvent.code, GLFW's keys) and characters
// come, and of the US one.
TEST(KeyPress, ALetterIsTheLetterTypedAndAnArrowIsWhereItIs) {
    constexpr uint32_t kNone = 0;
    const struct {
        const char* what;
        const char* place;
        int32_t typed;
        uint32_t inputs;
        uint32_t ui;
    } cases[] = {
        {"French z, where a US w is: waits", "W", 'z', 1u << INPUT_WAIT, kNone},
        {"French w, where a US z is: up", "Z", 'w', 1u << INPUT_UP, kNone},
        {"French a, where a US q is: left", "Q", 'a', 1u << INPUT_LEFT, kNone},
        {"French q, where a US a is: giving up", "A", 'q', kNone, 1u << UIKEY_GIVE_UP},
        {"French m, on a key of no name: the history", nullptr, 'm', kNone, 1u << UIKEY_HISTORY},
        {"French comma, where a US m is: nothing", "M", ',', kNone, kNone},
        {"French ? (Shift and comma): help", "M", '?', kNone, 1u << UIKEY_HELP},
        {"French & of the digit row: 1", "1", '&', 1u << INPUT_1, kNone},
        {"French Shift and &: 1", "1", '1', 1u << INPUT_1, kNone},
        {"French e acute of the digit row: 2", "2", 0xE9, 1u << INPUT_2, kNone},
        {"French - of the digit row: 6, and a replay's slower", "6", '-', 1u << INPUT_6, 1u << UIKEY_SLOWER},
        {"German z, where a US y is: waits", "Y", 'z', 1u << INPUT_WAIT, kNone},
        {"German y, where a US z is: nothing", "Z", 'y', kNone, kNone},
        {"German ? (Shift and sharp s): help", "Minus", '?', kNone, 1u << UIKEY_HELP},
        {"German sharp s: nothing", "Minus", 0xDF, kNone, kNone},
        {"German / (Shift and 7): help, not 7", "7", '/', kNone, 1u << UIKEY_HELP},
        {"US Shift and 1: still 1", "1", '!', 1u << INPUT_1, kNone},
        {"US Shift and h: left", "H", 'H', 1u << INPUT_LEFT, kNone},
        {"US ?: help", "Slash", '?', kNone, 1u << UIKEY_HELP},
        {"US +: faster", "Equal", '+', kNone, 1u << UIKEY_FASTER},
        {"a letter whose character the platform cannot tell: its place", "H", SYS_TYPED_UNKNOWN, 1u << INPUT_LEFT, kNone},
        {"a dead key: nothing", "LeftBracket", SYS_TYPED_NOTHING, kNone, kNone},
        {"an arrow", "Up", SYS_TYPED_NOTHING, 1u << INPUT_UP, kNone},
        {"keypad 5 typing 5: the wait, not the digit", "Numpad5", '5', 1u << INPUT_WAIT, kNone},
        {"keypad 7 without Num Lock", "Numpad7", SYS_TYPED_NOTHING, 1u << INPUT_UP | 1u << INPUT_LEFT, kNone},
        {"Escape", "Escape", SYS_TYPED_NOTHING, 1u << INPUT_ESC, 1u << UIKEY_STOP},
        {"F1", "F1", SYS_TYPED_NOTHING, kNone, 1u << UIKEY_HELP},
        {"Space", "Space", ' ', kNone, 1u << UIKEY_PAUSE},
        {"a key of no name that types nothing", nullptr, SYS_TYPED_NOTHING, kNone, kNone},
        {"a key of no name the platform cannot tell", nullptr, SYS_TYPED_UNKNOWN, kNone, kNone},
    };
    for (const auto& c : cases) {
        const SysKeySet keys = sys_keyPress(c.place, c.typed);
        EXPECT_EQ(keys.inputs, c.inputs) << c.what;
        EXPECT_EQ(keys.ui, c.ui) << c.what;
    }
}

// Every name is read either by its place or by a character that stands for it, never by both and
// never by neither: each key of the table can be pressed in some layout.
TEST(KeyPress, EveryNameIsReadByItsPlaceOrByACharacter) {
    std::set<std::string> byCharacter;
    for (int32_t c = 1; c < 0x250; ++c)
        if (const char* name = sys_typedKeyName(c)) byCharacter.insert(name);
    for (const std::string& name : _allNames())
        EXPECT_NE(sys_keyByPlace(name), byCharacter.count(name) == 1) << name;
}

}  // namespace
