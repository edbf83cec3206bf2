// Captures the log lines of a stretch of a test instead of letting them reach standard output.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/logging.h"

// While alive, every log line sent to `target` (a game's SysState::log) is kept here; when it
// dies, the target as it was before is put back. A capture made on the same target while another
// is alive takes the lines until it dies.
class LogCapture {
public:
    explicit LogCapture(LogTarget* target);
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
    LogTarget* target_;
    LogTarget previous_;
};

// The log lines sent to `target` while `action` runs, as standard output would have shown them.
template <typename Action>
std::string capture_log(LogTarget* target, Action&& action) {
    LogCapture capture(target);
    action();
    return capture.text();
}

// Ends a capture and returns its lines as standard output would have shown them.
inline std::string log_taken(std::unique_ptr<LogCapture>& capture) {
    std::string text = capture->text();
    capture.reset();
    return text;
}
