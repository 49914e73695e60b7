// Folders removed and programs run by the tests without a shell, so that no path a test makes
// can change what a command does (header only).
#pragma once

#include <filesystem>
#include <functional>
#include <grp.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

// Removes a folder and everything below it, first giving the owner back the rights a test may
// have taken away. True when nothing of it is left.
inline bool RemoveTree(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error))) {
        return true;
    }
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
    for (auto it = fs::recursive_directory_iterator(path, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_symlink(error)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
    }
    error.clear();
    fs::remove_all(path, error);
    return !error;
}

// Runs a program found on PATH with the arguments as they stand and waits for it; its exit
// status, or -1 when it could not be started or did not exit normally.
inline int RunProgram(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return -1;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// A fresh folder under /tmp, removed with everything in it at the end; path is empty when it
// could not be made.
class CScratchFolder {
public:
    explicit CScratchFolder(const std::string& prefix = "navdov-test") {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
    }
    ~CScratchFolder() {
        if (!path.empty()) {
            RemoveTree(path);
        }
    }
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;

    std::string path;
};

// Runs the function with the folder as the current directory, as the plug-in's commands make a
// document's folder current, and returns to the directory before. False when the folder could
// not be entered or left.
inline bool RunInFolder(const std::string& folder, const std::function<void()>& function) {
    std::vector<char> previous(4096);
    if (::getcwd(previous.data(), previous.size()) == nullptr || ::chdir(folder.c_str()) != 0) {
        return false;
    }
    function();
    return ::chdir(previous.data()) == 0;
}

// A user and group id of nobody's: the "other user" of tests that a privileged test run makes.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

// Runs the function in a child process that has given up root for the user and group (no
// supplementary groups), and returns what it returned (0 to 255), or -1 when the child could
// not drop its privileges or did not exit normally. Only a test running as root can call it.
inline int RunAsUser(uid_t user, gid_t group, const std::function<int()>& function) {
    const pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0 ||
            ::setresuid(user, user, user) != 0) {
            ::_exit(255);
        }
        ::_exit(function() & 0xFF);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Runs the function in a child process under an alarm and returns what it returned (0 to 254),
// or -1 when the alarm ended it or it did not exit normally: a call that blocks fails its test
// instead of stopping the run.
inline int RunWithinSeconds(unsigned seconds, const std::function<int()>& function) {
    const pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        ::alarm(seconds);
        ::_exit(function() & 0xFF);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

} // namespace testsupport
