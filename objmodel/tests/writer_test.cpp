/*
 * Builds small object trees, writes them to memory and compares the bytes with literal text, a
 * golden file or a second encoder. Most cases go through Written, which returns the output and can
 * report an error number; the others drive CDovXMLOutFile directly, over a string or a stand-alone
 * write function, and call Flush before they look at the result. ReferenceUtf8 supplies the
 * expected bytes of the two randomised tests. The write functions keep their tallies in globals,
 * so each test that uses one resets it first.
 */
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cerrno>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using xmltest::AddBox;
using xmltest::AddCab;
using xmltest::AddKey;
using xmltest::Written;

namespace {

TEST(XmlWriter, SampleDocumentMatchesTheGoldenFileByteForByte) {
    const auto root = xmltest::MakeSampleDocument();
    const std::string golden = xmltest::FileBytes(xmltest::DataFile("navigation.xml"));
    // Stops here on an empty golden text, so that missing test data is not reported as a
    // difference in the writer.
    ASSERT_FALSE(golden.empty());
    // Starting from -1 shows that Written stored the 0 itself.
    int error = -1;
    EXPECT_EQ(Written(*root, &error), golden);
    EXPECT_EQ(error, 0);
}

// The version is held signed but written as its unsigned 32-bit value: -1 comes out as 4294967295.
// An empty handler drops the whole attribute instead of writing handler="".
TEST(XmlWriter, ConfigStartTagCarriesHandlerOnlyWhenSetAndVersionUnsigned) {
    struct Row {
        const char16_t* handler;
        std::int32_t version;
        const char* startTag;
    };
    const std::vector<Row> rows = {
        {u"", 0, "<Config name=\"N\" version=\"0\">\r\n"},
        {u"nav", 3, "<Config name=\"N\" handler=\"nav\" version=\"3\">\r\n"},
        {u"", -1, "<Config name=\"N\" version=\"4294967295\">\r\n"},
        {u"a<b", 7, "<Config name=\"N\" handler=\"a&lt;b\" version=\"7\">\r\n"},
    };
    for (const Row& row : rows) {
        const CDovXMLConfig root(u"N", row.handler, row.version);
        // Only a Config gets the UTF-8 byte order mark and the XML declaration in front; the tests
        // that write a lone Key, Box or Cab expect neither.
        const std::string expected = std::string("\xEF\xBB\xBF") +
                                     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n" +
                                     row.startTag + "</Config>\r\n";
        EXPECT_EQ(Written(root), expected) << row.startTag;
    }
}

// The type is compared with its case, so "Enum" gets no values attribute. For a matching type, a
// field that was never set is still written, as an empty attribute: see max="" and size="".
TEST(XmlWriter, KeyWritesTheExtraAttributesOfItsExactType) {
    struct Row {
        const char16_t* type;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {u"enum", "<Key name=\"k\" value=\"v\" type=\"enum\" values=\"A,B\"/>\r\n"},
        {u"Enum", "<Key name=\"k\" value=\"v\" type=\"Enum\"/>\r\n"},
        {u"file", "<Key name=\"k\" value=\"v\" type=\"file\" filter=\"*.scr\" flags=\"-1\"/>\r\n"},
        {u"int", "<Key name=\"k\" value=\"v\" type=\"int\" min=\"1\" max=\"\"/>\r\n"},
        {u"real", "<Key name=\"k\" value=\"v\" type=\"real\" min=\"1\" max=\"\"/>\r\n"},
        {u"font", "<Key name=\"k\" value=\"v\" type=\"font\" size=\"\" weight=\"700\" italic=\"\" "
                  "charset=\"\"/>\r\n"},
        {u"color", "<Key name=\"k\" value=\"v\" type=\"color\"/>\r\n"},
        {u"expression", "<Key name=\"k\" value=\"v\" type=\"expression\"/>\r\n"},
    };
    for (const Row& row : rows) {
        // Every item carries every field, so only the type decides what is written.
        CDovXMLItem item(u"k", row.type);
        item.SetValue(u"v");
        item.SetEnumValues(u"A,B");
        item.SetFilter(u"*.scr");
        // Flags are written as a signed number, unlike the version of a Config, so all 32 bits set
        // must come out as -1.
        item.SetFlags(0xFFFFFFFFu);
        item.SetMin(u"1");
        item.SetFontWeight(u"700");
        EXPECT_EQ(Written(item), row.expected);
    }
}

// An XML parser turns a literal tab or line break inside an attribute into a space, so these must
// be written as numeric references to survive reading. Text that already looks escaped is escaped
// again: "&amp;" becomes "&amp;amp;" and reads back unchanged.
TEST(XmlWriter, AttributeTextIsEscapedWithWhiteSpaceControlsAsReferences) {
    struct Row {
        std::u16string value;
        std::string written;
    };
    // The longer rows put the special unit at the edges of an eight-unit block: the line feed is
    // the last unit of the first block, the tab the first of the second, the ampersand the first
    // of the third. The expected text with \xA9 is split in two because a hex escape would
    // otherwise take the digits 89abcdef as part of itself.
    const std::vector<Row> rows = {
        {u"", ""},
        {u"\"&'<>", "&quot;&amp;&apos;&lt;&gt;"},
        {u"&amp;", "&amp;amp;"},
        {u"tab\tcr\rend", "tab&#9;cr&#13;end"},
        {u"one\ntwo", "one&#10;two"},
        {u"one\r\ntwo\n", "one&#13;&#10;two&#10;"},
        {u"\u00e9\u20ac", "\xC3\xA9\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        // Long runs go eight units at a time; whatever breaks a run must still be seen.
        {u"0123456789abcdef&x", "0123456789abcdef&amp;x"},
        {u"01234567\u00e989abcdef>", "01234567\xC3\xA9"
                                     "89abcdef&gt;"},
        {u"0123456\n89abcdefghij", "0123456&#10;89abcdefghij"},
        {u"01234567\t9abcdefghij", "01234567&#9;9abcdefghij"},
    };
    for (const Row& row : rows) {
        CDovXMLItem item(u"k", u"string");
        item.SetValue(row.value.c_str());
        int error = -1;
        EXPECT_EQ(Written(item, &error),
                  "<Key name=\"k\" value=\"" + row.written + "\" type=\"string\"/>\r\n");
        EXPECT_EQ(error, 0);
    }
}

// An empty container is never shortened to a self-closing tag, whereas a Key always is one. The
// icon keeps its sign.
TEST(XmlWriter, EmptyContainersWriteStartAndEndTagLines) {
    CDovXMLContainer box(u"B", u"Node", -2);
    EXPECT_EQ(Written(box), "<Box type=\"Node\" name=\"B\" icon=\"-2\">\r\n</Box>\r\n");
    CDovXMLAggregate cab(u"C");
    EXPECT_EQ(Written(cab), "<Cab name=\"C\">\r\n</Cab>\r\n");
}

// The children are added as Cab, Key, Box2, Box1 and written as Box2, Box1, Key, Cab: the kinds
// are regrouped, but within one kind the order of adding stays.
TEST(XmlWriter, ChildContainersComeFirstThenItemsThenAggregates) {
    CDovXMLContainer box(u"B", u"T", 0);
    AddCab(box, u"Cab");
    AddKey(box, u"Key", u"string", u"");
    AddBox(box, u"Box2", u"T", 0);
    AddBox(box, u"Box1", u"T", 0);
    // A Cab keeps its members in order, whatever their kind.
    CDovXMLAggregate* cab = box.FindAggregate(u"Cab");
    auto item = std::make_unique<CDovXMLItem>(u"m", u"string");
    cab->AddItem(item.release());
    auto member = std::make_unique<CDovXMLContainer>(u"M", u"T", 0);
    cab->AddContainer(member.release());
    EXPECT_EQ(Written(box), "<Box type=\"T\" name=\"B\" icon=\"0\">\r\n"
                            "<Box type=\"T\" name=\"Box2\" icon=\"0\">\r\n</Box>\r\n"
                            "<Box type=\"T\" name=\"Box1\" icon=\"0\">\r\n</Box>\r\n"
                            "<Key name=\"Key\" value=\"\" type=\"string\"/>\r\n"
                            "<Cab name=\"Cab\">\r\n"
                            "<Key name=\"m\" value=\"\" type=\"string\"/>\r\n"
                            "<Box type=\"T\" name=\"M\" icon=\"0\">\r\n</Box>\r\n"
                            "</Cab>\r\n"
                            "</Box>\r\n");
}

// Runs the step on a thread with a stack of this many bytes, and waits for it.
void RunOnStackOf(std::size_t bytes, const std::function<void()>& step) {
    // A failed ASSERT leaves only this function, not the calling test. The caller therefore has to
    // check something the step itself sets, such as an error number that began at -1.
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    // The thread gets the address of the caller's function object, not a copy. The const_cast only
    // satisfies the void* parameter; the lambda casts back to const before calling.
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&step)),
              0);
    pthread_attr_destroy(&attributes);
    // The join must come before returning, because the step may be a temporary and may write to
    // the caller's local variables.
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// The writer keeps its own stack: a tree of a hundred thousand levels, which one call per level
// could not write within a small thread stack, is written with each level's content in place.
TEST(XmlWriter, TreeOfAHundredThousandLevelsIsWrittenOnASmallStack) {
    // With the root this makes 100000 levels. Each entry of chain is the parent of the next one,
    // which the release at the end relies on.
    constexpr int kLevels = 100000;
    CDovXMLConfig root(u"R", u"", 0);
    std::vector<CDovXMLObj*> chain = {&root};
    std::string opening;
    std::vector<const char*> closers;
    for (int level = 1; level < kLevels; ++level) {
        CDovXMLObj* parent = chain.back();
        // Odd levels are Boxes with one Key, even levels are Cabs. The Key belongs in the opening
        // text because items are written before aggregates, and so before the nested Cab.
        if (level % 2 == 1) {
            auto box = std::make_unique<CDovXMLContainer>(u"N", u"Node", level % 100);
            AddKey(*box, u"K", u"string", u"v");
            parent->AddContainer(box.get());
            // Without the release, the unique_ptr would delete the node at the end of this branch
            // while the tree still points to it.
            chain.push_back(box.release());
            opening += "<Box type=\"Node\" name=\"N\" icon=\"" + std::to_string(level % 100) +
                       "\">\r\n<Key name=\"K\" value=\"v\" type=\"string\"/>\r\n";
            closers.push_back("</Box>\r\n");
        } else {
            auto cab = std::make_unique<CDovXMLAggregate>(u"Children");
            parent->AddAggregate(cab.get());
            chain.push_back(cab.release());
            opening += "<Cab name=\"Children\">\r\n";
            closers.push_back("</Cab>\r\n");
        }
    }
    std::string closing;
    // End tags run from the deepest level outwards, so they are joined in reverse order.
    for (auto closer = closers.rbegin(); closer != closers.rend(); ++closer) {
        closing += *closer;
    }
    int error = -1;
    std::string written;
    // Only the writing runs on the small stack. 256 KiB over 100000 levels is under three bytes a
    // level, far too little for a call frame each.
    RunOnStackOf(std::size_t{256} * 1024, [&] { written = Written(root, &error); });
    EXPECT_EQ(error, 0);
    const std::string header = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                               "<Config name=\"R\" version=\"0\">\r\n";
    // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of several megabytes.
    EXPECT_TRUE(written == header + opening + closing + "</Config>\r\n");
    // Released from the deepest level up, one at a time.
    while (chain.size() > 1) {
        CDovXMLObj* child = chain.back();
        chain.pop_back();
        // After the pop, the back of chain is the child's parent, and its kind decides how the
        // child is unlinked: by index from a Cab, by name when a Cab sits in a Box, and by index
        // for the first Box under the root.
        if (auto* cab = dynamic_cast<CDovXMLAggregate*>(chain.back())) {
            cab->RemoveAt(0);
        } else if (dynamic_cast<CDovXMLAggregate*>(child) != nullptr) {
            static_cast<CDovXMLContainer*>(chain.back())->RemoveAggregate(u"Children");
        } else {
            static_cast<CDovXMLContainer*>(chain.back())->RemoveContainerAt(0);
        }
        // Removing only unlinks the child. As the deepest node goes first, no destructor has
        // nested levels left to descend into.
        delete child;
    }
}

