// The configuration-file reader on expat's UTF-8 interface. Element and attribute names are
// recognised by their UTF-8 bytes; names, types, enum lists and filters repeat from node to
// node, so each distinct text is converted to UTF-16 and interned once per read and found again
// by its bytes; a value is converted straight into its item.
#include "objmodel/DovXMLFile.h"

#include "Budget.h"
#include "QuietThread.h"
#include "ReadAhead.h"
#include "platform/text.h"

#include <expat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

namespace {

// ---- the parser's memory, with a budget for tests of running out of it ----

std::atomic<long> parserAllocationBudget{-1};

void* ParserMalloc(std::size_t size) {
    return objmodel::detail::TakeFromBudget(parserAllocationBudget) ? std::malloc(size) : nullptr;
}

void* ParserRealloc(void* block, std::size_t size) {
    return objmodel::detail::TakeFromBudget(parserAllocationBudget) ? std::realloc(block, size)
                                                                    : nullptr;
}

void ParserFree(void* block) {
    std::free(block);
}

const XML_Memory_Handling_Suite kParserMemory = {&ParserMalloc, &ParserRealloc, &ParserFree};

struct ParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserDeleter>;

struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

// ---- UTF-8 to UTF-16 ----

// Decodes `size` bytes of expat's UTF-8 into `out`, which has room for `size` units, and
// returns the units written. Expat hands on only well-formed UTF-8; anything else would still
// come out as U+FFFD rather than be misread.
std::size_t DecodeUtf8(const char* text, std::size_t size, char16_t* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* const end = in + size;
    char16_t* o = out;
    while (in < end) {
        const unsigned lead = *in;
        if (lead < 0x80) {
            // Runs of ASCII, most of every navigation file, go many bytes at a time.
            const std::size_t run = platform::WidenAsciiPrefix(
                reinterpret_cast<const char*>(in), static_cast<std::size_t>(end - in), o);
            in += run;
            o += run;
            continue;
        }
        unsigned length = 0;
        char32_t cp = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            cp = lead & 0x07;
        }
        bool valid = length != 0 && static_cast<std::size_t>(end - in) >= length;
        for (unsigned i = 1; valid && i < length; ++i) {
            const unsigned next = in[i];
            valid = (next & 0xC0) == 0x80;
            cp = (cp << 6) | (next & 0x3F);
        }
        if (valid) {
            valid = !(length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) &&
                    !(length == 4 && (cp < 0x10000 || cp > 0x10FFFF));
        }
        if (!valid) {
            *o++ = u'\xFFFD';
            ++in;
            continue;
        }
        in += length;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            *o++ = static_cast<char16_t>(cp);
        }
    }
    return static_cast<std::size_t>(o - out);
}

// The UTF-16 form of a UTF-8 text into a string, reusing its storage.
void DecodeInto(std::string_view text, std::u16string& out) {
    out.resize(text.size());
    out.resize(DecodeUtf8(text.data(), text.size(), out.data()));
}

// Whether the text is exactly the literal. The text is read only up to its first difference
// from the literal, never past its end, and the comparison compiles to a few byte compares
// instead of a call for every attribute of every element.
template <std::size_t N> bool Equals(const char* text, const char (&literal)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (text[i] != literal[i]) {
            return false;
        }
    }
    return true;
}

constexpr int kResultOk = static_cast<int>(DovXMLReadResult::Ok);
constexpr int kResultNoParser = static_cast<int>(DovXMLReadResult::ParserNotCreated);
constexpr int kResultReadFailed = static_cast<int>(DovXMLReadResult::ReadFailed);
constexpr int kResultNotWellFormed = static_cast<int>(DovXMLReadResult::NotWellFormed);

// What stopped the parser, and where, into the detail.
void DescribeParseFailure(XML_ParserStruct* failedParser, CDovXMLReadDetail& detail) {
    using What = CDovXMLReadDetail::What;
    const XML_Error code = XML_GetErrorCode(failedParser);
    // The place is where the parser stopped; its column counts from 0.
    detail.line = XML_GetCurrentLineNumber(failedParser);
    detail.column = XML_GetCurrentColumnNumber(failedParser) + 1;
    detail.element.clear();
    switch (code) {
    case XML_ERROR_NO_MEMORY:
        detail.what = What::OutOfMemory;
        break;
    case XML_ERROR_UNKNOWN_ENCODING:
        detail.what = What::UnsupportedEncoding;
        break;
    default:
        detail.what = What::NotWellFormed;
        break;
    }
    if (code == XML_ERROR_NONE) {
        // Only the parser's buffer can fail without an error of its own: memory.
        detail.what = What::OutOfMemory;
        return;
    }
    const XML_LChar* words = XML_ErrorString(code);
    try {
        detail.parserMessage = words != nullptr ? words : "";
    } catch (...) {
        detail.parserMessage.clear();
    }
}

// The next block of bytes in memory to the parser: false at the end, or when the parse stops
// (result and detail then say why).
bool FeedBytes(XML_ParserStruct* owned, std::string_view& bytes, std::size_t blockSize, int& result,
               CDovXMLReadDetail& detail) {
    const std::size_t n = std::min(bytes.size(), blockSize);
    if (XML_Parse(owned, bytes.data(), static_cast<int>(n), n == 0 ? 1 : 0) == XML_STATUS_ERROR) {
        result = kResultNotWellFormed;
        DescribeParseFailure(owned, detail);
        return false;
    }
    bytes.remove_prefix(n);
    return n != 0;
}

