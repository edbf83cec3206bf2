// Feeds arbitrary bytes through the loading and validation of a save image. Two shapes of
// input: the raw file (reaching the framing checks of file_load), and patches over a valid
// image (reaching the validation and whatever an accepted image is then used for).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "game/game.h"
#include "sys/file.h"
#include "sys/logging.h"
#include "sys/sys.h"

namespace {
GameData _base;
GameData _image;

unsigned _seed = 1;
int _draw(int max) {
    _seed = _seed * 1103515245u + 12345u;
    return static_cast<int>((_seed >> 8) % static_cast<unsigned>(max));
}
bool _noKeys(Input) { return false; }

std::string _path() { return "fuzz-save-" + std::to_string(getpid()) + ".sav"; }

// What the program does with an accepted image: draw it and let the creatures play a while.
void _play(GameData* game) {
    game_reset_interface();
    game_draw(game, {0, 1});
    sys_update();
    for (int i = 0; i < 200; ++i)
        if (game_update(game) && i > 0) break;
    game_draw(game, {0, 1});
}

void _accept(GameData* game) {
    if (game->magic != GAME_MAGIC || game->version != GAME_VERSION) return;
    if (game_validate(game)) _play(game);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sys_setRandomSource(_draw);
    sys_setInputSource(_noKeys);
    game_reset_gamedata(&_base);
    logging_setSink([](const char*) {});  // the loader's log lines would drown the fuzzer's own output
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        // Raw file bytes.
        const std::string path = _path();
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 0;
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
        if (file_load(path.c_str(), sizeof(GameData), &_image)) _accept(&_image);
        std::remove(path.c_str());
        return 0;
    }
    // Patches: records of (3-byte offset, 4-byte value) written over the valid base image.
    std::memcpy(&_image, &_base, sizeof _image);
    for (size_t i = 1; i + 7 <= size; i += 7) {
        const size_t offset = (data[i] | data[i + 1] << 8 | data[i + 2] << 16) % (sizeof(GameData) - 3);
        std::memcpy(reinterpret_cast<unsigned char*>(&_image) + offset, data + i + 3, 4);
    }
    _seed = 1;
    _accept(&_image);
    return 0;
}
