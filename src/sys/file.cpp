#include "sys/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

#include "base/logging.h"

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

// `folder` (a resolved path: "" for the working folder, "/" for the root) and one name in it.
std::string _join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The folder above a resolved path. Every part of it is a real folder (links were resolved on the
// way), so dropping the last name is what ".." does there.
std::string _parent(const std::string& path) {
    if (path.empty() || path == ".." || (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0))
        return _join(path, "..");
    if (path == "/") return path;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The names of `path` from the first to the last, in front of `rest`.
void _pushNames(const std::string& path, std::vector<std::string>* rest) {
    std::vector<std::string> names;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        if (slash > at) names.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    // `rest` is a stack: its last element is the next name.
    for (auto it = names.rbegin(); it != names.rend(); ++it) rest->push_back(*it);
}

const char* _kindName(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a link";
    return "not a regular file";
}

// What a name leads to under the rule: the resolved path, what lies there (0: nothing yet), and
// whether a link was followed to get there.
struct Target {
    std::string path;
    mode_t mode;
    bool linked;
};

// Resolves every link on the way, name by name, as the kernel would, but only through links made
// by the player or by root: a link someone else planted could point the game's writes at any file
// the player (or root) can write. The end need not exist; a missing folder on the way ends the
// walk there (the rest does not exist either).
bool _resolve(const char* fileName, Target* out, std::string* why) {
    std::vector<std::string> rest;
    _pushNames(fileName, &rest);
    std::string done = fileName[0] == '/' ? "/" : "";
    out->mode = 0;
    out->linked = false;
    int links = 0;
    while (!rest.empty()) {
        const std::string name = rest.back();
        rest.pop_back();
        if (name == ".") continue;
        if (name == "..") {
            done = _parent(done);
            continue;
        }
        const std::string path = _join(done, name);
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                *why = file_errorText(errno);
                return false;
            }
            // Nothing here yet: neither is anything below it.
            done = path;
            while (!rest.empty()) {
                done = _join(done, rest.back());
                rest.pop_back();
            }
            out->path = done;
            out->mode = 0;
            return true;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > kMaxLinks) {
                *why = "a loop of links";
                return false;
            }
            if (st.st_uid != geteuid() && st.st_uid != 0) {
                *why = path + " is a link made by another user";
                return false;
            }
            std::string link(PATH_MAX, '\0');
            const ssize_t n = readlink(path.c_str(), link.data(), link.size());
            if (n <= 0 || static_cast<size_t>(n) >= link.size()) {
                *why = n < 0 ? file_errorText(errno).c_str() : "a link that cannot be read";
                return false;
            }
            link.resize(static_cast<size_t>(n));
            if (link[0] == '/') done.assign(1, '/');
            _pushNames(link, &rest);
            out->linked = true;
            continue;
        }
        if (!rest.empty() && !S_ISDIR(st.st_mode)) {
            *why = path + " is not a folder";
            return false;
        }
        done = path;
        out->mode = st.st_mode;
    }
    out->path = done.empty() ? "." : done;
    return true;
}

// The rule for a file the game writes: resolved as above, and through a link only to a regular
// file or to nothing yet. At its own name (no link followed) whatever lies there is replaced by a
// save, as the game's own file, but a folder is not.
bool _writeTarget(const char* fileName, Target* target, std::string* why) {
    if (!_resolve(fileName, target, why)) return false;
    if (target->mode == 0 || S_ISREG(target->mode)) return true;
    if (target->linked) {
        *why = std::string("it leads to ") + _kindName(target->mode);
        return false;
    }
    if (S_ISDIR(target->mode)) {
        *why = "it is a folder";
        return false;
    }
    return true;
}

// The rule for a file the game reads or appends to: a regular file (or nothing yet) only.
bool _regularTarget(const char* fileName, Target* target, std::string* why) {
    if (!_resolve(fileName, target, why)) return false;
    if (target->mode == 0 || S_ISREG(target->mode)) return true;
    *why = std::string(target->linked ? "it leads to " : "it is ") + _kindName(target->mode);
    return false;
}

