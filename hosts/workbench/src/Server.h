// The HTTP side of the workbench: the guards of every request, the static page and help, the
// API's routes and the event stream. The HTTP worker threads check a call's form and hand its
// work to the host thread; they never touch the plug-in or the tree.
#pragma once

#include "Events.h"
#include "HostThread.h"
#include "Security.h"
#include "navdovhost/PlugIn.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace workbench {

class CWorkbench;

struct ServerOptions {
    std::string folder;               // the project folder
    std::string listen = "127.0.0.1"; // the address to listen on
    int port = 0;                     // 0: a free one
    std::string webDir;               // the page's files; empty: found beside the program
    std::string helpDir;              // the help; empty: found beside the program
    navdovhost::PlugInOptions plugIn;
    std::chrono::milliseconds hostBound{10000}; // how long a call waits for the host thread
    std::size_t maxBody = std::size_t{1024} * 1024;
};

class CServer {
public:
    explicit CServer(ServerOptions options);
    ~CServer(); // stops
    CServer(const CServer&) = delete;
    CServer& operator=(const CServer&) = delete;

    // Loads the plug-in on the host thread, binds the port and starts serving. Throws
    // std::runtime_error with the reason when it cannot.
    void Start();
    // Stops serving, ends the event streams and unloads the plug-in.
    void Stop();

    int Port() const { return port; }
    const std::string& Token() const { return token; }
    // The address to open: http://127.0.0.1:PORT/?token=TOKEN.
    std::string Address() const;
    // The document with unsaved changes, if any.
    std::optional<std::string> UnsavedDocument();

    CEvents& Events() { return events; }
    // Runs a job on the host thread (for tests that make the host busy).
    CHostThread& HostThread() { return host; }

private:
    void Routes();
    void ServePage(const std::string& relative, bool help, void* response) const;

    ServerOptions options;
    std::string token;
    std::string cookieName;
    int port = 0;
    std::unique_ptr<CAllowedHosts> allowed;
    CEvents events;
    CHostThread host;
    std::unique_ptr<CWorkbench> workbench;
    std::unique_ptr<httplib::Server> http;
    std::thread listener;
    bool stopped = false;
};

// The folder of the page and of the help beside the running program, in the build tree as
// once installed: <program>/../share/navdov/workbench and .../help.
std::string DefaultWebDir();
std::string DefaultHelpDir();

} // namespace workbench
