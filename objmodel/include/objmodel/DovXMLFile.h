// The configuration file: the writer's buffered output, the whole-file save, the expat reader
// and the configuration-file object.
//
// Format: UTF-8 with byte-order mark, CR LF line ends, the elements Config, Box, Key and Cab
// with the attributes each object's WriteXML writes. The reader accepts what the writer writes.
//
// Results: file operations return 0 or a positive error number (errno); the reader also returns
// the negative codes of CDovXMLReadResult.
//
// Thread: none of its own; a file object or reader is used by one thread at a time. Loads and
// saves of configuration files are kept apart by the host's file lock (CDovFileHandShakeIO).
#pragma once

#include "objmodel/DovXML.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Buffered output of one configuration file. It converts UTF-16 to UTF-8, escapes attribute
// values and turns each line feed into CR LF in one pass, and keeps the first error: once an
// error is recorded nothing more is written.
class DOVOBJMODEL_API CDovXMLOutFile {
public:
    static constexpr std::size_t kBufferSize = 64 * 1024;
    // Hands buffered bytes to the descriptor, as write(2) does. Tests swap it to inject faults.
    using WriteFunction = ssize_t (*)(int fd, const void* data, std::size_t size);

    // Writes to an open descriptor, which stays the caller's.
    explicit CDovXMLOutFile(int fd, WriteFunction write = nullptr);
    // Appends to a string, which stays the caller's.
    explicit CDovXMLOutFile(std::string& target);
    // Flushes what is still buffered; an error there is lost, so callers Flush first.
    ~CDovXMLOutFile();
    CDovXMLOutFile(const CDovXMLOutFile&) = delete;
    CDovXMLOutFile& operator=(const CDovXMLOutFile&) = delete;

    // Bytes of the format's own markup, as given (line ends already CR LF).
    void WriteMarkup(std::string_view bytes);
    // Text as UTF-8, each line feed as CR LF.
    void WriteText(std::u16string_view text);
    // An attribute value: the five entities, then as WriteText.
    void WriteEscaped(std::u16string_view text);
    // Base-ten numbers, whatever the process's locale.
    void WriteSigned(std::int32_t value);
    void WriteUnsigned(std::uint32_t value);

    // Hands everything buffered on. False when an error has been recorded.
    bool Flush();
    // 0, or the first error: the errno of a failed write, or EILSEQ for text that XML 1.0
    // cannot carry (a control character other than tab, line feed and carriage return, a lone
    // surrogate, U+FFFE or U+FFFF).
    int Error() const { return error; }
    // Bytes accepted so far, buffered ones included.
    std::uint64_t Size() const { return handedOn + used; }

private:
    template <bool Escape> void PutText(std::u16string_view text);
    void FlushBuffer();

    int fd = -1;
    std::string* target = nullptr;
    WriteFunction write;
    std::unique_ptr<char[]> buffer;
    std::size_t used = 0;
    std::uint64_t handedOn = 0;
    int error = 0;
};

// The text with each of the five characters " & ' < > replaced by its entity; nothing else
// changes.
DOVOBJMODEL_API std::u16string EscapeXml(std::u16string_view text);

// Writes the text as UTF-8 (line feeds as CR LF). True when all of it was accepted; an empty
// text writes nothing and gives false.
DOVOBJMODEL_API bool WriteUtf8(CDovXMLOutFile& file, std::u16string_view text);
