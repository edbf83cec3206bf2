// Captures the log lines of a stretch of a test instead of letting them reach standard output.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sys/logging.h"

// While alive, every log line of the session bound at its making is kept here; when it dies, the
// target set before it is put back in that session, whichever is bound then (a capture made
// before a LiveRun and ended while it lives must not leave its own target behind). A capture made
// while another is alive takes the lines until it dies.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    // The lines so far as standard output would have shown them, each ending in a newline.
    std::string text() const;
    // The lines so far, without their newlines.
    const std::vector<std::string>& lines() const { return lines_; }

private:
    static void record(const char* line, void* self);
    std::vector<std::string> lines_;
    LogTarget* target_;  // the log target of the session bound at the making
    LogTarget previous_;
};

// The log lines written while `action` runs, as standard output would have shown them.
template <typename Action>
std::string capture_log(Action&& action) {
    LogCapture capture;
    action();
    return capture.text();
}

// Ends a capture and returns its lines as standard output would have shown them.
inline std::string log_taken(std::unique_ptr<LogCapture>& capture) {
    std::string text = capture->text();
    capture.reset();
    return text;
}
