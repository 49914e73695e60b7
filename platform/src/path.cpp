/*
 * Parses, joins and compares Windows and POSIX paths purely as text, without asking the file
 * system. ParsePath cuts a path into a root and its components, and the absolute tests,
 * PathRelativePathToW and ResolvePath build on that result; the last two also resolve dot
 * components before they write a path in one style. The components are views into the text that
 * was parsed, so that text must outlive them. ToFileSystemPath stands apart: it turns a wide path
 * into the narrow form for system calls, or refuses it.
 */
#include "platform/path.h"

#include "platform/text.h"

namespace platform {

namespace {

using View = std::u16string_view;

bool IsAsciiLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// One letter and a colon; anything longer before the colon is a logical name.
bool StartsWithDrive(View path) {
    return path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == u':';
}

bool StartsWithDriveAndSeparator(View path) {
    return StartsWithDrive(path) && path.size() >= 3 && IsPathSeparator(path[2]);
}

std::size_t SkipSeparators(View path, std::size_t at) {
    while (at < path.size() && IsPathSeparator(path[at])) {
        ++at;
    }
    return at;
}

// Gives path.size() when no separator follows, so callers can use the result as an end position
// without a further test.
std::size_t NextSeparator(View path, std::size_t at) {
    while (at < path.size() && !IsPathSeparator(path[at])) {
        ++at;
    }
    return at;
}

// Looks no further back than from, which lets callers keep a drive or root out of the search.
// Counting i one past the tested character avoids stepping an unsigned index below zero.
std::size_t LastSeparator(View path, std::size_t from) {
    for (std::size_t i = path.size(); i > from; --i) {
        if (IsPathSeparator(path[i - 1])) {
            return i - 1;
        }
    }
    return View::npos;
}

char16_t SeparatorOf(PathStyle style) {
    return style == PathStyle::Windows ? u'\\' : u'/';
}

bool ComponentsEqual(View a, View b, PathStyle style) {
    return style == PathStyle::Windows ? EqualsNoCase(a, b) : a == b;
}

bool IsDotComponent(View c) {
    return c == u"." || c == u"..";
}

// In Windows style "\x" is not absolute, since it lacks a drive, and neither is "\\srv", since it
// lacks a share. ResolvePath relies on this to have a complete root to write.
bool IsAbsolute(const ParsedPath& parsed, PathStyle style) {
    if (style == PathStyle::Posix) {
        return parsed.rootKind == PathRootKind::Separator;
    }
    return parsed.rootKind == PathRootKind::Drive ||
           (parsed.rootKind == PathRootKind::Unc && !parsed.server.empty() &&
            !parsed.share.empty());
}

// Expects both paths to be parsed in the same style. Roots that depend on a current folder never
// match, even when their text is equal, because the text does not say which folder is meant.
bool SameRoot(const ParsedPath& a, const ParsedPath& b) {
    if (a.rootKind != b.rootKind) {
        return false;
    }
    switch (a.rootKind) {
    case PathRootKind::Drive:
        return EqualsNoCase(a.drive, b.drive);
    case PathRootKind::Unc:
        return EqualsNoCase(a.server, b.server) && EqualsNoCase(a.share, b.share);
    case PathRootKind::Separator:
        return true;
    case PathRootKind::None:
    case PathRootKind::DriveRelative:
        return false;
    }
    return false;
}

// Resolves "." and ".." of components below a root; ".." at the root stays at the root.
std::vector<View> WithoutDots(const std::vector<View>& components) {
    // For "a/../../b" the first ".." removes "a", the second finds nothing to remove, and "b"
    // remains.
    std::vector<View> out;
    out.reserve(components.size());
    for (View c : components) {
        if (c == u".") {
            continue;
        }
        if (c == u"..") {
            if (!out.empty()) {
                out.pop_back();
            }
            continue;
        }
        out.push_back(c);
    }
    return out;
}

// The root of an absolute path written in the given style, with its separator where a root
// has one ("C:\", "/"); a UNC root has none ("\\srv\share").
std::u16string RootText(const ParsedPath& parsed, PathStyle style) {
    std::u16string text;
    switch (parsed.rootKind) {
    case PathRootKind::Drive:
        text.append(parsed.drive);
        text.push_back(SeparatorOf(style));
        break;
    case PathRootKind::Unc:
        text.append(u"\\\\");
        text.append(parsed.server);
        text.push_back(u'\\');
        text.append(parsed.share);
        break;
    case PathRootKind::Separator:
        text.push_back(SeparatorOf(style));
        break;
    case PathRootKind::None:
    case PathRootKind::DriveRelative:
        break;
    }
    return text;
}

// The form a path's root belongs to, whatever the rest of the path holds: "\\server\share", a
// drive with a separator and a lone leading "\" are Windows roots, a leading "/" is the POSIX
// root. None for a path without a root (or with a drive but no separator).
std::optional<PathStyle> RootFormOf(View path) {
    if (StartsWithDriveAndSeparator(path) || (!path.empty() && path[0] == u'\\')) {
        return PathStyle::Windows;
    }
    if (!path.empty() && path[0] == u'/') {
        return PathStyle::Posix;
    }
    return std::nullopt;
}

// A high surrogate needs a low one right after it, and a low one needs a high one right before it.
// Needs i < text.size().
bool IsLoneSurrogateAt(View text, std::size_t i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
        return i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) {
        return i == 0 || text[i - 1] < 0xD800 || text[i - 1] > 0xDBFF;
    }
    return false;
}

} // namespace

