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

namespace {
GameData _base;
GameData _image;

void _buildBase() {
    std::memset(&_base, 0, sizeof _base);
    _base.magic = GAME_MAGIC;
    _base.version = GAME_VERSION;
    for (int i = 0; i < IST_MAX; ++i) {
        _base.charmTypes[i] = static_cast<ItemSubtype>(i);
        _base.conchTypes[i] = static_cast<ItemSubtype>(i);
    }
    for (FathomData& f : _base.fathoms) {
        for (Entity& e : f.entities) e = game_null_entity();
        for (Item& item : f.items) item = game_null_item();
        f.tileMap.spriteData = FONT_SPRITE;
        f.tileMap.size = {MAP_WIDTH, MAP_HEIGHT};
        f.tileMap.numTiles = MAP_TILES;
    }
    Entity& diver = _base.fathoms[0].entities[0];
    diver.active = true;
    diver.player = true;
    diver.sprite = FONT_SPRITE;
    diver.pos = {5, 5};
    diver.turn = 0;
    _base.fathoms[0].items[0].active = true;
    _base.fathoms[0].items[0].type = IT_DOUBLOON;
    _base.fathoms[0].items[0].pos = {3, 3};
}

std::string _path() { return "fuzz-save-" + std::to_string(getpid()) + ".sav"; }

void _accept(const GameData* game) {
    if (game->magic != GAME_MAGIC || game->version != GAME_VERSION) return;
    (void)game_validate(game);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    _buildBase();
    std::fclose(stdout);  // the loader's log lines would drown the fuzzer's own output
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
    _accept(&_image);
    return 0;
}
