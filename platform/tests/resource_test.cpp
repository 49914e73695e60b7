/*
 * Looks up entries in the built resource table by id or name and type, and decodes its strings,
 * version pairs and toolbars. A miss gives a null pointer, an empty string or false, and a null
 * table or entry counts as a miss. Malformed data comes from entries put together by hand in the
 * tests, since the built table holds only well-formed ones.
 */
#include "platform/resource.h"

#include <gtest/gtest.h>

#include <string>

using platform::FindResource;
using platform::kModuleResources;

// The table is the one dovrc built from tests/data/test.rc.
TEST(ModuleResources, FindsResourcesByIdOrNameAndType) {
    const platform::ResourceEntry* bitmap =
        FindResource(&kModuleResources, 7u, platform::RT_BITMAP);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->size, 70u);
    // "BM" opens a BMP file, so the data still includes the file header.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bitmap->data), 2), "BM");

    EXPECT_NE(FindResource(&kModuleResources, "strip", platform::RT_BITMAP), nullptr)
        << "names compare ignoring case";
    EXPECT_NE(FindResource(&kModuleResources, "TestBar", platform::RT_TOOLBAR), nullptr);

    struct Miss {
        const char* what;
        const platform::ResourceEntry* found;
    };
    // An entry found by name carries the id 0, as the hand-made toolbar entry further down does. A
    // search for id 0 must therefore not return the first named bitmap.
    const Miss misses[] = {
        {"wrong type for the id", FindResource(&kModuleResources, 7u, platform::RT_TOOLBAR)},
        {"unknown id", FindResource(&kModuleResources, 8u, platform::RT_BITMAP)},
        {"a name is not an id 0", FindResource(&kModuleResources, 0u, platform::RT_BITMAP)},
        {"wrong type for the name", FindResource(&kModuleResources, "Strip", platform::RT_TOOLBAR)},
        {"null name", FindResource(&kModuleResources, nullptr, platform::RT_BITMAP)},
        {"null table", FindResource(nullptr, 7u, platform::RT_BITMAP)},
    };
    for (const Miss& miss : misses) {
        EXPECT_EQ(miss.found, nullptr) << miss.what;
    }
}

TEST(ModuleResources, StringsByIdInUtf16) {
    EXPECT_EQ(std::u16string(platform::FindString(&kModuleResources, 1)), u"one\nline two");
    EXPECT_EQ(std::u16string(platform::FindString(&kModuleResources, 3)), u"three");
    // The ids have a gap at 2 and end at 3: a missing id gives null and not a neighbouring string.
    EXPECT_EQ(platform::FindString(&kModuleResources, 2), nullptr);
    EXPECT_EQ(platform::FindString(&kModuleResources, 4), nullptr);
    EXPECT_EQ(platform::FindString(nullptr, 1), nullptr);
}

TEST(ModuleResources, VersionStringsByExactKey) {
    EXPECT_EQ(platform::GetVersionString(&kModuleResources, "FileDescription"),
              "Platform test resources");
    EXPECT_EQ(platform::GetVersionString(&kModuleResources, "FileVersion"), "1.2.3");
    EXPECT_EQ(platform::GetVersionString(&kModuleResources, "fileversion"), "");
    // "File" begins two of the keys, so a comparison by prefix would find a value here.
    EXPECT_EQ(platform::GetVersionString(&kModuleResources, "File"), "");
    EXPECT_EQ(platform::GetVersionString(nullptr, "FileVersion"), "");

    // Version data cut short: the pair it cuts is not read.
    const unsigned char cut[] = {'K', 0, 'v', 'a', 'l'};
    // The key K is whole, but the data ends after "val" without the terminating null. Reading on
    // to find one would leave the five bytes.
    const platform::ResourceEntry entry{platform::RT_VERSION, 1, nullptr, cut, sizeof cut};
    const platform::ResourceTable table{&entry, 1, nullptr, nullptr, 0};
    EXPECT_EQ(platform::GetVersionString(&table, "K"), "");
}

TEST(ModuleResources, DecodesToolbarsAndRefusesMalformedOnes) {
    platform::Toolbar toolbar;
    ASSERT_TRUE(platform::DecodeToolbar(
        FindResource(&kModuleResources, "TESTBAR", platform::RT_TOOLBAR), toolbar));
    EXPECT_EQ(toolbar.buttonWidth, 16);
    EXPECT_EQ(toolbar.buttonHeight, 15);
    EXPECT_EQ(toolbar.items, (std::vector<std::uint16_t>{57600, 0, 57667}));

    struct Case {
        const char* what;
        std::vector<unsigned char> data;
    };
    // The data is a row of 16-bit words, low byte first: version, width, height, count, then the
    // items. A count of 2 needs four bytes of items where the third row has two, and the last row
    // has two bytes that its count of 0 does not cover.
    const Case bad[] = {
        {"too short", {1, 0, 16, 0, 15, 0}},
        {"wrong version", {2, 0, 16, 0, 15, 0, 0, 0}},
        {"count beyond the data", {1, 0, 16, 0, 15, 0, 2, 0, 1, 0}},
        {"data beyond the count", {1, 0, 16, 0, 15, 0, 0, 0, 1, 0}},
    };
    for (const Case& c : bad) {
        const platform::ResourceEntry entry{platform::RT_TOOLBAR, 0, "X", c.data.data(),
                                            c.data.size()};
        // A copy takes the decode, so that the good toolbar stays as the reference: a refused
        // decode must leave its output as it was.
        platform::Toolbar unchanged = toolbar;
        EXPECT_FALSE(platform::DecodeToolbar(&entry, unchanged)) << c.what;
        EXPECT_EQ(unchanged.items, toolbar.items) << c.what;
    }
    EXPECT_FALSE(platform::DecodeToolbar(nullptr, toolbar));
}