// XML 1.0 does not allow these characters even as numeric references, so the writer has to report
// EILSEQ instead of escaping them.
TEST(XmlWriter, TextThatXmlCannotCarryIsRefused) {
    const std::vector<std::u16string> refused = {
        u"\x01",
        u"0123456789abcdef\x01", // inside a run of plain text
        u"a\x1F",
        u"\x0B",
        u"\x0C",
        u"\xD800",                 // high surrogate alone
        u"\xDC00x",                // low surrogate alone
        std::u16string(u"\xD83D"), // high surrogate at the end
        u"\xFFFE",
        u"\xFFFF",
    };
    for (const std::u16string& text : refused) {
        CDovXMLItem item(u"k", u"string");
        item.SetValue(text.c_str());
        // This time the start value is 0, so that EILSEQ can only come from the call.
        int error = 0;
        Written(item, &error);
        EXPECT_EQ(error, EILSEQ) << "code unit " << std::hex << static_cast<unsigned>(text[0]);
    }
    // The same units in a name are refused too.
    CDovXMLContainer box(u"\x07", u"T", 0);
    int error = 0;
    Written(box, &error);
    EXPECT_EQ(error, EILSEQ);
}

// Unlike attribute writing, EscapeXml neither refuses control characters nor turns line feeds into
// references.
TEST(XmlWriter, EscapeXmlReplacesTheFiveCharactersAndNothingElse) {
    EXPECT_EQ(EscapeXml(u"plain \x01\n\u00e9"), u"plain \x01\n\u00e9");
    EXPECT_EQ(EscapeXml(u"a\"b&c'd<e>f"), u"a&quot;b&amp;c&apos;d&lt;e&gt;f");
    EXPECT_EQ(EscapeXml(u""), u"");
}

