// The translation table's file form, and the writer component as the plug-in meets it: created
// by class id through the registry of the build.
#include "TranslationComponents.h"
#include "TranslationTable.h"

#include "platform/com.h"
#include "platform/module.h"
#include "platform/text.h"

#include "testsupport/Environment.h"
#include "testsupport/FaultInjection.h"
#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace navdov;
using platform::BSTR;
using platform::HRESULT;
using translation::CTranslationTable;

namespace {

// Stands in front of every file the table writes. Wrapped in `std::string` where it meets a
// literal, since two character pointers cannot be added.
constexpr const char* kBom = "\xEF\xBB\xBF";

// Binary mode keeps CR and LF as they are on disk. A file that cannot be opened gives an empty
// string, so a comparison with the expected bytes fails instead of throwing.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Replaces whatever the file held. The temporary stream closes at the end of the statement, so the
// bytes are written out before the next call opens the file.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The order is whatever `readdir` gives, so a comparison with a fixed list is only dependable for
// a single entry. A folder that cannot be opened looks the same as an empty one.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    return names;
}

// `FTW_DEPTH` visits the contents before their folder, because `remove` fails on a folder that
// still has entries. `FTW_PHYS` does not follow links, so a link is removed itself and its target
// is left alone.
void RemoveTree(const std::string& folder) {
    ::nftw(
        folder.c_str(),
        [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

using testsupport::CScopedEnv;

// A component string for one call.
class CBstr {
public:
    // Passes the length explicitly, so a text with a null character inside, such as the three
    // units of `a\0b`, arrives whole instead of ending at the null.
    explicit CBstr(std::u16string_view text)
        : bstr(platform::SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()))) {}
    explicit CBstr(const std::string& text) : CBstr(platform::NarrowToWide(text)) {}
    ~CBstr() { platform::SysFreeString(bstr); }
    // A copy would free the same string a second time.
    CBstr(const CBstr&) = delete;
    CBstr& operator=(const CBstr&) = delete;
    // Lets a temporary be passed straight into a call. The string lives until the end of that full
    // expression, so a callee must copy what it wants to keep.
    operator BSTR() const { return bstr; }

private:
    BSTR bstr;
};

// Takes over ownership of a string the writer returned: the text is copied out before the string
// is freed, and the caller must not use `text` afterwards.
std::string Take(BSTR text) {
    std::string narrow = platform::WideToNarrow(platform::BstrView(text));
    platform::SysFreeString(text);
    return narrow;
}

// A table built from rows: the first row is the header.
CTranslationTable Table(const std::vector<std::vector<std::string>>& rows) {
    CTranslationTable table;
    // Starts at 1 because the first header cell is the source column, which is not a language.
    // `rows` must hold at least the header.
    for (std::size_t i = 1; i < rows.front().size(); ++i) {
        table.AddLanguage(rows.front()[i]);
    }
    for (std::size_t r = 1; r < rows.size(); ++r) {
        // The text is added before its translations so that its row exists when they are set. No
        // row may be longer than the header, since `rows.front()[i]` is not checked.
        table.AddText(rows[r][0]);
        for (std::size_t i = 1; i < rows[r].size(); ++i) {
            table.SetTranslation(rows[r][0], rows.front()[i], rows[r][i]);
        }
    }
    return table;
}

} // namespace

