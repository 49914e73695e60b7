/*
 * Feeds documents to the XML reader from memory and from files, and checks the tree, the result
 * code and the failure detail that each read leaves. A result of zero covers both a complete read
 * and one where building stopped at an element the reader would not take; Failed() tells the two
 * apart, while a nonzero result leaves no root. The table-driven tests put each input through the
 * same helpers at several block sizes, so a row holds only if it holds however the bytes are cut.
 * The parser's allocation budget is state outside any reader, so the test that lowers it does so
 * through a guard object.
 */
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using xmltest::Written;

namespace {

const std::string kBom = "\xEF\xBB\xBF";
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

// The block sizes every read is repeated at: the last-block flag and UTF-8 sequences split
// across blocks must make no difference.
const std::vector<std::size_t> kBlockSizes = {1, 2, 3, 7, 4096, 0 /* whole file */};

std::string Document(const std::string& content) {
    return kBom + kDeclaration + "<Config name=\"R\" version=\"1\">\r\n" + content +
           "</Config>\r\n";
}

// A block size of 0 in the tables becomes one byte more than the input, so a single block holds
// the whole document with room to spare. An empty input still gets a block of 1.
int ReadAt(CDovXMLReader& reader, const std::string& bytes, std::size_t blockSize) {
    reader.SetBlockSize(blockSize != 0 ? blockSize : bytes.size() + 1);
    return reader.ReadBytes(bytes);
}

TEST(XmlReader, WrittenDocumentReadsBackEqualAtEveryBlockSize) {
    xmltest::CTempFolder folder;
    const auto original = xmltest::MakeSampleDocument();
    original->SetHandler(u"handler \u00e9");
    original->SetVersion(-1);
    // U+1F600 lies outside the basic plane: two units in memory and four bytes in UTF-8. Blocks of
    // 1, 2 and 3 bytes therefore cut through the character.
    CDovXMLItem* font = xmltest::AddKey(*original, u"Font", u"font", u"Sans \U0001F600");
    font->SetFontSize(u"-12");
    font->SetFontCharset(u"0");
    ASSERT_EQ(WriteConfigFile(folder.WideFile("nav.xml").c_str(), original.get()), 0);
    const std::string written = xmltest::FileBytes(folder.File("nav.xml"));

    // A reference made by one load of the same bytes. The file's own text would not do, because a
    // load can reverse items that share a bucket; two trees that were each loaded once from the
    // same bytes must write the same text.
    CDovXMLReader again;
    ASSERT_EQ(again.ReadBytes(written), 0);
    for (const std::size_t blockSize : kBlockSizes) {
        CDovXMLReader reader;
        // The same rule for 0 as in ReadAt, repeated here because this read takes a path instead
        // of bytes.
        reader.SetBlockSize(blockSize != 0 ? blockSize : written.size() + 1);
        ASSERT_EQ(reader.Read(folder.WideFile("nav.xml").c_str()), 0) << "block " << blockSize;
        EXPECT_FALSE(reader.Failed());
        const CDovXMLConfig* root = reader.Root();
        ASSERT_NE(root, nullptr);
        xmltest::ExpectSameTree(*original, *root);
        EXPECT_STREQ(reinterpret_cast<const char*>(root->GetHandler()),
                     reinterpret_cast<const char*>(original->GetHandler()));
        EXPECT_EQ(root->GetVersion(), -1);
        // The same bytes as any other read of them: the block size changes nothing.
        EXPECT_EQ(Written(*root), Written(*again.Root())) << "block " << blockSize;
    }
}

TEST(XmlReader, WhatTheFileDoesNotCarryComesBackAtItsDefault) {
    CDovXMLConfig original(u"R", u"", 0);
    // Each property set below differs from the value expected after the read, so one that did
    // reach the file would show up as a failed check.
    CDovXMLContainer* box = xmltest::AddBox(original, u"B", u"T", 4);
    box->hidden = true;
    box->hostFlag1 = true;
    CDovXMLItem* item = xmltest::AddKey(*box, u"Colour", u"color", u"5");
    item->hidden = true;
    item->hostFlag2 = true;
    item->SetUserData(42);
    item->SetFilter(u"*.*"); // not written for a colour
    item->SetMin(u"1");
    auto cab = std::make_unique<CDovXMLAggregate>(u"Cab");
    // A Cab's type is among the things lost: after the read it is empty, although the Cab itself
    // is found by its name.
    cab->SetType(u"List");
    box->AddAggregate(cab.release());

    CDovXMLReader reader;
    ASSERT_EQ(reader.ReadBytes(Written(original)), 0);
    ASSERT_NE(reader.Root(), nullptr);
    const CDovXMLContainer* readBox = reader.Root()->GetContainerAt(0);
    ASSERT_NE(readBox, nullptr);
    EXPECT_FALSE(readBox->hidden);
    EXPECT_FALSE(readBox->hostFlag1);
    const CDovXMLItem* readItem = readBox->FindItem(u"Colour");
    ASSERT_NE(readItem, nullptr);
    EXPECT_FALSE(readItem->hidden);
    EXPECT_FALSE(readItem->hostFlag2);
    EXPECT_EQ(readItem->GetUserData(), 0);
    EXPECT_EQ(readItem->Filter(), u"");
    EXPECT_EQ(readItem->Min(), u"");
    EXPECT_EQ(readItem->GetFlags(), 0U);
    const CDovXMLAggregate* readCab = readBox->FindAggregate(u"Cab");
    ASSERT_NE(readCab, nullptr);
    EXPECT_EQ(readCab->Type(), u"");
}

// The writer carries white-space controls as references, so values keep them; raw ones in a
// file from elsewhere are still normalised to spaces, as XML reading does.
TEST(XmlReader, LineBreaksAndTabsInValuesSurviveASaveAndLoad) {
    // Holds a CR LF pair, a lone LF, a tab and a lone CR. Written raw, none of them would come
    // back as itself, since XML turns line ends into LF and then turns white space in attribute
    // values into spaces.
    const std::u16string text = u"line one\r\nline two\n\tindented\rend";
    CDovXMLConfig original(u"R\nS", u"", 0);
    xmltest::AddKey(original, u"Description", u"string", text.c_str());
    CDovXMLReader reader;
    ASSERT_EQ(reader.ReadBytes(Written(original)), 0);
    ASSERT_NE(reader.Root(), nullptr);
    EXPECT_EQ(reader.Root()->Name(), u"R\nS");
    const CDovXMLItem* item = reader.Root()->FindItem(u"Description");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Value(), text);

