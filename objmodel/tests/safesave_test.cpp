/*
 * Saves documents with WriteConfigFile while the save is made to fail in different ways, and
 * checks that it either returns 0 with the whole new document in place, or returns an errno value
 * and leaves the old file as it was. Failures come from a write function passed in the save
 * options, from ForEachFault, or from the system itself, such as a file size limit or /dev/full.
 * Failure tests plant known old bytes, save over them, then compare the result code, the bytes and
 * the folder listing. The other tests cover permissions, symbolic links, refused arguments and the
 * XML produced. FailingWrite takes its script from two globals, which must be set before each save
 * that uses it.
 */
#include "XmlTestSupport.h"
#include "testsupport/FaultInjection.h"
#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Not XML, so these bytes can't be mistaken for a saved document, whole or partial.
const std::string kOldBytes = "the user's old file\r\n";

// A document large enough to fill the writer's buffer many times.
std::unique_ptr<CDovXMLConfig> MakeLargeDocument() {
    auto root = xmltest::MakeSampleDocument();
    CDovXMLContainer* box = root->GetContainerAt(0);
    // Some six buffers of the writer, so that a failure after a few writes falls mid-file.
    for (std::size_t i = 0; i < CDovXMLOutFile::kBufferSize / 16; ++i) {
        // The text mixes characters that need escaping, a line break, and an emoji that takes two
        // UTF-16 units, so the buffer boundaries fall among encodings of different lengths.
        xmltest::AddKey(*box, xmltest::Wide("Key" + std::to_string(i)).c_str(), u"string",
                        u"Sales & \"Service\" \u00e9\u20ac \U0001F600 line\nbreak");
    }
    return root;
}

// Writes that fail the way a disk does: after `okCalls` calls, every call fails with `error`.
int okCalls = 0;
// Zero selects the write that returns 0 and leaves errno alone; other values become errno.
int failWith = 0;
ssize_t FailingWrite(int fd, const void* data, std::size_t size) {
    // With okCalls at 2, the first two calls see 2 and 1 and really write; the third sees 0 and
    // fails. The count then goes negative, so later calls fail too.
    if (okCalls-- > 0) {
        return ::write(fd, data, size);
    }
    if (failWith == 0) {
        return 0; // a device that takes nothing and says nothing
    }
    errno = failWith;
    return -1;
}

TEST(SafeSave, FailedWritesReportTheErrorAndKeepTheOldFile) {
    struct Row {
        int okCalls;
        int error;
        int expected;
    };
    // The first row fails before any byte is written, the next two partway through. In the last
    // row the second write returns 0 without setting errno, so the save has to come up with ENOSPC
    // by itself.
    const std::vector<Row> rows = {
        {0, ENOSPC, ENOSPC},
        {2, EIO, EIO},
        {5, EDQUOT, EDQUOT},
        {1, 0, ENOSPC},
    };
    const auto root = MakeLargeDocument();
    for (const Row& row : rows) {
        xmltest::CTempFolder folder;
        xmltest::PutFile(folder.File("nav.xml"), kOldBytes);
        // Set again for each row, because FailingWrite has counted okCalls down during the
        // previous save.
        okCalls = row.okCalls;
        failWith = row.error;
        CDovXMLSaveOptions options;
        options.write = &FailingWrite;
        EXPECT_EQ(WriteConfigFile(folder.WideFile("nav.xml").c_str(), root.get(), options),
                  row.expected)
            << "fails after " << row.okCalls << " writes";
        EXPECT_EQ(xmltest::FileBytes(folder.File("nav.xml")), kOldBytes);
        EXPECT_EQ(folder.Listing(), "nav.xml\n") << "a temporary file was left behind";
    }
}

// Lowers the file size limit for one test, so that a real write hits the end of the "disk".
class CFileSizeLimit {
public:
    explicit CFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // By default SIGXFSZ kills the process. When it is ignored, a write past the limit fails
        // with EFBIG instead, which the save can report.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved;
        // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the
        // soft one again without privileges.
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~CFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        // The handler comes back after the limit, so no write can meet the lowered limit while the
        // signal is deadly.
        std::signal(SIGXFSZ, previousHandler);
    }
    // A copy would restore the limit and the handler a second time.
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};

TEST(SafeSave, EveryFaultOfASaveKeepsTheOldFileOrGivesTheWholeNewOne) {
    xmltest::CTempFolder folder;
    const auto root = MakeLargeDocument();
    const std::u16string path = folder.WideFile("nav.xml");
    std::string golden;
    {
        // The expected bytes come from a save without faults under another name, which is then
        // removed so that the listings below hold nav.xml alone.
        ASSERT_EQ(WriteConfigFile(folder.WideFile("golden.xml").c_str(), root.get()), 0);
        golden = xmltest::FileBytes(folder.File("golden.xml"));
        ASSERT_EQ(::unlink(folder.File("golden.xml").c_str()), 0);
    }
    testsupport::FaultOptions options;
    options.prepare = [&] { xmltest::PutFile(folder.File("nav.xml"), kOldBytes); };
    int result = -1;
    const int runs = testsupport::ForEachFault(
        testsupport::kAllFaults, [&] { result = WriteConfigFile(path.c_str(), root.get()); },
        [&](const testsupport::FaultPoint& point) {
            EXPECT_NE(result, 0) << point.Describe() << ": a failed save reported as success";
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files in full.
            EXPECT_TRUE(xmltest::FileBytes(folder.File("nav.xml")) == kOldBytes)
                << point.Describe() << ": the old file changed";
            EXPECT_EQ(folder.Listing(), "nav.xml\n") << point.Describe();
            // Clears the result of this run, so the 0 expected after the loop must come from a
            // later save that succeeded.
            result = -1;
        },
        options);
    // Guards against an injector that reaches no calls, which would let the loop pass without
    // testing anything.
    EXPECT_GE(runs, 10);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(xmltest::FileBytes(folder.File("nav.xml")) == golden);
}

