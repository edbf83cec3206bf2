// Where the font sheet is and where the files are kept; see paths.h.
#include "sys/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sys/logging.h"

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

// Makes every missing folder of the absolute path `dir`, the last one (ours) with mode 0700.
bool _makeFolders(const std::string& dir) {
    for (size_t at = 1; at <= dir.size(); ++at) {
        if (at < dir.size() && dir[at] != '/') continue;
        const std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            LOG("Could not make the folder %s: %s.", part.c_str(), std::strerror(errno));
            return false;
        }
    }
    struct stat st {};
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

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

std::string paths_init() {
    const PathsPlan plan = paths_plan(_exeDir(), _exists, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (plan.fontFile == kLocalFont) {  // from the repository: nothing moves
        LOG("Keeping files in the working folder.");
    } else if (plan.dataDir.empty()) {
        LOG("No home folder to keep files in; keeping them in the working folder.");
    } else if (!_makeFolders(plan.dataDir) || chdir(plan.dataDir.c_str()) != 0) {
        LOG("Could not use %s; keeping files in the working folder.", plan.dataDir.c_str());
    } else {
        LOG("Keeping files in %s.", plan.dataDir.c_str());
    }
    return plan.fontFile;
}
