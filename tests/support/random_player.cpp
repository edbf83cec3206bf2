/*
 * Answers the rules' draws and picks game keys from separate generators, so choosing keys never
 * shifts the draws. Each press clears the previous keys first.
 */
#include "support/random_player.h"

#include <cstring>

void random_seedDraws(RandomPlayer* player, unsigned seed) { player->draws.seed(seed); }

int random_draw(void* player, int max) {
    // The remainder is taken unsigned, giving 0 to max - 1; max must be positive, since zero would
    // divide by zero.
    return static_cast<int>(static_cast<RandomPlayer*>(player)->draws() % static_cast<unsigned>(max));
}

void random_pressKeys(RandomPlayer* player, std::mt19937& keyRng) {
    random_releaseKeys(player);
    bool* keys = player->keys;
    // One roll selects the kind of command: 58 dives, for example, while 97 to 99 leave every key
    // up.
    const int roll = static_cast<int>(keyRng() % 100);
    if (roll < 55) {
        keys[keyRng() % 4] = true;
        // The second draw may repeat the first direction, leaving just one key held.
        if (keyRng() % 8 == 0) keys[keyRng() % 4] = true;  // diagonals and cancelling pairs
    } else if (roll < 61) {
        keys[INPUT_DIVE] = true;
    } else if (roll < 64) {
        keys[INPUT_RISE] = true;
    } else if (roll < 71) {
        keys[INPUT_PICKUP] = true;
    } else if (roll < 76) {
        keys[INPUT_DROP] = true;
        if (keyRng() % 6 == 0) keys[INPUT_USE] = true;  // drop and use in one step
    } else if (roll < 83) {
        keys[INPUT_USE] = true;
    } else if (roll < 95) {
        keys[INPUT_0 + keyRng() % 10] = true;
    } else if (roll < 97) {
        keys[INPUT_ESC] = true;
    }
}

void random_releaseKeys(RandomPlayer* player) { std::memset(player->keys, 0, sizeof player->keys); }

bool random_keyDown(void* player, Input input) { return static_cast<RandomPlayer*>(player)->keys[input]; }