// Outside attributes a line feed is written as carriage return and line feed, so three units
// become four bytes. They are compared only after Flush, as output is buffered.
TEST(XmlWriter, WriteUtf8ReportsWhetherItWroteAnything) {
    std::string bytes;
    CDovXMLOutFile file(bytes);
    EXPECT_FALSE(WriteUtf8(file, u""));
    EXPECT_TRUE(WriteUtf8(file, u"a\nb"));
    file.Flush();
    EXPECT_EQ(bytes, "a\r\nb");
}

// One code unit at a time, as the format says; the writer's fast paths must agree with it.
std::string ReferenceUtf8(std::u16string_view text, bool escape) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Widened to 32 bits so that a surrogate pair can be combined without losing high bits.
        const char32_t c = text[i];
        const char* entity = nullptr;
        switch (c) {
        case u'"':
            entity = "&quot;";
            break;
        case u'&':
            entity = "&amp;";
            break;
        case u'\'':
            entity = "&apos;";
            break;
        case u'<':
            entity = "&lt;";
            break;
        case u'>':
            entity = "&gt;";
            break;
        default:
            break;
        }
        // The escaping branches must come before the line feed branch: an escaped line feed
        // becomes "&#10;", an unescaped one two bytes. Unescaped tabs and carriage returns fall
        // through to the single-byte case.
        if (escape && entity != nullptr) {
            out += entity;
        } else if (escape && (c == u'\t' || c == u'\r' || c == u'\n')) {
            out += "&#" + std::to_string(static_cast<unsigned>(c)) + ";";
        } else if (c == u'\n') {
            out += "\r\n";
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDBFF) {
            // Takes the low half along by advancing i, so the text must contain whole pairs only.
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            const char32_t cp = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00U);
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            // U+20AC gives E2, 82, AC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Texts of every length up to a few blocks, with the units that end a plain run at every
// position, written one after another so that they also meet the end of the buffer.
TEST(XmlWriter, FastPathsWriteWhatTheUnitByUnitFormWrites) {
    // Every piece is text XML can carry, and the surrogate pair is one piece, so no random text
    // can be refused or split a pair.
    const std::vector<std::u16string> pieces = {
        u"a",  u"Z",  u" ",  u"&",      u"\"", u"'",      u"<",          u">",
        u"\t", u"\r", u"\n", u"\u00e9", u"~",  u"\u20ac", u"\U0001F600", u"\u007f"};
    // The fixed seed gives the same texts on every run, so a failing round can be repeated.
    std::mt19937 random(7);
    std::string expectedText;
    std::string expectedEscaped;
    std::string text;
    std::string escaped;
    CDovXMLOutFile textFile(text);
    CDovXMLOutFile escapedFile(escaped);
    for (int round = 0; round < 20000; ++round) {
        std::u16string value;
        const auto length = random() % 40;
        // Mostly plain letters, so that long plain runs occur.
        for (std::uint32_t i = 0; i < length; ++i) {
            value += random() % 3 != 0 ? u"m" : pieces[random() % pieces.size()];
        }
        textFile.WriteText(value);
        escapedFile.WriteEscaped(value);
        expectedText += ReferenceUtf8(value, false);
        expectedEscaped += ReferenceUtf8(value, true);
        // Checked each round, so a failure stops at the text that caused it.
        ASSERT_EQ(textFile.Error(), 0);
        ASSERT_EQ(escapedFile.Error(), 0);
    }
    ASSERT_TRUE(textFile.Flush());
    ASSERT_TRUE(escapedFile.Flush());
    // Shows that the output really crossed the end of the buffer more than once.
    EXPECT_GT(escaped.size(), 2 * CDovXMLOutFile::kBufferSize);
    EXPECT_EQ(text, expectedText);
    EXPECT_EQ(escaped, expectedEscaped);
}

