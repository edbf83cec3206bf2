// paths: where the program finds its font sheet and keeps its files.
//
// Started from the repository (or any folder holding data/font.png), everything stays where it
// is: the font is data/font.png and the save and the other files are in the working folder.
// Installed (the executable's folder has ../share/murkshoal/font.png beside it), the font is read
// from the install tree and the files are kept in the user's data folder, $XDG_DATA_HOME/murkshoal
// when XDG_DATA_HOME is an absolute path, else ~/.local/share/murkshoal (created with mode 0700);
// the program then works in that folder, so that every file name the game uses lands there. The
// folder is used only under the file module's rule for links, and only when it is the player's.
// Depends on file and logging.
#pragma once

#include <string>

#include "base/logging.h"

// Decides the above once, at start, logs where the files are kept and returns the font sheet to
// load. Never fails: a data folder that cannot be made is logged and the working folder is kept.
std::string paths_init(const LogTarget* log);

// The decision itself, without touching the process (for tests): `exeDir` the executable's folder
// ("" when unknown), `fontExists` asks whether a file exists, `xdgDataHome` and `home` the
// environment's values (null when unset). `dataDir` is "" when the files stay in the working
// folder.
struct PathsPlan {
    std::string fontFile;
    std::string dataDir;
};
PathsPlan paths_plan(const std::string& exeDir, bool (*fileExists)(const std::string& path), const char* xdgDataHome,
                     const char* home);
// Makes the data folder `dir` when missing and works in it from now on: refused (with the reason in
// `why`) for a link on its way made by another user, or a folder that is not the player's own.
bool paths_enterFolder(const std::string& dir, std::string* why);