TEST(TranslationTable, WritesExactBytesAndReadsThemBack) {
    // Covers each reason for quoting: a comma, a quote, a line break, and blanks at the ends. The
    // literal is split before the `e` because a hex escape takes in every hex digit that follows,
    // and `\x9Fe` would be one escape too large for a byte.
    const CTranslationTable table = Table({{"source", "de", "fr"},
                                           {"Main", "Haupt", "Principal"},
                                           {"Pumps, valves", "Pumpen, Ventile", ""},
                                           {"Say \"stop\"", "", ""},
                                           {"two\r\nlines", "zwei\nZeilen", ""},
                                           {" padded ",
                                            "Gr\xC3\xBC\xC3\x9F"
                                            "e",
                                            ""}});
    // A quote inside a field is doubled and the field is then quoted as a whole, so `Say "stop"`
    // becomes `"Say ""stop"""`. Line breaks inside quotes stay as given, a bare LF included, while
    // each row ends in CRLF.
    const std::string expected = std::string(kBom) + "source,de,fr\r\n"
                                                     "Main,Haupt,Principal\r\n"
                                                     "\"Pumps, valves\",\"Pumpen, Ventile\",\r\n"
                                                     "\"Say \"\"stop\"\"\",,\r\n"
                                                     "\"two\r\nlines\",\"zwei\nZeilen\",\r\n"
                                                     "\" padded \",Gr\xC3\xBC\xC3\x9F"
                                                     "e,\r\n";
    EXPECT_EQ(table.Format(), expected);

    CTranslationTable read;
    std::string error;
    ASSERT_TRUE(CTranslationTable::Parse(expected, read, error)) << error;
    EXPECT_EQ(read.Format(), expected);
    EXPECT_EQ(*read.Translation("two\r\nlines", "de"), "zwei\nZeilen");
    // A known text without a translation gives a pointer to an empty string. Null is kept for a
    // language or a source text that the table does not have, so callers must test the pointer
    // before reading it.
    EXPECT_EQ(*read.Translation("Say \"stop\"", "fr"), "");
    EXPECT_EQ(read.Translation("Main", "it"), nullptr);
    EXPECT_EQ(read.Translation("Other", "de"), nullptr);
}

TEST(TranslationTable, AcceptsWhatTranslatorsToolsWrite) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string formatted; // after the byte-order mark
    };
    // Reading is lenient, writing has one form: mark, CRLF, every row as wide as the header. With
    // three columns the row `Main` becomes `Main,,`. A row of nothing but commas counts as blank
    // and is dropped like an empty line.
    const Case cases[] = {
        {"no bytes at all", "", "source\r\n"},
        {"only the byte-order mark", kBom, "source\r\n"},
        {"no byte-order mark, LF line ends", "source,de\nMain,Haupt\n",
         "source,de\r\nMain,Haupt\r\n"},
        {"no final line end", "source,de\r\nMain,Haupt", "source,de\r\nMain,Haupt\r\n"},
        {"short rows are padded",
         "source,de,fr\r\nMain\r\nBack,Zur\xC3\xBC"
         "ck\r\n",
         "source,de,fr\r\nMain,,\r\nBack,Zur\xC3\xBC"
         "ck,\r\n"},
        {"blank rows are dropped", "source,de\r\n\r\nMain,Haupt\r\n,\r\n\r\n",
         "source,de\r\nMain,Haupt\r\n"},
        {"quoted header and empty last field", "\"source\",\"de\"\r\nMain,\r\n",
         "source,de\r\nMain,\r\n"},
    };
    for (const Case& c : cases) {
        CTranslationTable table;
        // Filled beforehand to show that a successful parse clears the message, so that an old
        // error is not taken for a new one.
        std::string error = "left from before";
        ASSERT_TRUE(CTranslationTable::Parse(c.bytes, table, error)) << c.what << ": " << error;
        EXPECT_TRUE(error.empty()) << c.what;
        EXPECT_EQ(table.Format(), kBom + c.formatted) << c.what;
    }
}

TEST(TranslationTable, RefusesWhatItCouldNotKeepWhole) {
    struct Case {
        std::string bytes;
        std::string error;
    };
    const Case cases[] = {
        {"text,de\r\n", "line 1: the header does not begin with the column \"source\""},
        {"source,de,\r\n", "line 1: column 3 of the header has no language"},
        {"source,de,de\r\n", "line 1: the language \"de\" has two columns"},
        {"source,de\r\nMain,Haupt,extra\r\n", "line 2: 3 fields, but the header has 2"},
        {"source,de\r\nMain,Haupt\r\nBack,\r\nMain,\r\n",
         "line 4: the source text of line 2 again"},
        {"source,de\r\n\"Main,Haupt\r\n", "line 2: a quoted field that is never closed"},
        {"source,de\r\n\"Main\"x,Haupt\r\n", "line 2: text after the closing quote of a field"},
        {"source,de\r\nMa\"in,Haupt\r\n",
         "line 2: a quote inside a field that does not start with one"},
        {"source,de\r\nMain\rHaupt\r\n", "line 2: a carriage return outside quotes"},
        {"source,de\r\n\"a\nb\",c\r\nd,\xC3\r\n", "line 4: text that is not UTF-8"},
        {"source,de\r\nMain,\xED\xA0\x80\r\n", "line 2: text that is not UTF-8"}, // surrogate
        {"source,de\r\nMain,\xC0\xAF\r\n", "line 2: text that is not UTF-8"},     // overlong
        {std::string("source,de\r\nMain,a\0b\r\n", 21), "line 2: a null character"},
    };
    for (const Case& c : cases) {
        CTranslationTable table;
        std::string error;
        EXPECT_FALSE(CTranslationTable::Parse(c.bytes, table, error)) << c.bytes;
        EXPECT_EQ(error, c.error) << c.bytes;
    }
}

