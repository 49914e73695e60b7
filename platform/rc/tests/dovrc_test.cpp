/*
 * Feeds short inputs to the two readers and the table generator and compares the entries, bytes or
 * messages that come out. Language texts are passed as strings, while the script tests need real
 * files and so share a fixture that gives each of them a fresh folder. The error cases stand in
 * tables of input and expected message, so a new case is one more row.
 */
#include "dovrc.h"
#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using dovrc::Errors;
using dovrc::ParseLanguageText;
using dovrc::ParseResourceScript;

namespace {

// An id that is not there gives a visible marker, so the comparison fails with a readable text.
std::u16string TextOf(const std::vector<dovrc::StringEntry>& entries, std::uint32_t id) {
    for (const auto& entry : entries) {
        if (entry.id == id) {
            return entry.text;
        }
    }
    return u"<missing>";
}

// One text for the whole list lets a failed comparison print each message; an empty text means
// there were no errors.
std::string Joined(const Errors& errors) {
    std::string all;
    for (const auto& error : errors) {
        all += error + "\n";
    }
    return all;
}

// A folder of its own for the files a script names, removed with its files afterwards.
class ScriptFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/dovrc_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { testsupport::RemoveTree(folder); }
    std::string Write(const std::string& name, const std::string& content) {
        std::string path = folder + "/" + name;
        // The temporary stream closes at the end of the statement, so the file is complete before
        // its path is handed out.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    dovrc::ResourceSet Parse(const std::string& script, Errors& errors) {
        // The parser gets the script as text; the path serves for its messages and gives the
        // folder in which the named files are looked up.
        return ParseResourceScript(script, Write("res.rc", script), errors);
    }

    std::string folder;
};

// The smallest BMP the script accepts: file header and the start of an info header.
std::string MiniBmp() {
    std::string bmp = "BM";
    // 54 bytes are a 14-byte file header and a 40-byte info header. The 40 at offset 14 is the low
    // byte of the header size that the reader checks.
    bmp.resize(54, '\0');
    bmp[14] = 40;
    return bmp;
}

} // namespace

TEST(LanguageText, DecodesEscapesContinuationsAndLineEnds) {
    // The literal is broken off after \x9F because a hex escape takes in every hex digit that
    // follows, and the e of the word would become part of it.
    const std::string file = "\xEF\xBB\xBF"
                             "# a comment\r\n"
                             "   # an indented comment\n"
                             "\n"
                             "5017 Node\\nA menu entry   \r\n"
                             "5 \\sleading and trailing\\s\n"
                             "6\ttab\\tand \\\\ backslash\n"
                             "7 first \\\n"
                             "  # kept, not a comment\\n\\\n"
                             "last\n"
                             "8 ends in a backslash \\\\\n"
                             "9 Gr\xC3\xBC\xC3\x9F"
                             "e \xF0\x9F\x98\x80";
    Errors errors;
    const auto entries = ParseLanguageText(file, "de.txt", errors);
    EXPECT_EQ(Joined(errors), "");
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries.front().id, 5u) << "entries are sorted by id";
    EXPECT_EQ(TextOf(entries, 5017), u"Node\nA menu entry");
    // Plain blanks at the end of a line are cut, as entry 5017 shows, so \s is the way to keep one
    // at either end.
    EXPECT_EQ(TextOf(entries, 5), u" leading and trailing ");
    EXPECT_EQ(TextOf(entries, 6), u"tab\tand \\ backslash");
    // The blank before the continuation and the two that indent the next line all stay, which
    // makes three. A # on a continued line is text.
    EXPECT_EQ(TextOf(entries, 7), u"first   # kept, not a comment\nlast");
    // The two backslashes at the end of the line are one escaped backslash, not a continuation, so
    // entry 9 starts on the next line.
    EXPECT_EQ(TextOf(entries, 8), u"ends in a backslash \\");
    // This entry has no newline after it, and its last character lies outside the 16-bit range, so
    // it takes two UTF-16 units.
    EXPECT_EQ(TextOf(entries, 9), u"Gr\u00fc\u00dfe \U0001F600");
}

