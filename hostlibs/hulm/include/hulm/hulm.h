// The host's user-interface library: language resource libraries and string loading.
//
// Settings (environment variables):
//   LC_ALL, LC_MESSAGES, LANG  pick the language: the first one set and not empty decides
//                              ("de_DE.UTF-8" -> "de"); English when its language has no
//                              library, or its code is not two or three letters ("C", "POSIX")
//   NAVDOV_LANG_DIR            the folder of the language libraries, a relative one read against
//                              the folder the program was started in (default: the folder "lang"
//                              next to the library that asks, known by the call's return
//                              address: call it from that library, not through a tail call)
#pragma once

#include "platform/module.h"

#include <string>

#define HULM_API __attribute__((visibility("default")))

// Finds, loads and returns the language resource library of the base name for the current
// language ("<dir>/<base>.<lang>.so"), or null. The caller owns the handle and releases it with
// platform::FreeLibrary. [any thread]
HULM_API platform::HMODULE hulGetLanguageHInst(const char* baseName);

// Reads string resource id of the module into text. Non-zero on success; on zero text is
// unchanged. [any thread]
HULM_API int HulLoadString(std::u16string& text, unsigned id, platform::HMODULE module);