// The next block of the descriptor, read into the parser's own buffer (one copy, and no buffer
// of the file) and handed to seen(block) before the parser takes it; the same result as above.
template <typename Seen>
bool FeedDescriptor(XML_ParserStruct* owned, int fd, std::size_t blockSize, const Seen& seen,
                    int& result, CDovXMLReadDetail& detail) {
    void* buffer = XML_GetBuffer(owned, static_cast<int>(blockSize));
    if (buffer == nullptr) {
        result = kResultNotWellFormed;
        DescribeParseFailure(owned, detail);
        return false;
    }
    ssize_t n = 0;
    do {
        n = ::read(fd, buffer, blockSize);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        result = kResultReadFailed;
        detail.what = CDovXMLReadDetail::What::ReadFailed;
        detail.error = errno != 0 ? errno : EIO;
        return false;
    }
    if (n > 0) {
        seen(std::string_view(static_cast<const char*>(buffer), static_cast<std::size_t>(n)));
    }
    if (XML_ParseBuffer(owned, static_cast<int>(n), n == 0 ? 1 : 0) == XML_STATUS_ERROR) {
        result = kResultNotWellFormed;
        DescribeParseFailure(owned, detail);
        return false;
    }
    return n != 0;
}

// A parser of the reader's kind with the handlers (each may be null), or null when none can be
// made. No forced encoding: the byte-order mark or the declaration decides. No namespace
// processing: a prefixed name is just another name.
Parser NewParser(void* data, XML_StartElementHandler start, XML_EndElementHandler end,
                 XML_UnknownEncodingHandler unknownEncoding) {
    Parser parser(XML_ParserCreate_MM(nullptr, &kParserMemory, nullptr));
    if (parser) {
        XML_SetUserData(parser.get(), data);
        XML_SetElementHandler(parser.get(), start, end);
        XML_SetUnknownEncodingHandler(parser.get(), unknownEncoding, data);
    }
    return parser;
}

// Every encoding the parser does not know itself is refused, with its name kept.
int RefuseEncoding(const XML_Char* name, CDovXMLReadDetail& detail) {
    try {
        detail.encoding = name != nullptr ? name : "";
    } catch (...) {
        detail.encoding.clear();
    }
    return XML_STATUS_ERROR;
}

} // namespace

void objmodel::detail::SetParserAllocationBudget(long allocations) {
    parserAllocationBudget.store(allocations < 0 ? -1 : allocations, std::memory_order_relaxed);
}

const char* DovXMLReadResultText(int result) {
    if (result > 0) {
        return "the file cannot be opened";
    }
    if (result < kResultNotWellFormed) {
        return "unknown result";
    }
    switch (static_cast<DovXMLReadResult>(result)) {
    case DovXMLReadResult::Ok:
        return "the file was read";
    case DovXMLReadResult::ParserNotCreated:
        return "the XML parser cannot be created";
    case DovXMLReadResult::ReadFailed:
        return "reading the file failed before its end";
    case DovXMLReadResult::NotWellFormed:
        return "the file is not well-formed XML, or its encoding is unknown";
    }
    return "unknown result";
}

// ---- the stack ----

struct CDovXMLStack::Node {
    Node* next;
    CDovXMLObj* object;
};

struct CDovXMLStack::Block {
    static constexpr int kNodes = 10;
    Block* next;
    Node nodes[kNodes];
};

CDovXMLStack::CDovXMLStack() = default;

CDovXMLStack::~CDovXMLStack() {
    RemoveAll();
}

void CDovXMLStack::Push(CDovXMLObj* object) {
    if (freeList == nullptr) {
        auto* block = new Block;
        block->next = blocks;
        blocks = block;
        for (Node& node : block->nodes) {
            node.next = freeList;
            freeList = &node;
        }
    }
    Node* node = freeList;
    freeList = node->next;
    node->object = object;
    node->next = head;
    head = node;
    ++count;
}

CDovXMLObj* CDovXMLStack::Pop() {
    if (head == nullptr) {
        return nullptr;
    }
    Node* node = head;
    head = node->next;
    node->next = freeList;
    freeList = node;
    --count;
    return node->object;
}

CDovXMLObj* CDovXMLStack::Top() const {
    return head != nullptr ? head->object : nullptr;
}

void CDovXMLStack::RemoveAll() {
    while (blocks != nullptr) {
        Block* next = blocks->next;
        delete blocks;
        blocks = next;
    }
    head = nullptr;
    freeList = nullptr;
    count = 0;
}

// ---- what stopped a read ----

std::string CDovXMLReadDetail::Describe() const {
    const std::string place =
        line == 0     ? std::string()
        : column == 0 ? " at line " + std::to_string(line)
                      : " at line " + std::to_string(line) + ", column " + std::to_string(column);
    const std::string rest = "; the rest of the file was not read";
    switch (what) {
    case What::None:
        return "the file was read";
    case What::CannotOpen:
        return "the file cannot be opened: " + std::string(std::strerror(error));
    case What::ParserNotCreated:
        return "the XML parser cannot be created";
    case What::ReadFailed:
        return "reading the file failed before its end: " + std::string(std::strerror(error));
    case What::OutOfMemory:
        return "out of memory while reading the file" + place;
    case What::UnsupportedEncoding:
        return "the file's encoding \"" + encoding +
               "\" is not supported (UTF-8, UTF-16, ISO-8859-1 and US-ASCII are)" + place;
    case What::NotWellFormed:
        return "not well-formed XML (a broken or cut file)" + place +
               (parserMessage.empty() ? std::string() : ": " + parserMessage);
    case What::UnknownElement:
        return "unknown element <" + element + ">" + place + rest;
    case What::NoEnclosingElement:
        return "element <" + element + ">" + place + " is outside any Config, Box or Cab" + rest;
    case What::TooDeep:
        return "element <" + element + ">" + place + " is nested deeper than " +
               std::to_string(CDovXMLReader::kMaxDepth) + " levels" + rest;
    }
    return "unknown failure";
}