// The writer as the registry of the build hands it out, in a fresh folder that is also the
// current directory.
class TranslationWriterTest : public ::testing::Test {
protected:
    // `TearDown` runs even when an assertion here stops the setup, so it must cope with members
    // that are not yet set.
    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        savedDirectory = cwd;
        // A writable array, because `mkdtemp` puts the name it chose over the X characters.
        char pattern[] = "/tmp/navdov-writer-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        // From here on, relative names such as `texts.csv` resolve inside the fresh folder, both
        // for the writer and for the file helpers.
        ASSERT_EQ(::chdir(folder.c_str()), 0);
        writer = NewWriter();
        ASSERT_NE(writer, nullptr) << platform::LastComponentError();
    }
    void TearDown() override {
        // Null when setup failed or when a test has already released its writer.
        if (writer != nullptr) {
            writer->Release();
        }
        // Goes back before the folder is deleted, so the process is not left in a folder that is
        // gone. If setup never saved a directory, `chdir` on the empty path fails and the
        // assertion returns before `RemoveTree`.
        ASSERT_EQ(::chdir(savedDirectory.c_str()), 0);
        RemoveTree(folder);
    }

    // The caller owns the returned reference and must release it. A failure is only recorded here,
    // since a fatal assertion cannot be used in a function that returns a value, so callers check
    // for null themselves.
    static TranslationWriter* NewWriter() {
        void* object = nullptr;
        const HRESULT hr =
            platform::CoCreateInstance(CLSID_TranslationWriter, nullptr, platform::CLSCTX_SERVER,
                                       IID_TranslationWriter, &object);
        EXPECT_EQ(hr, platform::S_OK) << platform::LastComponentError();
        return static_cast<TranslationWriter*>(object);
    }

    // The texts of one update, as the plug-in hands them over.
    void AddTexts(std::initializer_list<const char*> texts) {
        for (const char* text : texts) {
            // The result is ignored on purpose of the helper's callers, which also pass empty and
            // repeated texts; tests that care about the result call `AddText` directly.
            writer->AddText(CBstr(std::string(text)), 0);
        }
    }
    std::string LastError() {
        BSTR message = nullptr;
        EXPECT_EQ(writer->GetLastErrorText(&message), platform::S_OK);
        return Take(message);
    }

    // Members are constructed before `SetUp` and destroyed after `TearDown`, so both variables are
    // in place for the whole life of the writer.
    CScopedEnv registry{"NAVDOV_COMPONENT_DIR", NAVDOV_TEST_COMPONENT_DIR};
    // Without configured languages a new file gets the source column alone, whatever the
    // environment of the test run holds.
    CScopedEnv languages{"NAVDOV_TRANSLATION_LANGUAGES", nullptr};
    std::string savedDirectory;
    std::string folder;
    TranslationWriter* writer = nullptr;
};

