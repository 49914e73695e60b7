// Runs the built navdov as a user does, in temporary folders, and reads what it left behind.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace navdovtest {

struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

struct RunOptions {
    std::vector<std::string> environment; // NAME=value pairs added to the clean environment
    std::filesystem::path cwd;            // empty: the test's current directory
    long fileSizeLimit = 0;               // bytes; 0: none (writes beyond it fail with EFBIG)
    // Run as an unprivileged user when the tests run as root, so that permissions count.
    bool unprivileged = false;
    std::filesystem::path input;   // standard input; empty: /dev/null
    std::filesystem::path program; // empty: the navdov of this build
};

// Options with extra environment settings.
inline RunOptions WithEnvironment(std::vector<std::string> settings) {
    RunOptions options;
    options.environment = std::move(settings);
    return options;
}

// Runs navdov with the arguments in a clean environment (English, no display, no settings).
Result Navdov(const std::vector<std::string>& args, const RunOptions& options = {});

// A temporary folder, removed with everything in it at the end of the test.
class CTempFolder {
public:
    CTempFolder();
    ~CTempFolder();
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;
    const std::filesystem::path& Path() const { return path; }
    std::string operator/(const std::string& name) const { return (path / name).string(); }

private:
    std::filesystem::path path;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// A project folder with screen files: Screens/Main.scr, Screens/Sub/Detail.scr and more as
// given (paths relative to the folder).
void MakeScreens(const std::filesystem::path& dir, const std::vector<std::string>& screens);

} // namespace navdovtest