bool IsPathSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// One backslash anywhere is enough for Windows form, and so is "C:/x"; "a/b" and "C:x" count as
// POSIX.
PathStyle DeducePathStyle(std::u16string_view path) {
    if (StartsWithDriveAndSeparator(path) || path.find(u'\\') != View::npos) {
        return PathStyle::Windows;
    }
    return PathStyle::Posix;
}

ParsedPath ParsePath(std::u16string_view path, PathStyle style) {
    ParsedPath parsed;
    std::size_t rootEnd = 0;
    // Only two backslashes open a server name; "//srv" falls through to a plain separator root.
    if (style == PathStyle::Windows && path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\') {
        parsed.rootKind = PathRootKind::Unc;
        const std::size_t serverEnd = NextSeparator(path, 2);
        parsed.server = path.substr(2, serverEnd - 2);
        rootEnd = serverEnd;
        if (serverEnd < path.size()) {
            const std::size_t shareEnd = NextSeparator(path, serverEnd + 1);
            parsed.share = path.substr(serverEnd + 1, shareEnd - serverEnd - 1);
            // In "\\srv\share\x" the server ends at 5 and the share at 11, so the root is
            // "\\srv\share". With an empty share the root stops after the server.
            if (!parsed.share.empty()) {
                rootEnd = shareEnd;
            }
        }
    } else if (style == PathStyle::Windows && StartsWithDriveAndSeparator(path)) {
        parsed.rootKind = PathRootKind::Drive;
        parsed.drive = path.substr(0, 2);
        rootEnd = 3;
    } else if (style == PathStyle::Windows && StartsWithDrive(path)) {
        parsed.rootKind = PathRootKind::DriveRelative;
        parsed.drive = path.substr(0, 2);
        rootEnd = 2;
    } else if (!path.empty() && IsPathSeparator(path[0])) {
        parsed.rootKind = PathRootKind::Separator;
        rootEnd = 1;
    }
    parsed.root = path.substr(0, rootEnd);

    // Runs of separators are skipped as one, so "a//b" gives two components and no component is
    // ever empty.
    for (std::size_t at = SkipSeparators(path, rootEnd); at < path.size();
         at = SkipSeparators(path, at)) {
        const std::size_t end = NextSeparator(path, at);
        parsed.components.push_back(path.substr(at, end - at));
        at = end;
    }
    // The separator inside a root such as "C:\" does not count; only one beyond the root does.
    parsed.trailingSeparator = rootEnd < path.size() && IsPathSeparator(path.back());
    return parsed;
}

bool IsAbsolutePath(std::u16string_view path, PathStyle style) {
    return IsAbsolute(ParsePath(path, style), style);
}

// Not the opposite of IsAbsolutePath: in Windows style "C:x" and "\x" are neither relative nor
// absolute.
bool IsRelativePath(std::u16string_view path, PathStyle style) {
    return ParsePath(path, style).rootKind == PathRootKind::None;
}

