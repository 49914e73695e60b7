// Shell path tests of the platform layer. Pure functions of the text; they never touch the
// file system.
#pragma once

#include "platform/export.h"

#include <string_view>

namespace platform {

// True when the path begins with two backslashes (a UNC name: "\\server", "\\server\share\x").
// Only backslashes count here: "//server/share" is a POSIX path.
DOVPLATFORM_API bool PathIsUNCW(std::u16string_view path);
// True when the path is a UNC server name alone: two backslashes and a name with no further
// backslash ("\\server").
DOVPLATFORM_API bool PathIsUNCServerW(std::u16string_view path);

} // namespace platform
