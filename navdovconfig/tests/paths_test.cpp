/*
 * Checks the conversion of paths between absolute and relative form, and the names taken from a
 * path. Four of the five tests are tables whose rows a loop feeds to the functions: two take one
 * conversion each, one crosses forms of path with forms of base in both directions, and one covers
 * the names. The remaining test chains both conversions and probes the length limit. Return value
 * and output text are checked separately, since a refused conversion must still hand back the path
 * as given.
 */
#include "Paths.h"

#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The base is the configuration file itself, not its folder: nav.xml is dropped before a path is
// related to it.
struct ConversionCase {
    const char16_t* path;
    const char16_t* base;
    const char16_t* expected; // the result, which is the path itself when it does not convert
    // The return value, which does not mean that the text changed: MakeAbsolutePath returns true
    // for D:\d.scr and hands it back as it is.
    bool converted;
};

std::string Show(const ConversionCase& c) {
    return platform::WideToNarrow(c.path) + " against " + platform::WideToNarrow(c.base);
}

// The configuration file's examples, each with its POSIX twin.
TEST(MakeRelativePath, RelatesToTheConfigurationFilesFolder) {
    // Drive and UNC paths compare without regard to case and keep their own spelling:
    // c:\proj\SCREENS\a.scr against C:\Proj\nav.xml gives .\SCREENS\a.scr. POSIX names compare
    // exactly, so PROJ is a sibling of proj, reached through ../PROJ.
    const ConversionCase cases[] = {
        {u"C:\\Proj\\Screens\\a.scr", u"C:\\Proj\\nav.xml", u".\\Screens\\a.scr", true},
        {u"C:\\Proj\\b.scr", u"C:\\Proj\\nav.xml", u".\\b.scr", true},
        {u"C:\\Other\\c.scr", u"C:\\Proj\\nav.xml", u"..\\Other\\c.scr", true},
        {u"c:\\proj\\SCREENS\\a.scr", u"C:\\Proj\\nav.xml", u".\\SCREENS\\a.scr", true},
        {u"D:\\d.scr", u"C:\\Proj\\nav.xml", u"D:\\d.scr", false},
        {u".\\a.scr", u"C:\\Proj\\nav.xml", u".\\a.scr", false},
        {u"\\\\srv\\share\\S\\a.scr", u"\\\\SRV\\Share\\nav.xml", u".\\S\\a.scr", true},
        {u"/home/ana/proj/Screens/a.scr", u"/home/ana/proj/nav.xml", u"./Screens/a.scr", true},
        {u"/home/ana/proj/b.scr", u"/home/ana/proj/nav.xml", u"./b.scr", true},
        {u"/home/ana/other/c.scr", u"/home/ana/proj/nav.xml", u"../other/c.scr", true},
        {u"/home/ana/PROJ/b.scr", u"/home/ana/proj/nav.xml", u"../PROJ/b.scr", true},
        {u"./a.scr", u"/home/ana/proj/nav.xml", u"./a.scr", false},
        {u"C:\\Proj\\a.scr", u"/home/ana/proj/nav.xml", u"C:\\Proj\\a.scr", false},
        // Logical names belong to the host's run-time and are never touched.
        {u"SITE:\\Screens\\a.scr", u"C:\\Proj\\nav.xml", u"SITE:\\Screens\\a.scr", false},
        {u"SITE:/Screens/a.scr", u"/home/ana/proj/nav.xml", u"SITE:/Screens/a.scr", false},
        // A document never saved has no base.
        {u"C:\\Proj\\a.scr", u"", u"C:\\Proj\\a.scr", false},
        {u"", u"C:\\Proj\\nav.xml", u"", false},
    };
    for (const ConversionCase& c : cases) {
        // No row expects this text, so a function that returns without writing its output fails
        // the second check, even when it rightly refuses.
        std::u16string result = u"stale";
        EXPECT_EQ(navdov::MakeRelativePath(c.path, c.base, result), c.converted) << Show(c);
        EXPECT_EQ(result, c.expected) << Show(c);
    }
}