    // The CR LF in the value is raw here. XML first folds the pair into one LF and then makes that
    // LF a space, so "one" and "two" end up one space apart, not two.
    ASSERT_EQ(reader.ReadBytes(Document("<Key name=\"T\" value=\"one\r\ntwo\tthree\" "
                                        "type=\"string\"/>\r\n")),
              0);
    // Looked up again because the reader now holds the tree of the second read; the pointer from
    // the first read must not be used any more.
    item = reader.Root()->FindItem(u"T");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Value(), u"one two three");
}

TEST(XmlReader, ItemsOfOneBucketSwapPlacesAtEachLoadAndSave) {
    // "Title" and "ActionType" share a bucket; "ScreenName" has its own.
    const std::string first = Document("<Key name=\"Title\" value=\"\" type=\"string\"/>\r\n"
                                       "<Key name=\"ActionType\" value=\"\" type=\"string\"/>\r\n"
                                       "<Key name=\"ScreenName\" value=\"\" type=\"string\"/>\r\n");
    // The expected text after one load and save: the two items that share a bucket have changed
    // places, and the third stays where it was. A saved file therefore need not match its source
    // byte for byte, even when nothing was edited.
    const std::string swapped =
        Document("<Key name=\"ActionType\" value=\"\" type=\"string\"/>\r\n"
                 "<Key name=\"Title\" value=\"\" type=\"string\"/>\r\n"
                 "<Key name=\"ScreenName\" value=\"\" type=\"string\"/>\r\n");
    CDovXMLReader reader;
    ASSERT_EQ(reader.ReadBytes(first), 0);
    const std::string once = Written(*reader.Root());
    EXPECT_EQ(once, swapped);
    // The second round reverses the pair again and gives back the first text, so the order
    // alternates between two forms and does not drift.
    ASSERT_EQ(reader.ReadBytes(once), 0);
    EXPECT_EQ(Written(*reader.Root()), first);
}

