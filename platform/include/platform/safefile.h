// Replacing a whole file at once. The new bytes go to a temporary file in the same folder, are
// flushed and synced to the disk, and the temporary file is renamed over the target, so that a
// reader, or a station that loses power in the middle, finds either the old file or the whole
// new one. On any failure the old file stays byte for byte and no temporary file is left.
//
// Paths are file-system paths (UTF-8, POSIX form). Results are 0 or a positive error number
// (errno) of the step that failed.
//
// Thread: any; the functions keep no state of their own besides a counter for the names of
// temporary files.
#pragma once

#include "platform/export.h"

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Hands bytes to a descriptor, as write(2) does. Tests swap it to inject faults.
using FileWriteFunction = ssize_t (*)(int fd, const void* data, std::size_t size);
// Hands several pieces to a descriptor in one call, as writev(2) does.
using FileGatherFunction = ssize_t (*)(int fd, const iovec* pieces, int count);

// The gathering form of a write function that SafeReplaceFile handed to its content writer:
// for its own default, one writev(2) that the test fault point of a write sees as one write;
// null for any other function, whose calls then stay one per piece.
DOVPLATFORM_API FileGatherFunction GatherFor(FileWriteFunction write);

// Puts the file's whole content into the descriptor through the write function, buffering as it
// likes, and returns 0 or the first error number once everything is handed on. An exception it
// throws fails the replacement like an error (ENOMEM for std::bad_alloc, EIO for others).
using FileContentWriter = std::function<int(int fd, FileWriteFunction write)>;

// How a replacement is done; the defaults are what every saving caller wants.
struct CSafeFileOptions {
    // Hands the bytes to the temporary file; null means write(2).
    FileWriteFunction write = nullptr;
    // Syncs the file before the rename and its folder after it; off only to time a save without.
    bool sync = true;
    // A target that is a device or a pipe cannot be renamed over. Off, it is refused with EINVAL;
    // on, it is written in place. What went to a device cannot be taken back, so the content is
    // first produced once as a dry run (fd -1, a write function that takes every byte), and the
    // device is opened only when that run succeeded.
    bool devicesInPlace = false;
};

// Writes the content as the file at path. A symbolic link is followed, through any number of
// links up to a limit (ELOOP beyond it), and its final target replaced; a dangling link names
// the file to create. A link in a sticky folder that others may write (such as /tmp) is followed
// only when it belongs to the caller or to the folder's owner, as the kernel's protection of such
// links has it (EACCES otherwise), whether or not that protection is on.
//
// An existing target must be one the caller could open for writing (EACCES otherwise, also for
// a privileged writer's check the kernel makes); it keeps its permission bits, owner and group,
// and a target whose owner or group the caller cannot give the new file is refused (EPERM)
// rather than taken over. The temporary file is readable by its owner only until it is complete,
// so a private file never shows its content through it. A new file gets 0666 less the umask.
// A folder as target is EISDIR, an empty path ENOENT.
//
// Under a file-size limit the save fails with EFBIG instead of the process being killed by
// SIGXFSZ (the signal is held back on the saving thread while it writes).
//
// Temporary files are named ".<name>.tmp.<host>.<pid>.<start>.<n>" beside the target (host
// name, process id and the process's start time). One left behind by a process that died (a
// kill, a power loss) is removed by the next save of the same file on the same host, when it
// belongs to the saving user.
//   "nav.xml" (0604, "old")        => 0, "nav.xml" (0604, the content)
//   "link" -> "real/nav.xml"       => 0, "link" still a link, "real/nav.xml" the content
//   "missing/nav.xml"              => ENOENT, nothing created
//   "ro.xml" (0444, not root)      => EACCES, "ro.xml" unchanged
//   a write fails with ENOSPC      => ENOSPC, the old file unchanged, no temporary file left
DOVPLATFORM_API int SafeReplaceFile(const std::string& path, const FileContentWriter& content,
                                    const CSafeFileOptions& options = {});

// Writes the bytes as the file at path, as SafeReplaceFile does.
DOVPLATFORM_API int SafeReplaceFile(const std::string& path, std::string_view bytes,
                                    const CSafeFileOptions& options = {});

// Reads the whole file at path into bytes (emptied first). 0, EISDIR for a folder, or the errno
// of the open or read that failed.
DOVPLATFORM_API int ReadWholeFile(const std::string& path, std::string& bytes);

namespace detail {

// The steps of a replacement where a test can make the system fail.
enum class FaultPoint : int {
    Create, // the temporary file is created
    Write,  // one write(2) of the default write function
    Sync,   // the temporary file is synced
    Rename, // it is renamed over the target
};
// Asked before each step; a non-zero result is the error number the step then fails with.
using FaultHook = int (*)(FaultPoint point);
// Installs the hook (null removes it). For tests of failing disks. [any thread]
DOVPLATFORM_API void SetFaultHook(FaultHook hook);

} // namespace detail

} // namespace platform