TEST(MakeAbsolutePath, ResolvesAgainstTheConfigurationFilesFolder) {
    // An absolute path succeeds on any drive, with . and .. resolved. A relative one takes the
    // separators of the base, so .\Screens\a.scr gets slashes under /home/ana/proj. D:a.scr names
    // a drive but no root, so it is refused.
    const ConversionCase cases[] = {
        {u".\\Screens\\a.scr", u"C:\\Proj\\nav.xml", u"C:\\Proj\\Screens\\a.scr", true},
        {u"..\\Other\\c.scr", u"C:\\Proj\\nav.xml", u"C:\\Other\\c.scr", true},
        {u"D:\\d.scr", u"C:\\Proj\\nav.xml", u"D:\\d.scr", true},
        {u"C:\\A\\..\\Proj\\.\\a.scr", u"C:\\Proj\\nav.xml", u"C:\\Proj\\a.scr", true},
        {u".\\Screens\\a.scr", u"/home/ana/proj/nav.xml", u"/home/ana/proj/Screens/a.scr", true},
        {u"./Screens/a.scr", u"/home/ana/proj/nav.xml", u"/home/ana/proj/Screens/a.scr", true},
        {u"../other/c.scr", u"/home/ana/proj/nav.xml", u"/home/ana/other/c.scr", true},
        {u"/srv/d.scr", u"/home/ana/proj/nav.xml", u"/srv/d.scr", true},
        {u"D:\\d.scr", u"/home/ana/proj/nav.xml", u"D:\\d.scr", true},
        {u"SITE:\\Screens\\a.scr", u"C:\\Proj\\nav.xml", u"SITE:\\Screens\\a.scr", false},
        {u".\\a.scr", u"", u".\\a.scr", false},
        {u"", u"C:\\Proj\\nav.xml", u"", false},
        {u"D:a.scr", u"C:\\Proj\\nav.xml", u"D:a.scr", false},
    };
    for (const ConversionCase& c : cases) {
        std::u16string result = u"stale";
        EXPECT_EQ(navdov::MakeAbsolutePath(c.path, c.base, result), c.converted) << Show(c);
        EXPECT_EQ(result, c.expected) << Show(c);
    }
}

// Every form of path against every form of base. The names are chosen so that reading a path in
// the base's form would relate it (\\plantsrv\proj as /plantsrv/proj): only a path of the
// base's root converts to relative, and an absolute path keeps its own form.
TEST(PathConversion, APathOfAnotherRootIsNeverRelatedAndKeepsItsForm) {
    const char16_t* const posixBase = u"/plantsrv/proj/nav.xml";
    const char16_t* const driveBase = u"C:\\plantsrv\\proj\\nav.xml";
    const char16_t* const uncBase = u"\\\\plantsrv\\proj\\nav.xml";
    const char16_t* const posix = u"/plantsrv/proj/S/Main.scr";
    const char16_t* const drive = u"C:\\plantsrv\\proj\\S\\Main.scr";
    const char16_t* const unc = u"\\\\plantsrv\\proj\\S\\Main.scr";
    // Takes its root from the base: C:\S\Main.scr under the drive base, /S/Main.scr under the
    // POSIX one and \\plantsrv\proj\S\Main.scr under the UNC one, where the share is the root.
    const char16_t* const driveRoot = u"\\S\\Main.scr"; // the root of the current drive
    const char16_t* const stationRelative = u".\\S\\Main.scr";
    const char16_t* const posixRelative = u"./S/Main.scr";
    // The leading slash decides the form, not the backslash further on, so the absolute result has
    // slashes only, even against the drive base.
    const char16_t* const mixed = u"/plantsrv/proj/S\\Main.scr"; // the POSIX root
    const struct {
        const char16_t* base;
        const char16_t* path;
        const char16_t* relative; // null: the path stays and is not converted
        const char16_t* absolute;
    } cases[] = {
        {posixBase, posix, u"./S/Main.scr", posix},
        {posixBase, drive, nullptr, drive},
        {posixBase, unc, nullptr, unc},
        {posixBase, driveRoot, nullptr, u"/S/Main.scr"},
        {posixBase, stationRelative, nullptr, posix},
        {posixBase, posixRelative, nullptr, posix},
        {posixBase, mixed, u"./S/Main.scr", posix},
        {driveBase, posix, nullptr, posix},
        {driveBase, drive, u".\\S\\Main.scr", drive},
        {driveBase, unc, nullptr, unc},
        {driveBase, driveRoot, nullptr, u"C:\\S\\Main.scr"},
        {driveBase, stationRelative, nullptr, drive},
        {driveBase, posixRelative, nullptr, drive},
        {driveBase, mixed, nullptr, posix},
        {uncBase, posix, nullptr, posix},
        {uncBase, drive, nullptr, drive},
        {uncBase, unc, u".\\S\\Main.scr", unc},
        {uncBase, driveRoot, nullptr, unc},
        {uncBase, stationRelative, nullptr, unc},
        {uncBase, posixRelative, nullptr, unc},
        {uncBase, mixed, nullptr, posix},
    };
    for (const auto& c : cases) {
        const std::string row =
            platform::WideToNarrow(c.path) + " against " + platform::WideToNarrow(c.base);
        // Serves both calls, so the second one has to replace what the first one wrote.
        std::u16string result;
        EXPECT_EQ(navdov::MakeRelativePath(c.path, c.base, result), c.relative != nullptr) << row;
        EXPECT_EQ(result, c.relative != nullptr ? c.relative : c.path) << row;
        EXPECT_TRUE(navdov::MakeAbsolutePath(c.path, c.base, result)) << row;
        EXPECT_EQ(result, c.absolute) << row;
    }
}

