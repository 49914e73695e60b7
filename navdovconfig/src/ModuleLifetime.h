// The coming into being and the end of the module-wide state, kept apart from its readers: only
// the module's entry point (and test fixtures standing in for it) call these.
#pragma once

#include "ModuleState.h"

namespace navdov {

// Creates the state afresh: empty strings, null handles, an empty friendly-name table. Throws
// std::bad_alloc when it cannot. [host-thread, at load]
void CreateModuleState();
// Destroys the state and hands back the language library it held (null when none), so that the
// caller releases it after everything else is gone. [host-thread, at unload]
platform::HMODULE DestroyModuleState();

} // namespace navdov
