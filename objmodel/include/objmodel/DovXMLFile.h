// The configuration file: the writer's buffered output, the whole-file save, the expat reader
// and the configuration-file object.
//
// Format: UTF-8 with byte-order mark, CR LF line ends, the elements Config, Box, Key and Cab
// with the attributes each object's WriteXML writes. The reader accepts what the writer writes.
//
// Results: file operations return 0 or a positive error number (errno); the reader also returns
// the negative codes of CDovXMLReadResult.
//
// Thread: a file object or reader is used by one thread at a time. A save of a large document
// writes parts of it on threads of its own, which only read the tree; a read of a large file
// parses it on a thread of its own, which never touches the tree. Both end before the call
// returns. Loads and saves of configuration files are kept apart by the host's file lock
// (CDovFileHandShakeIO).
#pragma once

#include "objmodel/DovXML.h"

#include <sys/types.h>

struct XML_ParserStruct;
struct iovec;

namespace objmodel::detail {
class CPartsWriter;
} // namespace objmodel::detail

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Buffered output of one configuration file. It converts UTF-16 to UTF-8 and escapes attribute
// values in one pass, and keeps the first error: once an error is recorded nothing more is
// written.
class DOVOBJMODEL_API CDovXMLOutFile {
public:
    static constexpr std::size_t kBufferSize = std::size_t{256} * 1024;
    // Hands buffered bytes to the descriptor, as write(2) does. Tests swap it to inject faults.
    using WriteFunction = ssize_t (*)(int fd, const void* data, std::size_t size);

    // Writes to an open descriptor, which stays the caller's.
    explicit CDovXMLOutFile(int fd, WriteFunction write = nullptr);
    // Appends to a string, which stays the caller's.
    explicit CDovXMLOutFile(std::string& target);
    // Flushes what is still buffered (not to a sink); an error there is lost, so callers Flush
    // first.
    ~CDovXMLOutFile();
    CDovXMLOutFile(const CDovXMLOutFile&) = delete;
    CDovXMLOutFile& operator=(const CDovXMLOutFile&) = delete;

    // Bytes of the format's own markup, as given (line ends already CR LF).
    void WriteMarkup(std::string_view bytes) {
        // Markup comes in short pieces: most of them fit the buffer as they are.
        if (bytes.size() <= kBufferSize - used && error == 0) {
            std::memcpy(buffer.get() + used, bytes.data(), bytes.size());
            used += bytes.size();
            return;
        }
        WriteMarkupSlow(bytes);
    }
    // Text as UTF-8, each line feed as CR LF.
    void WriteText(std::u16string_view text);
    // An attribute value as UTF-8: the five entities, and tab, carriage return and line feed as
    // the references &#9; &#13; &#10;, which XML reading gives back as they were (it would turn
    // them into spaces otherwise).
    void WriteEscaped(std::u16string_view text);
    // A shared text, as WriteEscaped. Names and types repeat from node to node, so the bytes
    // of the texts met last are kept (with a reference to the text) and a repeat is one copy.
    void WriteEscapedShared(const CDovSharedString& text);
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
    // A save that writes parts of a tree on several threads gives each its own file, which hands
    // every filled buffer to the part being written and goes on in a fresh one.
    friend class objmodel::detail::CPartsWriter;
    class IBufferSink {
    public:
        // A buffer of kBufferSize bytes. Throws std::bad_alloc.
        virtual std::unique_ptr<char[]> Fresh() = 0;
        // Takes a buffer whose first `used` bytes are written.
        virtual void Keep(std::unique_ptr<char[]> full, std::size_t used) = 0;

    protected:
        ~IBufferSink() = default;
    };
    explicit CDovXMLOutFile(IBufferSink& sink);
    // Hands the pieces on in order, after what is buffered: several in one call where the
    // write function has a gathering form, and then up to the last multiple of kBufferSize in
    // the file, the rest staying buffered. The pieces are consumed (their bases and lengths
    // change).
    void HandOnGathered(iovec* pieces, int count);
    static constexpr int kGatheredAtOnce = 16;
    void HandOnAligned(const iovec* pieces, int count);
    // Records an error found outside the file, unless one is recorded already.
    void Fail(int code) {
        if (error == 0) {
            error = code;
        }
    }