TEST(PathConversion, RoundTripsAndKeepsTheLengthLimits) {
    std::u16string relative;
    std::u16string absolute;
    // Both steps are fatal checks because the second reads the output of the first, here
    // ..\Other\S\c.scr.
    ASSERT_TRUE(navdov::MakeRelativePath(u"C:\\Other\\S\\c.scr", u"C:\\Proj\\nav.xml", relative));
    ASSERT_TRUE(navdov::MakeAbsolutePath(relative.c_str(), u"C:\\Proj\\nav.xml", absolute));
    EXPECT_EQ(absolute, u"C:\\Other\\S\\c.scr");

    // "./" and the name: 259 characters convert, 260 do not.
    const std::u16string base = u"/p/nav.xml";
    // The limit counts the result, not the input: this path has 3 + 257 = 260 characters, yet its
    // relative form has 2 + 257 = 259 and fits.
    const std::u16string fits = u"/p/" + std::u16string(257, u'n');
    const std::u16string tooLong = u"/p/" + std::u16string(258, u'n');
    EXPECT_TRUE(navdov::MakeRelativePath(fits.c_str(), base.c_str(), relative));
    EXPECT_EQ(relative.size(), 259u);
    // The string still holds the 259 characters of the call before, so the next check also proves
    // that a refusal overwrites old output.
    EXPECT_FALSE(navdov::MakeRelativePath(tooLong.c_str(), base.c_str(), relative));
    EXPECT_EQ(relative, tooLong);

    // "/p/" and the name: 259 characters resolve, 260 do not.
    EXPECT_TRUE(
        navdov::MakeAbsolutePath(std::u16string(256, u'n').c_str(), base.c_str(), absolute));
    EXPECT_EQ(absolute.size(), 259u);
    const std::u16string overLong(257, u'n');
    EXPECT_FALSE(navdov::MakeAbsolutePath(overLong.c_str(), base.c_str(), absolute));
    EXPECT_EQ(absolute, overLong);
}

// Only a dot after the last separator counts, so C:\S.dir\Menu gives Menu. The last such dot cuts:
// a.b.scr gives a.b, and .scr gives an empty name. A path ending in a separator gives two empty
// names.
TEST(NodeNameFromPath, IsTheFileNameWithoutItsLastExtension) {
    const struct {
        const char16_t* path;
        const char16_t* fileName;
        const char16_t* nodeName;
    } cases[] = {
        {u"C:\\S\\Main Menu.scr", u"Main Menu.scr", u"Main Menu"},
        {u"a.b.scr", u"a.b.scr", u"a.b"},
        {u"Menu", u"Menu", u"Menu"},
        {u".scr", u".scr", u""},
        {u"C:\\S.dir\\Menu", u"Menu", u"Menu"},
        {u"/home/ana/Screens/Main.scr", u"Main.scr", u"Main"},
        {u"\\\\srv\\share\\x.y.scr", u"x.y.scr", u"x.y"},
        {u"C:\\S\\", u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(navdov::FileNameOf(c.path), c.fileName) << platform::WideToNarrow(c.path);
        EXPECT_EQ(navdov::NodeNameFromPath(c.path), c.nodeName) << platform::WideToNarrow(c.path);
    }
}

} // namespace
