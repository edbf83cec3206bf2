#include "support/live_run.h"

#include <filesystem>

#include "sys/file.h"
#include "sys/sys.h"

namespace {
uint32_t _mask;
bool _key(Input input) { return (_mask >> input) & 1u; }

void _sample(uint32_t mask) {
    _mask = mask;
    sys_update();
}
}  // namespace

LiveRun::LiveRun(RecordOptions options) : game_(std::make_unique<GameData>()) {
    record_rulesFingerprint();  // first: the probe games leave the input source unset
    sys_setRandomSource(nullptr);
    sys_setInputSource(_key);
    _sample(0);
    record_sessionInit(options);
    GameData* g = game_.get();
    restored_ = !options.seedGiven && file_load(SAVE_FILE_NAME, sizeof(GameData), g) && g->magic == GAME_MAGIC &&
                g->version == GAME_VERSION && game_validate(g) && !record_saveHasEnded(g);
    game_reset_interface();
    if (restored_) {
        record_sessionRestored(g);
        game_addGlobalMessage("Save game restored.");
    } else {
        record_sessionNewGame();
        game_reset_gamedata(g);
    }
}

LiveRun::~LiveRun() {
    if (!closed_) close();
    sys_setInputSource(nullptr);
    game_setSessionHooks(nullptr);
}

void LiveRun::step(uint32_t mask) {
    _sample(mask);
    if (title_) {
        if (sys_inputPressed(INPUT_ANY)) {
            title_ = false;
            record_sessionBegin(sys_inputMask());
        }
        return;
    }
    record_sessionStep(sys_inputMask());
    while (!game_update(game_.get())) {
    }
    record_sessionStepDone(game_.get());
}

void LiveRun::press(uint32_t mask) {
    step(mask);
    step(0);
}

void LiveRun::idle(int steps) {
    for (int i = 0; i < steps; ++i) step(0);
}

void LiveRun::close() {
    closed_ = true;
    if (game_anyPlayer(game_.get())) game_save(game_.get());
}

std::vector<std::string> live_keptRecordings() {
    std::vector<std::string> names;
    if (!std::filesystem::exists(RECORD_FOLDER)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(RECORD_FOLDER)) names.push_back(entry.path().string());
    return names;
}