// ---- texts met before ----

// Attribute texts by their UTF-8 bytes: a text that repeats is converted and interned once
// more when it comes the second time, and found by its bytes from then on. A slot holds a
// reference to its shared string, so a text found here stays the same record for the whole
// read. Slots are few and direct-mapped: a text that loses its slot is simply interned again.
class CDovXMLReader::CTextCache {
public:
    CDovSharedString Get(const char* text) {
        const std::size_t size = std::strlen(text);
        if (size == 0) {
            return CDovSharedString();
        }
        if (size > kMaxBytes) {
            return Intern(text, size);
        }
        const std::uint64_t hash = Hash(text, size);
        Slot& slot = slots[hash & (kSlots - 1)];
        if (slot.hash == hash && slot.size == size && SameBytes(slot.bytes, text, size)) {
            return slot.text;
        }
        CDovSharedString shared = Intern(text, size);
        // A text takes a slot when it comes again: a node's own texts (its name, its title)
        // come once, and keeping each of them would cost a reference taken and dropped.
        if (slot.missed != hash) {
            slot.missed = hash;
            return shared;
        }
        slot.text = shared;
        slot.hash = hash;
        slot.size = static_cast<std::uint32_t>(size);
        std::memcpy(slot.bytes, text, size);
        return shared;
    }

private:
    static constexpr std::size_t kSlots = 512;
    static constexpr std::size_t kMaxBytes = 52;

    struct Slot {
        std::uint64_t hash = 0;
        std::uint64_t missed = 0; // the hash of the last text that missed the slot
        std::uint32_t size = 0;
        char bytes[kMaxBytes];
        CDovSharedString text;
    };

    // Eight bytes at a time; any mix of the bytes will do, since the bytes are compared. The
    // last one to eight bytes are read in whole words too, overlapping the word before, since
    // a word built byte by byte stalls the load that reads it back.
    static std::uint64_t Hash(const char* text, std::size_t size) {
        constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ULL;
        std::uint64_t hash = size;
        for (std::size_t i = 0; i + 8 < size; i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, text + i, 8);
            hash = (hash ^ word) * kMix;
            hash ^= hash >> 29;
        }
        std::uint64_t tail = 0;
        if (size >= 8) {
            std::memcpy(&tail, text + size - 8, 8);
        } else if (size >= 4) {
            std::uint32_t first = 0;
            std::uint32_t last = 0;
            std::memcpy(&first, text, 4);
            std::memcpy(&last, text + size - 4, 4);
            tail = first | (std::uint64_t{last} << 32U);
        } else if (size > 0) {
            const auto byte = [text](std::size_t at) {
                return std::uint64_t{static_cast<unsigned char>(text[at])};
            };
            tail = byte(0) | (byte(size / 2) << 8U) | (byte(size - 1) << 16U);
        }
        hash = (hash ^ tail) * kMix;
        return hash ^ (hash >> 32);
    }

    // The comparison of a found slot, in words like the hash: a call to memcmp costs more
    // than the few words of a short text. Never reads outside either text.
    static bool SameBytes(const char* a, const char* b, std::size_t size) {
        const auto word = [](const char* at) {
            std::uint64_t value = 0;
            std::memcpy(&value, at, 8);
            return value;
        };
        const auto half = [](const char* at) {
            std::uint32_t value = 0;
            std::memcpy(&value, at, 4);
            return value;
        };
        if (size >= 8) {
            for (std::size_t i = 0; i + 8 < size; i += 8) {
                if (word(a + i) != word(b + i)) {
                    return false;
                }
            }
            return word(a + size - 8) == word(b + size - 8);
        }
        if (size >= 4) {
            return half(a) == half(b) && half(a + size - 4) == half(b + size - 4);
        }
        for (std::size_t i = 0; i < size; ++i) {
            if (a[i] != b[i]) {
                return false;
            }
        }
        return true;
    }

    CDovSharedString Intern(const char* text, std::size_t size) {
        DecodeInto(std::string_view(text, size), wide);
        return CDovSharedString::Intern(wide);
    }

    std::unique_ptr<Slot[]> slots{new Slot[kSlots]};
    std::u16string wide;
};

// ---- the reader ----

// The parser's handlers, which keep every exception inside.
struct CDovXMLReader::Parse {
    static void XMLCALL Start(void* data, const XML_Char* name, const XML_Char** attributes) {
        auto* reader = static_cast<CDovXMLReader*>(data);
        if (!reader->failed) {
            reader->StartElement(name, attributes);
        }
    }

    static void XMLCALL End(void* data, const XML_Char* name) {
        static_cast<CDovXMLReader*>(data)->EndElement(name);
    }

    static int XMLCALL UnknownEncoding(void* data, const XML_Char* name, XML_Encoding* /*info*/) {
        return RefuseEncoding(name, static_cast<CDovXMLReader*>(data)->detail);
    }

    static Parser Create(CDovXMLReader& reader) {
        Parser parser = NewParser(&reader, &Start, &End, &UnknownEncoding);
        reader.parser = parser.get();
        return parser;
    }