TEST(SafeSave, FullDiskKeepsTheOldFile) {
    xmltest::CTempFolder folder;
    xmltest::PutFile(folder.File("nav.xml"), kOldBytes);
    const auto root = MakeLargeDocument();
    int result = 0;
    {
        // The limit must stay below the size of the saved document, or the save would succeed. It
        // covers the whole process, so the block ends it before the checks read files or report.
        const CFileSizeLimit limit(100000);
        result = WriteConfigFile(folder.WideFile("nav.xml").c_str(), root.get());
    }
    EXPECT_EQ(result, EFBIG);
    EXPECT_EQ(xmltest::FileBytes(folder.File("nav.xml")), kOldBytes);
    EXPECT_EQ(folder.Listing(), "nav.xml\n");
}

TEST(SafeSave, FullDeviceIsReported) {
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full here";
    }
    const auto root = MakeLargeDocument();
    // ENOSPC shows that the write went to the device itself; a temporary file renamed over it
    // would not have met this error.
    EXPECT_EQ(WriteConfigFile(u"/dev/full", root.get()), ENOSPC);
    // Refused text is found before the device is written at all.
    xmltest::AddKey(*root, u"Broken", u"string", u"\x07");
    EXPECT_EQ(WriteConfigFile(u"/dev/full", root.get()), EILSEQ);
}

TEST(SafeSave, TextXmlCannotCarryIsRefusedAndTheOldFileStays) {
    // XML 1.0 does not allow the control character U+0007, and a high surrogate without its low
    // half encodes no character.
    const std::vector<std::u16string> refused = {u"bell \x07", u"lone \xD800 surrogate"};
    for (const std::u16string& text : refused) {
        xmltest::CTempFolder folder;
        xmltest::PutFile(folder.File("nav.xml"), kOldBytes);
        // Built anew for each text, since the broken key stays in the tree.
        const auto root = MakeLargeDocument();
        // Deep in the tree, after many bytes have gone out already.
        xmltest::AddKey(*root, u"Broken", u"string", text.c_str());
        EXPECT_EQ(WriteConfigFile(folder.WideFile("nav.xml").c_str(), root.get()), EILSEQ);
        EXPECT_EQ(xmltest::FileBytes(folder.File("nav.xml")), kOldBytes);
        EXPECT_EQ(folder.Listing(), "nav.xml\n");
    }
}

