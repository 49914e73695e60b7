/*
 * Runs the program under test in a child process and returns its exit status and what it wrote.
 * Arguments and environment are built completely before the fork, so the child only redirects its
 * streams, applies the options and executes the program. The output goes to files in a temporary
 * folder, which are read after the child has ended and removed on return. The runs share one lock
 * file in a folder that lasts as long as the test program, and small file helpers set up the test
 * data.
 */
#include "NavdovRun.h"

#include "testsupport/Process.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace fs = std::filesystem;

namespace navdovtest {

CTempFolder::CTempFolder() {
    // mkdtemp writes the name it chose over the six X, so it needs a writable buffer, and pattern
    // holds the real path afterwards.
    std::string pattern = (fs::temp_directory_path() / "navdov-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path = pattern;
}

CTempFolder::~CTempFolder() {
    // A test may have left a folder read-only; RemoveTree gives the rights back first.
    testsupport::RemoveTree(path.string());
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

void MakeScreens(const fs::path& dir, const std::vector<std::string>& screens) {
    for (const std::string& screen : screens) {
        WriteFile(dir / screen, "screen\n"); // the plug-in never reads a screen's content
    }
}

namespace {

// The lock of this test program's runs: the user's own lock is shared with every other program
// (and test run) of the user, which may hold it for a while.
const CTempFolder& LockFolder() {
    // Created at the first run and removed when the test program exits.
    static const CTempFolder folder;
    return folder;
}

} // namespace

Result Navdov(const std::vector<std::string>& args, const RunOptions& options) {
    CTempFolder capture;
    std::string outPath = capture / "out";
    std::string errPath = capture / "err";

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        if (name == "LANG" || name == "LANGUAGE" || name.rfind("LC_", 0) == 0 ||
            name.rfind("NAVDOV_", 0) == 0 || name == "DISPLAY" || name == "WAYLAND_DISPLAY" ||
            name == "SITE_ROOT") {
            continue;
        }
        environment.push_back(text);
    }
    environment.emplace_back("LC_ALL=C");
    // mkdtemp folders are open to their owner only, so an unprivileged child of a root test could
    // not reach the lock file there.
    if (!options.unprivileged) {
        environment.push_back("NAVDOV_LOCK_FILE=" + (LockFolder() / "navdov.lock"));
    }
    for (const std::string& extra : options.environment) {
        // The name keeps its "=", so that setting LANG does not also remove LANGUAGE. Removing the
        // old entry first avoids duplicates: LC_ALL=de replaces the LC_ALL=C above.
        std::string name = extra.substr(0, extra.find('=') + 1);
        environment.erase(
            std::remove_if(environment.begin(), environment.end(),
                           [&](const std::string& entry) { return entry.rfind(name, 0) == 0; }),
            environment.end());
        environment.push_back(extra);
    }

    std::vector<std::string> argv = {options.program.empty() ? std::string(NAVDOV_PROGRAM)
                                                             : options.program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argvPointers;
    // The pointers refer into the strings of argv, which must not change from here to execve.
    argvPointers.reserve(argv.size() + 1);
    for (std::string& arg : argv) {
        argvPointers.push_back(arg.data());
    }
    argvPointers.push_back(nullptr);
    std::vector<char*> envPointers;
    envPointers.reserve(environment.size() + 1);
    for (std::string& entry : environment) {
        envPointers.push_back(entry.data());
    }
    envPointers.push_back(nullptr);

    pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = open(options.input.empty() ? "/dev/null" : options.input.c_str(), O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            dup2(in, 0) < 0) {
            // _exit skips destructors and exit handlers, which in this copy of the process would
            // remove the parent's temporary folders.
            _exit(127);
        }
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) {
            _exit(127);
        }
        if (options.fileSizeLimit > 0) {
            // A write beyond the limit then fails with EFBIG instead of ending the process.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                         static_cast<rlim_t>(options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.unprivileged && getuid() == 0) {
            const gid_t nobody = 65534;
            // The user is changed last, because afterwards the right to change groups is gone.
            if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) {
                _exit(127);
            }
        }
        execve(argvPointers[0], argvPointers.data(), envPointers.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    Result result;
    // A signal is reported as a shell does: 128 plus its number, so signal 9 gives 137.
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

} // namespace navdovtest