// Names and types keep their written bytes from one use to the next. More names than are
// kept at once, some too long to keep, written in random order across the buffer's end and
// after the first holders of the texts are gone, still come out as the text says.
TEST(XmlWriter, RepeatedNamesAreWrittenAsTheirText) {
    const std::vector<std::u16string> pieces = {u"n", u"&", u"\u00e9", u"\u20ac", u"'"};
    std::mt19937 random(11);
    std::vector<std::u16string> names;
    for (int i = 0; i < 500; ++i) {
        // The leading number keeps all 500 names distinct, since no piece contains a digit.
        std::u16string name = xmltest::Wide(std::to_string(i));
        const auto length = random() % 50;
        for (std::uint32_t k = 0; k < length; ++k) {
            name += pieces[random() % pieces.size()];
        }
        names.push_back(name);
    }
    std::string written;
    std::string expected;
    CDovXMLOutFile file(written);
    for (int round = 0; round < 20000; ++round) {
        const std::u16string& name = names[random() % names.size()];
        // Types come from the first 20 names only, so each recurs about 1000 times, against about
        // 40 times for a name.
        const std::u16string& type = names[random() % 20];
        CDovXMLItem item(name.c_str(), type.c_str());
        item.WriteXML(file);
        expected += "<Key name=\"" + ReferenceUtf8(name, true) + "\" value=\"\" type=\"" +
                    ReferenceUtf8(type, true) + "\"/>\r\n";
    }
    ASSERT_TRUE(file.Flush());
    EXPECT_GT(written.size(), 4 * CDovXMLOutFile::kBufferSize);
    EXPECT_EQ(written, expected);
}

