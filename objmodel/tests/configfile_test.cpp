/*
 * Exercises CDovXMLConfigFile from outside: loading and saving whole documents, reading and
 * writing typed items by name, and the results given for missing items, partly read files and a
 * busy file lock. The state that runs through the tests is the public raw pointer file.root, which
 * Load fills, the accessors search and Save writes. The file object does not release it, so a test
 * deletes the document itself, before the next Load replaces the pointer. The lock tests also
 * depend on environment variables, which are set before the first Save.
 */
#include "XmlTestSupport.h"

#include "hulm/DovFileHandShakeIO.h"
#include "platform/text.h"
#include "testsupport/LockHolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace {

// Getters store this through their status pointer and setters return it, both when the item is
// absent and when there is no document at all.
constexpr std::int32_t kNotImpl = CDovXMLConfigFile::kNotImplemented;

// A file object over its own document, released at the end (the object never releases it).
struct FileWithDocument {
    // The values probe the parsers: " -42x" has a leading blank and a trailing letter and must
    // still read as -42, and "True" must read as false because only the lower-case spelling counts
    // here. Other tests rely on there being exactly five items.
    FileWithDocument() {
        file.root = new CDovXMLConfig(u"Doc", u"", 0);
        xmltest::AddKey(*file.root, u"Name", u"string", u"Main");
        xmltest::AddKey(*file.root, u"Count", u"int", u" -42x");
        xmltest::AddKey(*file.root, u"Ratio", u"real", u"2.5");
        xmltest::AddKey(*file.root, u"On", u"bool", u"true");
        xmltest::AddKey(*file.root, u"Off", u"bool", u"True");
    }
    // Tests that use this fixture leave the deletion to it; deleting file.root in the test body as
    // well would free the document twice.
    ~FileWithDocument() { delete file.root; }
    // A copy would hold the same raw root, and both destructors would delete it.
    FileWithDocument(const FileWithDocument&) = delete;
    FileWithDocument& operator=(const FileWithDocument&) = delete;

    CDovXMLConfigFile file;
};

TEST(ConfigFile, LoadKeepsTheDocumentOrNothing) {
    xmltest::CTempFolder folder;
    CDovXMLConfigFile file;

    // A system failure comes back as a positive errno value, malformed XML as a negative code (-3
    // below).
    EXPECT_EQ(file.Load(folder.WideFile("missing.xml").c_str()), ENOENT);
    EXPECT_EQ(file.root, nullptr);

    // Well-formed XML with a root element other than Config still loads with 0, but as an empty,
    // unnamed document: neither the name "B" nor the key "K" reaches it.
    xmltest::PutFile(folder.File("box.xml"), "<Box name=\"B\"><Key name=\"K\"/></Box>");
    ASSERT_EQ(file.Load(folder.WideFile("box.xml").c_str()), 0);
    ASSERT_NE(file.root, nullptr);
    EXPECT_EQ(file.root->GetItemCount(), 0);
    EXPECT_EQ(file.root->GetContainerCount(), 0);
    EXPECT_EQ(file.root->Name(), u"");
    // The pointer keeps its old address after this, so the null check after the next, failing Load
    // also shows that Load overwrites root when it fails.
    delete file.root;

    // The text ends with Box and Config still open. Such a file yields no document at all, unlike
    // one with an unknown element, which loads in part.
    xmltest::PutFile(folder.File("cut.xml"), "<Config name=\"N\"><Box>");
    EXPECT_EQ(file.Load(folder.WideFile("cut.xml").c_str()), -3);
    EXPECT_EQ(file.root, nullptr);

    ASSERT_EQ(file.Load(xmltest::Wide(xmltest::DataFile("navigation.xml")).c_str()), 0);
    ASSERT_NE(file.root, nullptr);
    xmltest::ExpectSameTree(*xmltest::MakeSampleDocument(), *file.root);
    delete file.root;
}

