#include "sys/file.h"

#include <cerrno>
#include <cstdint>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/logging.h"

namespace {

// More links than this in a row are taken for a loop (the kernel's own limit).
constexpr int kMaxLinks = 40;
// Permissions of a new save file, before the umask.
constexpr mode_t kNewFileMode = 0666;
// No permissions to keep: the file is new.
constexpr mode_t kNoMode = static_cast<mode_t>(-1);

void _putLittleEndian(unsigned char out[4], int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

int32_t _getLittleEndian(const unsigned char in[4]) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in[i]) << (8 * i);
    return static_cast<int32_t>(v);
}

bool _writeAll(int fd, const void* data, size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (bytes > 0) {
        const ssize_t n = write(fd, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

std::string _folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a save at `path` really lives in: `path` itself, or where its chain of links ends
// (which need not exist yet). Saving through a link keeps the link and updates its target.
// False for a loop, or a link someone else made: followed, it could point the save at any file
// the player can write.
bool _resolveLinks(const char* fileName, std::string* target) {
    std::string path = fileName;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = path;
            return true;
        }
        if (st.st_uid != geteuid()) return false;
        std::string link(PATH_MAX, '\0');
        const ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<size_t>(n) >= link.size()) return false;
        link.resize(static_cast<size_t>(n));
        path = link[0] == '/' ? link : _folderOf(path) + "/" + link;
    }
    return false;
}

// Writes the whole file to a new temporary file `path`, flushed to the disk. The temporary is
// created afresh: whatever lay at its name (a stale temporary, a link) is removed first and
// never followed or reused. False with a log line on failure; the caller removes `path`.
// A file that is replaced keeps its permissions `keepMode` (kNoMode for a new file).
bool _writeComplete(const char* fileName, const std::string& path, mode_t keepMode, int size, const void* data) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        LOG("Failed to open %s for save.", fileName);
        return false;
    }
    FileDescriptor file{open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode)};
    if (file.fd < 0) {
        LOG("Failed to open %s for save.", fileName);
        return false;
    }
    if (keepMode != kNoMode) fchmod(file.fd, keepMode);
    unsigned char header[4];
    _putLittleEndian(header, size);
    if (!_writeAll(file.fd, header, 4)) {
        LOG("Failed to write size to %s", fileName);
        return false;
    }
    if (!_writeAll(file.fd, data, static_cast<size_t>(size)) || fsync(file.fd) != 0) {
        LOG("Failed to write object to %s", fileName);
        return false;
    }
    const int closed = close(file.fd);
    file.fd = -1;
    if (closed != 0) {
        LOG("Failed to write object to %s", fileName);
        return false;
    }
    return true;
}

// Makes a rename in `folder` survive a power cut. Some file systems cannot sync a folder; the
// save is in place either way.
void _syncFolder(const char* fileName, const std::string& folder) {
    FileDescriptor dir{open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0 && fsync(dir.fd) == 0) return;
    if (errno == EINVAL || errno == EROFS) return;
    LOG("Failed to sync the folder of %s", fileName);
}

}  // namespace

bool file_save(const char* fileName, int size, const void* data) {
    if (size < 0) {
        LOG("Failed to write object to %s", fileName);
        return false;
    }
    std::string target;
    if (!_resolveLinks(fileName, &target)) {
        LOG("Failed to open %s for save.", fileName);
        return false;
    }
    struct stat existing {};
    const mode_t keepMode =
        stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) ? existing.st_mode & 07777 : kNoMode;
    // A crash, a full disk or a failed write must never cost the previous save: write a
    // temporary file in the same folder and rename it over the old one only when complete.
    const std::string temporary = target + ".tmp";
    if (!_writeComplete(fileName, temporary, keepMode, size, data)) {
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        LOG("Failed to open %s for save.", fileName);
        unlink(temporary.c_str());
        return false;
    }
    _syncFolder(fileName, _folderOf(target));
    LOG("Saved data to %s", fileName);
    return true;
}

bool file_load(const char* fileName, int size, void* data) {
    // Non-blocking, so that opening a FIFO returns at once; anything but a regular file is
    // refused before a byte is read from it.
    if (file_isOtherThanRegular(fileName)) {
        LOG("Failed to open %s for load: not a regular file.", fileName);
        return false;
    }
    FileDescriptor file{open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) {
        LOG("Failed to open %s for load.", fileName);
        return false;
    }
    struct stat st {};
    if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        LOG("Failed to open %s for load: not a regular file.", fileName);
        return false;
    }
    unsigned char header[4];
    if (file_readFully(file.fd, header, 4) != 4) {
        LOG("Failed to read size from %s", fileName);
        return false;
    }
    const int32_t stored = _getLittleEndian(header);
    if (stored != size) LOG("Read size (%d) does not equal data structure size (%d)", stored, size);
    const auto bytes = static_cast<size_t>(size < 0 ? 0 : size);
    if (file_readFully(file.fd, data, bytes) != static_cast<ssize_t>(bytes)) {
        LOG("Failed to read object from %s", fileName);
        return false;
    }
    LOG("Loaded data from %s", fileName);
    return true;
}

bool file_delete(const char* fileName) {
    // A linked save is removed where it lives; the link stays for the next save.
    std::string target;
    if (!_resolveLinks(fileName, &target) || unlink(target.c_str()) != 0) {
        LOG("Failed to delete %s", fileName);
        return false;
    }
    return true;
}

FileReadResult file_readAll(const char* fileName, size_t maxBytes, std::vector<unsigned char>* out) {
    out->clear();
    if (file_isOtherThanRegular(fileName)) return FILE_READ_NOT_REGULAR;
    FileDescriptor file{open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) return errno == ENOENT ? FILE_READ_MISSING : FILE_READ_FAILED;
    struct stat st {};
    if (fstat(file.fd, &st) != 0) return FILE_READ_FAILED;
    if (!S_ISREG(st.st_mode)) return FILE_READ_NOT_REGULAR;
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) return FILE_READ_TOO_LARGE;
    out->resize(static_cast<size_t>(st.st_size));
    const ssize_t got = file_readFully(file.fd, out->data(), out->size());
    if (got < 0) return FILE_READ_FAILED;
    // The file may have shrunk since fstat: keep what was there.
    out->resize(static_cast<size_t>(got));
    return FILE_READ_OK;
}

bool file_append(const char* fileName, const void* data, size_t size) {
    // Non-blocking: a FIFO without a reader fails at once instead of waiting for one.
    if (file_isOtherThanRegular(fileName)) return false;
    FileDescriptor file{open(fileName, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, kNewFileMode)};
    if (file.fd < 0) return false;
    struct stat st {};
    if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return _writeAll(file.fd, data, size);
}

bool file_isOtherThanRegular(const char* fileName) {
    struct stat st {};
    return stat(fileName, &st) == 0 && !S_ISREG(st.st_mode);
}

FileDescriptor::~FileDescriptor() {
    if (fd >= 0) close(fd);
}

ssize_t file_readFully(int fd, void* data, size_t bytes) {
    auto* p = static_cast<unsigned char*>(data);
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = read(fd, p + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}
