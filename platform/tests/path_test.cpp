/*
 * Checks how paths in Windows and POSIX form are parsed, split, shortened, related to each other,
 * resolved and turned into file system names. Nearly every test walks a table of literal paths,
 * and each row names the style or leaves it to be deduced from the text. The paths are text only:
 * no test here creates the files they name. An operation that can fail gives an empty optional,
 * which the tables write as std::nullopt and the messages as "(fails)".
 */
#include "platform/path.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using platform::PathRootKind;
using platform::PathStyle;

namespace {

constexpr PathStyle W = PathStyle::Windows;
constexpr PathStyle P = PathStyle::Posix;

// Serves failure messages and traces only, so what it makes of a lone surrogate in a row has no
// effect on a check.
std::string Show(std::u16string_view text) {
    return platform::WideToNarrow(text);
}

// The quotes set an empty result, shown as "", apart from a failure.
std::string ShowResult(const std::optional<std::u16string>& text) {
    return text ? "\"" + Show(*text) + "\"" : "(fails)";
}

const char* StyleName(PathStyle style) {
    return style == W ? "Windows" : "POSIX";
}

TEST(PathStyle, IsDeducedFromDriveOrBackslash) {
    // A drive counts only with a separator after it: C:/Proj/nav.xml is Windows without a single
    // backslash, while C:a.scr has neither sign and falls to POSIX, as does SITE:a.scr. Two
    // forward slashes do not make a UNC path, and the empty path is POSIX.
    const struct {
        const char16_t* path;
        PathStyle expected;
    } cases[] = {
        {u"C:\\Proj\\nav.xml", W},
        {u"C:/Proj/nav.xml", W},
        {u"\\\\srv\\sh\\x", W},
        {u".\\a.scr", W},
        {u"\\x", W},
        {u"/home/ana/nav.xml", P},
        {u"./a.scr", P},
        {u"a.scr", P},
        {u"C:a.scr", P},
        {u"SITE:a.scr", P},
        {u"", P},
        {u"//srv/share", P},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::DeducePathStyle(c.path), c.expected) << Show(c.path);
    }
}

TEST(ParsePath, SplitsRootAndComponents) {
    const struct {
        const char16_t* path;
        PathStyle style;
        PathRootKind kind;
        const char16_t* root;
        std::vector<std::u16string_view> components;
        bool trailing;
    } cases[] = {
        {u"C:\\Proj\\\\Screens\\", W, PathRootKind::Drive, u"C:\\", {u"Proj", u"Screens"}, true},
        {u"C:/Proj/a.scr", W, PathRootKind::Drive, u"C:/", {u"Proj", u"a.scr"}, false},
        {u"\\\\srv\\share/x\\y", W, PathRootKind::Unc, u"\\\\srv\\share", {u"x", u"y"}, false},
        {u"C:x\\y", W, PathRootKind::DriveRelative, u"C:", {u"x", u"y"}, false},
        {u"\\Proj\\.\\..", W, PathRootKind::Separator, u"\\", {u"Proj", u".", u".."}, false},
        {u"SITE:\\a.scr", W, PathRootKind::None, u"", {u"SITE:", u"a.scr"}, false},
        {u"\\\\srv\\share", P, PathRootKind::Separator, u"\\", {u"srv", u"share"}, false},
        {u"C:\\x", P, PathRootKind::None, u"", {u"C:", u"x"}, false},
        {u"//home//ana/", P, PathRootKind::Separator, u"/", {u"home", u"ana"}, true},
        {u"", P, PathRootKind::None, u"", {}, false},
        {u"/", P, PathRootKind::Separator, u"/", {}, false},
    };
    for (const auto& c : cases) {
        const platform::ParsedPath parsed = platform::ParsePath(c.path, c.style);
        SCOPED_TRACE(Show(c.path) + " as " + StyleName(c.style));
        EXPECT_EQ(parsed.rootKind, c.kind);
        EXPECT_EQ(parsed.root, std::u16string_view(c.root));
        EXPECT_EQ(parsed.components, c.components);
        EXPECT_EQ(parsed.trailingSeparator, c.trailing);
    }
    const platform::ParsedPath unc = platform::ParsePath(u"\\\\Srv\\Share\\x", W);
    EXPECT_EQ(unc.server, u"Srv");
    EXPECT_EQ(unc.share, u"Share");
    // A server without a share still parses as UNC, with an empty share. The kind of root alone
    // therefore does not make a path absolute; the next test expects \\srv to be neither absolute
    // nor relative.
    const platform::ParsedPath server = platform::ParsePath(u"\\\\srv", W);
    EXPECT_EQ(server.rootKind, PathRootKind::Unc);
    EXPECT_EQ(server.server, u"srv");
    EXPECT_TRUE(server.share.empty());
    // The drive keeps the case it was written in; ignoring case is left to comparisons.
    EXPECT_EQ(platform::ParsePath(u"c:\\x", W).drive, u"c:");
}