// One row of the reader's edge cases: the input, the result, whether building stopped, and a
// check of the tree (null when the read keeps no document).
struct Case {
    const char* what;
    std::string input;
    // Zero when the parser got through the whole input, even if building stopped on the way; -3
    // when the input is not well-formed or its encoding is unknown.
    int result;
    // Compared only when the result is 0. In a row with another result it has no effect.
    bool failed;
    std::function<void(const CDovXMLConfig&)> check;
};

// Runs one row at every block size with a fresh reader each time, so nothing is carried from one
// read to the next. A wrong result code is reported and the loop goes on; a missing root where a
// check is due leaves this function, which skips the row's remaining sizes but not the other rows.
void ExpectCase(const Case& row) {
    for (const std::size_t blockSize : kBlockSizes) {
        CDovXMLReader reader;
        EXPECT_EQ(ReadAt(reader, row.input, blockSize), row.result)
            << row.what << ", block " << blockSize;
        // A failed parse must not hand out a partial tree, even when elements were built before
        // the error was met.
        if (row.result != 0) {
            EXPECT_EQ(reader.Root(), nullptr) << row.what;
            continue;
        }
        EXPECT_EQ(reader.Failed(), row.failed) << row.what << ", block " << blockSize;
        if (row.check) {
            ASSERT_NE(reader.Root(), nullptr) << row.what;
            // A failure inside the check is reported at the check's own line, which names neither
            // the row nor its input; the trace adds the row's name.
            SCOPED_TRACE(row.what);
            row.check(*reader.Root());
        }
    }
}

