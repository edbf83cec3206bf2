// What the fuzz targets share: their readers take a path, so an input of raw file bytes is first
// written to a file of the fuzzing process's own.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

// Writes the `size` bytes at `data` to "<stem><pid><extension>" in the working folder and returns
// that name, or "" when the file cannot be written. The caller removes the file.
inline std::string fuzz_inputFile(const char* stem, const char* extension, const uint8_t* data, size_t size) {
    std::string path = stem + std::to_string(getpid()) + extension;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return "";
    const bool whole = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !whole) {
        std::remove(path.c_str());
        return "";
    }
    return path;
}