TEST(PathKinds, AbsoluteNeedsAFullRootAndRelativeNone) {
    // The two answers are not opposites. \\srv, \x and C:x have part of a root, so both are false,
    // and a caller must not take "not absolute" for "relative". Read as POSIX, C:\x is plainly
    // relative, since C: is then only a name.
    const struct {
        const char16_t* path;
        PathStyle style;
        bool absolute;
        bool relative;
    } cases[] = {
        {u"C:\\x", W, true, false},
        {u"\\\\srv\\share\\x", W, true, false},
        {u"\\\\srv\\share", W, true, false},
        {u"\\\\srv", W, false, false},
        {u"\\x", W, false, false},
        {u"C:x", W, false, false},
        {u".\\a.scr", W, false, true},
        {u"a.scr", W, false, true},
        {u"/x", P, true, false},
        {u"x", P, false, true},
        {u"./a.scr", P, false, true},
        {u"C:\\x", P, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.path) + " as " + StyleName(c.style));
        EXPECT_EQ(platform::IsAbsolutePath(c.path, c.style), c.absolute);
        EXPECT_EQ(platform::IsRelativePath(c.path, c.style), c.relative);
    }
}

TEST(SplitPath, GivesDriveFolderNameAndExtensionThatJoinBack) {
    const struct {
        const char16_t* path;
        PathStyle style;
        const char16_t* drive;
        const char16_t* folder;
        const char16_t* name;
        const char16_t* extension;
    } cases[] = {
        {u"C:\\Proj\\nav.xml", W, u"C:", u"\\Proj\\", u"nav", u".xml"},
        {u"/home/ana/a.b.scr", P, u"", u"/home/ana/", u"a.b", u".scr"},
        {u"\\\\srv\\share\\x.scr", W, u"", u"\\\\srv\\share\\", u"x", u".scr"},
        {u"Screens\\.scr", W, u"", u"Screens\\", u"", u".scr"},
        {u"Menu", P, u"", u"", u"Menu", u""},
        {u"C:nav.xml", W, u"C:", u"", u"nav", u".xml"},
        {u"C:\\x", P, u"", u"C:\\", u"x", u""},
        {u"a.dir/b", P, u"", u"a.dir/", u"b", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.path) + " as " + StyleName(c.style));
        const platform::PathPieces pieces = platform::SplitPath(c.path, c.style);
        EXPECT_EQ(pieces.drive, c.drive);
        EXPECT_EQ(pieces.folder, c.folder);
        EXPECT_EQ(pieces.name, c.name);
        EXPECT_EQ(pieces.extension, c.extension);
        // The pieces must join to the exact input, so no separator may be added, dropped or
        // changed: "C:" + "\Proj\" + "nav" + ".xml".
        EXPECT_EQ(pieces.drive + pieces.folder + pieces.name + pieces.extension, c.path);
    }
}

