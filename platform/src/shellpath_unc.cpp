/*
 * Tells paths that start with two backslashes from others, and among them those with no further
 * backslash.
 */
#include "platform/shellpath.h"

namespace platform {

bool PathIsUNCW(std::u16string_view path) {
    return path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\';
}

bool PathIsUNCServerW(std::u16string_view path) {
    if (!PathIsUNCW(path)) {
        return false;
    }
    return path.find(u'\\', 2) == std::u16string_view::npos;
}

} // namespace platform
