// Asks for a language library from a library of its own, as the plug-in does at load.
#include "hulm/hulm.h"

extern "C" __attribute__((visibility("default"))) platform::HMODULE
HulmTestCallerLanguage(const char* baseName) {
    // The library that asks is known by the call's return address; a tail call (what an
    // optimising compiler makes of a plain "return f()") would hand over the caller's caller.
    platform::HMODULE module = hulGetLanguageHInst(baseName);
    asm volatile("" ::: "memory");
    return module;
}