TEST(SafeSave, ReplacesTheFileAndKeepsItsPermissions) {
    xmltest::CTempFolder folder;
    const auto root = xmltest::MakeSampleDocument();
    // Compares with a stored file, so the output must match it byte for byte, not merely agree
    // with another save.
    const std::string golden = xmltest::FileBytes(xmltest::DataFile("navigation.xml"));

    // A new file gets the usual mode: 0666 less the umask.
    const mode_t mask = ::umask(022);
    ASSERT_EQ(WriteConfigFile(folder.WideFile("new.xml").c_str(), root.get()), 0);
    ::umask(mask);
    struct stat status {};
    ASSERT_EQ(::stat(folder.File("new.xml").c_str(), &status), 0);
    // The mask drops the file type bits. With umask 022, 0666 becomes 0644.
    EXPECT_EQ(status.st_mode & 07777, 0644U);
    EXPECT_EQ(xmltest::FileBytes(folder.File("new.xml")), golden);

    xmltest::PutFile(folder.File("nav.xml"), kOldBytes);
    // An unusual mode on purpose: 0604 is neither the 0644 of a new file nor the 0600 common for
    // temporary files, so it can only come from the old file.
    ASSERT_EQ(::chmod(folder.File("nav.xml").c_str(), 0604), 0);
    ASSERT_EQ(WriteConfigFile(folder.WideFile("nav.xml").c_str(), root.get()), 0);
    ASSERT_EQ(::stat(folder.File("nav.xml").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0604U);
    EXPECT_EQ(xmltest::FileBytes(folder.File("nav.xml")), golden);
    EXPECT_EQ(folder.Listing(), "nav.xml\nnew.xml\n");
}

TEST(SafeSave, WritesThroughSymbolicLinksToTheirTarget) {
    xmltest::CTempFolder folder;
    const auto root = xmltest::MakeSampleDocument();
    const std::string golden = xmltest::FileBytes(xmltest::DataFile("navigation.xml"));
    ASSERT_EQ(::mkdir(folder.File("real").c_str(), 0755), 0);
    xmltest::PutFile(folder.File("real/nav.xml"), kOldBytes);
    // A relative link to a relative link: each is resolved against its own folder.
    ASSERT_EQ(::symlink("real/nav.xml", folder.File("inner").c_str()), 0);
    // The chain is nav.xml to inner to real/nav.xml, so the save has to follow two links.
    ASSERT_EQ(::symlink("inner", folder.File("nav.xml").c_str()), 0);

    ASSERT_EQ(WriteConfigFile(folder.WideFile("nav.xml").c_str(), root.get()), 0);
    struct stat status {};
    // lstat looks at the link itself; stat would follow it and report a regular file either way.
    ASSERT_EQ(::lstat(folder.File("nav.xml").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link was replaced by a file";
    EXPECT_EQ(xmltest::FileBytes(folder.File("real/nav.xml")), golden);
    EXPECT_EQ(folder.Listing(), "inner\nnav.xml\nreal\n");

    // A dangling link names the file to create.
    ASSERT_EQ(::symlink("real/created.xml", folder.File("dangling").c_str()), 0);
    ASSERT_EQ(WriteConfigFile(folder.WideFile("dangling").c_str(), root.get()), 0);
    EXPECT_EQ(xmltest::FileBytes(folder.File("real/created.xml")), golden);

    // A loop of links is an error, not a hang.
    ASSERT_EQ(::symlink("loop2", folder.File("loop1").c_str()), 0);
    ASSERT_EQ(::symlink("loop1", folder.File("loop2").c_str()), 0);
    EXPECT_EQ(WriteConfigFile(folder.WideFile("loop1").c_str(), root.get()), ELOOP);
}

TEST(SafeSave, RefusesWhatItCannotSave) {
    xmltest::CTempFolder folder;
    const auto root = xmltest::MakeSampleDocument();
    EXPECT_EQ(WriteConfigFile(nullptr, root.get()), EINVAL);
    EXPECT_EQ(WriteConfigFile(u"", root.get()), EINVAL);
    EXPECT_EQ(WriteConfigFile(folder.WideFile("nav.xml").c_str(), nullptr), EINVAL);
    EXPECT_EQ(WriteConfigFile(folder.WideFile("missing/nav.xml").c_str(), root.get()), ENOENT);
    ASSERT_EQ(::mkdir(folder.File("folder.xml").c_str(), 0755), 0);
    EXPECT_EQ(WriteConfigFile(folder.WideFile("folder.xml").c_str(), root.get()), EISDIR);
    // No refused save left anything behind, and the missing folder was not created.
    EXPECT_EQ(folder.Listing(), "folder.xml\n");
    // Root passes over permission bits, so mode 0555 would not stop it and EACCES would never
    // come.
    if (::geteuid() != 0) {
        ASSERT_EQ(::mkdir(folder.File("locked").c_str(), 0555), 0);
        EXPECT_EQ(WriteConfigFile(folder.WideFile("locked/nav.xml").c_str(), root.get()), EACCES);
    }
}

TEST(SafeSave, AnyObjectWritesOnlyItsOwnElement) {
    xmltest::CTempFolder folder;
    const CDovXMLContainer box(u"B", u"Node", 8);
    ASSERT_EQ(WriteConfigFile(folder.WideFile("box.xml").c_str(), &box), 0);
    // There is no XML declaration, and an element without children still gets separate start and
    // end tags.
    EXPECT_EQ(xmltest::FileBytes(folder.File("box.xml")),
              "<Box type=\"Node\" name=\"B\" icon=\"8\">\r\n</Box>\r\n");
}

TEST(SafeSave, SavedFilesAreWellFormedToAnIndependentParser) {
    if (std::system("xmllint --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "xmllint is not installed";
    }
    xmltest::CTempFolder folder;
    const auto large = MakeLargeDocument();
    // Puts markup characters, a line break and a negative number where plain values usually stand.
    CDovXMLConfig odd(u"<&\"'>", u"h\u00e9\nx", -1);
    CDovXMLItem* font = xmltest::AddKey(odd, u"\u4e2d\u6587", u"font", u"a\tb\rc\nd");
    font->SetFontWeight(u"&700");
    xmltest::AddKey(odd, u"enum", u"enum", u"&")->SetEnumValues(u"<,>");
    // The table holds plain pointers. The released sample belongs to this test from here on, while
    // the other two keep their owners.
    const std::vector<std::pair<const char*, const CDovXMLConfig*>> documents = {
        {"sample.xml", xmltest::MakeSampleDocument().release()},
        {"large.xml", large.get()},
        {"odd.xml", &odd},
    };
    for (const auto& [name, document] : documents) {
        ASSERT_EQ(WriteConfigFile(folder.WideFile(name).c_str(), document), 0);
        // With --noout, xmllint only parses, and it exits with 0 if the file is well formed.
        EXPECT_EQ(testsupport::RunProgram({"xmllint", "--noout", folder.File(name)}), 0) << name;
    }
    delete documents[0].second;
}

} // namespace