TEST(XmlReader, EdgeCases) {
    const std::vector<Case> cases = {
        {"missing attributes take their defaults",
         Document("<Box name=\"B\">\r\n<Key name=\"K\"/>\r\n</Box>\r\n<Cab/>\r\n"), 0, false,
         [](const CDovXMLConfig& root) {
             const CDovXMLContainer* box = root.GetContainerAt(0);
             ASSERT_NE(box, nullptr);
             EXPECT_EQ(box->GetIcon(), 0);
             EXPECT_EQ(box->Type(), u"");
             const CDovXMLItem* key = box->FindItem(u"K");
             ASSERT_NE(key, nullptr);
             EXPECT_EQ(key->Type(), u"string");
             EXPECT_EQ(key->Value(), u"");
             EXPECT_EQ(key->GetFlags(), 0U);
             // A Cab without a name is kept under the empty name and is found by it.
             EXPECT_NE(root.FindAggregate(u""), nullptr);
         }},
        {"a Config without version or handler", kBom + "<Config name=\"N\"></Config>", 0, false,
         [](const CDovXMLConfig& root) {
             EXPECT_EQ(root.Name(), u"N");
             EXPECT_EQ(root.GetVersion(), 0);
             EXPECT_EQ(std::u16string(root.GetHandler()), u"");
         }},
        {"numbers are read as base ten with sign and leading space",
         Document("<Box icon=\" -12x\"></Box><Key name=\"F\" flags=\"4294967295\"/>"), 0, false,
         [](const CDovXMLConfig& root) {
             // For " -12x" the leading space is skipped, the sign is taken and reading ends at the
             // x, leaving -12 and no error.
             EXPECT_EQ(root.GetContainerAt(0)->GetIcon(), -12);
             // 4294967295 is the largest unsigned 32-bit value. Read as a signed 32-bit number it
             // would not fit, so the flags have to be parsed as unsigned.
             EXPECT_EQ(root.FindItem(u"F")->GetFlags(), 0xFFFFFFFFU);
         }},
        {"Key attributes are kept whatever the type",
         Document("<Key name=\"K\" type=\"color\" values=\"v\" filter=\"f\" min=\"1\" max=\"2\" "
                  "size=\"s\" weight=\"w\" italic=\"i\" charset=\"c\" flags=\"3\"/>"),
         0, false,
         [](const CDovXMLConfig& root) {
             // The reader does not filter attributes by type. When a colour loses its filter on a
             // save and load, it is the writer that left it out.
             const CDovXMLItem* key = root.FindItem(u"K");
             ASSERT_NE(key, nullptr);
             EXPECT_EQ(key->Type(), u"color");
             EXPECT_EQ(key->Values(), u"v");
             EXPECT_EQ(key->Filter(), u"f");
             EXPECT_EQ(key->Min(), u"1");
             EXPECT_EQ(key->Max(), u"2");
             EXPECT_EQ(key->FontSize(), u"s");
             EXPECT_EQ(key->FontWeight(), u"w");
             EXPECT_EQ(key->FontItalic(), u"i");
             EXPECT_EQ(key->FontCharset(), u"c");
             EXPECT_EQ(key->GetFlags(), 3U);
         }},
        {"entities and character references read back as characters",
         Document("<Key name=\"&quot;&amp;&apos;&lt;&gt;\" value=\"&#x20AC;&#233;\"/>"), 0, false,
         [](const CDovXMLConfig& root) {
             const CDovXMLItem* key = root.FindItem(u"\"&'<>");
             ASSERT_NE(key, nullptr);
             EXPECT_EQ(key->Value(), u"\u20ac\u00e9");
         }},
        {"element names are case-sensitive",
         Document("<Key name=\"A\"/><box name=\"b\"></box><Key name=\"Z\"/>"), 0, true,
         [](const CDovXMLConfig& root) {
             // The lower-case box is an unknown element, so building stops there: A, read before
             // it, stays, and Z is never made. The input is still well-formed, which is why the
             // row expects result 0 together with a stop.
             EXPECT_NE(root.FindItem(u"A"), nullptr);
             EXPECT_EQ(root.FindItem(u"Z"), nullptr);
             EXPECT_EQ(root.GetContainerCount(), 0);
         }},
        {"an unknown element in a Box stops building there",
         Document("<Box name=\"B\"><Key name=\"before\"/><Other/><Key name=\"after\"/></Box>"
                  "<Box name=\"Later\"></Box><Key name=\"Last\"/>"),
         0, true,
         [](const CDovXMLConfig& root) {
             // The enclosing Box is in the tree although the stop came before its end tag, so the
             // tree keeps unfinished elements with whatever they had so far. A count of 1 also
             // shows that the Box named Later was not built.
             ASSERT_EQ(root.GetContainerCount(), 1);
             const CDovXMLContainer* box = root.GetContainerAt(0);
             EXPECT_NE(box->FindItem(u"before"), nullptr);
             EXPECT_EQ(box->FindItem(u"after"), nullptr);
             EXPECT_EQ(root.FindItem(u"Last"), nullptr);
         }},
        {"a namespace prefix makes another name", Document("<x:Key name=\"K\"/>"), 0, true,
         [](const CDovXMLConfig& root) { EXPECT_EQ(root.GetItemCount(), 0); }},
        {"a later Key of the same name replaces the earlier one",
         Document("<Key name=\"K\" value=\"1\"/><Key name=\"K\" value=\"2\"/>"), 0, false,
         [](const CDovXMLConfig& root) {
             EXPECT_EQ(root.GetItemCount(), 1);
             EXPECT_EQ(root.FindItem(u"K")->Value(), u"2");
         }},
        {"a later Cab of the same name replaces the earlier one and releases it",
         Document("<Cab name=\"C\"><Key name=\"a\"/><Box name=\"B\"></Box></Cab>"
                  "<Cab name=\"C\"></Cab>"),
         0, false,
         [](const CDovXMLConfig& root) {
             EXPECT_EQ(root.GetAggregateCount(), 1);
             ASSERT_NE(root.FindAggregate(u"C"), nullptr);
             // The second Cab takes the place of the first as a whole. The members are not merged,
             // so the Box inside the first one is gone.
             EXPECT_EQ(root.FindAggregate(u"C")->GetCount(), 0);
         }},
        {"a nested Config becomes the root",
         Document("<Key name=\"Outer\"/><Box name=\"B\"><Config name=\"Inner\" version=\"5\">"
                  "<Key name=\"InnerKey\"/></Config><Key name=\"AfterInner\"/></Box>"),
         0, false,
         [](const CDovXMLConfig& root) {
             // The inner document replaces the outer one as the result. Keys before its start tag
             // and after its end tag both belong elsewhere, so neither is found in it.
             EXPECT_EQ(root.Name(), u"Inner");
             EXPECT_EQ(root.GetVersion(), 5);
             EXPECT_NE(root.FindItem(u"InnerKey"), nullptr);
             EXPECT_EQ(root.FindItem(u"Outer"), nullptr);
             EXPECT_EQ(root.FindItem(u"AfterInner"), nullptr);
         }},
        {"a root that is not Config builds nothing",
         kBom + "<Box name=\"B\"><Key name=\"K\"/></Box>", 0, true, nullptr},
        {"text, comments, processing instructions and a doctype are ignored",
         kBom + "<!DOCTYPE Config>\r\n<?pi data?><!-- c --><Config name=\"N\">text<Key "
                "name=\"K\"/>more</Config>",
         0, false, [](const CDovXMLConfig& root) { EXPECT_NE(root.FindItem(u"K"), nullptr); }},
        {"an empty file", "", -3, false, nullptr},
        {"a file cut before the Config end tag", Document("<Key name=\"K\"/>").substr(0, 90), -3,
         false, nullptr},
        {"a file cut inside a UTF-8 sequence", kBom + "<Config name=\"\xC3", -3, false, nullptr},
        {"two root elements", Document("") + "<Config/>", -3, false, nullptr},
        {"a declared encoding the parser does not know",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?><Config name=\"N\"/>", -3, false,
         nullptr},
        {"ISO-8859-1 is understood",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Config name=\"\xE9\"/>", 0, false,
         [](const CDovXMLConfig& root) { EXPECT_EQ(root.Name(), u"\u00e9"); }},
    };
    for (const Case& row : cases) {
        ExpectCase(row);
    }
}