TEST(LanguageText, ReportsEachErrorWithFileAndLine) {
    struct Case {
        std::string file;
        std::string errors;
    };
    // An error in a continued entry carries the line it stands on, not the line of the id. The id
    // of twenty nines does not fit 64 bits, yet the message must repeat its digits. ED A0 80 would
    // encode a surrogate, which UTF-8 forbids. The last row proves that reading goes on after an
    // error.
    const Case cases[] = {
        {"1 one\n1 again\n", "en.txt:2: string id 1 is already defined on line 1\n"},
        {"x text\n", "en.txt:1: expected a string id (decimal) at the start of the line\n"},
        {"\n12\n", "en.txt:2: string id 12 has no text\n"},
        {"12abc\n", "en.txt:1: expected a space or tab after the string id\n"},
        {"65536 big\n", "en.txt:1: string id 65536 is out of range (0 to 65535)\n"},
        {"99999999999999999999 big\n",
         "en.txt:1: string id 99999999999999999999 is out of range (0 to 65535)\n"},
        {"3 a \\q b\n", "en.txt:1: unknown escape \"\\q\"\n"},
        {"3 a \\\n  \\x\n", "en.txt:2: unknown escape \"\\x\"\n"},
        {"# c\n3 a \\\n", "en.txt:2: the last line continues past the end of the file\n"},
        {"3 bad \xC3(\n", "en.txt:1: the text is not valid UTF-8\n"},
        {"3 surrogate \xED\xA0\x80\n", "en.txt:1: the text is not valid UTF-8\n"},
        {"1 a\nx\n2 b\n2 c\n", "en.txt:2: expected a string id (decimal) at the start of the "
                               "line\nen.txt:4: string id 2 is already defined on line 3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Errors errors;
        ParseLanguageText(c.file, "en.txt", errors);
        EXPECT_EQ(Joined(errors), c.errors);
    }
}

TEST_F(ScriptFolder, ReadsEveryKindOfResource) {
    Write("pic.bmp", MiniBmp());
    Write("texts.txt", "5052 Plug-in\n");
    Errors errors;
    const auto set = Parse("// resources\n"
                           "#comment line\n"
                           "5500 BITMAP \"pic.bmp\"\n"
                           "PLUGINTOOLBAR BITMAP \"pic.bmp\"\n"
                           "PLUGINTOOLBAR TOOLBAR 16 15 { 57600 0\n 57667 }\n"
                           "VERSIONINFO { \"FileDescription\" \"A \\\"quoted\\\" text\" "
                           "\"FileVersion\" \"1.0.0\" }\n"
                           "STRINGTABLE \"texts.txt\" // trailing comment\n",
                           errors);
    ASSERT_EQ(Joined(errors), "");
    // PLUGINTOOLBAR counts twice, as a BITMAP and as a TOOLBAR, because the type is part of what
    // makes a resource unique. The resources keep the order of the script, which the indexes below
    // rely on.
    ASSERT_EQ(set.resources.size(), 4u);
    EXPECT_EQ(set.resources[0].type, 2);
    EXPECT_EQ(set.resources[0].id, 5500u);
    EXPECT_EQ(set.resources[0].data.size(), 54u);
    EXPECT_EQ(set.resources[1].name, "PLUGINTOOLBAR");
    EXPECT_EQ(set.resources[1].id, 0u);
    // The words are 1, 16, 15 and the count 3, then the ids, each with its low byte first: 57600
    // is 0xE100, 0 stays 0, and 57667 is 0xE143.
    const std::vector<unsigned char> toolbar = {1, 0,    16,   0, 15, 0,    3,
                                                0, 0x00, 0xE1, 0, 0,  0x43, 0xE1};
    EXPECT_EQ(set.resources[2].type, 241);
    EXPECT_EQ(set.resources[2].data, toolbar);
    // The length is given because the text holds zero bytes: 16 + 16 + 12 + 6 = 50. The zero
    // before 1.0.0 is written with three octal digits, or the 1 would be read as part of the
    // escape.
    const std::string version("FileDescription\0A \"quoted\" text\0FileVersion\0001.0.0\0", 50);
    EXPECT_EQ(std::string(set.resources[3].data.begin(), set.resources[3].data.end()), version);
    ASSERT_EQ(set.strings.size(), 1u);
    EXPECT_EQ(set.strings[0].text, u"Plug-in");
    EXPECT_EQ(set.inputs.size(), 4u) << "the script, the bitmap twice and the text file";
}

TEST_F(ScriptFolder, ReportsScriptErrorsWithFileAndLine) {
    Write("pic.bmp", MiniBmp());
    Write("not.bmp", "GIF89a and more bytes of something else");
    Write("bad.txt", "\n\n1 \\z\n");
    struct Case {
        std::string script;
        std::string error; // after "<folder>/"
    };
    const Case cases[] = {
        {"\n5500 BITMAP \"missing.bmp\"\n", "res.rc:2: cannot read \"" + folder + "/missing.bmp\""},
        {"5500 BITMAP \"not.bmp\"\n", "res.rc:1: \"not.bmp\" is not a BMP file"},
        {"5500 ICON \"pic.bmp\"\n", "res.rc:1: unknown resource type \"ICON\" (BITMAP or TOOLBAR)"},
        {"0 BITMAP \"pic.bmp\"\n", "res.rc:1: resource id 0 is out of range (1 to 65535)"},
        {"5500 BITMAP pic.bmp\n", "res.rc:1: expected a bitmap file name in quotes"},
        {"1 BITMAP \"pic.bmp\"\n1 BITMAP \"pic.bmp\"\n",
         "res.rc:2: resource 1 BITMAP is defined twice"},
        {"T TOOLBAR 16 { 1 }\n", "res.rc:1: expected the button height (0 to 65535)"},
        {"T TOOLBAR 16 15 { 1 70000 }\n", "res.rc:1: expected a command id or 0 (0 to 65535)"},
        {"T TOOLBAR 16 15 { 1\n", "res.rc:2: the toolbar's \"}\" is missing"},
        {"VERSIONINFO { \"FileVersion\" }\n", "res.rc:1: expected the key's value in quotes"},
        {"VERSIONINFO { \"Open\n", "res.rc:1: a text is not closed on its line"},
        {"STRINGTABLE \"bad.txt\"\n", "bad.txt:3: unknown escape \"\\z\""},
        {"{ }\n", "res.rc:1: expected a resource id or name, found \"{\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Errors errors;
        Parse(c.script, errors);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.front(), folder + "/" + c.error);
    }
}

TEST(GeneratedTable, HoldsEveryResourceAndString) {
    dovrc::ResourceSet set;
    set.resources.push_back({2, 7, "", {0x42, 0x4D}});
    // The quote in the name has to come out escaped, or the generated source would not compile.
    set.resources.push_back({241, 0, "NAMED\"x", {1, 0}});
    set.strings.push_back({5, u"a\u00e9"});
    const std::string module = dovrc::GenerateTable(set, dovrc::TableKind::Module, "res.rc");
    EXPECT_NE(module.find("const platform::ResourceTable platform::kModuleResources = "
                          "{kEntries, 2, kStringIds, kStrings, 1};"),
              std::string::npos)
        << module;
    EXPECT_NE(module.find("{241, 0, \"NAMED\\\"x\", kData1, sizeof kData1}"), std::string::npos);
    // The units of the string are written as numbers, with a zero at the end.
    EXPECT_NE(module.find("0x61, 0xE9, 0x00,"), std::string::npos);

    // With nothing to store, the table must hold null pointers and zero counts.
    const std::string empty =
        dovrc::GenerateTable(dovrc::ResourceSet(), dovrc::TableKind::Exported, "en.txt");
    EXPECT_NE(empty.find("extern \"C\" __attribute__((visibility(\"default\"))) const "
                         "platform::ResourceTable DovResourceTable = {nullptr, 0, nullptr, "
                         "nullptr, 0};"),
              std::string::npos)
        << empty;
}