// Writes the whole file to a new temporary file `path`, flushed to the disk. The temporary is
// created afresh: whatever lay at its name (a stale temporary, a link) is removed first and
// never followed or reused. False with a log line on failure; the caller removes `path`.
// A file that is replaced keeps its permissions `keepMode` (kNoMode for a new file).
bool _writeComplete(const LogTarget* log, const char* fileName, const std::string& path, mode_t keepMode, int size,
                    const void* data) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        LOG(log, "Failed to open %s for save: %s.", fileName, file_errorText(errno).c_str());
        return false;
    }
    FileDescriptor file{open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode)};
    if (file.fd < 0) {
        LOG(log, "Failed to open %s for save: %s.", fileName, file_errorText(errno).c_str());
        return false;
    }
    if (keepMode != kNoMode) fchmod(file.fd, keepMode);
    unsigned char header[4];
    _putLittleEndian(header, size);
    if (!_writeAll(file.fd, header, 4)) {
        LOG(log, "Failed to write size to %s: %s", fileName, file_errorText(errno).c_str());
        return false;
    }
    if (!_writeAll(file.fd, data, static_cast<size_t>(size)) || fsync(file.fd) != 0) {
        LOG(log, "Failed to write object to %s: %s", fileName, file_errorText(errno).c_str());
        return false;
    }
    const int closed = close(file.fd);
    file.fd = -1;
    if (closed != 0) {
        LOG(log, "Failed to write object to %s: %s", fileName, file_errorText(errno).c_str());
        return false;
    }
    return true;
}

// Makes a rename in `folder` survive a power cut. Some file systems cannot sync a folder; the
// save is in place either way.
void _syncFolder(const LogTarget* log, const char* fileName, const std::string& folder) {
    FileDescriptor dir{open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0 && fsync(dir.fd) == 0) return;
    if (errno == EINVAL || errno == EROFS) return;
    LOG(log, "Failed to sync the folder of %s", fileName);
}

// Opens the end of a name the rule allowed, never through a link put there since, never waiting
// (a FIFO opens at once); the descriptor must then be a regular file.
int _openRegular(const Target& target, int flags, std::string* why) {
    const int fd = open(target.path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kNewFileMode);
    if (fd < 0) {
        *why = errno == ELOOP ? "a link put in its place" : file_errorText(errno).c_str();
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = std::string("it is ") + _kindName(st.st_mode);
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool file_followLinks(const char* fileName, std::string* target, std::string* why) {
    Target t;
    if (!_resolve(fileName, &t, why)) return false;
    *target = t.path;
    return true;
}

bool file_save(const LogTarget* log, const char* fileName, int size, const void* data) {
    if (size < 0) {
        LOG(log, "Failed to write object to %s", fileName);
        return false;
    }
    Target target;
    std::string why;
    if (!_writeTarget(fileName, &target, &why)) {
        LOG(log, "Failed to open %s for save: %s.", fileName, why.c_str());
        return false;
    }
    const mode_t keepMode = S_ISREG(target.mode) ? target.mode & 07777 : kNoMode;
    // A crash, a full disk or a failed write must never cost the previous save: write a
    // temporary file in the same folder and rename it over the old one only when complete.
    const std::string temporary = target.path + ".tmp";
    if (!_writeComplete(log, fileName, temporary, keepMode, size, data)) {
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), target.path.c_str()) != 0) {
        LOG(log, "Failed to open %s for save: %s.", fileName, file_errorText(errno).c_str());
        unlink(temporary.c_str());
        return false;
    }
    _syncFolder(log, fileName, _folderOf(target.path));
    LOG(log, "Saved data to %s", fileName);
    return true;
}

bool file_saveInPlace(const LogTarget* log, const char* fileName, int size, const void* data) {
    Target target;
    std::string why;
    FileDescriptor file{-1};
    if (size < 0)
        why = "a negative size";
    else if (!_regularTarget(fileName, &target, &why)) {
    } else if (target.mode == 0)
        why = "it does not exist";
    else
        file.fd = _openRegular(target, O_WRONLY, &why);
    if (file.fd < 0) {
        LOG(log, "Failed to open %s for save: %s.", fileName, why.c_str());
        return false;
    }
    unsigned char header[4];
    _putLittleEndian(header, size);
    const off_t end = 4 + static_cast<off_t>(size);
    // The record first: until the size field is written, the file does not read as this record.
    if (lseek(file.fd, 4, SEEK_SET) != 4 || !_writeAll(file.fd, data, static_cast<size_t>(size)) ||
        ftruncate(file.fd, end) != 0 || fsync(file.fd) != 0 || lseek(file.fd, 0, SEEK_SET) != 0 ||
        !_writeAll(file.fd, header, 4) || fsync(file.fd) != 0) {
        LOG(log, "Failed to write object to %s: %s", fileName, file_errorText(errno).c_str());
        return false;
    }
    LOG(log, "Saved data to %s in place", fileName);
    return true;
}