TEST_F(TranslationWriterTest, SecondUpdateKeepsEveryTranslationAndColumn) {
    // First update: the file does not exist yet.
    ASSERT_EQ(writer->Create(CBstr(u"texts.csv")), platform::S_OK);
    // Five texts go in but three rows come out: the empty text and the second "Plant" add nothing.
    AddTexts({"Plant", "Line two", "", "Plant", "Boiler, main"});
    ASSERT_EQ(writer->Commit(), platform::S_OK) << LastError();
    // The second update must take all it knows from the file, so the first writer goes away. The
    // pointer is cleared so that `TearDown` does not release it again if the test stops before a
    // new writer is made.
    writer->Release();
    writer = nullptr;
    EXPECT_EQ(ReadFile("texts.csv"),
              std::string(kBom) + "source\r\nPlant\r\nLine two\r\n\"Boiler, main\"\r\n");

    // A translator adds two languages in a spreadsheet, which writes LF line ends and no mark,
    // and a row the navigation no longer uses.
    WriteFile("texts.csv", "source,de,fr\nPlant,Anlage,Usine\nLine two,Zeile zwei,\n"
                           "\"Boiler, main\",\"Kessel, Haupt\",Chaudi\xC3\xA8re\nOld,Alt,\n");

    // Second update: the file is opened and only new texts are added.
    writer = NewWriter();
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(writer->Open(CBstr(folder + "/texts.csv")), platform::S_OK) << LastError();
    std::int32_t count = 0;
    EXPECT_EQ(writer->GetLanguageCount(&count), platform::S_OK);
    EXPECT_EQ(count, 2);
    BSTR language = nullptr;
    // Languages are indexed from 0 and leave out the source column, so index 1 is the second
    // language, "fr".
    EXPECT_EQ(writer->GetLanguage(1, &language), platform::S_OK);
    EXPECT_EQ(Take(language), "fr");
    // `S_FALSE` is a success code: the text is already there, and its translations stay.
    EXPECT_EQ(writer->AddText(CBstr(u"Plant"), 0), platform::S_FALSE);
    AddTexts({"Line two", "Boiler, main", "Pumps"});
    EXPECT_EQ(writer->GetTextCount(&count), platform::S_OK);
    // Four rows came from the file, including "Old", and of the texts added only "Pumps" is new.
    EXPECT_EQ(count, 5);
    BSTR translation = nullptr;
    EXPECT_EQ(writer->GetTranslation(CBstr(u"Plant"), CBstr(u"de"), &translation), platform::S_OK);
    EXPECT_EQ(Take(translation), "Anlage");
    ASSERT_EQ(writer->Commit(), platform::S_OK) << LastError();
    // Rows keep the order of the file and new texts follow at the end. The mark and CRLF are back
    // although the spreadsheet wrote neither.
    EXPECT_EQ(ReadFile("texts.csv"), std::string(kBom) +
                                         "source,de,fr\r\n"
                                         "Plant,Anlage,Usine\r\n"
                                         "Line two,Zeile zwei,\r\n"
                                         "\"Boiler, main\",\"Kessel, Haupt\",Chaudi\xC3\xA8re\r\n"
                                         "Old,Alt,\r\n"
                                         "Pumps,,\r\n");
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"texts.csv"}) << "no leftovers";
}

TEST_F(TranslationWriterTest, MalformedFileIsRefusedAndNeverReplaced) {
    const std::string broken = "source,de\r\nMain,\"Haupt\r\n";
    WriteFile("texts.csv", broken);

    EXPECT_EQ(writer->Open(CBstr(u"texts.csv")), TRANSLATION_E_MALFORMED);
    EXPECT_EQ(LastError(),
              "\"texts.csv\": line 2: a quoted field that is never closed; it is not changed");
    // What the plug-in does next: create the file anew at the same path, add, commit.
    EXPECT_EQ(writer->Create(CBstr(u"texts.csv")), TRANSLATION_E_FILEEXISTS);
    // After the failed `Open` and `Create` the writer holds no table, so later calls fail rather
    // than collect texts that have nowhere to go.
    EXPECT_EQ(writer->AddText(CBstr(u"Main"), 0), TRANSLATION_E_NOFILE);
    EXPECT_EQ(writer->Commit(), TRANSLATION_E_NOFILE);
    EXPECT_EQ(ReadFile("texts.csv"), broken);

    EXPECT_EQ(writer->Open(CBstr(u"missing.csv")), platform::HResultFromErrno(ENOENT));
    EXPECT_EQ(platform::ErrnoFromHResult(writer->Open(CBstr(folder))), EISDIR);
}

