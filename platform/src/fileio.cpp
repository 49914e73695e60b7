/*
 * Answers file questions relative to the process's current directory and environment. The
 * directory is captured once, at load, and relative folder settings resolve against that capture,
 * so a later SetCurrentDirectoryW does not move them. Wide paths pass through ToFileSystemPath
 * first; one it rejects fails without reaching the system.
 */
#include "platform/fileio.h"

#include "platform/path.h"
#include "platform/text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

std::string CurrentDirectory() {
    std::vector<char> buffer(PATH_MAX);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return {};
        }
        // ERANGE means the path did not fit, so a longer buffer can still succeed; other errors
        // end the loop.
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// Taken when the library is loaded, before any code of the program can change the directory.
[[maybe_unused]] const bool startDirectoryTaken = !GetStartDirectory().empty();

} // namespace

const std::string& GetStartDirectory() {
    static const std::string folder = CurrentDirectory();
    return folder;
}

std::string FolderSetting(const char* name) {
    const char* value = name != nullptr ? std::getenv(name) : nullptr;
    if (value == nullptr || *value == '\0') {
        return {};
    }
    if (*value == '/') {
        return value;
    }
    const std::string& start = GetStartDirectory();
    // Started in "/srv/app", the value "conf" gives "/srv/app/conf".
    return start.empty() ? std::string() : start + "/" + value;
}

bool PathFileExistsW(std::u16string_view path) {
    const std::optional<std::string> name = ToFileSystemPath(path);
    struct stat info {};
    return name && ::stat(name->c_str(), &info) == 0;
}

std::u16string GetCurrentDirectoryW() {
    const std::string folder = CurrentDirectory();
    return folder.empty() ? std::u16string() : NarrowToWide(folder);
}

bool SetCurrentDirectoryW(std::u16string_view path) {
    const std::optional<std::string> name = ToFileSystemPath(path);
    return name && ::chdir(name->c_str()) == 0;
}

} // namespace platform
