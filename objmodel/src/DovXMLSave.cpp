// Whole-file save. A station that loses power or fills its disk in the middle of a save must
// still find its last good navigation, so the file is never truncated in place: the platform's
// safe replacement writes the new bytes to a temporary file beside it, which replaces the old
// one only once it is complete and on the disk.
#include "PartsWriter.h"
#include "objmodel/DovXMLFile.h"

#include "platform/safefile.h"
#include "platform/text.h"

#include <cerrno>
#include <new>
#include <string>

int WriteConfigFile(const char16_t* path, const CDovXMLObj* object) {
    return WriteConfigFile(path, object, CDovXMLSaveOptions{});
}

int WriteConfigFile(const char16_t* path, const CDovXMLObj* object,
                    const CDovXMLSaveOptions& options) {
    if (path == nullptr || *path == u'\0' || object == nullptr) {
        return EINVAL;
    }
    platform::CSafeFileOptions safe;
    safe.write = options.write;
    safe.sync = options.sync;
    // A user who saves to a device or a pipe expects the bytes there; text the file cannot carry
    // is then found by the dry run before the device is opened.
    safe.devicesInPlace = true;
    const auto content = [object, &options](int fd, platform::FileWriteFunction write) {
        CDovXMLOutFile file(fd, write);
        objmodel::detail::WriteElement(file, *object, options.threads);
        file.Flush();
        return file.Error();
    };
    try {
        return platform::SafeReplaceFile(platform::WideToNarrow(path), content, safe);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}
