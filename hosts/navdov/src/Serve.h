// "navdov serve": runs the workbench server from its module.
#pragma once

#include "navdovworkbench/Serve.h"

namespace navdov {

// Loads the server's module and serves until SIGINT or SIGTERM; the exit status (0, or 2 when
// the server cannot start or its module cannot be loaded).
int RunServe(const navdovworkbench::ServeOptions& options);

} // namespace navdov