    // Builds the tree from the events of the parsing thread. True when the read is over with
    // result; false when it must be made again on this thread: the parsing thread could not be
    // started, or could not hand on an event.
    static bool BuildAhead(CDovXMLReader& reader, CAhead& ahead, int& result);
    // Builds from one chunk of events, as the handlers would. starts counts the start tags
    // met; stoppedAt is set to the count at the one where building stopped.
    static void Replay(CDovXMLReader& reader, const objmodel::detail::ReadChunk& chunk,
                       std::vector<const char*>& strings, std::uint64_t& starts,
                       std::uint64_t& stoppedAt) noexcept;
    // The read of a descriptor on this thread; the first `given` bytes were handed to seen
    // already, by a read that is being made again.
    static int ReadHere(CDovXMLReader& reader, int fd,
                        void (*seen)(void* context, std::string_view block), void* context,
                        std::uint64_t given);

    // One read from its start to its end: feed hands the parser its next block and says whether
    // more follow, or sets the result that stops the read.
    template <typename Feed> static int Run(CDovXMLReader& reader, Feed feed) {
        reader.Reset();
        int result = kResultOk;
        {
            Parser owned = Create(reader);
            if (!owned) {
                result = kResultNoParser;
                reader.detail.what = CDovXMLReadDetail::What::ParserNotCreated;
            }
            bool more = true;
            while (result == kResultOk && more) {
                more = feed(owned.get(), result);
            }
        }
        reader.Finish(result);
        return result;
    }
};

CDovXMLReader::CDovXMLReader() = default;

CDovXMLReader::~CDovXMLReader() {
    Reset();
}

void CDovXMLReader::Reset() {
    Finish(kResultOk);
    delete root;
    root = nullptr;
    failed = false;
    detail = CDovXMLReadDetail();
}

CDovXMLConfig* CDovXMLReader::TakeRoot() {
    CDovXMLConfig* document = root;
    root = nullptr;
    return document;
}