    void WriteMarkupSlow(std::string_view bytes);
    template <bool Escape> void PutText(std::u16string_view text);
    void FlushBuffer();
    void Deliver(const char* data, std::size_t size);
    // The pieces in order; they are consumed.
    void Deliver(iovec* pieces, int count);

    // The written bytes of one shared text; texts longer than the slot are not kept.
    static constexpr std::size_t kSharedSlots = 256;
    struct SharedSlot {
        char bytes[48];
        std::uint32_t size = 0;
        CDovSharedString text;
    };

    int fd = -1;
    std::string* target = nullptr;
    IBufferSink* sink = nullptr;
    WriteFunction write;
    ssize_t (*gather)(int fd, const iovec* pieces, int count);
    std::unique_ptr<char[]> buffer;
    std::unique_ptr<SharedSlot[]> shared;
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

// How WriteConfigFile saves; the defaults are what every caller wants, the rest serves tests
// and benchmarks.
struct CDovXMLSaveOptions {
    // Hands the bytes to the temporary file; null means write(2).
    CDovXMLOutFile::WriteFunction write = nullptr;
    // Forces the bytes to the disk before the rename; off only to time the save without it.
    bool sync = true;
    // Threads that write a large document's parts while the calling thread hands the finished
    // parts on in order: 0 chooses by the machine's processors, 1 writes everything on the
    // calling thread. Objects of classes other than the model's own (a plug-in's subclass)
    // are always written on the calling thread, in their place.
    unsigned threads = 0;
};

// Saves the object's element as the file at the path and returns 0 or an error number: EINVAL
// for a null or empty path or a null object, EILSEQ for text that XML 1.0 cannot carry, or the
// errno of the step that failed (ENOSPC, EIO, EACCES, ...). The root document writes the whole
// file; any other object writes only its own element.
//
// The previous file is never destroyed: the bytes go to a temporary file in the same folder,
// which is synced and then renamed over the target. On any failure the old file stays byte for
// byte and the temporary file is removed. A symbolic link is followed and its target replaced;
// the target keeps its permission bits. A new file gets 0666 less the umask.
DOVOBJMODEL_API int WriteConfigFile(const char16_t* path, const CDovXMLObj* object);
DOVOBJMODEL_API int WriteConfigFile(const char16_t* path, const CDovXMLObj* object,
                                    const CDovXMLSaveOptions& options);

// Results of CDovXMLReader::Read besides 0 and the positive error number (errno) of a file
// that cannot be opened.
enum class DovXMLReadResult : int {
    Ok = 0,
    ParserNotCreated = -1, // the parser cannot be created
    ReadFailed = -2,       // reading the file failed before its end
    NotWellFormed = -3,    // malformed XML, an unknown encoding, or input that ends too early
};

// A short English description of a result of Read, for messages and test output.
DOVOBJMODEL_API const char* DovXMLReadResultText(int result);

// What stopped or cut short a read, beside its result code: why it failed, or why building
// stopped while the read still succeeded (Failed()), and where in the file.
struct DOVOBJMODEL_API CDovXMLReadDetail {
    enum class What : std::uint8_t {
        None,                // the whole file was read and built
        CannotOpen,          // the file cannot be opened (error)
        ParserNotCreated,    // the parser cannot be created
        ReadFailed,          // reading the file failed before its end (error)
        OutOfMemory,         // memory ran out in the parser or while an object was built
        UnsupportedEncoding, // the file declares an encoding the parser does not know (encoding)
        NotWellFormed,       // malformed XML or input that ends too early (parserMessage)
        UnknownElement,      // an element other than Config, Box, Cab and Key (element)
        NoEnclosingElement,  // a Box, Cab or Key outside any open Config, Box or Cab (element)
        TooDeep,             // an element nested deeper than the reader's limit (element)
    };

