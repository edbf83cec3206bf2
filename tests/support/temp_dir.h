// Runs a test inside a fresh temporary working directory, so that save files and other files
// the code writes by name never touch the repository's folder.
#pragma once

#include <filesystem>
#include <string>

class TempWorkingDir {
public:
    TempWorkingDir();
    ~TempWorkingDir();
    TempWorkingDir(const TempWorkingDir&) = delete;
    TempWorkingDir& operator=(const TempWorkingDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string previous_;
    std::string path_;
};

// The whole content of a file ("" when it cannot be read), and whether it exists.
std::string read_file(const std::string& name);
bool file_exists(const std::string& name);
void write_file(const std::string& name, const std::string& bytes);

// The tree's tests/recordings, as the build names it (wherever the build folder and the working
// folder are).
std::filesystem::path recordings_inTree();