TEST(XmlReader, Utf16FileWithByteOrderMarkIsRead) {
    // The declaration says only "utf-16", so the byte order mark decides how the units are read.
    // It is the first unit of the text and goes through the same split as the rest, giving FF FE
    // in the little-endian run and FE FF in the big-endian one.
    const std::u16string text = u"\xFEFF<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n"
                                u"<Config name=\"\u00e9\u20ac\" version=\"2\"><Key name=\"K\" "
                                u"value=\"\U0001F600\"/></Config>\r\n";
    for (const bool bigEndian : {false, true}) {
        std::string bytes;
        for (const char16_t unit : text) {
            const auto high = static_cast<char>(unit >> 8);
            const auto low = static_cast<char>(unit & 0xFF);
            // The braces build a string of exactly two bytes, zero bytes included. For U+00E9 that
            // is E9 00 in little-endian order and 00 E9 in big-endian order.
            bytes += bigEndian ? std::string{high, low} : std::string{low, high};
        }
        for (const std::size_t blockSize : kBlockSizes) {
            CDovXMLReader reader;
            ASSERT_EQ(ReadAt(reader, bytes, blockSize), 0) << "block " << blockSize;
            ASSERT_NE(reader.Root(), nullptr);
            EXPECT_EQ(reader.Root()->Name(), u"\u00e9\u20ac");
            EXPECT_EQ(reader.Root()->GetVersion(), 2);
            ASSERT_NE(reader.Root()->FindItem(u"K"), nullptr);
            EXPECT_EQ(reader.Root()->FindItem(u"K")->Value(), u"\U0001F600");
        }
    }
}