// The four pieces put together give the path back unchanged. "C:\a\b.tar.gz" becomes "C:", "\a\",
// "b.tar" and ".gz"; a name like ".profile" is all extension.
PathPieces SplitPath(std::u16string_view path, PathStyle style) {
    PathPieces pieces;
    std::size_t start = 0;
    if (style == PathStyle::Windows && StartsWithDrive(path)) {
        pieces.drive = path.substr(0, 2);
        start = 2;
    }
    const std::size_t lastSeparator = LastSeparator(path, start);
    const std::size_t folderEnd = lastSeparator == View::npos ? start : lastSeparator + 1;
    pieces.folder = path.substr(start, folderEnd - start);
    const View file = path.substr(folderEnd);
    const std::size_t dot = file.rfind(u'.');
    if (dot == View::npos) {
        pieces.name = file;
    } else {
        pieces.name = file.substr(0, dot);
        pieces.extension = file.substr(dot);
    }
    return pieces;
}

// Searching behind the root keeps the root whole: "C:\a" gives "C:\". The whole run of separators
// before the last component goes too, so "C:\a\\b" gives "C:\a".
std::u16string PathRemoveFileSpecW(std::u16string_view path, PathStyle style) {
    const ParsedPath parsed = ParsePath(path, style);
    const std::size_t restStart = SkipSeparators(path, parsed.root.size());
    const std::size_t lastSeparator = LastSeparator(path, restStart);
    if (lastSeparator == View::npos) {
        return std::u16string(parsed.root);
    }
    std::size_t runStart = lastSeparator;
    while (runStart > restStart && IsPathSeparator(path[runStart - 1])) {
        --runStart;
    }
    return std::u16string(path.substr(0, runStart));
}

// Unlike PathRemoveFileSpecW this keeps the last separator: "C:\a\b" gives "C:\a\".
std::u16string ParentFolderOf(std::u16string_view path, PathStyle style) {
    PathPieces pieces = SplitPath(path, style);
    return pieces.drive + pieces.folder;
}

std::optional<std::u16string> PathRelativePathToW(std::u16string_view from, std::u16string_view to,
                                                  PathStyle style) {
    // A root of the other form is another root: read in this style, a station's
    // "\\srv\share\x" would pass for the POSIX "/srv/share/x".
    if (RootFormOf(from) != style || RootFormOf(to) != style) {
        return std::nullopt;
    }
    const ParsedPath fromParsed = ParsePath(from, style);
    const ParsedPath toParsed = ParsePath(to, style);
    if (!IsAbsolute(fromParsed, style) || !IsAbsolute(toParsed, style) ||
        !SameRoot(fromParsed, toParsed)) {
        return std::nullopt;
    }
    // Both are file paths: the folder of each is the path without its last component, unless
    // the path ends in a separator or a dot component and so names a folder itself.
    auto folderCount = [](const ParsedPath& parsed, const std::vector<View>& resolved) {
        const bool namesFolder = parsed.trailingSeparator || parsed.components.empty() ||
                                 IsDotComponent(parsed.components.back());
        return namesFolder || resolved.empty() ? resolved.size() : resolved.size() - 1;
    };
    const std::vector<View> fromComponents = WithoutDots(fromParsed.components);
    const std::vector<View> toComponents = WithoutDots(toParsed.components);
    const std::size_t fromFolder = folderCount(fromParsed, fromComponents);
    const std::size_t toFolder = folderCount(toParsed, toComponents);

    // The comparison stops at the folder counts, so a file name never counts as a shared folder.
    // From "/a/b/f" to "/a/c/g" the shared part is "a", one climb is left and the result is
    // "../c/g".
    std::size_t common = 0;
    while (common < fromFolder && common < toFolder &&
           ComponentsEqual(fromComponents[common], toComponents[common], style)) {
        ++common;
    }

    const char16_t separator = SeparatorOf(style);
    std::u16string result;
    const std::size_t climbs = fromFolder - common;
    // With nothing to climb the result starts with a dot: "/a/f" to "/a/g" gives "./g".
    if (climbs == 0) {
        result = u".";
    }
    for (std::size_t i = 0; i < climbs; ++i) {
        if (i > 0) {
            result.push_back(separator);
        }
        result.append(u"..");
    }
    // Runs to the end of all components, not just toFolder, so that the target's file name is
    // written as well.
    for (std::size_t i = common; i < toComponents.size(); ++i) {
        result.push_back(separator);
        result.append(toComponents[i]);
    }
    // The limit leaves room for a terminating null: MAX_PATH - 1 characters is the longest result.
    if (result.size() >= MAX_PATH) {
        return std::nullopt;
    }
    return result;
}

