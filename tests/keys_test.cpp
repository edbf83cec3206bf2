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

TEST(KeyTable, AMapSpellsEveryRowInOrder) {
    // Each name's place in the sorted list of all names: a spelling every name has, and only one.
    const std::set<std::string> all = _allNames();
    const std::vector<std::string> sorted(all.begin(), all.end());
    const auto indexOf = [&sorted](const char* name) {
        return static_cast<int>(std::lower_bound(sorted.begin(), sorted.end(), std::string(name)) - sorted.begin());
    };
    const SysKeyMap map = sys_keyMap(indexOf);
    for (int input = 0; input < INPUT_ANY; ++input) {
        const SysKeyNames& row = SYS_INPUT_KEYS[input];
        ASSERT_EQ(map.inputs[input].count, sys_keyCount(row)) << input;
        for (int i = 0; i < sys_keyCount(row); ++i) EXPECT_EQ(sorted[map.inputs[input].keys[i]], row.names[i]);
    }
    for (int key = 0; key < UIKEY_MAX; ++key) {
        const SysKeyNames& row = SYS_UI_KEYS[key];
        ASSERT_EQ(map.ui[key].count, sys_keyCount(row)) << key;
        for (int i = 0; i < sys_keyCount(row); ++i) EXPECT_EQ(sorted[map.ui[key].keys[i]], row.names[i]);
    }
    for (int d = 0; d < SYS_DIAGONALS; ++d)
        for (int j = 0; j < 2; ++j) EXPECT_EQ(sorted[map.diagonals[d][j]], SYS_DIAGONAL_KEYS[d][j]);
}

}  // namespace
