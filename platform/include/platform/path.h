// Pure path rules of the platform layer: parsing, splitting, relating and resolving paths in
// Windows form and in POSIX form. None of these functions touches the file system (fileio.h
// holds the few that do), and all are thread-safe. [any thread]
//
// Files written on Windows stations hold Windows-form paths; users on Linux work with POSIX
// paths; both work everywhere:
//
// - "\" and "/" both separate components in either form; runs of separators count as one.
// - Roots. Windows form: a drive "C:" followed by a separator ("C:\", "C:/"), a UNC root
//   "\\server\share" (two backslashes, then a server name and a share name, each ended by either
//   separator), a leading separator alone (the root of the current drive) and a drive without a
//   separator ("C:x", relative to that drive's current folder). POSIX form: a leading separator.
//   One letter before a colon is a drive; "SITE:" is a logical name, an ordinary component.
// - Two paths are related only when they have the same absolute root (a drive with separator, a
//   UNC server and share, or the POSIX "/"). Drive letters, servers and shares compare ignoring
//   ASCII case, the components below a Windows root ignoring ASCII case, those below the POSIX
//   root exactly.
// - Deduction: a path is in Windows form when it begins with a drive and a separator or holds a
//   backslash anywhere (every UNC path does); otherwise it is in POSIX form. The one-argument
//   overloads deduce the style from the path that decides the result's form (the base).
// - A root belongs to one form, whatever the rest of the path holds: a UNC root, a drive with a
//   separator and a lone leading "\" are Windows roots, a leading "/" is the POSIX root. A path
//   is never related to, or resolved as, a path of the other form: "\\srv\share\x" is not the
//   POSIX "/srv/share/x", and "/home/ana/x" is no folder of a drive.
#pragma once

#include "platform/export.h"
#include "platform/shellpath.h" // PathIsUNCW, PathIsUNCServerW

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Characters of a path buffer, terminator included. A relative result of MAX_PATH characters or
// more fails; a full path must fit MAX_PATH - 1. Windows stations read the same files, so these
// limits hold on Linux too.
constexpr std::size_t MAX_PATH = 260;

enum class PathStyle { Windows, Posix };

enum class PathRootKind {
    None,          // "a.scr", ".\Screens\a.scr", "Screens/a.scr"
    Separator,     // "/home/ana" (POSIX: absolute); "\Proj" (Windows: root of the current drive)
    Drive,         // "C:\Proj", "C:/Proj" (Windows form only)
    DriveRelative, // "C:Proj" (Windows form only)
    Unc,           // "\\server\share\x" (Windows form only)
};

// A path taken apart; the views point into the text that was parsed.
struct ParsedPath {
    PathRootKind rootKind = PathRootKind::None;
    std::u16string_view root;   // as written: "C:\", "C:", "\\srv\share", "/", "\" or empty
    std::u16string_view drive;  // "C:" for Drive and DriveRelative, else empty
    std::u16string_view server; // for Unc
    std::u16string_view share;  // for Unc; empty for a server name alone ("\\srv")
    // The names between separators, in order; "." and ".." are kept, empty names are not.
    std::vector<std::u16string_view> components;
    // The text after the root ends with a separator: the path names a folder, its file name
    // is empty.
    bool trailingSeparator = false;
};

// A file path split as the C run-time's _wsplitpath does. drive + folder + name + extension
// gives the text back unchanged.
struct PathPieces {
    std::u16string drive;     // "C:" (Windows form only), else empty
    std::u16string folder;    // everything up to and including the last separator
    std::u16string name;      // the last component up to its last dot
    std::u16string extension; // from the last dot of the last component, the dot included
};

// Tells whether the character separates components: "\" or "/".
DOVPLATFORM_API bool IsPathSeparator(char16_t c);