TEST_F(TranslationWriterTest, OnlyARegularFileIsRead) {
    // A FIFO without a writer would block the open, a device fill the memory; both are refused
    // before they are read, also behind a link. Each open runs under an alarm in a child.
    ASSERT_EQ(::mkfifo("fifo.csv", 0600), 0);
    ASSERT_EQ(::symlink("fifo.csv", "link.csv"), 0);
    // The link case shows that the check looks at the target, not at the link. Expected errors are
    // nonzero, so the 0 returned for a wrong reason cannot match one.
    const struct {
        const char* path;
        int error;
        const char* reason;
    } cases[] = {
        {"fifo.csv", EINVAL, "is not a regular file"},
        {"link.csv", EINVAL, "is not a regular file"},
        {"/dev/zero", EINVAL, "is not a regular file"},
        {".", EISDIR, "is a folder"},
    };
    for (const auto& c : cases) {
        const int result = testsupport::RunWithinSeconds(10, [&] {
            // `Open` has to come first, as the message read on the next line belongs to the last
            // failure.
            const int error = platform::ErrnoFromHResult(writer->Open(CBstr(std::string(c.path))));
            return LastError().find(c.reason) != std::string::npos ? error : 0;
        });
        EXPECT_EQ(result, c.error) << c.path << " (-1: blocked or crashed, 0: another reason)";
    }
    EXPECT_EQ(writer->Commit(), TRANSLATION_E_NOFILE) << "no file was opened";
}

TEST_F(TranslationWriterTest, FailedSaveReportsTheErrorAndKeepsTheOldFile) {
    // These 26 bytes alone exceed the limit of 16 set below, so a save of the whole table cannot
    // fit.
    const std::string old = std::string(kBom) + "source,de\r\nMain,Haupt\r\n";
    WriteFile("texts.csv", old);
    ASSERT_EQ(writer->Open(CBstr(u"texts.csv")), platform::S_OK);
    AddTexts({"A text long enough to pass the file size limit of this test"});

    // A file size limit makes the write fail part-way, for any user.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process. Ignored, it lets the write return `EFBIG`, which
    // the writer can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so a process without privileges may
    // raise the soft one again.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const HRESULT hr = writer->Commit();
    // The limit holds for the whole process, so it is lifted before any check below, and before a
    // failing assertion could leave the test with it still in force.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(hr, platform::HResultFromErrno(EFBIG));
    EXPECT_NE(LastError().find("the file is not changed"), std::string::npos);
    EXPECT_EQ(ReadFile("texts.csv"), old);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"texts.csv"}) << "no leftovers";

    // Needs the limit lifted above. The added text is still in the table, so the same writer can
    // save it without opening the file again.
    EXPECT_EQ(writer->Commit(), platform::S_OK) << "the table stays open for another try";
    EXPECT_NE(ReadFile("texts.csv"), old);
}

TEST_F(TranslationWriterTest, EveryFaultOfAnUpdateKeepsTheOldFileOrGivesTheWholeNewOne) {
    const std::string old = std::string(kBom) + "source,de\r\nMain,Haupt\r\n";
    const std::string updated = old + "Boiler,\r\n" + "Pumps,\r\n";
    testsupport::FaultOptions options;
    // A writer keeps the reason of its last failure; each run starts with a new writer.
    options.expectNoLeak = false;
    // Puts back the old file and a new writer, so that no run sees what an earlier one left
    // behind.
    options.prepare = [&] {
        WriteFile("texts.csv", old);
        if (writer != nullptr) {
            writer->Release();
        }
        writer = NewWriter();
    };
    // The strings are made once, outside the body, so making them is not part of the runs under
    // fault.
    const CBstr file(u"texts.csv");
    const CBstr boiler(u"Boiler");
    const CBstr pumps(u"Pumps");
    HRESULT result = platform::E_FAIL;
    const int runs = testsupport::ForEachFault(
        testsupport::kAllFaults,
        [&] {
            result = writer->Open(file);
            // The first failure is carried to the end and the remaining steps are skipped, so
            // `Commit` is not reached after a failed `Open` or `AddText`. `result` then shows how
            // the update as a whole ended.
            result = platform::SUCCEEDED(result) ? writer->AddText(boiler, 0) : result;
            result = platform::SUCCEEDED(result) ? writer->AddText(pumps, 0) : result;
            result = platform::SUCCEEDED(result) ? writer->Commit() : result;
        },
        [&](const testsupport::FaultPoint& point) {
            // A fault must both be reported and leave the folder as it was: old bytes in place, no
            // other file beside it.
            EXPECT_TRUE(platform::FAILED(result)) << point.Describe() << ": reported as done";
            EXPECT_EQ(ReadFile("texts.csv"), old) << point.Describe();
            EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"texts.csv"})
                << point.Describe();
        },
        options);
    // A lower bound on the runs, so the test cannot pass because hardly any fault was tried.
    EXPECT_GE(runs, 10);
    // `result` still holds the outcome of the last run, which must have completed and written both
    // new rows.
    EXPECT_EQ(result, platform::S_OK);
    EXPECT_EQ(ReadFile("texts.csv"), updated);
}