TEST(ConfigFile, SaveWritesToTheGivenOrTheDefaultPath) {
    xmltest::CTempFolder folder;
    CDovXMLConfigFile file(folder.WideFile("default.xml").c_str());
    const std::string golden = xmltest::FileBytes(xmltest::DataFile("navigation.xml"));
    file.root = xmltest::MakeSampleDocument().release();

    // Null selects the path given to the constructor. The comparison is byte for byte, so spacing,
    // line ends and attribute order of the output count too.
    EXPECT_EQ(file.Save(nullptr), 0);
    EXPECT_EQ(xmltest::FileBytes(folder.File("default.xml")), golden);
    EXPECT_EQ(file.Save(folder.WideFile("other.xml").c_str()), 0);
    EXPECT_EQ(xmltest::FileBytes(folder.File("other.xml")), golden);
    EXPECT_EQ(file.Save(folder.WideFile("no-folder/x.xml").c_str()), ENOENT);
    delete file.root;
    // Save recognises a missing document by a null root, and delete alone does not make it null.
    file.root = nullptr;

    // Without a document the file stays as it was and the result says why.
    EXPECT_EQ(file.Save(nullptr), CDovXMLConfigFile::kNoDocument);
    EXPECT_EQ(xmltest::FileBytes(folder.File("default.xml")), golden);
    // The exact listing shows that the failed save created no folder and that the successful ones
    // left no extra files behind.
    EXPECT_EQ(folder.Listing(), "default.xml\nother.xml\n");
}

TEST(ConfigFile, GettersReportMissingItems) {
    FileWithDocument doc;
    CDovXMLConfigFile& file = doc.file;
    // Starts at neither expected result, so the 0 checked below must have been written by the
    // call.
    std::int32_t status = -1;

    EXPECT_EQ(std::u16string(file.GetString(u"Name", &status)), u"Main");
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(file.GetStringA("Name", &status), "Main");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(file.GetInt(u"Count", &status), -42);
    EXPECT_EQ(status, 0);
    EXPECT_DOUBLE_EQ(file.GetReal(u"Ratio", &status), 2.5);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(file.GetBool(u"On", &status));
    EXPECT_FALSE(file.GetBool(u"Off", &status));
    EXPECT_EQ(status, 0);

    // Names match exactly: "name" is not "Name".
    EXPECT_EQ(file.GetString(u"name", &status), nullptr);
    EXPECT_EQ(status, kNotImpl);
    // Reset before each call; otherwise kNotImpl left by the previous getter would satisfy the
    // next check.
    status = 0;
    EXPECT_EQ(file.GetStringA("missing", &status), nullptr);
    EXPECT_EQ(status, kNotImpl);
    status = 0;
    EXPECT_EQ(file.GetInt(u"missing", &status), 0);
    EXPECT_EQ(status, kNotImpl);
    status = 0;
    // Zero could be a stored value, so a missing real is reported as NaN. NaN is unequal even to
    // itself, hence isnan and not a comparison.
    const double nan = file.GetReal(u"missing", &status);
    EXPECT_TRUE(std::isnan(nan));
    EXPECT_EQ(status, kNotImpl);
    status = 0;
    EXPECT_FALSE(file.GetBool(u"missing", &status));
    EXPECT_EQ(status, kNotImpl);
    // A null status pointer is allowed: nothing is stored.
    EXPECT_TRUE(std::isnan(file.GetReal(u"missing", nullptr)));
    EXPECT_EQ(file.GetInt(u"Count", nullptr), -42);
    // Looking up missing names must not add items: still the five from the fixture.
    EXPECT_EQ(file.root->GetItemCount(), 5);
}

TEST(ConfigFile, SettersCreateOnlyWhenAsked) {
    FileWithDocument doc;
    CDovXMLConfigFile& file = doc.file;

    EXPECT_EQ(file.SetString(u"New", u"x", false), kNotImpl);
    EXPECT_EQ(file.SetBool(u"New", true, false), kNotImpl);
    EXPECT_EQ(file.SetInt(u"New", 1, false), kNotImpl);
    EXPECT_EQ(file.SetReal(u"New", 1.0, false), kNotImpl);
    EXPECT_EQ(file.SetEnum(u"New", u"a", u"a,b", false), kNotImpl);
    EXPECT_EQ(file.FindOrCreateItem(u"New", false), nullptr);
    EXPECT_EQ(file.FindOrCreateItemA("New", false), nullptr);
    EXPECT_EQ(file.root->GetItemCount(), 5);

    EXPECT_EQ(file.SetInt(u"Int", -7, true), 0);
    EXPECT_EQ(file.SetReal(u"Real", 2.126, true), 0);
    EXPECT_EQ(file.SetBool(u"Bool", true, true), 0);
    // Succeeds with creation off because Count already exists; the flag matters only for missing
    // items.
    EXPECT_EQ(file.SetString(u"Count", u"text", false), 0);
    struct Row {
        const char16_t* name;
        const char16_t* value;
        const char16_t* type;
    };
    // Values are held as text. A real is written with two decimals, so 2.126 is rounded to "2.13".
    const Row rows[] = {
        {u"Int", u"-7", u"int"},
        {u"Real", u"2.13", u"real"},
        {u"Bool", u"true", u"bool"},
        {u"Count", u"text", u"int"}, // SetString keeps the type
    };
    for (const Row& row : rows) {
        const CDovXMLItem* item = file.root->FindItem(row.name);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Value(), row.value);
        EXPECT_EQ(item->Type(), row.type);
    }

    // The narrow variant takes UTF-8: the bytes C3 A9 are the single character U+00E9, so the wide
    // lookup below finds the same item.
    CDovXMLItem* created = file.FindOrCreateItemA("Narrow \xC3\xA9", true);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created, file.root->FindItem(u"Narrow \u00e9"));
    EXPECT_EQ(created->Type(), u"string");
    EXPECT_EQ(created->Value(), u"");
    EXPECT_EQ(file.FindOrCreateItem(u"Narrow \u00e9", true), created);
}

