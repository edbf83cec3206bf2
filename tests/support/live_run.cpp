#include "support/live_run.h"

#include <filesystem>

// A program started afresh writes its log where the one before it wrote (a test's capture).
static std::unique_ptr<Session> _newSession() {
    std::unique_ptr<Session> session = session_new();
    session->log = logging_target();
    return session;
}

LiveRun::LiveRun(RecordOptions options) : session_(_newSession()), bind_(session_.get()) {
    sys_setInputSource(sys_maskKeyDown);
    sys_update();
    restored_ = session_start(session_.get(), options);
}

LiveRun::~LiveRun() {
    if (!closed_) close();
}

void LiveRun::step(uint32_t mask) {
    session_setKeys(session_.get(), mask);
    session_step(session_.get());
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
    session_close(session_.get());
}

std::vector<std::string> live_keptRecordings() {
    std::vector<std::string> names;
    if (!std::filesystem::exists(RECORD_FOLDER)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(RECORD_FOLDER)) names.push_back(entry.path().string());
    return names;
}
