// Asks for a language library from a library of its own, as the plug-in does at load.
#include "hulm/hulm.h"

extern "C" __attribute__((visibility("default"))) platform::HMODULE
HulmTestCallerLanguage(const char* baseName) {
    return hulGetLanguageHInst(baseName);
}
