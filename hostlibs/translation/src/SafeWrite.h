// Replacing a file at once: the bytes go to a temporary file in the same folder, are synced to
// the disk, and the temporary file is renamed over the target, so that a reader sees either the
// old file or the whole new one, and a failure leaves the old file as it was.
#pragma once

#include <string>
#include <string_view>

namespace translation {

// Writes bytes as the file at path (a file-system path; a symbolic link is written through to
// its target, whose permissions are kept). 0, or the error number of the first step that failed.
int ReplaceFile(const std::string& path, std::string_view bytes);

// Reads the whole file at path into bytes. 0, or the error number.
int ReadWholeFile(const std::string& path, std::string& bytes);

} // namespace translation