TEST(PathRemoveFileSpec, RemovesTheLastComponentButNeverTheRoot) {
    // No style is passed, so each row also relies on the deduction. The separators before the
    // removed component go with it, and so C:\Proj\\nav.xml gives C:\Proj. With a trailing
    // separator only that separator goes. A bare root stays as it is, which means that a loop
    // climbing with this function must stop when the path no longer changes.
    const struct {
        const char16_t* path;
        const char16_t* expected;
    } cases[] = {
        {u"C:\\Proj\\nav.xml", u"C:\\Proj"},
        {u"C:\\nav.xml", u"C:\\"},
        {u"C:\\", u"C:\\"},
        {u"C:\\Proj\\", u"C:\\Proj"},
        {u"C:\\Proj\\\\nav.xml", u"C:\\Proj"},
        {u"C:x\\y", u"C:x"},
        {u"\\\\srv\\share\\x", u"\\\\srv\\share"},
        {u"\\\\srv\\share", u"\\\\srv\\share"},
        {u"/home/ana/nav.xml", u"/home/ana"},
        {u"/nav.xml", u"/"},
        {u"/", u"/"},
        {u"nav.xml", u""},
        {u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::PathRemoveFileSpecW(c.path), c.expected) << Show(c.path);
    }
}

TEST(ParentFolderOf, KeepsTheTrailingSeparator) {
    EXPECT_EQ(platform::ParentFolderOf(u"C:\\Proj\\nav.xml"), u"C:\\Proj\\");
    // The style is passed here because C:nav.xml alone is deduced as POSIX, where C: is no drive.
    EXPECT_EQ(platform::ParentFolderOf(u"C:nav.xml", W), u"C:");
    EXPECT_EQ(platform::ParentFolderOf(u"/home/ana/nav.xml"), u"/home/ana/");
    EXPECT_EQ(platform::ParentFolderOf(u"nav.xml"), u"");
}

// One table for both forms: each Windows row has its POSIX twin, where names below the root
// compare exactly.
TEST(PathRelativePathTo, RelatesFilesOfTheSameRoot) {
    // The last component of the first path is a file and is dropped; the rest is the folder to
    // start from. From C:\A\B\nav.xml to C:\c.scr the folders A and B have nothing in common with
    // the target, so two "..\" come before c.scr. Without a climb the result starts with ".\" or
    // "./". The last component of the target is never taken as a shared folder, so C:\Proj gives
    // ..\Proj. Dot components are resolved before comparing, and the result uses the separator of
    // the style.
    const struct {
        PathStyle style;
        const char16_t* from;
        const char16_t* to;
        std::optional<std::u16string> expected;
    } cases[] = {
        {W, u"C:\\Proj\\nav.xml", u"C:\\Proj\\Screens\\a.scr", u".\\Screens\\a.scr"},
        {W, u"C:\\Proj\\nav.xml", u"C:\\Proj\\b.scr", u".\\b.scr"},
        {W, u"C:\\Proj\\nav.xml", u"c:\\PROJ\\b.scr", u".\\b.scr"},
        {W, u"C:\\Proj\\nav.xml", u"C:\\Other\\c.scr", u"..\\Other\\c.scr"},
        {W, u"C:\\A\\B\\nav.xml", u"C:\\c.scr", u"..\\..\\c.scr"},
        {W, u"C:\\Proj\\nav.xml", u"D:\\d.scr", std::nullopt},
        {W, u"C:\\Proj\\nav.xml", u".\\a.scr", std::nullopt},
        {W, u"C:\\Proj\\nav.xml", u"\\Proj\\a.scr", std::nullopt},
        {W, u"C:/Proj/nav.xml", u"C:\\Proj\\Sub/a.scr", u".\\Sub\\a.scr"},
        {W, u"C:\\Proj\\Sub\\..\\nav.xml", u"C:\\Proj\\.\\a.scr", u".\\a.scr"},
        {W, u"\\\\Srv\\Share\\nav.xml", u"\\\\srv\\share\\S\\a.scr", u".\\S\\a.scr"},
        {W, u"\\\\srv\\share\\nav.xml", u"\\\\srv\\other\\a.scr", std::nullopt},
        {W, u"\\\\srv\\share\\nav.xml", u"C:\\a.scr", std::nullopt},
        {W, u"C:\\Proj\\nav.xml", u"C:\\Proj", u"..\\Proj"},
        {P, u"/home/ana/proj/nav.xml", u"/home/ana/proj/Screens/a.scr", u"./Screens/a.scr"},
        {P, u"/home/ana/proj/nav.xml", u"/home/ana/proj/b.scr", u"./b.scr"},
        {P, u"/home/ana/proj/nav.xml", u"/home/ana/PROJ/b.scr", u"../PROJ/b.scr"},
        {P, u"/home/ana/proj/nav.xml", u"/home/ana/other/c.scr", u"../other/c.scr"},
        {P, u"/a/b/nav.xml", u"/c.scr", u"../../c.scr"},
        {P, u"/home/ana/proj/nav.xml", u"./a.scr", std::nullopt},
        {P, u"/home/ana/proj/nav.xml", u"C:\\a.scr", std::nullopt},
        {P, u"nav.xml", u"/a.scr", std::nullopt},
        {P, u"/p/sub/../nav.xml", u"/p/./a.scr", u"./a.scr"},
        // A root of the other form is another root, however the rest of the path reads.
        {P, u"/srv/share/nav.xml", u"\\\\srv\\share\\a.scr", std::nullopt},
        {P, u"/home/ana/nav.xml", u"\\home\\ana\\a.scr", std::nullopt},
        {P, u"\\\\srv\\share\\nav.xml", u"/srv/share/a.scr", std::nullopt},
        {W, u"\\\\srv\\share\\nav.xml", u"/srv/share/a.scr", std::nullopt},
        {P, u"/p/nav.xml", u"/p/S\\a.scr", u"./S/a.scr"},
    };
    for (const auto& c : cases) {
        // Both paths must be full and have the same root. Windows roots and names compare ignoring
        // case, so PROJ equals Proj there, while in POSIX form it is a sibling reached by "../".
        EXPECT_EQ(platform::PathRelativePathToW(c.from, c.to, c.style), c.expected)
            << StyleName(c.style) << " from " << Show(c.from) << " to " << Show(c.to) << " gave "
            << ShowResult(platform::PathRelativePathToW(c.from, c.to, c.style));
    }
}

