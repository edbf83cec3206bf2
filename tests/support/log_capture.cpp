/*
 * Swaps in a log target that appends each line to this object; nested captures must end in reverse
 * order to restore the targets correctly.
 */
#include "support/log_capture.h"

LogCapture::LogCapture(LogTarget* target) : target_(target), previous_(*target) { *target_ = {record, this}; }

LogCapture::~LogCapture() { *target_ = previous_; }

std::string LogCapture::text() const {
    std::string out;
    for (const std::string& line : lines_) out += line + "\n";
    return out;
}

void LogCapture::record(const char* line, void* self) { static_cast<LogCapture*>(self)->lines_.emplace_back(line); }
