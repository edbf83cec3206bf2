/*
 * Drives a session as the program would, with keys taken from a mask. Both constructors create the
 * session, redirect its log if asked, install the mask input and run one update before starting or
 * continuing a game. Each step then sets the mask and advances the session, and the destructor
 * closes a run that is still open. The free functions list kept recordings, capture standard
 * output and split text into lines.
 */
#include "support/live_run.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cstdio>

#include "playback/continue.h"

// A program started afresh writes its log where the target around it writes at that moment (a
// test's capture, or standard output once that capture has ended): the target is looked up at
// each line, never copied, so that no run keeps a capture that has gone.
static void _forward(const char* line, void* outer) {
    const LogTarget target = *static_cast<const LogTarget*>(outer);
    if (target.sink) {
        target.sink(line, target.user);
        return;
    }
    std::printf("%s\n", line);
    std::fflush(stdout);
}

static std::unique_ptr<Session> _newSession(LogTarget* outer) {
    std::unique_ptr<Session> session = session_new();
    // Set before the session starts, so that start-up lines already go to the outer target.
    if (outer) session->rules.sys.log = {_forward, outer};
    return session;
}

LiveRun::LiveRun(RecordOptions options, LogTarget* outer) : session_(_newSession(outer)) {
    SysState* sys = &session_->rules.sys;
    sys_setInputSource(sys, sys_maskKeyDown, sys);
    sys_update(sys);
    restored_ = session_start(session_.get(), options);
}

LiveRun::LiveRun(const char* continueFrom, std::string* why, LogTarget* outer) : session_(_newSession(outer)) {
    SysState* sys = &session_->rules.sys;
    sys_setInputSource(sys, sys_maskKeyDown, sys);
    sys_update(sys);
    continued_ = record_continueGame(session_.get(), continueFrom, {false, 0}, why);
    // A failed continue counts as closed, so the destructor skips session_close.
    closed_ = !continued_;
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

std::string live_standardOutput(const std::function<void()>& action) {
    // Text still buffered from earlier must go out now, or it would land in the capture.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    action();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

std::vector<std::string> live_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Each search starts one past the last newline: "a\n\nb" gives a, an empty line and b, while a
    // final newline adds no extra line.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}