TEST(XmlReader, FileResultCodes) {
    xmltest::CTempFolder folder;
    CDovXMLReader reader;
    // Positive results are errno values from before any parsing; negative ones are the reader's
    // own codes. The one reader is used for each call here, so a failed read must not spoil the
    // next.
    EXPECT_EQ(reader.Read(folder.WideFile("missing.xml").c_str()), ENOENT);
    EXPECT_EQ(reader.Read(nullptr), EINVAL);
    // A folder opens but cannot be read: the read fails before the end of the file.
    EXPECT_EQ(reader.Read(xmltest::Wide(folder.path).c_str()),
              static_cast<int>(DovXMLReadResult::ReadFailed));
    EXPECT_EQ(reader.Root(), nullptr);
    // The Config tag starts after 43 bytes and is 29 long, so a cut at 70 falls inside the version
    // value, before its closing quote.
    xmltest::PutFile(folder.File("cut.xml"), Document("").substr(0, 70));
    EXPECT_EQ(reader.Read(folder.WideFile("cut.xml").c_str()),
              static_cast<int>(DovXMLReadResult::NotWellFormed));
    EXPECT_EQ(reader.Root(), nullptr);
}

TEST(XmlReader, ResultCodesHaveNames) {
    const std::vector<std::pair<int, std::string>> rows = {
        {0, "the file was read"},
        {2, "the file cannot be opened"},
        {-1, "the XML parser cannot be created"},
        {-2, "reading the file failed before its end"},
        {-3, "the file is not well-formed XML, or its encoding is unknown"},
        {-4, "unknown result"},
    };
    for (const auto& [code, text] : rows) {
        EXPECT_EQ(DovXMLReadResultText(code), text) << code;
    }
}

// Each failure, and each stop that still reads the file, says what it was and where; the
// result codes stay what they were.
TEST(XmlReader, DetailSaysWhatStoppedTheReadAndWhere) {
    using What = CDovXMLReadDetail::What;
    struct Row {
        std::string bytes;
        int result;
        What what;
        // Counted from 1, with 0 for both when there is no place to report. The byte order mark
        // takes up no column.
        std::uint64_t line;
        std::uint64_t column;
        std::string element;
        std::string described;
    };
    // Columns worked out: the encoding name starts after 30 characters of the declaration, so at
    // column 31; the mismatched end tag is reported at its name, behind the two characters "</",
    // so at column 3; Note stands behind two spaces, also column 3. The row at index 4 is used
    // again below, so new rows belong after it.
    const std::vector<Row> rows = {
        {Document("<Key name=\"K\" value=\"\" type=\"string\"/>\r\n"), 0, What::None, 0, 0, "",
         "the file was read"},
        {Document("<Box type=\"Node\" name=\"B\" icon=\"8\">\r\n</Cab>\r\n"), -3,
         What::NotWellFormed, 4, 3, "",
         "not well-formed XML (a broken or cut file) at line 4, column 3: mismatched tag"},
        {Document("").substr(0, 70), -3, What::NotWellFormed, 2, 1, "",
         "not well-formed XML (a broken or cut file) at line 2, column 1: unclosed token"},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<Config name=\"R\"/>\r\n", -3,
         What::UnsupportedEncoding, 1, 31, "",
         "the file's encoding \"windows-1252\" is not supported (UTF-8, UTF-16, ISO-8859-1 and "
         "US-ASCII are) at line 1, column 31"},
        {Document("<Key name=\"A\" value=\"\" type=\"string\"/>\r\n\r\n  <Note text=\"x\"/>\r\n"),
         0, What::UnknownElement, 5, 3, "Note",
         "unknown element <Note> at line 5, column 3; the rest of the file was not read"},
        {kBom + kDeclaration + "<Key name=\"K\"/>\r\n", 0, What::NoEnclosingElement, 2, 1, "Key",
         "element <Key> at line 2, column 1 is outside any Config, Box or Cab; the rest of the "
         "file was not read"},
    };
    for (const Row& row : rows) {
        CDovXMLReader reader;
        EXPECT_EQ(reader.ReadBytes(row.bytes), row.result) << row.described;
        const CDovXMLReadDetail& detail = reader.Detail();
        EXPECT_EQ(detail.what, row.what) << row.described;
        EXPECT_EQ(detail.line, row.line) << row.described;
        EXPECT_EQ(detail.column, row.column) << row.described;
        EXPECT_EQ(detail.element, row.element) << row.described;
        EXPECT_EQ(detail.Describe(), row.described);
        // Failed() means that building stopped while the parse went on to the end. A broken file
        // gives false here and shows itself only through the result code.
        EXPECT_EQ(reader.Failed(), row.what != What::None && row.result == 0) << row.described;
    }

    // The configuration-file object passes the reader's detail on.
    xmltest::CTempFolder folder;
    CDovXMLConfigFile file;
    EXPECT_EQ(file.Load(folder.WideFile("missing.xml").c_str()), ENOENT);
    EXPECT_EQ(file.LoadDetail().what, What::CannotOpen);
    EXPECT_EQ(file.LoadDetail().error, ENOENT);
    // The system's message is fetched, not spelled out, because its wording depends on the
    // platform and locale.
    EXPECT_EQ(file.LoadDetail().Describe(),
              "the file cannot be opened: " + std::string(std::strerror(ENOENT)));
    xmltest::PutFile(folder.File("unknown.xml"), rows[4].bytes);
    EXPECT_EQ(file.Load(folder.WideFile("unknown.xml").c_str()), 0);
    EXPECT_EQ(file.LoadDetail().what, What::UnknownElement);
    EXPECT_EQ(file.LoadDetail().line, 5U);
    // The loaded tree is the caller's to delete; the file object going out of scope must not
    // delete it too.
    delete file.root;
}

