// A read whose parser runs on a thread of its own must end exactly as a read on the calling
// thread: the same result, detail, tree and bytes handed to the caller, whatever stops it.
#include "ThreadSignals.h"
#include "XmlTestSupport.h"
#include "testsupport/FaultInjection.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using xmltest::Written;

namespace {

const std::string kHead = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

std::string Document(const std::string& content) {
    return kHead + "<Config name=\"R\" version=\"1\">\r\n" + content + "</Config>\r\n";
}

std::string Nodes(int count, const std::string& inside = "") {
    std::string out;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        out += "<Box type=\"Node\" name=\"N" + n +
               "\" icon=\"8\">\r\n<Key name=\"Title\" value=\"T" + n +
               " \xC3\xA4\" type=\"string\"/>\n<Key name=\"ActionType\" value=\"Overlay\" " +
               "type=\"enum\" values=\"Overlay,Script,NoAction\"/>\r\n" + inside + "</Box>\r\n";
    }
    return out;
}

std::string Utf16(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Everything a read leaves that a caller can see.
struct Outcome {
    int result = 0;
    bool failed = false;
    std::string detail; // every field, and the sentence
    std::string tree;   // the root written out, or "(none)"
    std::string seen;   // the bytes a descriptor read handed on
    off_t offset = -1;  // where the descriptor stood afterwards

    bool operator==(const Outcome& other) const {
        return result == other.result && failed == other.failed && detail == other.detail &&
               tree == other.tree && seen == other.seen && offset == other.offset;
    }
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    return out << "result " << outcome.result << (outcome.failed ? ", failed" : "") << ", "
               << outcome.detail << ", " << outcome.tree.size() << " bytes of tree, "
               << outcome.seen.size() << " seen, offset " << outcome.offset;
}

Outcome Take(CDovXMLReader& reader, int result) {
    const CDovXMLReadDetail& d = reader.Detail();
    Outcome outcome;
    outcome.result = result;
    outcome.failed = reader.Failed();
    outcome.detail = std::to_string(static_cast<int>(d.what)) + " " + std::to_string(d.line) + ":" +
                     std::to_string(d.column) + " <" + d.element + "> [" + d.parserMessage + "] [" +
                     d.encoding + "] " + std::to_string(d.error) + " " + d.Describe();
    outcome.tree = reader.Root() != nullptr ? Written(*reader.Root()) : "(none)";
    return outcome;
}

Outcome ReadInMemory(const std::string& bytes, std::size_t blockSize, std::size_t ahead) {
    CDovXMLReader reader;
    reader.SetBlockSize(blockSize);
    reader.SetParseAhead(ahead);
    const int result = reader.ReadBytes(bytes);
    return Take(reader, result);
}

// The file is read from an offset, as a caller that read a header itself would.
Outcome ReadFile(const std::string& path, off_t from, std::size_t blockSize, std::size_t ahead) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::lseek(fd, from, SEEK_SET), from);
    CDovXMLReader reader;
    reader.SetBlockSize(blockSize);
    reader.SetParseAhead(ahead);
    std::string seen;
    const int result = reader.ReadDescriptor(
        fd,
        [](void* context, std::string_view block) {
            static_cast<std::string*>(context)->append(block);
        },
        &seen);
    Outcome outcome = Take(reader, result);
    outcome.seen = std::move(seen);
    outcome.offset = ::lseek(fd, 0, SEEK_CUR);
    ::close(fd);
    return outcome;
}

std::string Nested(int depth) {
    std::string open;
    std::string close;
    for (int i = 0; i < depth; ++i) {
        open += "<Box name=\"D\" type=\"Node\">";
        close += "</Box>";
    }
    return open + close;
}

