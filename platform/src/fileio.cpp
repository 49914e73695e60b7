#include "platform/fileio.h"

#include "platform/path.h"
#include "platform/text.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

bool PathFileExistsW(std::u16string_view path) {
    const std::optional<std::string> name = ToFileSystemPath(path);
    struct stat info {};
    return name && ::stat(name->c_str(), &info) == 0;
}

std::u16string GetCurrentDirectoryW() {
    std::vector<char> buffer(PATH_MAX);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
    return NarrowToWide(buffer.data());
}

bool SetCurrentDirectoryW(std::u16string_view path) {
    const std::optional<std::string> name = ToFileSystemPath(path);
    return name && ::chdir(name->c_str()) == 0;
}

} // namespace platform