int CDovXMLReader::Read(const char16_t* path) {
    Reset();
    if (path == nullptr) {
        detail.what = CDovXMLReadDetail::What::CannotOpen;
        detail.error = EINVAL;
        return EINVAL;
    }
    const int fd = ::open(platform::WideToNarrow(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno != 0 ? errno : EIO;
        detail.what = CDovXMLReadDetail::What::CannotOpen;
        detail.error = error;
        return error;
    }
    const FileCloser closer{fd};
    return ReadDescriptor(fd, nullptr, nullptr);
}

void CDovXMLReader::Finish(int result) {
    parser = nullptr;
    texts.reset();
    // Blocks made ready for the rest of a large read would only add to the document's memory.
    objmodel::detail::ReleaseReadyBlocks();
    stack.RemoveAll();
    openBoxes.clear();
    for (CDovXMLConfig* document : replaced) {
        delete document;
    }
    replaced.clear();
    if (result != kResultOk) {
        delete root;
        root = nullptr;
    }
}

void CDovXMLReader::Stop(CDovXMLReadDetail::What what, const char* element) {
    failed = true;
    if (detail.what != CDovXMLReadDetail::What::None) {
        return;
    }
    detail.what = what;
    if (parser != nullptr) {
        detail.line = XML_GetCurrentLineNumber(parser);
        detail.column = XML_GetCurrentColumnNumber(parser) + 1;
    }
    try {
        detail.element = element != nullptr ? element : "";
    } catch (...) {
        detail.element.clear();
    }
}

namespace {

// The value of the first attribute of exactly this name in the parser's UTF-8 list, or null.
template <std::size_t N>
const char* FindAttribute8(const char* const* attributes, const char (&name)[N]) {
    for (; attributes[0] != nullptr; attributes += 2) {
        if (Equals(attributes[0], name)) {
            return attributes[1];
        }
    }
    return nullptr;
}

} // namespace

const char16_t* CDovXMLReader::FindAttribute(const char16_t* const* attributes,
                                             const char16_t* name) {
    if (attributes == nullptr || name == nullptr) {
        return nullptr;
    }
    const std::u16string_view wanted(name);
    for (; attributes[0] != nullptr; attributes += 2) {
        if (wanted == attributes[0]) {
            return attributes[1];
        }
    }
    return nullptr;
}

void CDovXMLReader::OnStartElement(const char16_t* name, const char16_t* const* attributes) {
    if (failed || name == nullptr) {
        return;
    }
    try {
        // The same work as for the parser, on the texts in its UTF-8 form.
        const std::string element = platform::WideToNarrow(name);
        std::vector<std::string> narrow;
        for (const char16_t* const* attribute = attributes;
             attribute != nullptr && attribute[0] != nullptr; attribute += 2) {
            narrow.push_back(platform::WideToNarrow(attribute[0]));
            narrow.push_back(platform::WideToNarrow(attribute[1]));
        }
        std::vector<const char*> list;
        list.reserve(narrow.size() + 1);
        for (const std::string& text : narrow) {
            list.push_back(text.c_str());
        }
        list.push_back(nullptr);
        StartElement(element.c_str(), list.data());
    } catch (...) {
        Stop(CDovXMLReadDetail::What::OutOfMemory, nullptr);
    }
}

void CDovXMLReader::OnEndElement(const char16_t* name) {
    if (name != nullptr) {
        EndElement(platform::WideToNarrow(name).c_str());
    }
}

void CDovXMLReader::StartElement(const char* name, const char* const* attributes) {
    try {
        if (!texts) {
            texts = std::make_unique<CTextCache>();
        }
        if (Equals(name, "Key")) {
            StartKey(attributes);
        } else if (Equals(name, "Box")) {
            StartBox(attributes);
        } else if (Equals(name, "Cab")) {
            StartCab(attributes);
        } else if (Equals(name, "Config")) {
            StartConfig(attributes);
        } else {
            Stop(CDovXMLReadDetail::What::UnknownElement, name);
        }
    } catch (...) {
        // Only memory can fail here: every object is attached where its kind belongs.
        Stop(CDovXMLReadDetail::What::OutOfMemory, name);
    }
}

void CDovXMLReader::EndElement(const char* name) {
    if ((Equals(name, "Box") || Equals(name, "Cab") || Equals(name, "Config")) &&
        !stack.IsEmpty()) {
        stack.Pop();
        openBoxes.pop_back();
    }
}

void CDovXMLReader::Open(CDovXMLObj* object, CDovXMLContainer* box) {
    // Both have room before either changes, so running out of memory leaves them in step.
    openBoxes.reserve(openBoxes.size() + 1);
    stack.Push(object);
    openBoxes.push_back(box);
}

bool CDovXMLReader::CanOpen(const char* element) {
    // Deeper nesting stops building the way an unknown element does, so that no walk of the
    // tree can run out of stack.
    if (stack.GetCount() >= kMaxDepth) {
        Stop(CDovXMLReadDetail::What::TooDeep, element);
        return false;
    }
    return true;
}

bool CDovXMLReader::HasParent(const char* element) {
    if (stack.IsEmpty()) {
        Stop(CDovXMLReadDetail::What::NoEnclosingElement, element);
        return false;
    }
    return true;
}

void CDovXMLReader::StartConfig(const char* const* attributes) {
    if (!CanOpen("Config")) {
        return;
    }
    const char* name = FindAttribute8(attributes, "name");
    const char* handler = FindAttribute8(attributes, "handler");
    auto document = std::make_unique<CDovXMLConfig>(platform::NarrowToWide(name).c_str(),
                                                    platform::NarrowToWide(handler).c_str(), 0);
    if (const char* version = FindAttribute8(attributes, "version")) {
        document->SetVersion(platform::ReadInt(std::string_view(version)));
    }
    // Objects still open may belong to the document being replaced, so it lives until the read
    // is over.
    replaced.reserve(replaced.size() + 1);
    if (root != nullptr) {
        replaced.push_back(root);
    }
    root = document.release();
    Open(root, root);
}

void CDovXMLReader::StartBox(const char* const* attributes) {
    if (!HasParent("Box") || !CanOpen("Box")) {
        return;
    }
    const char* name = nullptr;
    const char* type = nullptr;
    const char* icon = nullptr;
    for (const char* const* attribute = attributes; *attribute != nullptr; attribute += 2) {
        const char* which = attribute[0];
        if (name == nullptr && Equals(which, "name")) {
            name = attribute[1];
        } else if (type == nullptr && Equals(which, "type")) {
            type = attribute[1];
        } else if (icon == nullptr && Equals(which, "icon")) {
            icon = attribute[1];
        }
    }
    std::unique_ptr<CDovXMLContainer> box(
        new CDovXMLContainer(name != nullptr ? texts->Get(name) : CDovSharedString(),
                             type != nullptr ? texts->Get(type) : CDovSharedString(),
                             icon != nullptr ? platform::ReadInt(std::string_view(icon)) : 0));
    // A box just made holds nothing and belongs nowhere, so it goes straight to the end of its
    // parent's list, with none of the checks an attach by a caller needs.
    if (CDovXMLContainer* parent = openBoxes.back()) {
        parent->containers.push_back(box.get());
    } else {
        static_cast<CDovXMLAggregate*>(stack.Top())->members.push_back(box.get());
    }
    CDovXMLContainer* opened = box.release();
    opened->attached = true;
    Open(opened, opened);
}

void CDovXMLReader::StartCab(const char* const* attributes) {
    if (!HasParent("Cab") || !CanOpen("Cab")) {
        return;
    }
    const char* name = FindAttribute8(attributes, "name");
    std::unique_ptr<CDovXMLAggregate> cab(
        new CDovXMLAggregate(name != nullptr ? texts->Get(name) : CDovSharedString()));
    CDovXMLObj* displaced = nullptr;
    if (CDovXMLContainer* box = openBoxes.back()) {
        displaced =
            box->AttachByName(box->aggregates, cab.get(), CDovXMLContainer::Walk::Aggregates);
    } else {
        stack.Top()->AddAggregate(cab.get());
    }
    CDovXMLAggregate* attached = cab.release();
    // A later Cab of the same name takes the earlier one's place in the map, which hands the
    // earlier one back: it was closed already, and nothing else holds it.
    delete displaced;
    Open(attached, nullptr);
}

void CDovXMLReader::StartKey(const char* const* attributes) {
    if (!HasParent("Key")) {
        return;
    }
    // One pass over the attributes: a navigation file is mostly Keys.
    enum Field {
        Name,
        Value,
        Type,
        Values,
        Filter,
        Min,
        Max,
        Size,
        Weight,
        Italic,
        Charset,
        Flags,
        kFields
    };
    // The fields seen are marked in a mask rather than by clearing the whole array first.
    const char* field[kFields];
    std::uint32_t seen = 0;
    const auto has = [&seen](int which) { return (seen & (1U << which)) != 0; };
    for (const char* const* attribute = attributes; *attribute != nullptr; attribute += 2) {
        const char* name = attribute[0];
        int which = -1;
        switch (name[0]) {
        case 'n':
            which = Equals(name, "name") ? Name : -1;
            break;
        case 'v':
            which = Equals(name, "value") ? Value : Equals(name, "values") ? Values : -1;
            break;
        case 't':
            which = Equals(name, "type") ? Type : -1;
            break;
        case 'f':
            which = Equals(name, "filter") ? Filter : Equals(name, "flags") ? Flags : -1;
            break;
        case 'm':
            which = Equals(name, "min") ? Min : Equals(name, "max") ? Max : -1;
            break;
        case 's':
            which = Equals(name, "size") ? Size : -1;
            break;
        case 'w':
            which = Equals(name, "weight") ? Weight : -1;
            break;
        case 'i':
            which = Equals(name, "italic") ? Italic : -1;
            break;
        case 'c':
            which = Equals(name, "charset") ? Charset : -1;
            break;
        default:
            break;
        }
        if (which >= 0 && !has(which)) {
            field[which] = attribute[1];
            seen |= 1U << which;
        }
    }
    CDovSharedString name = has(Name) ? texts->Get(field[Name]) : CDovSharedString();
    CDovSharedString type = texts->Get(has(Type) ? field[Type] : "string");
    std::unique_ptr<CDovXMLItem> key(new CDovXMLItem(std::move(name), std::move(type)));
    // Absent attributes leave the fields empty, as the constructor made them.
    if (has(Value)) {
        key->value = texts->Get(field[Value]);
    }
    constexpr std::pair<Field, CDovSharedString CDovXMLItem::Extra::*> kRare[] = {
        {Values, &CDovXMLItem::Extra::values}, {Filter, &CDovXMLItem::Extra::filter},
        {Min, &CDovXMLItem::Extra::min},       {Max, &CDovXMLItem::Extra::max},
        {Size, &CDovXMLItem::Extra::size},     {Weight, &CDovXMLItem::Extra::weight},
        {Italic, &CDovXMLItem::Extra::italic}, {Charset, &CDovXMLItem::Extra::charset},
    };
    for (const auto& [which, member] : kRare) {
        if (has(which)) {
            key->SetRareText(member, texts->Get(field[which]));
        }
    }
    // A Key without flags gets 0, not the constructor's dialog default.
    key->SetFlags(
        has(Flags) ? static_cast<std::uint32_t>(platform::ReadInt(std::string_view(field[Flags])))
                   : 0U);
    CDovXMLObj* displaced = nullptr;
    if (CDovXMLContainer* box = openBoxes.back()) {
        displaced = box->AttachByName(box->items, key.get(), CDovXMLContainer::Walk::Items);
    } else {
        stack.Top()->AddItem(key.get());
    }
    static_cast<void>(key.release()); // the container owns it now
    // A later Key of the same name replaces the earlier one, which is nobody's any more.
    delete displaced;
}

// ---- parsing ahead ----

// The parsing thread of a read: the parser with handlers that record each event in the queue's
// chunks, fed from the bytes or the descriptor as a read on one thread would be.
class CDovXMLReader::CAhead {
public:
    // The source is the bytes, or, when fd is not -1, the file from offset start on.
    CAhead(std::string_view bytes_, int fd_, off_t start_,
           void (*seen_)(void* context, std::string_view block), void* context_,
           std::size_t blockSize_)
        : origin(bytes_), bytes(bytes_), fd(fd_), start(start_), seen(seen_), context(context_),
          blockSize(blockSize_) {}
    CAhead(const CAhead&) = delete;
    CAhead& operator=(const CAhead&) = delete;
    ~CAhead() { Stop(); }

    // Starts the thread; false when none could be started.
    bool Start() {
        try {
            thread = objmodel::detail::StartQuietThread([this] { Run(); });
        } catch (...) {
            return false;
        }
        return true;
    }

    objmodel::detail::CChunkQueue& Queue() { return queue; }

    // Waits for the parse to end; Stop ends it early first.
    void Join() {
        if (thread.joinable()) {
            thread.join();
        }
    }
    void Stop() {
        queue.Quit();
        Join();
    }

    // Once joined: the place the parser gives the nth start tag of the source (counting from
    // 1), found by parsing it again up to there; left as it is where the parse cannot be made.
    void PlaceOfStart(std::uint64_t nth, XML_Size& line, XML_Size& column) const noexcept {
        struct Count {
            XML_ParserStruct* parser;
            std::uint64_t left;
            XML_Size line = 0;
            XML_Size column = 0;
            bool found = false;
        };
        Count count{nullptr, nth};
        const Parser owned = NewParser(
            &count,
            [](void* data, const XML_Char* /*name*/, const XML_Char** /*atts*/) {
                auto* counting = static_cast<Count*>(data);
                if (--counting->left == 0) {
                    counting->line = XML_GetCurrentLineNumber(counting->parser);
                    counting->column = XML_GetCurrentColumnNumber(counting->parser) + 1;
                    counting->found = true;
                    XML_StopParser(counting->parser, XML_FALSE);
                }
            },
            nullptr, nullptr);
        if (!owned) {
            return;
        }
        count.parser = owned.get();
        constexpr std::size_t kPiece = std::size_t{64} << 10;
        std::string_view rest = origin;
        off_t offset = start;
        while (!count.found) {
            std::size_t n = 0;
            const char* piece = nullptr;
            if (fd < 0) {
                n = std::min(rest.size(), kPiece);
                piece = rest.data();
                rest.remove_prefix(n);
            } else {
                void* buffer = XML_GetBuffer(owned.get(), static_cast<int>(kPiece));
                if (buffer == nullptr) {
                    return;
                }
                ssize_t got = 0;
                do {
                    got = ::pread(fd, buffer, kPiece, offset);
                } while (got < 0 && errno == EINTR);
                if (got <= 0) {
                    return;
                }
                offset += got;
                n = static_cast<std::size_t>(got);
            }
            const XML_Status status =
                fd < 0 ? XML_Parse(owned.get(), piece, static_cast<int>(n), n == 0 ? 1 : 0)
                       : XML_ParseBuffer(owned.get(), static_cast<int>(n), 0);
            if (status == XML_STATUS_ERROR || n == 0) {
                break;
            }
        }
        if (count.found) {
            line = count.line;
            column = count.column;
        }
    }

    // Once joined: how the parse ended, and why when not with kResultOk.
    int result = kResultOk;
    CDovXMLReadDetail detail;
    // An event could not be recorded (memory): the events sent are not the whole file's.
    bool incomplete = false;
    // The bytes handed to seen.
    std::uint64_t given = 0;

private:
    using RecordHeader = objmodel::detail::RecordHeader;

    void Run() {
        const Parser owned = NewParser(this, &OnStart, &OnEnd, &OnUnknownEncoding);
        if (!owned) {
            result = kResultNoParser;
            detail.what = CDovXMLReadDetail::What::ParserNotCreated;
        } else {
            while (result == kResultOk && !halted && Feed(owned.get())) {
            }
        }
        if (chunk != nullptr) {
            if (halted) {
                queue.Discard(chunk);
            } else {
                queue.Publish(chunk);
            }
            chunk = nullptr;
        }
        queue.Close();
    }

    // Hands the parser its next block; false at the end or when the parse stops.
    bool Feed(XML_ParserStruct* owned) {
        if (fd < 0) {
            return FeedBytes(owned, bytes, blockSize, result, detail);
        }
        return FeedDescriptor(
            owned, fd, blockSize,
            [this](std::string_view block) {
                if (seen != nullptr) {
                    seen(context, block);
                    given += block.size();
                }
            },
            result, detail);
    }

    // Room for a record of `size` bytes in the chunk being filled, or null when the consumer
    // quit or memory ran out; then nothing more is recorded.
    char* Room(std::size_t size) {
        if (chunk != nullptr && chunk->capacity - chunk->used >= size) {
            char* at = chunk->Bytes() + chunk->used;
            chunk->used += size;
            return at;
        }
        if (chunk != nullptr) {
            queue.Publish(chunk);
            chunk = nullptr;
        }
        chunk = queue.Fresh(size);
        if (chunk == nullptr) {
            Halt();
            return nullptr;
        }
        chunk->used = size;
        return chunk->Bytes();
    }

    void Halt() {
        halted = true;
        incomplete = incomplete || !queue.HasQuit();
    }

    static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
        static_cast<CAhead*>(data)->RecordStart(name, attributes);
    }

    void RecordStart(const char* name, const char* const* attributes) noexcept {
        if (halted) {
            return;
        }
        std::size_t strings = 1;
        for (const char* const* attribute = attributes; *attribute != nullptr; attribute += 2) {
            strings += 2;
        }
        if (lengths.size() < strings) {
            try {
                lengths.resize(strings * 2);
            } catch (...) {
                Halt();
                return;
            }
        }
        constexpr std::size_t kLongest = UINT32_MAX - 64;
        std::size_t textBytes = 0;
        bool fits = true;
        const auto measure = [&](std::size_t index, const char* text) {
            const std::size_t length = std::strlen(text);
            fits = fits && length < kLongest;
            lengths[index] = static_cast<std::uint32_t>(length);
            textBytes += length + 1;
        };
        measure(0, name);
        for (std::size_t i = 1; i < strings; ++i) {
            measure(i, attributes[i - 1]);
        }
        const std::size_t size =
            (sizeof(RecordHeader) + sizeof(std::uint32_t) * strings + textBytes + 7) &
            ~std::size_t{7};
        if (!fits || size > kLongest) {
            Halt();
            return;
        }
        char* out = Room(size);
        if (out == nullptr) {
            return;
        }
        const RecordHeader header{static_cast<std::uint32_t>(size),
                                  static_cast<std::uint32_t>(strings)};
        std::memcpy(out, &header, sizeof header);
        out += sizeof header;
        std::memcpy(out, lengths.data(), sizeof(std::uint32_t) * strings);
        out += sizeof(std::uint32_t) * strings;
        std::memcpy(out, name, std::size_t{lengths[0]} + 1);
        out += std::size_t{lengths[0]} + 1;
        for (std::size_t i = 1; i < strings; ++i) {
            const std::size_t length = std::size_t{lengths[i]} + 1;
            std::memcpy(out, attributes[i - 1], length);
            out += length;
        }
    }

    static void XMLCALL OnEnd(void* data, const XML_Char* name) {
        auto* self = static_cast<CAhead*>(data);
        if (self->halted ||
            !(Equals(name, "Box") || Equals(name, "Cab") || Equals(name, "Config"))) {
            return;
        }
        if (char* out = self->Room(sizeof(RecordHeader))) {
            const RecordHeader header{sizeof(RecordHeader), 0};
            std::memcpy(out, &header, sizeof header);
        }
    }

    static int XMLCALL OnUnknownEncoding(void* data, const XML_Char* name, XML_Encoding* /*info*/) {
        return RefuseEncoding(name, static_cast<CAhead*>(data)->detail);
    }

    std::string_view origin;
    std::string_view bytes; // what is left of origin
    int fd;
    off_t start;
    void (*seen)(void* context, std::string_view block);
    void* context;
    std::size_t blockSize;
    objmodel::detail::CChunkQueue queue;
    objmodel::detail::ReadChunk* chunk = nullptr;
    std::vector<std::uint32_t> lengths;
    bool halted = false;
    std::thread thread;
};