TEST(ConfigFile, SetEnumSetsOnlyValuesFromTheList) {
    FileWithDocument doc;
    CDovXMLConfigFile& file = doc.file;

    // Created as a "string" item first, then the list and the value.
    EXPECT_EQ(file.SetEnum(u"Action", u"Script", u"Overlay,Script,NoAction", true), 0);
    const CDovXMLItem* item = file.root->FindItem(u"Action");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Value(), u"Script");
    EXPECT_EQ(item->Type(), u"enum");
    EXPECT_EQ(item->Values(), u"Overlay,Script,NoAction");

    // Outside the list: 0, and the item is unchanged.
    EXPECT_EQ(file.SetEnum(u"Action", u"Jump", nullptr, false), 0);
    EXPECT_EQ(item->Value(), u"Script");

    // A created item with a value outside its list stays a "string" item.
    EXPECT_EQ(file.SetEnum(u"Other", u"c", u"a,b", true), 0);
    // The item is created before the value is checked, so it exists even though "c" was refused.
    ASSERT_NE(file.root->FindItem(u"Other"), nullptr);
    EXPECT_EQ(file.root->FindItem(u"Other")->Type(), u"string");
}

TEST(ConfigFile, AccessorsWithoutADocument) {
    CDovXMLConfigFile file;
    std::int32_t status = 0;
    // Asking for creation does not create a document: with a null root there is nowhere to put the
    // item.
    EXPECT_EQ(file.FindOrCreateItem(u"K", true), nullptr);
    EXPECT_EQ(file.GetString(u"K", &status), nullptr);
    EXPECT_EQ(status, kNotImpl);
    EXPECT_EQ(file.SetInt(u"K", 1, true), kNotImpl);
}

TEST(ConfigFile, APartlyReadDocumentIsNotSavedOverItsFileUntilAccepted) {
    xmltest::CTempFolder folder;
    // The reader stops building at the unknown element: Second is dropped.
    const std::string cut = "<Config name=\"N\"><Box type=\"Node\" name=\"First\"/><Unknown/>"
                            "<Box type=\"Node\" name=\"Second\"/></Config>";
    xmltest::PutFile(folder.File("nav.xml"), cut);
    // The relative target is resolved from the folder of the link, so it leads to the nav.xml
    // beside it.
    ASSERT_EQ(::symlink("nav.xml", folder.File("link.xml").c_str()), 0);
    CDovXMLConfigFile file(folder.WideFile("nav.xml").c_str());
    ASSERT_EQ(file.Load(folder.WideFile("nav.xml").c_str()), 0);
    ASSERT_NE(file.root, nullptr);
    // Load returned 0 for this file; only IsPartial tells that something was dropped.
    EXPECT_TRUE(file.IsPartial());
    EXPECT_EQ(file.root->GetContainerCount(), 1);

    // Four ways to reach one file: the default path (the empty entry is passed as null), the full
    // path, a symbolic link and a path with "./". Comparing path texts would miss the last two.
    const std::u16string sameFile[] = {u"", folder.WideFile("nav.xml"), folder.WideFile("link.xml"),
                                       folder.WideFile("./nav.xml")};
    for (const std::u16string& path : sameFile) {
        EXPECT_EQ(file.Save(path.empty() ? nullptr : path.c_str()),
                  CDovXMLConfigFile::kPartialDocument)
            << platform::WideToNarrow(path);
    }
    EXPECT_EQ(xmltest::FileBytes(folder.File("nav.xml")), cut);
    // Another file may take what was read.
    EXPECT_EQ(file.Save(folder.WideFile("copy.xml").c_str()), 0);

    file.ClearPartial();
    EXPECT_EQ(file.Save(nullptr), 0);
    // The bytes must differ now, since the saved tree has only the box First.
    EXPECT_NE(xmltest::FileBytes(folder.File("nav.xml")), cut);
    delete file.root;

    // A whole read leaves nothing partial.
    ASSERT_EQ(file.Load(folder.WideFile("copy.xml").c_str()), 0);
    EXPECT_FALSE(file.IsPartial());
    delete file.root;
}

