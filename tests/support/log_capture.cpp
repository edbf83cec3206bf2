#include "support/log_capture.h"

namespace {
LogCapture* _active = nullptr;
}

LogCapture::LogCapture() : previousSink_(logging_sink()), previous_(_active) {
    _active = this;
    logging_setSink(record);
}

LogCapture::~LogCapture() {
    _active = previous_;
    logging_setSink(previousSink_);
}

std::string LogCapture::text() const {
    std::string out;
    for (const std::string& line : lines_) out += line + "\n";
    return out;
}

void LogCapture::record(const char* line) { _active->lines_.emplace_back(line); }