bool CDovXMLReader::Parse::BuildAhead(CDovXMLReader& reader, CAhead& ahead, int& result) {
    using What = CDovXMLReadDetail::What;
    reader.Reset();
    if (!ahead.Start()) {
        return false;
    }
    // Building goes on to the parser's end even once it stopped, as on one thread: the ends
    // of elements still close what is open, and a later error in the XML is still the read's.
    std::vector<const char*> strings;
    std::uint64_t starts = 0;
    std::uint64_t stoppedAt = 0;
    while (objmodel::detail::ReadChunk* chunk = ahead.Queue().Next()) {
        Replay(reader, *chunk, strings, starts, stoppedAt);
        ahead.Queue().Recycle(chunk);
    }
    ahead.Join();
    if (ahead.incomplete) {
        return false;
    }
    result = ahead.result;
    CDovXMLReadDetail& detail = reader.detail;
    CDovXMLReadDetail& parsed = ahead.detail;
    if (result == kResultReadFailed) {
        detail.what = What::ReadFailed;
        detail.error = parsed.error;
    } else if (result != kResultOk) {
        // What the parser says replaces the place and element of a stop, as it does there.
        detail.what = parsed.what;
        detail.line = parsed.line;
        detail.column = parsed.column;
        detail.element.clear();
        detail.parserMessage = std::move(parsed.parserMessage);
        detail.encoding = std::move(parsed.encoding);
    }
    if (stoppedAt != 0 && (result == kResultOk || result == kResultReadFailed)) {
        // The place of the stop, which the parsing thread had passed long before.
        ahead.PlaceOfStart(stoppedAt, detail.line, detail.column);
    }
    reader.Finish(result);
    return true;
}