// Decides the form of a path by the deduction rule above.
//   "C:\Proj\nav.xml" => Windows    "C:/Proj/nav.xml" => Windows    "\\srv\sh\x" => Windows
//   ".\a.scr" => Windows            "/home/ana/nav.xml" => Posix    "./a.scr" => Posix
//   "a.scr" => Posix                "C:a.scr" => Posix (a drive needs a separator here)
DOVPLATFORM_API PathStyle DeducePathStyle(std::u16string_view path);

// Takes a path apart into its root and components.
//   Windows "C:\Proj\\Screens\" => Drive "C:\", {"Proj", "Screens"}, trailing separator
//   Windows "\\srv\share/x\y"   => Unc "\\srv\share" (server "srv", share "share"), {"x", "y"}
//   Windows "C:x\y"             => DriveRelative "C:", {"x", "y"}
//   Posix   "\\srv\share"       => Separator "\", {"srv", "share"}
//   Posix   "C:\x"              => None, {"C:", "x"}
DOVPLATFORM_API ParsedPath ParsePath(std::u16string_view path, PathStyle style);
inline ParsedPath ParsePath(std::u16string_view path) {
    return ParsePath(path, DeducePathStyle(path));
}

// Tells whether the path needs no current folder or drive to name a file: a drive with a
// separator or a UNC server and share in Windows form, a leading separator in POSIX form.
//   Windows "C:\x" => true    "\\srv\share\x" => true    "\\srv" => false    "\x" => false
//   Windows "C:x" => false    Posix "/x" => true         Posix "x" => false
DOVPLATFORM_API bool IsAbsolutePath(std::u16string_view path, PathStyle style);
inline bool IsAbsolutePath(std::u16string_view path) {
    return IsAbsolutePath(path, DeducePathStyle(path));
}

// Tells whether the path has no root at all, so that it is read against a current folder.
//   ".\a.scr" => true    "a.scr" => true    "\x" (Windows) => false    "C:x" (Windows) => false
DOVPLATFORM_API bool IsRelativePath(std::u16string_view path, PathStyle style);
inline bool IsRelativePath(std::u16string_view path) {
    return IsRelativePath(path, DeducePathStyle(path));
}

// Splits a path into drive, folder, name and extension.
//   Windows "C:\Proj\nav.xml" => "C:", "\Proj\", "nav", ".xml"
//   Posix   "/home/ana/a.b.scr" => "", "/home/ana/", "a.b", ".scr"
//   "\\srv\share\x.scr" => "", "\\srv\share\", "x", ".scr"
//   "Screens\.scr" => "", "Screens\", "", ".scr"          "Menu" => "", "", "Menu", ""
DOVPLATFORM_API PathPieces SplitPath(std::u16string_view path, PathStyle style);
inline PathPieces SplitPath(std::u16string_view path) {
    return SplitPath(path, DeducePathStyle(path));
}

// Removes the last component and the separator before it, as the shell's PathRemoveFileSpecW
// does; a root keeps its separator and is never removed.
//   "C:\Proj\nav.xml" => "C:\Proj"    "C:\nav.xml" => "C:\"    "C:\" => "C:\"
//   "C:\Proj\" => "C:\Proj"           "\\srv\share\x" => "\\srv\share"
//   "/home/ana/nav.xml" => "/home/ana"    "/nav.xml" => "/"    "nav.xml" => ""
DOVPLATFORM_API std::u16string PathRemoveFileSpecW(std::u16string_view path, PathStyle style);
inline std::u16string PathRemoveFileSpecW(std::u16string_view path) {
    return PathRemoveFileSpecW(path, DeducePathStyle(path));
}

// The folder that holds a file: its drive and folder pieces (SplitPath), so the result ends
// with a separator unless it is empty.
//   "C:\Proj\nav.xml" => "C:\Proj\"    "C:nav.xml" => "C:"    "/home/ana/nav.xml" => "/home/ana/"
//   "nav.xml" => ""
DOVPLATFORM_API std::u16string ParentFolderOf(std::u16string_view path, PathStyle style);
inline std::u16string ParentFolderOf(std::u16string_view path) {
    return ParentFolderOf(path, DeducePathStyle(path));
}