TEST(PathRelativePathTo, FailsAtTheLengthLimit) {
    // From /a/nav.xml to /a/<name>: the result is "./" and the name.
    auto relativeLength = [](std::size_t nameLength) {
        const std::u16string to = u"/a/" + std::u16string(nameLength, u'n');
        const auto result = platform::PathRelativePathToW(u"/a/nav.xml", to, P);
        // A 0 can only mean failure here, since a result holds at least "./".
        return result ? result->size() : 0;
    };
    // "./" adds 2 characters to a name of MAX_PATH - 3, which gives MAX_PATH - 1, the longest
    // result allowed. One more character reaches MAX_PATH and fails.
    EXPECT_EQ(relativeLength(platform::MAX_PATH - 3), platform::MAX_PATH - 1);
    EXPECT_EQ(relativeLength(platform::MAX_PATH - 2), 0u);
}

TEST(ResolvePath, MakesFullPathsAgainstABaseFolder) {
    // A path with a full root ignores the base, even an empty one. \x takes only the root of the
    // base, which for a UNC base is server and share. c:x continues in the base folder because the
    // drives match ignoring case; D:x fails, as nothing tells the folder of that drive. Against a
    // POSIX base C:x is an ordinary name.
    const struct {
        const char16_t* base;
        const char16_t* path;
        std::optional<std::u16string> expected;
    } cases[] = {
        {u"C:\\Proj\\", u".\\Screens\\a.scr", u"C:\\Proj\\Screens\\a.scr"},
        {u"C:\\Proj\\", u"..\\Other\\c.scr", u"C:\\Other\\c.scr"},
        {u"C:\\Proj\\", u"D:\\d.scr", u"D:\\d.scr"},
        {u"C:\\Proj\\", u"\\x", u"C:\\x"},
        {u"C:\\Proj\\", u"Screens/a.scr", u"C:\\Proj\\Screens\\a.scr"},
        {u"C:\\Proj\\", u"c:x", u"C:\\Proj\\x"},
        {u"C:\\Proj\\", u"D:x", std::nullopt},
        {u"C:\\Proj\\", u"..\\..\\..\\a.scr", u"C:\\a.scr"},
        {u"C:\\Proj\\", u"C:\\A\\.\\B\\..\\c.scr", u"C:\\A\\c.scr"},
        {u"C:\\Proj\\", u".\\Screens\\", u"C:\\Proj\\Screens\\"},
        {u"C:\\Proj\\", u"", std::nullopt},
        {u"C:\\Proj\\", u"\\\\srv", std::nullopt},
        {u"\\\\srv\\share\\p\\", u"..\\..\\x.scr", u"\\\\srv\\share\\x.scr"},
        {u"\\\\srv\\share\\p\\", u"\\x.scr", u"\\\\srv\\share\\x.scr"},
        {u"\\\\srv\\share\\p\\", u"C:x", std::nullopt},
        {u"/home/ana/proj/", u".\\Screens\\a.scr", u"/home/ana/proj/Screens/a.scr"},
        {u"/home/ana/proj/", u"./Screens/a.scr", u"/home/ana/proj/Screens/a.scr"},
        {u"/home/ana/proj/", u"../other/c.scr", u"/home/ana/other/c.scr"},
        {u"/home/ana/proj/", u"D:\\d.scr", u"D:\\d.scr"},
        {u"/home/ana/proj/", u"/srv/x/../y.scr", u"/srv/y.scr"},
        {u"/home/ana/proj/", u"../../../..", u"/"},
        {u"/home/ana/proj/", u"C:x", u"/home/ana/proj/C:x"},
        {u"/home/ana/proj/", u"\\x", u"/x"},
        {u"/home/ana/proj/", u"\\\\srv\\share\\x.scr", u"\\\\srv\\share\\x.scr"},
        {u"/home/ana/proj/", u"/srv/x\\y.scr", u"/srv/x/y.scr"},
        {u"C:\\Proj\\", u"/srv/x\\y.scr", u"/srv/x/y.scr"},
        {u"proj/", u"a.scr", std::nullopt},
        {u"", u"/a.scr", u"/a.scr"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::ResolvePath(c.path, c.base), c.expected)
            << Show(c.path) << " against " << Show(c.base) << " gave "
            << ShowResult(platform::ResolvePath(c.path, c.base));
    }
}

