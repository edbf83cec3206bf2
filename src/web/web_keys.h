// web_keys: the key names of the core's key table (sys/keys.h) as the page's key codes, the
// DOM's KeyboardEvent.code, which names a key by its place on a US keyboard as the names do.
// Plain constants, with no Emscripten in them, so that native tests read the very table the
// page is built with.
#pragma once

#include <string_view>

#include "sys/keys.h"

struct WebKeyName {
    const char* name;
    const char* code;
};
inline constexpr WebKeyName WEB_KEY_NAMES[] = {
    {"Up", "ArrowUp"},
    {"Right", "ArrowRight"},
    {"Down", "ArrowDown"},
    {"Left", "ArrowLeft"},
    {"A", "KeyA"},
    {"B", "KeyB"},
    {"C", "KeyC"},
    {"D", "KeyD"},
    {"E", "KeyE"},
    {"F", "KeyF"},
    {"G", "KeyG"},
    {"H", "KeyH"},
    {"I", "KeyI"},
    {"J", "KeyJ"},
    {"K", "KeyK"},
    {"L", "KeyL"},
    {"M", "KeyM"},
    {"N", "KeyN"},
    {"O", "KeyO"},
    {"P", "KeyP"},
    {"Q", "KeyQ"},
    {"R", "KeyR"},
    {"S", "KeyS"},
    {"T", "KeyT"},
    {"U", "KeyU"},
    {"V", "KeyV"},
    {"W", "KeyW"},
    {"X", "KeyX"},
    {"Y", "KeyY"},
    {"Z", "KeyZ"},
    {"0", "Digit0"},
    {"1", "Digit1"},
    {"2", "Digit2"},
    {"3", "Digit3"},
    {"4", "Digit4"},
    {"5", "Digit5"},
    {"6", "Digit6"},
    {"7", "Digit7"},
    {"8", "Digit8"},
    {"9", "Digit9"},
    {"Numpad0", "Numpad0"},
    {"Numpad1", "Numpad1"},
    {"Numpad2", "Numpad2"},
    {"Numpad3", "Numpad3"},
    {"Numpad4", "Numpad4"},
    {"Numpad5", "Numpad5"},
    {"Numpad6", "Numpad6"},
    {"Numpad7", "Numpad7"},
    {"Numpad8", "Numpad8"},
    {"Numpad9", "Numpad9"},
    {"NumpadAdd", "NumpadAdd"},
    {"NumpadSubtract", "NumpadSubtract"},
    {"Escape", "Escape"},
    {"Space", "Space"},
    {"Period", "Period"},
    {"Equal", "Equal"},
    {"Minus", "Minus"},
    {"Slash", "Slash"},
    {"LeftBracket", "BracketLeft"},
    {"RightBracket", "BracketRight"},
    {"Home", "Home"},
    {"End", "End"},
    {"PageUp", "PageUp"},
    {"PageDown", "PageDown"},
    {"F1", "F1"},
};

// The page's code of a key name, or null for a name the page does not know.
constexpr const char* web_keyCode(std::string_view name) {
    for (const WebKeyName& k : WEB_KEY_NAMES)
        if (name == k.name) return k.code;
    return nullptr;
}
static_assert(sys_everyKeyName([](const char* name) { return web_keyCode(name) != nullptr; }),
              "a name of the key table has no code in the page");