TEST_F(TranslationWriterTest, SaveKeepsPermissionsAndWritesThroughALink) {
    WriteFile("real.csv", "source\r\n");
    // Set explicitly because the mode of a newly written file depends on the umask.
    ASSERT_EQ(::chmod("real.csv", 0640), 0);
    ASSERT_EQ(::symlink("real.csv", "link.csv"), 0);
    ASSERT_EQ(writer->Open(CBstr(u"link.csv")), platform::S_OK);
    AddTexts({"Main"});
    ASSERT_EQ(writer->Commit(), platform::S_OK) << LastError();

    struct stat status {};
    // `lstat` looks at the link itself. A save that renamed a new file over the link's name would
    // leave a regular file here and `real.csv` unchanged.
    ASSERT_EQ(::lstat("link.csv", &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    ASSERT_EQ(::stat("real.csv", &status), 0);
    // The mask drops the file type bits, leaving the permissions to compare.
    EXPECT_EQ(status.st_mode & 07777, 0640U);
    EXPECT_EQ(ReadFile("real.csv"), std::string(kBom) + "source\r\nMain\r\n");
}

TEST_F(TranslationWriterTest, NewFilesFollowTheSettingsAndStationPaths) {
    // Blanks around a name, empty entries and repeats are dropped, so this value gives the columns
    // `de,fr`. The writer already exists from `SetUp`, so the setting has to be read when a file
    // is created or later, not when the writer is made.
    CScopedEnv configured("NAVDOV_TRANSLATION_LANGUAGES", " de, fr ,,de");
    ASSERT_EQ(::mkdir("lang", 0777), 0);
    // A relative path stored on a Windows station names the same file here.
    ASSERT_EQ(writer->Create(CBstr(u".\\lang\\nav.csv")), platform::S_OK) << LastError();
    AddTexts({"Main"});
    ASSERT_EQ(writer->Commit(), platform::S_OK) << LastError();
    EXPECT_EQ(ReadFile("lang/nav.csv"), std::string(kBom) + "source,de,fr\r\nMain,,\r\n");

    // A drive names no file on this system.
    EXPECT_EQ(writer->Create(CBstr(u"C:\\Proj\\nav.csv")), platform::HResultFromErrno(ENOENT));
    // The failed `Create` also lets go of `nav.csv`, which was open until then, so a commit cannot
    // save to the earlier file by mistake.
    EXPECT_EQ(writer->Commit(), TRANSLATION_E_NOFILE);
}

TEST_F(TranslationWriterTest, ANewFileOfALogicalPathIsMadeInTheNamesFolder) {
    ASSERT_EQ(::mkdir("tr", 0777), 0);
    const CScopedEnv trdir("NAVDOV_TEST_TRDIR", (folder + "/tr").c_str());
    const CScopedEnv unset("NAVDOV_TEST_UNSET", nullptr);
    // A path after the logical name may begin with a backslash or not; both forms land directly in
    // the folder the name stands for.
    for (const char16_t* path : {u"NAVDOV_TEST_TRDIR:planted.csv", u"NAVDOV_TEST_TRDIR:\\b.csv"}) {
        ASSERT_EQ(writer->Create(CBstr(path)), platform::S_OK) << LastError();
        AddTexts({"Main"});
        ASSERT_EQ(writer->Commit(), platform::S_OK) << LastError();
    }
    EXPECT_EQ(ReadFile("tr/planted.csv"), std::string(kBom) + "source\r\nMain\r\n");
    EXPECT_EQ(ReadFile("tr/b.csv"), std::string(kBom) + "source\r\nMain\r\n");
    // Opened so that a file is held when the next `Create` is refused; the commit below shows that
    // it was let go.
    ASSERT_EQ(writer->Open(CBstr(u"NAVDOV_TEST_TRDIR:planted.csv")), platform::S_OK);

    // An unset name is refused with its reason; nothing is made in the current folder.
    EXPECT_EQ(writer->Create(CBstr(u"NAVDOV_TEST_UNSET:planted.csv")),
              platform::HResultFromErrno(ENOENT));
    EXPECT_EQ(LastError(), "\"NAVDOV_TEST_UNSET:planted.csv\": its logical name "
                           "\"NAVDOV_TEST_UNSET\" is not set, or the path names no file");
    EXPECT_EQ(writer->Commit(), TRANSLATION_E_NOFILE);
    // On this system a colon is legal in a file name, so an unresolved path could otherwise have
    // made a file here under its literal name.
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"tr"});
}

