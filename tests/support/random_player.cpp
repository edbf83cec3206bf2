#include "support/random_player.h"

#include <cstring>

namespace {
std::mt19937 _draws;
bool _keys[INPUT_MAX];
}  // namespace

void random_seedDraws(unsigned seed) { _draws.seed(seed); }

int random_draw(int max) { return static_cast<int>(_draws() % static_cast<unsigned>(max)); }

void random_pressKeys(std::mt19937& keyRng) {
    random_releaseKeys();
    const int roll = static_cast<int>(keyRng() % 100);
    if (roll < 55) {
        _keys[keyRng() % 4] = true;
        if (keyRng() % 8 == 0) _keys[keyRng() % 4] = true;  // diagonals and cancelling pairs
    } else if (roll < 61) {
        _keys[INPUT_DIVE] = true;
    } else if (roll < 64) {
        _keys[INPUT_RISE] = true;
    } else if (roll < 71) {
        _keys[INPUT_PICKUP] = true;
    } else if (roll < 76) {
        _keys[INPUT_DROP] = true;
        if (keyRng() % 6 == 0) _keys[INPUT_USE] = true;  // drop and use in one step
    } else if (roll < 83) {
        _keys[INPUT_USE] = true;
    } else if (roll < 95) {
        _keys[INPUT_0 + keyRng() % 10] = true;
    } else if (roll < 97) {
        _keys[INPUT_ESC] = true;
    }
}

void random_releaseKeys() { std::memset(_keys, 0, sizeof _keys); }

bool random_keyDown(Input input) { return _keys[input]; }