void CDovXMLReader::Parse::Replay(CDovXMLReader& reader, const objmodel::detail::ReadChunk& chunk,
                                  std::vector<const char*>& strings, std::uint64_t& starts,
                                  std::uint64_t& stoppedAt) noexcept {
    using objmodel::detail::RecordHeader;
    const char* at = chunk.Bytes();
    const char* const end = at + chunk.used;
    while (at < end) {
        RecordHeader header{};
        std::memcpy(&header, at, sizeof header);
        if (header.strings == 0) {
            // Only the ends of a Config, Box or Cab are sent; each closes what is open alike.
            reader.EndElement("Box");
        } else {
            ++starts;
            if (!reader.failed) {
                const char* lengths = at + sizeof header;
                const char* text = lengths + sizeof(std::uint32_t) * header.strings;
                try {
                    strings.resize(std::size_t{header.strings} + 1);
                    for (std::size_t i = 0; i < header.strings; ++i) {
                        std::uint32_t length = 0;
                        std::memcpy(&length, lengths + sizeof(std::uint32_t) * i, sizeof length);
                        strings[i] = text;
                        text += std::size_t{length} + 1;
                    }
                    strings[header.strings] = nullptr;
                    reader.StartElement(strings[0], strings.data() + 1);
                } catch (...) {
                    reader.Stop(CDovXMLReadDetail::What::OutOfMemory, text);
                }
                if (reader.failed) {
                    stoppedAt = starts;
                }
            }
        }
        at += header.bytes;
    }
}

