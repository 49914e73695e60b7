// Feeds arbitrary bytes to the configuration-file reader. Whatever loads must survive being
// written, read again, cloned, compared and destroyed, and settle into a stable file.
#include "objmodel/DovXML.h"
#include "objmodel/DovXMLFile.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::string Write(const CDovXMLObj& object) {
    std::string bytes;
    CDovXMLOutFile file(bytes);
    object.WriteXML(file);
    // The parser hands on only text XML 1.0 can carry, so the writer must accept all of it.
    Check(file.Flush());
    return bytes;
}

// Reads bytes the writer wrote: they must load completely.
std::unique_ptr<CDovXMLConfig> ReadWritten(const std::string& bytes, std::size_t blockSize) {
    CDovXMLReader reader;
    reader.SetBlockSize(blockSize);
    Check(reader.ReadBytes(bytes) == 0);
    Check(!reader.Failed());
    Check(reader.Root() != nullptr);
    return std::unique_ptr<CDovXMLConfig>(reader.TakeRoot());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    CDovXMLReader reader;
    // The first byte picks a block size, so that splits fall everywhere.
    reader.SetBlockSize(size != 0 ? data[0] % 16 + 1 : 0);
    const int result = reader.ReadBytes(input);
    // Every failure, and every stop that still reads the file, is named.
    Check((result != 0 || reader.Failed()) ==
          (reader.Detail().what != CDovXMLReadDetail::What::None));
    Check(!reader.Detail().Describe().empty());
    // A read parsed on a thread of its own ends exactly as one on this thread. Starting a
    // thread costs more than a small read, so one input in four is read that way too.
    if (size != 0 && data[0] % 64 < 16) {
        CDovXMLReader ahead;
        ahead.SetBlockSize(size != 0 ? data[0] % 16 + 1 : 0);
        ahead.SetParseAhead(0);
        Check(ahead.ReadBytes(input) == result);
        Check(ahead.Failed() == reader.Failed());
        const CDovXMLReadDetail& a = ahead.Detail();
        const CDovXMLReadDetail& b = reader.Detail();
        Check(a.what == b.what && a.line == b.line && a.column == b.column &&
              a.element == b.element && a.parserMessage == b.parserMessage &&
              a.encoding == b.encoding && a.error == b.error);
        Check((ahead.Root() == nullptr) == (reader.Root() == nullptr));
        if (ahead.Root() != nullptr) {
            Check(Write(*ahead.Root()) == Write(*reader.Root()));
        }
    }
    if (result != 0 || reader.Root() == nullptr) {
        return 0;
    }
    const std::unique_ptr<CDovXMLConfig> first(reader.TakeRoot());

    std::unique_ptr<CDovXMLObj> copy(first->Clone());
    Check(copy != nullptr);
    Check(first->IsEqual(first.get()));
    static_cast<void>(copy->IsEqual(first.get()));

    // One load normalises what the file cannot keep (duplicate names, white space written raw);
    // after that each load reverses the names that share a bucket, so a file comes back every
    // second round.
    const std::string written = Write(*first);
    // A copy refills its maps in the source's walk order, which reverses names that share a
    // bucket, so only its writing is checked, not its bytes.
    static_cast<void>(Write(*copy));
    const std::string second = Write(*ReadWritten(written, 8192));
    const std::string third = Write(*ReadWritten(second, 7));
    const std::string fourth = Write(*ReadWritten(third, 8192));
    Check(fourth == second);
    return 0;
}