// Counts the calls that hand bytes on, as a system call would be counted.
int writeCalls = 0;
// Claims to have taken everything and discards it, so no call is a repeat caused by a short write.
ssize_t CountingWrite(int, const void*, std::size_t size) {
    ++writeCalls;
    return static_cast<ssize_t>(size);
}

TEST(XmlWriter, OutputIsBufferedNotWrittenPerAttribute) {
    CDovXMLConfig root(u"N", u"", 0);
    for (int i = 0; i < 5000; ++i) {
        AddKey(root, xmltest::Wide("key" + std::to_string(i)).c_str(), u"string",
               u"a value with \"entities\" & non-ASCII \u00e9");
    }
    // The counter is global and must start from zero for this file.
    writeCalls = 0;
    CDovXMLOutFile file(-1, &CountingWrite);
    root.WriteXML(file);
    ASSERT_TRUE(file.Flush());
    // One call for each full buffer and one for the rest: two and a half buffers allow three
    // calls.
    const auto expected = file.Size() / CDovXMLOutFile::kBufferSize + 1;
    // Guards against passing on a trivially small output.
    EXPECT_GT(file.Size(), 300000U);
    EXPECT_LE(static_cast<std::uint64_t>(writeCalls), expected);
}

// A descriptor that takes only a few bytes at a time must still receive every byte in order.
std::string shortWrites;
// Takes at most seven bytes and says so, so a block of 20 needs three calls: 7, 7 and 6.
ssize_t ShortWrite(int, const void* data, std::size_t size) {
    const std::size_t n = size < 7 ? size : 7;
    shortWrites.append(static_cast<const char*>(data), n);
    return static_cast<ssize_t>(n);
}

TEST(XmlWriter, ShortWritesAreContinued) {
    const auto root = xmltest::MakeSampleDocument();
    shortWrites.clear();
    {
        CDovXMLOutFile file(-1, &ShortWrite);
        root->WriteXML(file);
        EXPECT_TRUE(file.Flush());
    }
    // The same tree written to memory gives the expected bytes.
    EXPECT_EQ(shortWrites, Written(*root));
}

} // namespace
