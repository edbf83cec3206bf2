// The desktop window's spelling of the core's key table (sys/keys.h) in GLFW's keys: every name
// has a key, and no two names the same one. Links the window's code but opens no window.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "desktop/window.h"
#include "sys/keys.h"
#include "web/web_keys.h"

namespace {

TEST(WindowKeys, EveryNameOfTheKeyTableHasAGlfwKeyOfItsOwn) {
    std::set<std::string> names;
    sys_everyKeyName([&names](const char* name) {
        names.insert(name);
        return true;
    });
    std::map<int, std::string> byKey;
    for (const std::string& name : names) {
        const int key = window_keyCode(name.c_str());
        EXPECT_NE(key, GLFW_KEY_UNKNOWN) << name;
        EXPECT_TRUE(byKey.emplace(key, name).second) << name << " and " << byKey[key] << " are both key " << key;
    }
}

TEST(WindowKeys, TheWindowKnowsEveryNameThePageKnows) {
    for (const WebKeyName& k : WEB_KEY_NAMES) EXPECT_NE(window_keyCode(k.name), GLFW_KEY_UNKNOWN) << k.name;
}

TEST(WindowKeys, NamesAreTheKeysOfTheirPlace) {
    const struct {
        const char* name;
        int key;
    } cases[] = {
        {"Up", GLFW_KEY_UP}, {"K", GLFW_KEY_K}, {"7", GLFW_KEY_7}, {"Numpad7", GLFW_KEY_KP_7},
        {"Period", GLFW_KEY_PERIOD}, {"LeftBracket", GLFW_KEY_LEFT_BRACKET}, {"F1", GLFW_KEY_F1},
        {"Enter", GLFW_KEY_UNKNOWN}, {"k", GLFW_KEY_UNKNOWN}, {"", GLFW_KEY_UNKNOWN},
    };
    for (const auto& c : cases) EXPECT_EQ(window_keyCode(c.name), c.key) << c.name;
}

}  // namespace
