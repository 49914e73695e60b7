#include "mavrtl/mavrtl.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

extern char** environ;

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

bool IsNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The length of the logical name when the first component is "NAME:", else 0.
std::size_t LogicalNameLength(const char* path) {
    std::size_t length = 0;
    while (IsNameCharacter(path[length])) {
        ++length;
    }
    if (length < 2 || path[length] != ':') {
        return 0;
    }
    const char next = path[length + 1];
    return next == '\0' || IsSeparator(next) ? length : 0;
}

// "X:" followed by a separator, by the end or by a drive-relative rest: a Windows drive.
bool HasDrive(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

bool IsUnc(const std::string& path) {
    return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
}

std::string CurrentDirectory() {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) : std::string();
}

// "\" read as "/", "." components and doubled separators dropped; ".." stays, since it may
// pass through a symbolic link.
std::string Normalised(const std::string& path) {
    std::string result;
    std::size_t at = 0;
    const bool absolute = !path.empty() && IsSeparator(path[0]);
    while (at <= path.size()) {
        std::size_t end = at;
        while (end < path.size() && !IsSeparator(path[end])) {
            ++end;
        }
        const std::string component = path.substr(at, end - at);
        if (!component.empty() && component != ".") {
            if (!result.empty() || absolute) {
                result += '/';
            }
            result += component;
        }
        at = end + 1;
    }
    return result.empty() && absolute ? std::string("/") : result;
}

// A path rooted by either separator ("/home/ana/x", "\home\ana\x") is absolute; the others
// continue the current directory.
std::string Absolute(const std::string& path) {
    if (!path.empty() && IsSeparator(path[0])) {
        return Normalised(path);
    }
    return Normalised(CurrentDirectory() + "/" + path);
}

bool IsRegularFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// The folder of this library.
std::string LibraryFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&cor_HULHelpFile), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    const std::string path = Absolute(info.dli_fname);
    return path.substr(0, path.rfind('/'));
}

std::string HelpFolder() {
    const std::string configured = Environment("NAVDOV_HELP_DIR");
    if (!configured.empty()) {
        return Absolute(configured);
    }
    const std::string library = LibraryFolder();
    const std::size_t parent = library.rfind('/');
    return (parent == std::string::npos || parent == 0 ? std::string()
                                                       : library.substr(0, parent)) +
           "/share/navdov/help";
}

// "dovnav.chm" => "dovnav". The name becomes a folder name under the help folder, so only a
// plain file name is taken.
std::string HelpName(const char* file) {
    std::string name = file;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        name.resize(dot);
    }
    if (name.empty() || name[0] == '.') {
        return {};
    }
    for (char c : name) {
        if (!IsNameCharacter(c) && c != '-' && c != '.') {
            return {};
        }
    }
    return name;
}

bool HasDisplay() {
    return !Environment("DISPLAY").empty() || !Environment("WAYLAND_DISPLAY").empty();
}

// Starts the desktop's opener on the page with an argument vector, never through a shell.
int OpenWithDesktop(const std::string& page) {
    std::string program = "xdg-open";
    std::string argument = page;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    const int error = posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ);
    if (error != 0) {
        std::cerr << "Help: cannot start xdg-open (" << std::strerror(error) << "); the help is "
                  << page << "\n";
        return error;
    }
    // The caller does not wait for the viewer; a thread of its own collects the opener's exit.
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return 0;
}

// The host's help opener and its context, set together under the lock.
std::mutex helpOpenerLock;
cor_help_opener helpOpener = nullptr;
void* helpOpenerContext = nullptr;

} // namespace

int cor_path_contains_logical(const char* path) {
    return path != nullptr && LogicalNameLength(path) != 0 ? 1 : 0;
}

char* cor_path_find(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return nullptr;
    }
    std::string resolved;
    if (const std::size_t length = LogicalNameLength(path)) {
        const std::string value = Environment(std::string(path, length).c_str());
        if (value.empty()) {
            return nullptr;
        }
        resolved = value + "/" + (path + length + 1);
    } else {
        resolved = path;
    }
    // Drives and network shares name nothing on this system.
    if (HasDrive(resolved) || IsUnc(resolved)) {
        return nullptr;
    }
    resolved = Absolute(resolved);
    if (!IsRegularFile(resolved)) {
        return nullptr;
    }
    return strdup(resolved.c_str());
}

void cor_free(void* text) {
    std::free(text);
}

int cor_HULHelpFile(int /*window*/, const char* file, int /*command*/, int /*context*/) {
    const std::string name = file != nullptr ? HelpName(file) : std::string();
    if (name.empty()) {
        std::cerr << "Help: \"" << (file != nullptr ? file : "") << "\" is no help file name\n";
        return EINVAL;
    }
    const std::string page = HelpFolder() + "/" + name + "/index.html";
    if (!IsRegularFile(page)) {
        std::cerr << "Help: the help " << page << " does not exist\n";
        return ENOENT;
    }
    cor_help_opener opener = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> lock(helpOpenerLock);
        opener = helpOpener;
        context = helpOpenerContext;
    }
    if (opener != nullptr) {
        return opener(name.c_str(), page.c_str(), context);
    }
    if (HasDisplay()) {
        return OpenWithDesktop(page);
    }
    std::cerr << "Help: " << page << "\n";
    return 0;
}

void cor_set_help_opener(cor_help_opener opener, void* context) {
    std::lock_guard<std::mutex> lock(helpOpenerLock);
    helpOpener = opener;
    helpOpenerContext = context;
}