    What what = What::None;
    // The errno of CannotOpen and ReadFailed, else 0.
    int error = 0;
    // Where it happened, both counted from 1; 0 when the failure has no place in the file.
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    // The element's name (UTF-8), for the kinds that name one.
    std::string element;
    // The declared encoding (UTF-8) of UnsupportedEncoding.
    std::string encoding;
    // The parser's own words for what is malformed, for NotWellFormed and OutOfMemory.
    std::string parserMessage;

    // One English sentence for a message, such as "not well-formed XML at line 3, column 7:
    // mismatched tag"; "the file was read" for None.
    std::string Describe() const;
};

// The open Config, Box and Cab objects of a read, innermost on top. It does not own them: each
// is also attached to the tree or is its root. Nodes come in blocks of 10 and are reused
// through a free list; RemoveAll releases the blocks.
class DOVOBJMODEL_API CDovXMLStack {
public:
    CDovXMLStack();
    ~CDovXMLStack();
    CDovXMLStack(const CDovXMLStack&) = delete;
    CDovXMLStack& operator=(const CDovXMLStack&) = delete;

    // Throws std::bad_alloc when a new block cannot be had; the stack is then unchanged.
    void Push(CDovXMLObj* object);
    // The top, removed; null when the stack is empty.
    CDovXMLObj* Pop();
    CDovXMLObj* Top() const;
    bool IsEmpty() const { return count == 0; }
    std::int32_t GetCount() const { return count; }
    void RemoveAll();

private:
    struct Node;
    struct Block;
    Node* head = nullptr;
    Node* freeList = nullptr;
    Block* blocks = nullptr;
    std::int32_t count = 0;
};

// Reads one configuration file into a tree whose root is a CDovXMLConfig, on expat.
//
// Tolerant by design: at the first element it does not recognise (names are compared case
// included), at a Box, Cab or Key outside any open object, at an object that cannot be built
// and at an element nested deeper than kMaxDepth, it sets Failed() and builds nothing more; the
// read still succeeds when the rest of the file is well-formed. A Config nested in another
// becomes the root; the documents it replaces are released with the reader.
//
// Ownership: the reader owns what it built until TakeRoot hands the root to the caller; a failed
// read releases everything at once.
class DOVOBJMODEL_API CDovXMLReader {
public:
    // Bytes handed to the parser at a time.
    static constexpr std::size_t kBlockSize = 8192;
    // Open Config, Box and Cab elements at most. A navigation is a few levels deep; the limit
    // keeps every walk of the tree (write, clone, compare, destroy) within the thread's stack,
    // whatever the file.
    static constexpr std::int32_t kMaxDepth = 1000;

    CDovXMLReader();
    ~CDovXMLReader();
    CDovXMLReader(const CDovXMLReader&) = delete;
    CDovXMLReader& operator=(const CDovXMLReader&) = delete;

    // Reads the file (raw bytes, in blocks of kBlockSize). Returns 0, the errno of a file that
    // cannot be opened (EINVAL for a null path), or a negative DovXMLReadResult.
    int Read(const char16_t* path);
    // The same parse over bytes in memory; never returns ReadFailed.
    int ReadBytes(std::string_view bytes);

    // The document of the most recent Config start tag, or null; still the reader's.
    CDovXMLConfig* Root() const { return root; }
    // Hands the root to the caller, who from then on owns it.
    CDovXMLConfig* TakeRoot();
    bool Failed() const { return failed; }
    // Why the last read failed, or why building stopped; What::None after a complete read.
    const CDovXMLReadDetail& Detail() const { return detail; }

    // Block size of the next reads (0 means kBlockSize; at most 1 GiB, what the parser takes in
    // one call), for tests of split input.
    void SetBlockSize(std::size_t size) {
        constexpr std::size_t kLargest = std::size_t{1} << 30;
        blockSize = size == 0 ? kBlockSize : size < kLargest ? size : kLargest;
    }