TEST(ConfigFile, ANullNameThrowsAsTheContainersFindItemDoes) {
    FileWithDocument doc;
    EXPECT_THROW(doc.file.root->FindItem(nullptr), std::invalid_argument);
    // A null name is a caller's error and throws whatever the create flag says, whereas an unknown
    // name gives an ordinary result.
    EXPECT_THROW(doc.file.FindOrCreateItem(nullptr, true), std::invalid_argument);
    EXPECT_THROW(doc.file.FindOrCreateItemA(nullptr, false), std::invalid_argument);
    EXPECT_THROW(doc.file.SetString(nullptr, u"x", true), std::invalid_argument);
    EXPECT_EQ(doc.file.root->GetItemCount(), 5);
    // The name is checked even without a document, where a valid name would just return null.
    CDovXMLConfigFile empty;
    EXPECT_THROW(empty.FindOrCreateItem(nullptr, false), std::invalid_argument);
}

TEST(ConfigFile, SaveAndLoadWaitForTheFileLockOfAnotherProcess) {
    xmltest::CTempFolder folder;
    const std::string lockFile = folder.File("navdov.lock");
    // Set before the holder starts, since the holder is given no path of its own and both sides
    // must meet at the same lock file.
    ASSERT_EQ(::setenv("NAVDOV_LOCK_FILE", lockFile.c_str(), 1), 0);

    // The other process holds the lock for a while; the save and load must wait for it.
    const testsupport::CLockHolder holder([&folder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        xmltest::PutFile(folder.File("released"), "");
    });
    // Without this, Save could get the lock first and the marker check would mean nothing.
    ASSERT_TRUE(holder.Holding());

    CDovXMLConfigFile file(folder.WideFile("nav.xml").c_str());
    file.root = xmltest::MakeSampleDocument().release();
    EXPECT_EQ(file.Save(nullptr), 0);
    EXPECT_EQ(::access(folder.File("released").c_str(), F_OK), 0)
        << "the save ran while another process held the lock";
    delete file.root;
    EXPECT_EQ(file.Load(folder.WideFile("nav.xml").c_str()), 0);
    ASSERT_NE(file.root, nullptr);
    xmltest::ExpectSameTree(*xmltest::MakeSampleDocument(), *file.root);
    delete file.root;
    ::unsetenv("NAVDOV_LOCK_FILE");
}

TEST(ConfigFile, SaveAndLoadGoOnWithoutALockHeldLongerThanTheLimit) {
    xmltest::CTempFolder folder;
    ASSERT_EQ(::setenv("NAVDOV_LOCK_FILE", folder.File("navdov.lock").c_str(), 1), 0);
    // Caps the wait at 100 ms. The holder has no work that ends by itself here, so Save and Load
    // can only get on by giving up the wait, and both must still return 0 with the tree intact.
    ASSERT_EQ(::setenv("NAVDOV_LOCK_WAIT_MS", "100", 1), 0);
    const testsupport::CLockHolder holder;
    ASSERT_TRUE(holder.Holding());

    CDovXMLConfigFile file(folder.WideFile("nav.xml").c_str());
    file.root = xmltest::MakeSampleDocument().release();
    EXPECT_EQ(file.Save(nullptr), 0);
    delete file.root;
    EXPECT_EQ(file.Load(folder.WideFile("nav.xml").c_str()), 0);
    ASSERT_NE(file.root, nullptr);
    xmltest::ExpectSameTree(*xmltest::MakeSampleDocument(), *file.root);
    delete file.root;
    ::unsetenv("NAVDOV_LOCK_WAIT_MS");
    ::unsetenv("NAVDOV_LOCK_FILE");
}

} // namespace