TEST(ResolvePath, FailsBeyondTheLengthLimit) {
    auto fullLength = [](std::size_t nameLength) {
        const auto result = platform::ResolvePath(std::u16string(nameLength, u'n'), u"/a/");
        return result ? result->size() : 0;
    };
    // The base /a/ adds 3 characters, so a name of MAX_PATH - 4 gives a path of MAX_PATH - 1, and
    // one more character fails.
    EXPECT_EQ(fullLength(platform::MAX_PATH - 4), platform::MAX_PATH - 1);
    EXPECT_EQ(fullLength(platform::MAX_PATH - 3), 0u);
}

TEST(ToFileSystemPath, MapsStationPathsAndRefusesForeignOnes) {
    const struct {
        // A string and not a pointer, because one row holds a null character in the middle: read
        // through a pointer, that path would end after "a".
        std::u16string path;
        std::optional<std::string> expected;
    } cases[] = {
        {u".\\Screens\\a.scr", "./Screens/a.scr"},
        {u"/home/ana/a.scr", "/home/ana/a.scr"},
        {u"\\tmp\\x", "/tmp/x"},
        {u"Screens/a.scr", "Screens/a.scr"},
        {u"C:\\a.scr", std::nullopt},
        {u"C:/a.scr", std::nullopt},
        {u"C:x\\a.scr", std::nullopt},
        {u"\\\\srv\\share\\a.scr", std::nullopt},
        {u"", std::nullopt},
        {std::u16string(u"a\0b", 3), std::nullopt},
        {u"a\xD800.scr", std::nullopt},
        {u"a\xDC00.scr", std::nullopt},
        {u"\xD83D\xDE00.scr", "\xF0\x9F\x98\x80.scr"},
        {u"caf\u00E9.scr", "caf\xC3\xA9.scr"},
    };
    for (const auto& c : cases) {
        // Backslashes become slashes, but a path with a drive or a UNC root has no place in this
        // file system and is refused. So is text without an exact UTF-8 form: a lone surrogate of
        // either half fails, while the pair D83D DE00 is U+1F600 and gives the four bytes F0 9F 98
        // 80.
        EXPECT_EQ(platform::ToFileSystemPath(c.path), c.expected) << Show(c.path);
    }
}

} // namespace