int CDovXMLReader::ReadDescriptor(int fd, void (*seen)(void* context, std::string_view block),
                                  void* context) {
    std::uint64_t given = 0;
    struct stat status {};
    off_t start = -1;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        (start = ::lseek(fd, 0, SEEK_CUR)) >= 0 && status.st_size >= start &&
        static_cast<std::uint64_t>(status.st_size - start) >= parseAhead) {
        CAhead ahead(std::string_view(), fd, start, seen, context, blockSize);
        int result = kResultOk;
        if (Parse::BuildAhead(*this, ahead, result)) {
            return result;
        }
        // Read again from the start, on this thread; seen has had the first bytes already.
        given = ahead.given;
        if (::lseek(fd, start, SEEK_SET) < 0) {
            const int error = errno != 0 ? errno : EIO;
            Reset();
            detail.what = CDovXMLReadDetail::What::ReadFailed;
            detail.error = error;
            return kResultReadFailed;
        }
    }
    return Parse::ReadHere(*this, fd, seen, context, given);
}

int CDovXMLReader::Parse::ReadHere(CDovXMLReader& reader, int fd,
                                   void (*seen)(void* context, std::string_view block),
                                   void* context, std::uint64_t given) {
    const auto handOn = [&](std::string_view block) {
        if (seen == nullptr) {
            return;
        }
        if (given >= block.size()) {
            given -= block.size();
            return;
        }
        block.remove_prefix(static_cast<std::size_t>(given));
        given = 0;
        seen(context, block);
    };
    return Run(reader, [&](XML_ParserStruct* owned, int& result) {
        return FeedDescriptor(owned, fd, reader.blockSize, handOn, result, reader.detail);
    });
}

int CDovXMLReader::ReadBytes(std::string_view bytes) {
    if (bytes.size() >= parseAhead) {
        CAhead ahead(bytes, -1, 0, nullptr, nullptr, blockSize);
        int result = kResultOk;
        if (Parse::BuildAhead(*this, ahead, result)) {
            return result;
        }
    }
    return Parse::Run(*this, [&](XML_ParserStruct* owned, int& result) {
        return FeedBytes(owned, bytes, blockSize, result, detail);
    });
}
