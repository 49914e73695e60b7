// The workbench server: "navdov serve [FOLDER] [--port N] [--open] [--listen ADDRESS]".
#pragma once

#include <string>

namespace navdovworkbench {

struct ServeOptions {
    std::string folder;    // the project folder; empty: the current directory
    int port = 0;          // 0: a free port
    bool open = false;     // open the address in the user's browser
    std::string listen;    // empty: 127.0.0.1 only
    std::string pluginDir; // empty: as navdov finds the plug-in
    std::string language;  // empty: the locale
};

// Serves until SIGINT or SIGTERM; the exit status (0, or 2 when the server cannot start).
int RunServe(const ServeOptions& options);

} // namespace navdovworkbench