TEST_F(TranslationWriterTest, RefusesTextsTheFileCannotCarry) {
    ASSERT_EQ(writer->Create(CBstr(u"texts.csv")), platform::S_OK);
    struct Case {
        const char* what;
        std::u16string text;
        std::int32_t flags;
        HRESULT expected;
    };
    // The cases run in order on one writer: the second gives `S_FALSE` only because the first
    // added the same text. The lone surrogate has no UTF-8 form, while the pair encodes one
    // character and is accepted.
    const Case cases[] = {
        {"a new text", u"Main", 0, platform::S_OK},
        {"the same text again", u"Main", 0, platform::S_FALSE},
        {"an empty text", u"", 0, platform::S_FALSE},
        {"flags not defined", u"Other", 1, platform::E_INVALIDARG},
        {"a lone surrogate", std::u16string(u"a") + char16_t(0xD800), 0, platform::E_INVALIDARG},
        {"a null character", std::u16string(u"a\0b", 3), 0, platform::E_INVALIDARG},
        {"a surrogate pair", u"\U0001F600", 0, platform::S_OK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(writer->AddText(CBstr(c.text), c.flags), c.expected) << c.what;
    }
    std::int32_t count = 0;
    EXPECT_EQ(writer->GetTextCount(&count), platform::S_OK);
    // Only "Main" and the surrogate pair were added; refused, empty and repeated texts leave the
    // count alone.
    EXPECT_EQ(count, 2);
}

TEST(TranslationWriterLibrary, HandsOutOnlyItsOwnClass) {
    // Loads the library directly instead of through the registry, to test its exported entry
    // function by itself.
    platform::HMODULE library = platform::LoadLibrary(NAVDOV_TEST_WRITER_LIBRARY);
    ASSERT_NE(library, nullptr) << platform::LastLoadError();
    auto entry = reinterpret_cast<platform::DovGetClassObjectFn>(
        platform::GetProcAddress(library, platform::kGetClassObjectName));
    ASSERT_NE(entry, nullptr);
    // Starts out non-null so that the check below proves the entry function clears the result when
    // it refuses a class.
    void* object = &library;
    EXPECT_EQ(entry(CLSID_TranslationEditor, platform::IID_IClassFactory, &object),
              platform::CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(entry(CLSID_TranslationWriter, platform::IID_IClassFactory, &object), platform::S_OK);
    auto* factory = static_cast<platform::IClassFactory*>(object);
    // Any non-null outer object would do to ask for aggregation; the factory is simply at hand.
    platform::IUnknown* outer = factory;
    EXPECT_EQ(factory->CreateInstance(outer, IID_TranslationWriter, &object),
              platform::CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateInstance(nullptr, platform::IID_IClassFactory, &object),
              platform::E_NOINTERFACE);
    // Must come before the library is unloaded, because the code of `Release` lives in it.
    factory->Release();
    platform::FreeLibrary(library);
}
