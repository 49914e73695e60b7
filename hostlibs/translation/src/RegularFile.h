// Reading a file that a document names: only ever a regular file.
#pragma once

#include <string>

namespace translation {

// Reads the whole of the regular file at path into bytes. Anything else is refused before it is
// opened for reading, so that a FIFO without a writer cannot block the caller and a device
// cannot fill its memory: EISDIR for a folder, EINVAL for a FIFO, a device or a socket, with the
// reason in why. Any other failure gives its errno and strerror text.
int ReadRegularFile(const std::string& path, std::string& bytes, std::string& why);

} // namespace translation
