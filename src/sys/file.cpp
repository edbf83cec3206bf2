#include "sys/file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "sys/logging.h"

namespace {
struct FileCloser {
    FILE* f;
    ~FileCloser() {
        if (f) std::fclose(f);
    }
};

void _putLittleEndian(unsigned char out[4], int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

int32_t _getLittleEndian(const unsigned char in[4]) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in[i]) << (8 * i);
    return static_cast<int32_t>(v);
}

// Writes the whole file to `path`, flushed to the disk; false with a log line on failure.
bool _writeComplete(const char* fileName, const std::string& path, int size, const void* data) {
    FileCloser file{std::fopen(path.c_str(), "wb")};
    if (!file.f) {
        LOG("Failed to open %s for save.", fileName);
        return false;
    }
    unsigned char header[4];
    _putLittleEndian(header, size);
    if (std::fwrite(header, 1, 4, file.f) != 4) {
        LOG("Failed to write size to %s", fileName);
        return false;
    }
    const auto bytes = static_cast<size_t>(size);
    if (std::fwrite(data, 1, bytes, file.f) != bytes || std::fflush(file.f) != 0 ||
        fsync(fileno(file.f)) != 0) {
        LOG("Failed to write object to %s", fileName);
        return false;
    }
    const int closed = std::fclose(file.f);
    file.f = nullptr;
    if (closed != 0) {
        LOG("Failed to write object to %s", fileName);
        return false;
    }
    return true;
}
}  // namespace

bool file_save(const char* fileName, int size, const void* data) {
    if (size < 0) {
        LOG("Failed to write object to %s", fileName);
        return false;
    }
    // A crash, a full disk or a failed write must never cost the previous save: write a
    // temporary file in the same folder and rename it over the old one only when complete.
    const std::string temporary = std::string(fileName) + ".tmp";
    if (!_writeComplete(fileName, temporary, size, data)) {
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), fileName) != 0) {
        LOG("Failed to open %s for save.", fileName);
        std::remove(temporary.c_str());
        return false;
    }
    LOG("Saved data to %s", fileName);
    return true;
}

bool file_load(const char* fileName, int size, void* data) {
    FileCloser file{std::fopen(fileName, "rb")};
    if (!file.f) {
        LOG("Failed to open %s for load.", fileName);
        return false;
    }
    unsigned char header[4];
    if (std::fread(header, 1, 4, file.f) != 4) {
        LOG("Failed to read size from %s", fileName);
        return false;
    }
    const int32_t stored = _getLittleEndian(header);
    if (stored != size) LOG("Read size (%d) does not equal data structure size (%d)", stored, size);
    const auto bytes = static_cast<size_t>(size < 0 ? 0 : size);
    if (std::fread(data, 1, bytes, file.f) != bytes) {
        LOG("Failed to read object from %s", fileName);
        return false;
    }
    LOG("Loaded data from %s", fileName);
    return true;
}

bool file_delete(const char* fileName) {
    if (std::remove(fileName) != 0) {
        LOG("Failed to delete %s", fileName);
        return false;
    }
    return true;
}