bool file_load(const LogTarget* log, const char* fileName, int size, void* data) {
    // Non-blocking, so that opening a FIFO returns at once; anything but a regular file is
    // refused before a byte is read from it.
    Target target;
    std::string why;
    if (!_regularTarget(fileName, &target, &why)) {
        LOG(log, "Failed to open %s for load: %s.", fileName, why.c_str());
        return false;
    }
    if (target.mode == 0) {
        LOG(log, "Failed to open %s for load.", fileName);
        return false;
    }
    FileDescriptor file{_openRegular(target, O_RDONLY, &why)};
    if (file.fd < 0) {
        LOG(log, "Failed to open %s for load: %s.", fileName, why.c_str());
        return false;
    }
    unsigned char header[4];
    if (file_readFully(file.fd, header, 4) != 4) {
        LOG(log, "Failed to read size from %s", fileName);
        return false;
    }
    const int32_t stored = _getLittleEndian(header);
    if (stored != size) LOG(log, "Read size (%d) does not equal data structure size (%d)", stored, size);
    const auto bytes = static_cast<size_t>(size < 0 ? 0 : size);
    if (file_readFully(file.fd, data, bytes) != static_cast<ssize_t>(bytes)) {
        LOG(log, "Failed to read object from %s", fileName);
        return false;
    }
    LOG(log, "Loaded data from %s", fileName);
    return true;
}

bool file_delete(const LogTarget* log, const char* fileName) {
    // A linked save is removed where it lives; the link stays for the next save.
    Target target;
    std::string why;
    if (!_writeTarget(fileName, &target, &why)) {
        LOG(log, "Failed to delete %s: %s.", fileName, why.c_str());
        return false;
    }
    if (unlink(target.path.c_str()) != 0) {
        // Nothing to delete is the plain line; any other failure says why.
        if (errno == ENOENT)
            LOG(log, "Failed to delete %s", fileName);
        else
            LOG(log, "Failed to delete %s: %s.", fileName, file_errorText(errno).c_str());
        return false;
    }
    return true;
}

bool file_remove(const char* fileName, std::string* why) {
    Target target;
    if (!_writeTarget(fileName, &target, why)) return false;
    if (unlink(target.path.c_str()) != 0 && errno != ENOENT) {
        *why = file_errorText(errno);
        return false;
    }
    return true;
}

FileReadResult file_readAll(const char* fileName, size_t maxBytes, std::vector<unsigned char>* out, std::string* why) {
    out->clear();
    std::string reason;
    why = why ? why : &reason;
    Target target;
    if (!_regularTarget(fileName, &target, why)) return FILE_READ_REFUSED;
    if (target.mode == 0) return FILE_READ_MISSING;
    FileDescriptor file{_openRegular(target, O_RDONLY, why)};
    if (file.fd < 0) return FILE_READ_FAILED;
    struct stat st {};
    if (fstat(file.fd, &st) != 0) {
        *why = file_errorText(errno);
        return FILE_READ_FAILED;
    }
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        *why = "larger than " + std::to_string(maxBytes) + " bytes";
        return FILE_READ_TOO_LARGE;
    }
    out->resize(static_cast<size_t>(st.st_size));
    const ssize_t got = file_readFully(file.fd, out->data(), out->size());
    if (got < 0) {
        *why = file_errorText(errno);
        return FILE_READ_FAILED;
    }
    // The file may have shrunk since fstat: keep what was there.
    out->resize(static_cast<size_t>(got));
    return FILE_READ_OK;
}

bool file_appendLine(const char* fileName, const std::string& text, std::string* why) {
    Target target;
    if (!_regularTarget(fileName, &target, why)) return false;
    FileDescriptor file{_openRegular(target, O_RDWR | O_APPEND | O_CREAT, why)};
    if (file.fd < 0) return false;
    struct stat st {};
    if (fstat(file.fd, &st) != 0) {
        *why = file_errorText(errno);
        return false;
    }
    // A last line without its newline (a write cut short, an editor) must not swallow this one.
    std::string line = text + "\n";
    char last = '\n';
    if (st.st_size > 0 && pread(file.fd, &last, 1, st.st_size - 1) == 1 && last != '\n') line = "\n" + line;
    if (!_writeAll(file.fd, line.data(), line.size())) {
        *why = file_errorText(errno);
        return false;
    }
    return true;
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

std::string file_errorText(int errnum) { return std::generic_category().message(errnum); }