TEST(ReadAhead, EndsEveryReadAsTheCallingThreadAloneDoes) {
    const std::string many = Nodes(5000); // more chunks than are ever out at once
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"a whole navigation", Document(many)},
        {"namesakes replace each other",
         Document(many + Nodes(20) + "<Cab name=\"C\"/><Cab name=\"C\">" + Nodes(2) + "</Cab>")},
        {"a second document replaces the first",
         Document(Nodes(5)) + "<Config name=\"S\">" + Nodes(3) + "</Config>"},
        {"a nested document", Document(Nodes(4, "<Config name=\"In\">" + Nodes(2) + "</Config>"))},
        {"an unknown element late in the file, after characters of two bytes",
         Document(many + "\r\n  \xC3\xA4<Note text=\"x\"/>" + Nodes(10))},
        {"an unknown element at the very start", Document("<Note/>" + many)},
        {"too deep", Document(Nodes(50) + Nested(CDovXMLReader::kMaxDepth + 5) + Nodes(50))},
        {"a Key outside any document", kHead + "<Key name=\"K\"/>"},
        {"a stop, then broken XML", Document(many + "<Note/>" + Nodes(100) + "</Cab>")},
        {"broken XML late in the file", Document(many + "<Box>\r\n</Cab>")},
        {"a cut file", Document(many).substr(0, 150000)},
        {"an encoding the parser does not know",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<Config name=\"R\"/>"},
        {"UTF-16 with a stop in it", Utf16(Document(Nodes(200) + "\r\n\t<Odd/>"))},
        {"a value larger than a chunk", Document(Nodes(10) + "<Key name=\"Big\" value=\"" +
                                                 std::string(300000, 'v') + "\"/>" + Nodes(10))},
        {"a single element", "<Config/>"},
        {"nothing at all", ""},
    };
    xmltest::CTempFolder folder;
    for (const auto& [what, bytes] : rows) {
        for (const std::size_t blockSize : {std::size_t{4096}, std::size_t{0}}) {
            SCOPED_TRACE(std::string(what) + ", block " + std::to_string(blockSize));
            const Outcome alone = ReadInMemory(bytes, blockSize, SIZE_MAX);
            EXPECT_EQ(ReadInMemory(bytes, blockSize, 0), alone);
            // From a file, read from an offset past a header of the caller's own.
            const std::string header = "caller's header";
            xmltest::PutFile(folder.File("nav.xml"), header + bytes);
            const off_t from = static_cast<off_t>(header.size());
            const Outcome fileAlone = ReadFile(folder.File("nav.xml"), from, blockSize, SIZE_MAX);
            EXPECT_EQ(fileAlone.tree, alone.tree);
            EXPECT_EQ(ReadFile(folder.File("nav.xml"), from, blockSize, 0), fileAlone);
        }
    }
}

// A descriptor that cannot seek back, such as a pipe, is read on the calling thread.
TEST(ReadAhead, APipeIsReadOnTheCallingThread) {
    const std::string bytes = Document(Nodes(100));
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(ends[1]);
    CDovXMLReader reader;
    reader.SetParseAhead(0);
    EXPECT_EQ(reader.ReadDescriptor(ends[0], nullptr, nullptr), 0);
    ::close(ends[0]);
    EXPECT_EQ(Take(reader, 0), ReadInMemory(bytes, 0, SIZE_MAX));
}

// A process that may start no more threads reads on the calling thread alone.
TEST(ReadAhead, WithoutThreadsToBeHadTheCallingThreadReadsAlone) {
    const std::string bytes = Document(Nodes(200) + "<Note/>");
    const Outcome alone = ReadInMemory(bytes, 0, SIZE_MAX);
    const int status =
        xmltest::RunWithoutThreads([&] { return ReadInMemory(bytes, 0, 0) == alone ? 0 : 6; });
    if (status == xmltest::kThreadsStillStart) {
        GTEST_SKIP() << "the limit of processes does not hold threads back here";
    }
    EXPECT_EQ(status, 0);
}

