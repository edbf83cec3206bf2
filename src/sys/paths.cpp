// Where the font sheet is and where the files are kept; see paths.h.
#include "sys/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/logging.h"
#include "sys/file.h"

namespace {
constexpr const char* kLocalFont = "data/font.png";
constexpr const char* kInstalledFont = "/../share/murkshoal/font.png";  // from the executable's folder
constexpr const char* kAppFolder = "murkshoal";

bool _exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string _exeDir() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "";
    buffer[n] = '\0';
    char* slash = std::strrchr(buffer, '/');
    if (slash == nullptr) return "";
    *slash = '\0';
    return buffer;
}

// Makes every missing folder of the resolved path `dir`, the last one (ours) with mode 0700.
bool _makeFolders(const std::string& dir, std::string* why) {
    for (size_t at = 1; at <= dir.size(); ++at) {
        if (at < dir.size() && dir[at] != '/') continue;
        const std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *why = "cannot make " + part + ": " + file_errorText(errno);
            return false;
        }
    }
    return true;
}

}  // namespace

// Under the rule every file of the game is kept by: the links on the way made by the player or by
// root, and the folder itself the player's own. An installed game run as root must not follow a
// link planted in another user's folder and keep its files (and replace files) where it points.
bool paths_enterFolder(const std::string& dir, std::string* why) {
    std::string target;
    if (!file_followLinks(dir.c_str(), &target, why) || !_makeFolders(target, why)) return false;
    FileDescriptor folder{open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    struct stat st {};
    if (folder.fd < 0 || fstat(folder.fd, &st) != 0) {
        *why = errno == ELOOP ? "a link was put in its place" : file_errorText(errno).c_str();
        return false;
    }
    if (st.st_uid != geteuid()) {
        *why = "it belongs to another user";
        return false;
    }
    if (fchdir(folder.fd) != 0) {
        *why = file_errorText(errno);
        return false;
    }
    return true;
}

PathsPlan paths_plan(const std::string& exeDir, bool (*fileExists)(const std::string& path), const char* xdgDataHome,
                     const char* home) {
    PathsPlan plan{kLocalFont, ""};
    if (exeDir.empty() || !fileExists(exeDir + kInstalledFont)) return plan;
    plan.fontFile = exeDir + kInstalledFont;
    // Only an absolute XDG_DATA_HOME counts; a relative one is ignored, as if unset.
    if (xdgDataHome != nullptr && xdgDataHome[0] == '/')
        plan.dataDir = std::string(xdgDataHome) + "/" + kAppFolder;
    else if (home != nullptr && home[0] == '/')
        plan.dataDir = std::string(home) + "/.local/share/" + kAppFolder;
    return plan;
}

std::string paths_init(const LogTarget* log) {
    // Read once, at start, before any thread of the program exists.
    const PathsPlan plan =
        paths_plan(_exeDir(), _exists, std::getenv("XDG_DATA_HOME"),  // NOLINT(concurrency-mt-unsafe)
                   std::getenv("HOME"));                              // NOLINT(concurrency-mt-unsafe)
    if (plan.fontFile == kLocalFont) {                                // from the repository: nothing moves
        LOG(log, "Keeping files in the working folder.");
    } else if (plan.dataDir.empty()) {
        LOG(log, "No home folder to keep files in; keeping them in the working folder.");
    } else {
        std::string why;
        if (paths_enterFolder(plan.dataDir, &why))
            LOG(log, "Keeping files in %s.", plan.dataDir.c_str());
        else
            LOG(log, "Could not use %s: %s; keeping files in the working folder.", plan.dataDir.c_str(), why.c_str());
    }
    return plan.fontFile;
}
