// The plug-in's path converters and the names it derives from paths.
//
// basePath is always the path of the configuration file itself; paths are related to the folder
// that holds it. Windows-form and POSIX-form paths both work (platform/path.h). [host-thread]
#pragma once

#include <string>

namespace navdov {

// Makes path relative to the folder of basePath; false, with the path unchanged in result, when
// it cannot.
bool MakeRelativePath(const char16_t* path, const char16_t* basePath, std::u16string& result);
// Makes path absolute against the folder of basePath; false, with the path unchanged in result,
// when it cannot.
bool MakeAbsolutePath(const char16_t* path, const char16_t* basePath, std::u16string& result);
// The part of path after its last separator.
std::u16string FileNameOf(const std::u16string& path);
// The file name of path without its last extension.
std::u16string NodeNameFromPath(const std::u16string& path);

} // namespace navdov