// Restores an unlimited parser budget however the test ends.
struct ParserBudget {
    // Not tied to a reader: the budget applies to parsers made while the guard lives. Both uses
    // declare it before the reader, so the reader is destroyed first, still under the limit.
    explicit ParserBudget(long allocations) {
        objmodel::detail::SetParserAllocationBudget(allocations);
    }
    ~ParserBudget() { objmodel::detail::SetParserAllocationBudget(-1); }
};

TEST(XmlReader, ParserRunningOutOfMemoryFailsCleanly) {
    const std::string bytes = Written(*xmltest::MakeSampleDocument());
    CDovXMLReader plain;
    ASSERT_EQ(plain.ReadBytes(bytes), 0);
    // Taken from a read without a limit, not from the sample itself, so that it has gone through
    // one load like the tree it is compared with.
    const std::string expected = Written(*plain.Root());
    {
        // With no allocation allowed the parser cannot even be made, which is result -1 and not a
        // parse error.
        const ParserBudget none(0);
        CDovXMLReader reader;
        EXPECT_EQ(reader.ReadBytes(bytes), static_cast<int>(DovXMLReadResult::ParserNotCreated));
        EXPECT_EQ(reader.Root(), nullptr);
    }
    // Raise the budget one allocation at a time until the read succeeds: each failure is a
    // clean result code, with nothing built kept (the sanitizer build checks for leaks).
    bool succeeded = false;
    // The upper bound only keeps a reader that never succeeds from looping for ever; the check
    // after the loop turns that case into a failure.
    for (long budget = 1; budget < 1000 && !succeeded; ++budget) {
        const ParserBudget limited(budget);
        CDovXMLReader reader;
        reader.SetBlockSize(64);
        const int result = reader.ReadBytes(bytes);
        if (result == 0) {
            succeeded = true;
            ASSERT_NE(reader.Root(), nullptr);
            EXPECT_EQ(Written(*reader.Root()), expected);
        } else {
            // -1 means memory ran out while the parser was being made, -3 that it ran out during
            // the parse. A broken file gives -3 as well, so only the detail tells the two apart.
            EXPECT_TRUE(result == -1 || result == -3) << "budget " << budget << ": " << result;
            EXPECT_EQ(reader.Root(), nullptr);
            // Running out of memory is said as such, never as a broken file.
            const CDovXMLReadDetail::What what = reader.Detail().what;
            EXPECT_TRUE(what == (result == -1 ? CDovXMLReadDetail::What::ParserNotCreated
                                              : CDovXMLReadDetail::What::OutOfMemory))
                << "budget " << budget << ": " << reader.Detail().Describe();
        }
    }
    EXPECT_TRUE(succeeded);
}