    // Input of at least this many bytes (bytes in memory, or a regular file from where its
    // descriptor stands) is parsed on a thread of the read's own while the calling thread
    // builds the tree. The result, the detail, the tree and the blocks handed to a descriptor
    // read's caller are those of a read on the calling thread alone; the place of a stop is
    // found by parsing again up to it, and a read whose parsing thread runs out of memory is
    // made again on the calling thread. Where no thread can be started, or the descriptor
    // cannot seek back, the read runs on the calling thread.
    static constexpr std::size_t kParseAheadBytes = std::size_t{1} << 20;
    // The threshold of the next reads: 0 parses every input ahead, SIZE_MAX none.
    void SetParseAhead(std::size_t bytes) { parseAhead = bytes; }

    // The parser's handlers. Names and values are UTF-16; the attribute list holds name/value
    // pairs and ends at a null name.
    void OnStartElement(const char16_t* name, const char16_t* const* attributes);
    void OnEndElement(const char16_t* name);
    // The value of the first attribute of exactly this name, or null.
    static const char16_t* FindAttribute(const char16_t* const* attributes, const char16_t* name);

    // Reads an open file from where it stands to its end, as Read does, and hands each block to
    // seen (when given) before the parser takes it: exactly the bytes that were parsed, each
    // once, so a caller can hash them as they go. seen must not throw; it may be called on the
    // read's parsing thread, never on two threads at once, and never after the call returns.
    // The descriptor stays open. Returns 0 or a negative DovXMLReadResult.
    int ReadDescriptor(int fd, void (*seen)(void* context, std::string_view block), void* context);

private:
    struct Parse;
    friend struct Parse;
    class CAhead;
    class CTextCache;
    void Reset();
    // Ends a read: clears the stack, releases replaced documents and, after a failed parse,
    // everything that was built.
    void Finish(int result);
    // Sets failed, and the detail of the first such stop, at the element being read.
    void Stop(CDovXMLReadDetail::What what, const char* element);
    // The handlers' work on the parser's UTF-8 names and values.
    void StartElement(const char* name, const char* const* attributes);
    void EndElement(const char* name);
    // Whether one more Config, Box or Cab may open; stops building at the depth limit.
    bool CanOpen(const char* element);
    void Open(CDovXMLObj* object, CDovXMLContainer* box);
    // Whether an object is open to take a Box, Cab or Key; stops building when none is.
    bool HasParent(const char* element);
    void StartConfig(const char* const* attributes);
    void StartBox(const char* const* attributes);
    void StartCab(const char* const* attributes);
    void StartKey(const char* const* attributes);

    CDovXMLStack stack;
    // Beside each entry of the stack, the container it is, or null for an aggregate.
    std::vector<CDovXMLContainer*> openBoxes;
    CDovXMLConfig* root = nullptr;
    // Documents replaced by a nested Config. Objects that are still open may belong to them, so
    // they live until the read is over.
    std::vector<CDovXMLConfig*> replaced;
    bool failed = false;
    CDovXMLReadDetail detail;
    std::size_t blockSize = kBlockSize;
    std::size_t parseAhead = kParseAheadBytes;
    // The parser of the read in progress, for the place of a stop; null between reads.
    XML_ParserStruct* parser = nullptr;
    // Attribute texts met before, by their UTF-8 bytes, converted and interned once.
    std::unique_ptr<CTextCache> texts;
};

// Loads and saves a whole configuration file under the host's file lock and gives typed access
// to the items directly under the root.
//
// Ownership: the object never destroys the document it points to. The document Load made
// belongs to the caller, who releases it (or hands it on) before the next Load; Load replaces
// root without releasing the one before.
//
// A file the reader could read only in part (it stopped building at an element it does not
// know, or deeper than the reader's limit, and dropped everything after it) still loads with 0,
// but the document is partial: Save refuses to write it over the file it came from, which would
// lose the dropped part, until the caller clears that state on purpose.
class DOVOBJMODEL_API CDovXMLConfigFile {
public:
    // The status of a typed accessor when there is no document or no such item (E_NOTIMPL).
    static constexpr std::int32_t kNotImplemented = static_cast<std::int32_t>(0x80004001u);
    // The result of Save without a document; the file is left untouched.
    static constexpr int kNoDocument = EINVAL;
    // The result of Save of a partial document over the file it was read from; the file is left
    // untouched.
    static constexpr int kPartialDocument = ECANCELED;

