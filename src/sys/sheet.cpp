// Sprite sheet files: reads a sheet into memory only from a regular file, without blocking, and
// refuses one whose PNG header announces more pixels than a sheet may have before anything is
// decoded (a small file can announce gigabytes of pixels).
#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sys/file.h"
#include "sys/sys.h"

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t kIhdrLength = 13;

// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 as a plain int
// would run into the sign bit. The bytes 00 00 02 20 give 2 * 256 + 32 = 544. The caller must make
// sure four bytes can be read.
uint32_t _bigEndian(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

}  // namespace

bool sys_checkSheetHeader(const uint8_t* bytes, size_t count, Point* size, char* reason, size_t reasonSize) {
    *size = {0, 0};
    // The count is tested first, so that neither this comparison nor the fixed offsets below,
    // which reach up to byte 23, read past a short buffer.
    if (count < SYS_SHEET_HEADER_BYTES || std::memcmp(bytes, kPngSignature, sizeof kPngSignature) != 0) {
        std::snprintf(reason, reasonSize, "not a PNG image");
        return false;
    }
    if (_bigEndian(bytes + 8) != kIhdrLength || std::memcmp(bytes + 12, "IHDR", 4) != 0) {
        std::snprintf(reason, reasonSize, "a PNG image without a header chunk");
        return false;
    }
    const uint32_t width = _bigEndian(bytes + 16);
    const uint32_t height = _bigEndian(bytes + 20);
    if (width == 0 || height == 0) {
        std::snprintf(reason, reasonSize, "an image of %u x %u pixels has nothing to draw", width, height);
        return false;
    }
    // Both sides are compared as unsigned, so a width of 0xFFFFFFFF is refused here and the casts
    // to int32_t below cannot turn negative. A side of exactly 4096 passes.
    if (width > SYS_MAX_SHEET_SIDE || height > SYS_MAX_SHEET_SIDE) {
        std::snprintf(reason, reasonSize, "%u x %u pixels, larger than a sheet may be (%d x %d)", width, height,
                      SYS_MAX_SHEET_SIDE, SYS_MAX_SHEET_SIDE);
        return false;
    }
    *size = {static_cast<int32_t>(width), static_cast<int32_t>(height)};
    return true;
}

bool sys_readSheetFile(const char* name, std::vector<uint8_t>* bytes, Point* size, char* reason, size_t reasonSize) {
    bytes->clear();
    *size = {0, 0};
    if (file_isOtherThanRegular(name)) {
        std::snprintf(reason, reasonSize, "not a regular file");
        return false;
    }
    // Without O_NONBLOCK, a FIFO put under this name after the check above would hold the open
    // until a writer came.
    FileDescriptor file{open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) {
        std::snprintf(reason, reasonSize, "%s", file_errorText(errno).c_str());
        return false;
    }
    struct stat st {};
    // Asks about the file actually opened, because the name may have come to mean another one
    // since it was checked.
    if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::snprintf(reason, reasonSize, "not a regular file");
        return false;
    }
    if (st.st_size > SYS_MAX_SHEET_FILE_BYTES) {
        std::snprintf(reason, reasonSize, "a file of %lld bytes, larger than a sheet may be (%lld)",
                      static_cast<long long>(st.st_size), static_cast<long long>(SYS_MAX_SHEET_FILE_BYTES));
        return false;
    }
    // The header first: an oversized image is refused without reading the rest.
    uint8_t header[SYS_SHEET_HEADER_BYTES];
    const ssize_t got = file_readFully(file.fd, header, sizeof header);
    if (got < 0) {
        std::snprintf(reason, reasonSize, "%s", file_errorText(errno).c_str());
        return false;
    }
    // A file shorter than the header arrives here with a small `got` and is refused by its count;
    // `bytes` is still empty then.
    if (!sys_checkSheetHeader(header, static_cast<size_t>(got), size, reason, reasonSize)) return false;

    // Read to the file's end (it may have grown since fstat), never past the limit.
    bytes->assign(header, header + got);
    bytes->reserve(static_cast<size_t>(st.st_size));
    uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t n = file_readFully(file.fd, chunk, sizeof chunk);
        if (n < 0) {
            std::snprintf(reason, reasonSize, "%s", file_errorText(errno).c_str());
            bytes->clear();
            return false;
        }
        bytes->insert(bytes->end(), chunk, chunk + n);
        // Tested after the insert, so `bytes` may pass the limit by at most one chunk (65536
        // bytes) before it is emptied and the file refused.
        if (bytes->size() > static_cast<size_t>(SYS_MAX_SHEET_FILE_BYTES)) {
            std::snprintf(reason, reasonSize, "a file larger than a sheet may be (%lld bytes)",
                          static_cast<long long>(SYS_MAX_SHEET_FILE_BYTES));
            bytes->clear();
            return false;
        }
        // A chunk that is not full marks the end of the file. With exactly 65536 bytes after the
        // header, the first round fills the chunk and a second one, reading 0 bytes, ends the
        // loop.
        if (n < static_cast<ssize_t>(sizeof chunk)) break;
    }
    return true;
}
