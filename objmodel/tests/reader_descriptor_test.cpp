#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

using xmltest::Written;

namespace {

// Reads the file through an open descriptor at the block size; seen collects what the parser
// was given.
int ReadThroughDescriptor(const std::string& path, std::size_t blockSize, CDovXMLReader& reader,
                          std::string& seen) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    reader.SetBlockSize(blockSize);
    const int result = reader.ReadDescriptor(
        fd,
        [](void* context, std::string_view block) {
            static_cast<std::string*>(context)->append(block);
        },
        &seen);
    // The descriptor is still the caller's: open, and at the end of what was read.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(seen.size()));
    ::close(fd);
    return result;
}

TEST(XmlReader, ADescriptorReadGivesEveryParsedByteOnceAndTheSameTree) {
    xmltest::CTempFolder folder;
    const auto original = xmltest::MakeSampleDocument();
    ASSERT_EQ(WriteConfigFile(folder.WideFile("nav.xml").c_str(), original.get()), 0);
    const std::string written = xmltest::FileBytes(folder.File("nav.xml"));
    CDovXMLReader inMemory;
    ASSERT_EQ(inMemory.ReadBytes(written), 0);
    for (const std::size_t blockSize : {1U, 7U, 4096U, 0U}) {
        CDovXMLReader reader;
        std::string seen;
        ASSERT_EQ(ReadThroughDescriptor(folder.File("nav.xml"), blockSize, reader, seen), 0)
            << "block " << blockSize;
        EXPECT_EQ(seen, written) << "block " << blockSize;
        ASSERT_NE(reader.Root(), nullptr);
        EXPECT_EQ(Written(*reader.Root()), Written(*inMemory.Root())) << "block " << blockSize;
    }
    // A broken file: the bytes up to the block where the parser stopped, and its reason.
    const std::string broken = written.substr(0, written.size() / 2) + "<<" +
                               std::string(20000, ' ') + written.substr(written.size() / 2);
    std::ofstream(folder.File("broken.xml"), std::ios::binary) << broken;
    CDovXMLReader reader;
    std::string seen;
    EXPECT_EQ(ReadThroughDescriptor(folder.File("broken.xml"), 4096, reader, seen),
              static_cast<int>(DovXMLReadResult::NotWellFormed));
    EXPECT_EQ(reader.Detail().what, CDovXMLReadDetail::What::NotWellFormed);
    EXPECT_EQ(reader.Root(), nullptr);
    EXPECT_LT(seen.size(), broken.size());
    EXPECT_EQ(seen, broken.substr(0, seen.size()));
}

TEST(XmlReader, ADescriptorThatCannotBeReadIsAReadFailure) {
    CDovXMLReader reader;
    // Open for writing only: every read fails.
    xmltest::CTempFolder folder;
    const int fd = ::open(folder.File("out.xml").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(reader.ReadDescriptor(fd, nullptr, nullptr),
              static_cast<int>(DovXMLReadResult::ReadFailed));
    EXPECT_EQ(reader.Detail().what, CDovXMLReadDetail::What::ReadFailed);
    EXPECT_EQ(reader.Detail().error, EBADF);
    ::close(fd);
}

} // namespace
