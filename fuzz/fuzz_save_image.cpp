// Feeds arbitrary bytes through the loading and validation of a save image. Three shapes of
// input, chosen by the first byte: the raw file (reaching the framing checks of file_load); byte
// patches anywhere over a valid image; and patches aimed at the fields of entities and items
// that the scheduler and the rules trust (active, turn, speed, oxygen, positions, worn), which
// random offsets into 1.4 MB almost never hit together. An accepted image is then drawn and
// played for a few update steps, each of which must end within a bounded number of turns.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "fuzz_input_file.h"
#include "game/game.h"
#include "sys/file.h"
#include "base/logging.h"
#include "sys/sys.h"

namespace {
// The valid image the patches start from: built once, never changed after.
GameData _base;
// The image of one input (too large for the stack): copied whole from the base, or read whole
// from the input's file, before it is played.
GameData _image;

// A small generator of the fuzzer's own, its state `user` started at 1 for every game, so that an
// input plays the same game whenever it is run.
int _draw(void* user, int max) {
    unsigned* seed = static_cast<unsigned*>(user);
    *seed = *seed * 1103515245u + 12345u;
    return static_cast<int>((*seed >> 8) % static_cast<unsigned>(max));
}
bool _noKeys(void*, Input) { return false; }

// The context of one game: drawing from `seed`, no key down, its log lines dropped (the loader's
// would drown the fuzzer's own output).
std::unique_ptr<GameContext> _newContext(unsigned* seed) {
    auto ctx = std::make_unique<GameContext>(game_newContext());
    sys_setRandomSource(&ctx->sys, _draw, seed);
    sys_setInputSource(&ctx->sys, _noKeys, nullptr);
    ctx->sys.log = {[](const char*, void*) {}, nullptr};
    return ctx;
}

// Turns one update step may take before the image counts as one that hangs the game: the rules
// allow a few thousand (127 creatures of the shortest wait between two of the diver's longest).
constexpr int kTurnsPerStepLimit = 20000;

// What the program does with an accepted image: draw it and play a few update steps.
void _play(GameContext* ctx, GameData* game) {
    game_reset_interface(ctx);
    game_draw(ctx, game, {0, 1});
    for (int step = 0; step < 3; ++step) {
        sys_update(&ctx->sys);
        int turns = 0;
        while (!game_update(ctx, game))
            if (++turns > kTurnsPerStepLimit) __builtin_trap();
    }
    game_draw(ctx, game, {0, 1});
}

// ---- patches aimed at the record's fields ---------------------------------------------------

// Values worth trying in any field: the edges of every range the rules or the validation know.
constexpr int32_t kInteresting[] = {0, 1, -1, 2, 4, 5, 39, 40, 100, 199, 200, 201, 300, 1600, 3200,
                                    1 << 16, 1 << 17, 1 << 24, (1 << 24) + 1, INT_MAX, INT_MIN};

// One aimed patch: 8 bytes = fathom (0xFF: the current one), slot (0xFF: the first diver's),
// field, how the value is read, and 4 value bytes.
void _patchField(GameData* game, const uint8_t* p) {
    FathomData& fathom = game->fathoms[p[0] == 0xFF ? game->current : p[0] % NUM_FATHOMS];
    int slot = p[1] % MAX_ENTITIES;
    if (p[1] == 0xFF)
        for (int i = MAX_ENTITIES - 1; i >= 0; --i)
            if (fathom.entities[i].player) slot = i;
    int32_t raw;
    std::memcpy(&raw, p + 4, 4);
    const int32_t v = p[3] & 1 ? kInteresting[static_cast<uint32_t>(raw) % std::size(kInteresting)] : raw;
    Entity& e = fathom.entities[slot];
    Item& carried = e.inventory[static_cast<uint32_t>(raw >> 8) % INVENTORY_SLOTS];
    Item& floor = fathom.items[slot % MAX_ITEMS];
    switch (p[2] % 24) {
    case 0: e.active = v & 1; break;
    case 1: e.player = v & 1; break;
    case 2: e.turn = v; break;
    case 3: e.speed = v; break;
    case 4: e.o2 = v; break;
    case 5: e.maxo2 = v; break;
    case 6: e.pos.x = v; break;
    case 7: e.pos.y = v; break;
    case 8: e.lastKnownPlayerPos = {v % 64, v / 64 % 32}; break;
    case 9: e.o2timer = v; break;
    case 10: e.blindTimer = v; break;
    case 11: e.level = v; break;
    case 12: e.xp = v; break;
    case 13: e.flags = v; break;
    case 14: e.strength = v; break;
    case 15: carried.active = v & 1; break;
    case 16: carried.worn = v & 1; break;
    case 17: carried.type = static_cast<ItemType>(v % 4); break;
    case 18: carried.charmSubtype = static_cast<CharmSubType>(v % CHARM_MAX); break;
    case 19: floor.active = v & 1; break;
    case 20: floor.worn = v & 1; break;
    case 21: floor.pos = {v % 64, v / 64 % 32}; break;
    // Kept in range: the aimed patches index by it (byte patches reach the rest of its range).
    case 22: game->current = static_cast<int32_t>(static_cast<uint32_t>(v) % NUM_FATHOMS); break;
    default: std::swap(fathom.entities[slot], fathom.entities[static_cast<uint32_t>(v) % MAX_ENTITIES]); break;
    }
}

void _accept(GameContext* ctx, GameData* game) {
    if (game->magic != GAME_MAGIC || game->version != GAME_VERSION) return;
    if (game_validate(game)) _play(ctx, game);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    unsigned seed = 1;
    const std::unique_ptr<GameContext> ctx = _newContext(&seed);
    game_reset_gamedata(ctx.get(), &_base);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // This input's game: a context of its own, its draws from the start of the generator.
    unsigned seed = 1;
    const std::unique_ptr<GameContext> ctx = _newContext(&seed);
    if (data[0] % 4 == 2) {
        std::memcpy(&_image, &_base, sizeof _image);
        for (size_t i = 1; i + 8 <= size; i += 8) _patchField(&_image, data + i);
        _accept(ctx.get(), &_image);
        return 0;
    }
    if (data[0] & 1) {
        // Raw file bytes.
        const std::string path = fuzz_inputFile("fuzz-save-", ".sav", data + 1, size - 1);
        if (path.empty()) return 0;
        if (file_load(&ctx->sys.log, path.c_str(), sizeof(GameData), &_image)) _accept(ctx.get(), &_image);
        std::remove(path.c_str());
        return 0;
    }
    // Patches: records of (3-byte offset, 4-byte value) written over the valid base image.
    std::memcpy(&_image, &_base, sizeof _image);
    for (size_t i = 1; i + 7 <= size; i += 7) {
        const size_t offset = (data[i] | data[i + 1] << 8 | data[i + 2] << 16) % (sizeof(GameData) - 3);
        std::memcpy(reinterpret_cast<unsigned char*>(&_image) + offset, data + i + 3, 4);
    }
    _accept(ctx.get(), &_image);
    return 0;
}