// The path from the folder of the file `from` to the file `to`, as the shell's
// PathRelativePathToW computes it for two file paths. Both paths are read in the style given
// and must have the same absolute root, of that style's form; their "." and ".." components are
// resolved first. The result starts with ".\" or one "..\" per folder to climb ("./", "../" in
// POSIX form) and uses the style's separator. Empty when the roots differ, a path is not absolute,
// or the result has MAX_PATH characters or more.
//   Windows from "C:\Proj\nav.xml": "C:\Proj\Screens\a.scr" => ".\Screens\a.scr"
//     "c:\PROJ\b.scr" => ".\b.scr"    "C:\Other\c.scr" => "..\Other\c.scr"
//     "D:\d.scr" => empty    ".\a.scr" => empty    "/Proj/a.scr" => empty
//   Posix from "/home/ana/proj/nav.xml": "/home/ana/other/c.scr" => "../other/c.scr"
//     "/home/ana/PROJ/b.scr" => "../PROJ/b.scr"    "\\home\ana\x.scr" => empty
//     "\home\ana\x.scr" => empty    "/home/ana/proj/S\a.scr" => "./S/a.scr"
DOVPLATFORM_API std::optional<std::u16string>
PathRelativePathToW(std::u16string_view from, std::u16string_view to, PathStyle style);
inline std::optional<std::u16string> PathRelativePathToW(std::u16string_view from,
                                                         std::u16string_view to) {
    return PathRelativePathToW(from, to, DeducePathStyle(from));
}

// The full path of `path` against the folder `baseFolder`, the role of GetFullPathNameW with an
// explicit base instead of the current directory: an absolute path is taken as it stands and
// keeps its own form (a leading "/" is the POSIX root); a relative one is appended to the base,
// which must be absolute, and the result takes the base's form and separator; a path rooted at the
// current drive ("\x") takes the base's root; "." and ".." are resolved, never above the root.
// `path` is read in its own deduced form, except that a drive-relative path ("C:x") against a
// Windows-form base is read in Windows form and needs the base's drive. Empty when the path is
// empty, cannot be resolved, or the result exceeds MAX_PATH - 1 characters.
//   base "C:\Proj\": ".\Screens\a.scr" => "C:\Proj\Screens\a.scr"
//     "..\Other\c.scr" => "C:\Other\c.scr"    "D:\d.scr" => "D:\d.scr"    "\x" => "C:\x"
//     "Screens/a.scr" => "C:\Proj\Screens\a.scr"    "c:x" => "C:\Proj\x"    "D:x" => empty
//   base "/home/ana/proj/": ".\Screens\a.scr" => "/home/ana/proj/Screens/a.scr"
//     "D:\d.scr" => "D:\d.scr"    "\\srv\share\x" => "\\srv\share\x"    "../../../.." => "/"
DOVPLATFORM_API std::optional<std::u16string>
ResolvePath(std::u16string_view path, std::u16string_view baseFolder, PathStyle baseStyle);
inline std::optional<std::u16string> ResolvePath(std::u16string_view path,
                                                 std::u16string_view baseFolder) {
    return ResolvePath(path, baseFolder, DeducePathStyle(baseFolder));
}

// The narrow (UTF-8) name under which the file system knows a path: a Windows-form path is read
// with "\" as "/". Empty when the path names no file on Linux: an empty path, a drive or UNC
// path, or text that UTF-8 cannot carry faithfully (a lone surrogate, a NUL character).
//   ".\Screens\a.scr" => "./Screens/a.scr"    "/home/ana/a.scr" => "/home/ana/a.scr"
//   "\tmp\x" => "/tmp/x"    "C:\a.scr" => empty    "\\srv\share\a.scr" => empty
DOVPLATFORM_API std::optional<std::string> ToFileSystemPath(std::u16string_view path);

} // namespace platform