TEST(XmlReader, DeepNestingStopsAtTheDepthLimitAndTheTreeSurvivesEveryWalk) {
    constexpr int kDepth = 1000000;
    std::string bytes = "<Config name=\"N\">";
    // A level takes 11 bytes, 5 for the start tag and 6 for the end tag. Twelve for each, plus 64
    // for the outer parts, lets the string grow to about 11 MB without moving.
    bytes.reserve(static_cast<std::size_t>(kDepth) * 12 + 64);
    for (int i = 0; i < kDepth; ++i) {
        bytes += i % 2 == 0 ? "<Box>" : "<Cab>";
    }
    // Counts down so that the innermost element closes first: level 999999 is odd and was opened
    // as a Cab.
    for (int i = kDepth - 1; i >= 0; --i) {
        bytes += i % 2 == 0 ? "</Box>" : "</Cab>";
    }
    bytes += "<Key name=\"AfterTheDeepPart\"/></Config>";

    CDovXMLReader reader;
    ASSERT_EQ(reader.ReadBytes(bytes), 0);
    EXPECT_TRUE(reader.Failed());
    EXPECT_EQ(reader.Detail().what, CDovXMLReadDetail::What::TooDeep);
    // With the Config as level 1, even levels are Boxes and odd ones Cabs. The element refused is
    // level kMaxDepth + 1, a Cab only while the limit is even; an odd limit would make it a Box.
    EXPECT_EQ(reader.Detail().element, "Cab");
    // Takes the tree over from the reader, so its release at this depth is part of the test as
    // well.
    std::unique_ptr<CDovXMLConfig> root(reader.TakeRoot());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->FindItem(u"AfterTheDeepPart"), nullptr);

    // Count the levels that were built: the Config and the objects below it.
    int depth = 1;
    const CDovXMLObj* level = root->GetContainerAt(0);
    while (level != nullptr) {
        ++depth;
        // The elements have no names, so the Cab inside a Box is found under the empty name. A Box
        // without one gives null and ends the walk.
        if (const auto* box = dynamic_cast<const CDovXMLContainer*>(level)) {
            level = box->FindAggregate(u"");
        } else {
            const auto* cab = dynamic_cast<const CDovXMLAggregate*>(level);
            // The count is looked at first, so an empty Cab ends the walk without asking for a
            // member it does not have.
            level = cab != nullptr && cab->GetCount() != 0 ? cab->GetAt(0) : nullptr;
        }
    }
    EXPECT_EQ(depth, CDovXMLReader::kMaxDepth);

    // Every object here has at most one child, so there is no order for a load to change and the
    // texts can be compared directly, even after the further read below.
    const std::string written = Written(*root);
    std::unique_ptr<CDovXMLObj> copy(root->Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Written(*copy), written);
    // Aggregates compare members by identity, so only the tree itself equals it.
    EXPECT_TRUE(root->IsEqual(root.get()));
    EXPECT_FALSE(copy->IsEqual(root.get()));
    CDovXMLReader again;
    ASSERT_EQ(again.ReadBytes(written), 0);
    // A tree exactly at the limit is accepted; only the level beyond it stops the building. What
    // the reader builds can therefore be saved and loaded again without loss.
    EXPECT_FALSE(again.Failed());
    EXPECT_EQ(Written(*again.Root()), written);
}

TEST(XmlReader, StackReusesItsNodesAndReleasesThem) {
    CDovXMLStack stack;
    // Local objects, so the stack must only point at what it holds: deleting an entry in RemoveAll
    // or in its destructor would free memory that was never allocated.
    CDovXMLConfig a;
    CDovXMLConfig b;
    EXPECT_EQ(stack.Pop(), nullptr);
    // Each round fills and empties the same stack, so the later rounds run on one that has already
    // been used.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 25; ++i) {
            stack.Push(i % 2 == 0 ? &a : &b);
        }
        EXPECT_EQ(stack.GetCount(), 25);
        // The last push has index 24, which is even, so &a is on top; the pops then run from 24
        // down to 0 and must alternate in reverse.
        EXPECT_EQ(stack.Top(), &a);
        for (int i = 24; i >= 0; --i) {
            EXPECT_EQ(stack.Pop(), i % 2 == 0 ? &a : &b);
        }
        EXPECT_TRUE(stack.IsEmpty());
    }
    stack.Push(&a);
    stack.RemoveAll();
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_EQ(stack.Top(), nullptr);
}

} // namespace