    CDovXMLConfigFile() = default;
    explicit CDovXMLConfigFile(const char16_t* path);
    CDovXMLConfigFile(const CDovXMLConfigFile&) = delete;
    CDovXMLConfigFile& operator=(const CDovXMLConfigFile&) = delete;

    // Reads the file into a new document and returns the result of CDovXMLReader::Read. On 0
    // root holds the document (an empty one when the file held no Config), partial when the
    // reader failed (CDovXMLReader::Failed); otherwise root is null and nothing that was built
    // remains.
    int Load(const char16_t* path);
    // Why the last Load failed, or why it read the file only in part; What::None after a
    // complete read.
    const CDovXMLReadDetail& LoadDetail() const { return loadDetail; }
    // Writes root to the path, or to defaultPath when the path is null, and returns the result
    // of WriteConfigFile; kNoDocument when root is null, kPartialDocument when the document is
    // partial and the path names the file it was read from (through any link or spelling).
    int Save(const char16_t* path) const;

    // Whether the document of the last Load was read only in part.
    bool IsPartial() const { return partial; }
    // Accepts the partial document as it is, so that Save may write it over its file.
    void ClearPartial() { partial = false; }

    // The root's item of exactly this name; when there is none and create is set, a new
    // "string" item with an empty value added to the root. Null without a document. A null name
    // throws std::invalid_argument, as the container's FindItem does.
    CDovXMLItem* FindOrCreateItem(const char16_t* name, bool create);
    CDovXMLItem* FindOrCreateItemA(const char* name, bool create);

    // Typed getters: the status (when not null) is 0, or kNotImplemented when there is no item;
    // the result is then null, 0, a quiet NaN or false. A null key throws, as in FindOrCreateItem.
    const char16_t* GetString(const char16_t* key, std::int32_t* status);
    // The value as narrow text, owned by the item until its next narrow call.
    const char* GetStringA(const char* key, std::int32_t* status);
    std::int32_t GetInt(const char16_t* key, std::int32_t* status);
    double GetReal(const char16_t* key, std::int32_t* status);
    bool GetBool(const char16_t* key, std::int32_t* status);

    // Typed setters: 0, or kNotImplemented when there is no item and none was created. A created
    // item is attached only once it holds its value, so a setter that runs out of memory leaves
    // the root as it was.
    std::int32_t SetString(const char16_t* key, const char16_t* value, bool create);
    std::int32_t SetBool(const char16_t* key, bool value, bool create);
    std::int32_t SetInt(const char16_t* key, std::int32_t value, bool create);
    std::int32_t SetReal(const char16_t* key, double value, bool create);
    // Sets the list of allowed values when values is not null, then the value when the list
    // holds it (the item is otherwise unchanged); 0 in both cases.
    std::int32_t SetEnum(const char16_t* key, const char16_t* value, const char16_t* values,
                         bool create);

    CDovXMLConfig* root = nullptr;
    std::u16string defaultPath;

private:
    // Finds the item, or (with create) makes one; changes it with apply, and attaches a new one
    // only after that.
    template <typename Apply> std::int32_t Set(const char16_t* key, bool create, Apply apply);

    bool partial = false;
    // The file the partial document came from (device and inode), when it could be examined.
    bool loadedKnown = false;
    std::uint64_t loadedDevice = 0;
    std::uint64_t loadedInode = 0;
    CDovXMLReadDetail loadDetail;
};

namespace objmodel::detail {
// Lets the parser of the next reads make this many allocations, then fail them all; -1 (the
// default) means no limit. For tests of running out of memory. [any thread]
DOVOBJMODEL_API void SetParserAllocationBudget(long allocations);
} // namespace objmodel::detail
