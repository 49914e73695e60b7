/*
 * Runs the workbench server as a command until SIGINT or SIGTERM arrives. RunServe blocks these
 * signals, starts the server, prints its address and, if asked, opens a browser through a private
 * forwarding page. It then waits in sigwait and winds down in order: report unsaved work, stop the
 * server, remove the page, restore the signal mask. It returns 2 when the server cannot start and
 * 0 after a signal.
 */
#include "navdovworkbench/Serve.h"

#include "Server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

extern char** environ;

namespace navdovworkbench {

namespace {

// The token must not show in the process list, so the browser is sent to a file only the user
// can read, which forwards it to the address.
std::string WriteForwardingPage(const std::string& address, int port) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir = runtime != nullptr && *runtime != '\0' ? runtime : "/tmp";
    // Process id and port together keep servers running side by side from claiming the same file
    // name.
    std::string path =
        dir + "/navdov-serve-" + std::to_string(getpid()) + "-" + std::to_string(port) + ".html";
    // O_EXCL refuses a name that already exists, links included, so the token is not written into
    // a file somebody else prepared; mode 0600 keeps other users from reading it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return {};
    }
    std::string page = "<!DOCTYPE html><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" "
                       "content=\"0;url=" +
                       address + "\"><title>navdov</title><a href=\"" + address +
                       "\">Open the workbench</a>\n";
    // A short write counts as a failure too, since half a page would not forward; the remains are
    // removed.
    bool written = ::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
    ::close(fd);
    if (!written) {
        ::unlink(path.c_str());
        return {};
    }
    return path;
}

// Starts xdg-open with an argument vector, never through a shell; false when it cannot start.
bool OpenInBrowser(const std::string& target) {
    std::string program = "xdg-open";
    std::string argument = target;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    // posix_spawnp returns the error number itself and does not report through errno, hence
    // strerror(error).
    int error = posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ);
    if (error != 0) {
        std::cerr << "navdov serve: cannot start xdg-open (" << std::strerror(error)
                  << "); open the address above in a browser\n";
        return false;
    }
    // Somebody must wait for the child or it would remain as a zombie; a detached thread does so
    // without delaying the server.
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace

int RunServe(const ServeOptions& options) {
    // The signals that end the server are taken by this thread alone, with sigwait; every
    // thread started from here on inherits the mask.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    sigset_t previous;
    // Must come before the server starts its threads: one with the signals unblocked could receive
    // them and end the process without the orderly stop.
    pthread_sigmask(SIG_BLOCK, &ending, &previous);
    signal(SIGPIPE, SIG_IGN); // a page that goes away mid-answer must not end the server

    workbench::ServerOptions settings;
    settings.folder = options.folder;
    settings.port = options.port;
    settings.listen = options.listen.empty() ? "127.0.0.1" : options.listen;
    settings.plugIn.pluginDir = options.pluginDir;
    settings.plugIn.language = options.language;
    if (options.port < 0 || options.port > 65535) {
        std::cerr << "navdov serve: the port must be 0 to 65535\n";
        return 2;
    }
    workbench::CServer server(settings);
    try {
        server.Start();
    } catch (const std::exception& failure) {
        std::cerr << "navdov serve: " << failure.what() << '\n';
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return 2;
    }
    if (!options.listen.empty() && options.listen != "127.0.0.1" && options.listen != "localhost") {
        std::cerr << "navdov serve: warning: listening on " << options.listen
                  << ", not only on this computer; anyone who can reach it and learns the "
                     "address can edit the project's files\n";
    }
    // endl flushes, so that a program reading this through a pipe gets the address at once.
    std::cout << server.Address() << std::endl;
    std::string forwarding;
    if (options.open) {
        forwarding = WriteForwardingPage(server.Address(), server.Port());
        if (forwarding.empty()) {
            std::cerr << "navdov serve: cannot write the page that opens the workbench; open the "
                         "address above in a browser\n";
        } else {
            OpenInBrowser(forwarding);
        }
    }
    int received = 0;
    while (sigwait(&ending, &received) != 0) {
    }
    std::cerr << "navdov serve: ending (" << (received == SIGINT ? "SIGINT" : "SIGTERM") << ")\n";
    // Has to be asked before Stop, which discards the workbench; afterwards the answer would be
    // empty.
    if (std::optional<std::string> unsaved = server.UnsavedDocument()) {
        std::cerr << "navdov serve: " << *unsaved << " has unsaved changes; they were not saved\n";
    }
    server.Stop();
    // The page holds the token and is of no use once the server has ended.
    if (!forwarding.empty()) {
        ::unlink(forwarding.c_str());
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return 0;
}

} // namespace navdovworkbench
