// The few path services of the platform layer that touch the file system: existence tests and
// the process's current directory. Paths are read as ToFileSystemPath (path.h) maps them, so a
// relative Windows-form path stored on a station names the same file here, and a drive or UNC
// path names none.
//
// Thread: any; the current directory is one for the whole process.
#pragma once

#include "platform/export.h"

#include <string>
#include <string_view>

namespace platform {

// True when the path names an existing file or folder; a relative path is resolved against the
// current directory.
//   ".\Screens\a.scr" => true when ./Screens/a.scr exists    "C:\a.scr" => false    "" => false
DOVPLATFORM_API bool PathFileExistsW(std::u16string_view path);

// The process's current directory as a POSIX path; empty when it cannot be read.
DOVPLATFORM_API std::u16string GetCurrentDirectoryW();

// The current directory the process had when the platform library was loaded, which for a
// program linked with it is the folder it was started in; empty when it could not be read.
DOVPLATFORM_API const std::string& GetStartDirectory();

// The folder a folder setting (the environment variable of that name) names: its value when it
// is absolute, and otherwise read against GetStartDirectory(), never against the current
// directory of the moment, which the plug-in's commands change to a document's folder (where
// anybody who gave the document could have put a library). Empty when the variable is unset or
// empty, or relative while the start directory is unknown.
//   NAVDOV_COMPONENT_DIR=/opt/c          => "/opt/c"
//   NAVDOV_COMPONENT_DIR=c, started in /w => "/w/c", whatever the current directory is now
DOVPLATFORM_API std::string FolderSetting(const char* name);

// Makes the folder the process's current directory. False, with the directory unchanged, when
// the path is empty, names no folder here, or cannot be entered.
DOVPLATFORM_API bool SetCurrentDirectoryW(std::u16string_view path);

} // namespace platform