// A signal handler is the host's code, run on the host's threads: the parsing thread takes no
// signal, even when the thread that reads takes every one. The blocks handed to the caller are
// handed on on the parsing thread, which shows its mask there.
TEST(ReadAhead, TheParsingThreadBlocksEverySignal) {
    xmltest::CTempFolder folder;
    xmltest::PutFile(folder.File("nav.xml"), Document(Nodes(200)));
    sigset_t none;
    sigemptyset(&none);
    sigset_t before;
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &none, &before), 0);
    struct Seen {
        pthread_t reader;
        int blocks = 0;
        int elsewhere = 0;
        int unblocked = 0;
    } seen{::pthread_self()};
    const int fd = ::open(folder.File("nav.xml").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    CDovXMLReader reader;
    reader.SetParseAhead(0);
    const int result = reader.ReadDescriptor(
        fd,
        [](void* context, std::string_view /*block*/) {
            auto* counts = static_cast<Seen*>(context);
            ++counts->blocks;
            counts->elsewhere += ::pthread_equal(::pthread_self(), counts->reader) == 0 ? 1 : 0;
            counts->unblocked += xmltest::BlocksHostSignals() ? 0 : 1;
        },
        &seen);
    ::close(fd);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_GT(seen.blocks, 0);
    EXPECT_EQ(seen.elsewhere, seen.blocks) << "the blocks were not handed on by a parsing thread";
    EXPECT_EQ(seen.unblocked, 0);
}

// Every allocation, on either thread, fails in turn: the read then gives the whole tree (read
// again where the parsing thread could not go on), or stops building as out of memory at the
// element it was making, with the tree up to there; the caller is handed every byte once.
TEST(ReadAhead, EveryAllocationThatFailsEndsWithTheWholeTreeOrACleanStop) {
    const std::string bytes = Document(Nodes(6) + "<Cab name=\"C\">" + Nodes(2) + "</Cab>");
    const std::string whole = ReadInMemory(bytes, 0, SIZE_MAX).tree;
    xmltest::CTempFolder folder;
    xmltest::PutFile(folder.File("nav.xml"), bytes);
    std::unique_ptr<CDovXMLReader> reader;
    int result = -1;
    std::string seen;
    testsupport::FaultOptions options;
    options.expectNoLeak = false; // the shared strings' table keeps its room
    // Only the read runs under the faults; what it left is looked at afterwards.
    const int runs = testsupport::ForEachFault(
        {testsupport::FaultKind::Allocation},
        [&] {
            reader.reset();
            seen.clear();
            seen.reserve(bytes.size());
            auto made = std::make_unique<CDovXMLReader>();
            made->SetBlockSize(64);
            made->SetParseAhead(0);
            const int fd = ::open(folder.File("nav.xml").c_str(), O_RDONLY | O_CLOEXEC);
            result = made->ReadDescriptor(
                fd,
                [](void* context, std::string_view block) {
                    static_cast<std::string*>(context)->append(block);
                },
                &seen);
            ::close(fd);
            reader = std::move(made);
        },
        [&](const testsupport::FaultPoint& point) {
            SCOPED_TRACE(point.Describe());
            if (!reader) {
                return; // the fault came before the read
            }
            const Outcome outcome = Take(*reader, result);
            EXPECT_TRUE(seen == bytes) << seen.size() << " bytes seen";
            if (outcome.result == 0 && !outcome.failed) {
                EXPECT_TRUE(outcome.tree == whole) << outcome;
            } else {
                EXPECT_EQ(outcome.result, 0) << outcome;
                EXPECT_EQ(outcome.detail.rfind("4 ", 0), 0U) << outcome; // out of memory
                EXPECT_NE(outcome.detail.find(" at line "), std::string::npos) << outcome;
                EXPECT_LT(outcome.tree.size(), whole.size());
            }
        },
        options);
    EXPECT_GE(runs, 10);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(Take(*reader, result).tree == whole);
    EXPECT_TRUE(seen == bytes);
}

} // namespace