// An absolute path keeps its own style and ignores the base, which may then be empty. Anything
// else takes the root and style of the base: "sub/x" on "C:\a" gives "C:\a\sub\x". No result comes
// back for an empty path, an unusable base or a result that is too long.
std::optional<std::u16string> ResolvePath(std::u16string_view path, std::u16string_view baseFolder,
                                          PathStyle baseStyle) {
    if (path.empty()) {
        return std::nullopt;
    }
    PathStyle pathStyle = DeducePathStyle(path);
    // "C:x" has no backslash and so deduces to POSIX form, where it is a plain file name; a
    // Windows-form base gives it its Windows meaning, relative to that drive's folder.
    if (baseStyle == PathStyle::Windows && StartsWithDrive(path)) {
        pathStyle = PathStyle::Windows;
    }
    // A leading "/" is the POSIX root even where a backslash further on deduces Windows form.
    if (RootFormOf(path) == PathStyle::Posix) {
        pathStyle = PathStyle::Posix;
    }
    const ParsedPath parsed = ParsePath(path, pathStyle);

    PathStyle resultStyle = pathStyle;
    std::u16string root;
    std::vector<View> components;
    if (IsAbsolute(parsed, pathStyle)) {
        root = RootText(parsed, pathStyle);
        components = parsed.components;
    } else {
        const ParsedPath base = ParsePath(baseFolder, baseStyle);
        if (!IsAbsolute(base, baseStyle)) {
            return std::nullopt;
        }
        resultStyle = baseStyle;
        root = RootText(base, baseStyle);
        switch (parsed.rootKind) {
        case PathRootKind::None:
            components = base.components;
            break;
        case PathRootKind::DriveRelative:
            // "C:x" has a meaning only against a base on drive C: there "C:\a" gives "C:\a\x",
            // while a base on another drive or on a share gives no result.
            if (base.rootKind != PathRootKind::Drive || !EqualsNoCase(base.drive, parsed.drive)) {
                return std::nullopt;
            }
            components = base.components;
            break;
        case PathRootKind::Separator: // the root of the base's drive or share
            break;
        case PathRootKind::Unc:   // a server without a share names no folder
        case PathRootKind::Drive: // absolute, handled above
            return std::nullopt;
        }
        components.insert(components.end(), parsed.components.begin(), parsed.components.end());
    }

    // Dots are resolved after joining, so a ".." at the start of the path can climb out of the
    // base folder, though not above its root.
    const std::vector<View> resolved = WithoutDots(components);
    const char16_t separator = SeparatorOf(resultStyle);
    // The root comes from an absolute path in both branches and so is not empty, which the call of
    // back() below needs.
    std::u16string result = root;
    for (View component : resolved) {
        // Drive and POSIX roots end in their separator already; a UNC root does not.
        if (!IsPathSeparator(result.back())) {
            result.push_back(separator);
        }
        result.append(component);
    }
    // The separator is kept to mark a folder, but not when only the root is left: "/a/../" gives
    // "/", not "//".
    if (parsed.trailingSeparator && !resolved.empty()) {
        result.push_back(separator);
    }
    if (result.size() > MAX_PATH - 1) {
        return std::nullopt;
    }
    return result;
}

std::optional<std::string> ToFileSystemPath(std::u16string_view path) {
    if (path.empty()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < path.size(); ++i) {
        // A null would cut the name short at c_str(), and half a surrogate pair has no valid UTF-8
        // form.
        if (path[i] == u'\0' || IsLoneSurrogateAt(path, i)) {
            return std::nullopt;
        }
    }
    if (DeducePathStyle(path) == PathStyle::Posix) {
        return WideToNarrow(path);
    }
    const PathRootKind kind = ParsePath(path, PathStyle::Windows).rootKind;
    // Drives and servers have no place in a POSIX tree, so such paths are refused rather than
    // turned into a misleading local name. What remains is relative or starts with one separator:
    // "\a\b" becomes "/a/b".
    if (kind == PathRootKind::Drive || kind == PathRootKind::DriveRelative ||
        kind == PathRootKind::Unc) {
        return std::nullopt;
    }
    std::u16string mapped(path);
    for (char16_t& c : mapped) {
        if (c == u'\\') {
            c = u'/';
        }
    }
    return WideToNarrow(mapped);
}

} // namespace platform
