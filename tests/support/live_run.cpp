#include "support/live_run.h"

#include <filesystem>

#include <cstdio>

// A program started afresh writes its log where the session around it writes at that moment (a
// test's capture, or standard output once that capture has ended): the target is looked up at
// each line, never copied, so that no run keeps a capture that has gone.
static void _forward(const char* line, void* outer) {
    const LogTarget target = *static_cast<LogTarget*>(outer);
    if (target.sink) {
        target.sink(line, target.user);
        return;
    }
    std::printf("%s\n", line);
    std::fflush(stdout);
}

static std::unique_ptr<Session> _newSession() {
    std::unique_ptr<Session> session = session_new();
    session->log = {_forward, logging_state()};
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
