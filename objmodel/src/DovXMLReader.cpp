// The configuration-file reader on expat's UTF-8 interface. Names and values are converted to
// UTF-16 before the handlers see them, into buffers reused from element to element, so a
// large file costs no allocation per attribute beyond the objects it builds.
#include "objmodel/DovXMLFile.h"

#include "platform/text.h"

#include <expat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// ---- the parser's memory, with a budget for tests of running out of it ----

std::atomic<long> parserAllocationBudget{-1};

bool TakeAllocation() {
    long budget = parserAllocationBudget.load(std::memory_order_relaxed);
    while (budget >= 0) {
        if (budget == 0) {
            return false;
        }
        if (parserAllocationBudget.compare_exchange_weak(budget, budget - 1,
                                                         std::memory_order_relaxed)) {
            return true;
        }
    }
    return true;
}

void* ParserMalloc(std::size_t size) {
    return TakeAllocation() ? std::malloc(size) : nullptr;
}

void* ParserRealloc(void* block, std::size_t size) {
    return TakeAllocation() ? std::realloc(block, size) : nullptr;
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
            *o++ = static_cast<char16_t>(lead);
            ++in;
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

void Utf8ToUtf16(const char* text, std::u16string& out) {
    const std::size_t size = std::strlen(text);
    out.resize(size);
    out.resize(DecodeUtf8(text, size, out.data()));
}

bool Equals(const char16_t* a, const char16_t* b) {
    while (*a != u'\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

const char16_t* OrEmpty(const char16_t* text) {
    return text != nullptr ? text : u"";
}

constexpr int kResultOk = static_cast<int>(DovXMLReadResult::Ok);
constexpr int kResultNoParser = static_cast<int>(DovXMLReadResult::ParserNotCreated);
constexpr int kResultReadFailed = static_cast<int>(DovXMLReadResult::ReadFailed);
constexpr int kResultNotWellFormed = static_cast<int>(DovXMLReadResult::NotWellFormed);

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

// ---- the reader ----

// The parser's handlers, which turn UTF-8 into UTF-16 and keep every exception inside.
struct CDovXMLReader::Parse {
    static void XMLCALL Start(void* data, const XML_Char* name, const XML_Char** attributes) {
        auto* reader = static_cast<CDovXMLReader*>(data);
        if (reader->failed) {
            return;
        }
        try {
            Utf8ToUtf16(name, reader->elementName);
            // All names and values go into one buffer: one resize per element, none per
            // attribute.
            std::vector<std::size_t>& offsets = reader->attributeOffsets;
            offsets.clear();
            std::size_t total = 0;
            for (const XML_Char** attribute = attributes; *attribute != nullptr; ++attribute) {
                const std::size_t size = std::strlen(*attribute);
                offsets.push_back(size);
                total += size + 1;
            }
            std::u16string& text = reader->attributeText;
            text.resize(total);
            std::size_t at = 0;
            for (std::size_t i = 0; i < offsets.size(); ++i) {
                const std::size_t units = DecodeUtf8(attributes[i], offsets[i], &text[at]);
                text[at + units] = u'\0';
                offsets[i] = at;
                at += units + 1;
            }
            reader->attributeList.clear();
            for (const std::size_t offset : offsets) {
                reader->attributeList.push_back(text.data() + offset);
            }
            reader->attributeList.push_back(nullptr);
            reader->OnStartElement(reader->elementName.c_str(), reader->attributeList.data());
        } catch (...) {
            reader->failed = true;
        }
    }

    static void XMLCALL End(void* data, const XML_Char* name) {
        auto* reader = static_cast<CDovXMLReader*>(data);
        try {
            Utf8ToUtf16(name, reader->elementName);
            reader->OnEndElement(reader->elementName.c_str());
        } catch (...) {
            reader->failed = true;
        }
    }

    static Parser Create(CDovXMLReader& reader) {
        // No forced encoding: the byte-order mark or the declaration decides. No namespace
        // processing: a prefixed name is just another name.
        Parser parser(XML_ParserCreate_MM(nullptr, &kParserMemory, nullptr));
        if (parser) {
            XML_SetUserData(parser.get(), &reader);
            XML_SetElementHandler(parser.get(), &Start, &End);
        }
        return parser;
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
}

CDovXMLConfig* CDovXMLReader::TakeRoot() {
    CDovXMLConfig* document = root;
    root = nullptr;
    return document;
}

int CDovXMLReader::Read(const char16_t* path) {
    Reset();
    if (path == nullptr) {
        return EINVAL;
    }
    const int fd = ::open(platform::WideToNarrow(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno != 0 ? errno : EIO;
    }
    const FileCloser closer{fd};
    int result = kResultOk;
    {
        Parser parser = Parse::Create(*this);
        if (!parser) {
            result = kResultNoParser;
        }
        while (result == kResultOk) {
            // The parser's own buffer takes the bytes, so each block is copied only once.
            void* buffer = XML_GetBuffer(parser.get(), static_cast<int>(blockSize));
            if (buffer == nullptr) {
                result = kResultNotWellFormed;
                break;
            }
            ssize_t n = 0;
            do {
                n = ::read(fd, buffer, blockSize);
            } while (n < 0 && errno == EINTR);
            if (n < 0) {
                result = kResultReadFailed;
                break;
            }
            if (XML_ParseBuffer(parser.get(), static_cast<int>(n), n == 0 ? 1 : 0) ==
                XML_STATUS_ERROR) {
                result = kResultNotWellFormed;
                break;
            }
            if (n == 0) {
                break;
            }
        }
    }
    Finish(result);
    return result;
}

int CDovXMLReader::ReadBytes(std::string_view bytes) {
    Reset();
    int result = kResultOk;
    {
        Parser parser = Parse::Create(*this);
        if (!parser) {
            result = kResultNoParser;
        }
        while (result == kResultOk) {
            const std::size_t n = std::min(bytes.size(), blockSize);
            if (XML_Parse(parser.get(), bytes.data(), static_cast<int>(n), n == 0 ? 1 : 0) ==
                XML_STATUS_ERROR) {
                result = kResultNotWellFormed;
                break;
            }
            if (n == 0) {
                break;
            }
            bytes.remove_prefix(n);
        }
    }
    Finish(result);
    return result;
}

void CDovXMLReader::Finish(int result) {
    stack.RemoveAll();
    for (CDovXMLConfig* document : replaced) {
        delete document;
    }
    replaced.clear();
    if (result != kResultOk) {
        delete root;
        root = nullptr;
    }
}

const char16_t* CDovXMLReader::FindAttribute(const char16_t* const* attributes,
                                             const char16_t* name) {
    if (attributes == nullptr || name == nullptr) {
        return nullptr;
    }
    for (; attributes[0] != nullptr; attributes += 2) {
        if (Equals(attributes[0], name)) {
            return attributes[1];
        }
    }
    return nullptr;
}

void CDovXMLReader::OnStartElement(const char16_t* name, const char16_t* const* attributes) {
    if (failed) {
        return;
    }
    try {
        if (Equals(name, u"Config")) {
            StartConfig(attributes);
        } else if (Equals(name, u"Box")) {
            StartBox(attributes);
        } else if (Equals(name, u"Cab")) {
            StartCab(attributes);
        } else if (Equals(name, u"Key")) {
            StartKey(attributes);
        } else {
            failed = true;
        }
    } catch (...) {
        failed = true;
    }
}

void CDovXMLReader::OnEndElement(const char16_t* name) {
    if (Equals(name, u"Config") || Equals(name, u"Box") || Equals(name, u"Cab")) {
        stack.Pop();
    }
}

bool CDovXMLReader::CanOpen() {
    // Deeper nesting stops building the way an unknown element does, so that no walk of the
    // tree can run out of stack.
    if (stack.GetCount() >= kMaxDepth) {
        failed = true;
        return false;
    }
    return true;
}

bool CDovXMLReader::HasParent() {
    if (stack.IsEmpty()) {
        failed = true;
        return false;
    }
    return true;
}

void CDovXMLReader::StartConfig(const char16_t* const* attributes) {
    if (!CanOpen()) {
        return;
    }
    auto document =
        std::make_unique<CDovXMLConfig>(OrEmpty(FindAttribute(attributes, u"name")),
                                        OrEmpty(FindAttribute(attributes, u"handler")), 0);
    if (const char16_t* version = FindAttribute(attributes, u"version")) {
        document->SetVersion(platform::ReadInt(version));
    }
    // Objects still open may belong to the document being replaced, so it lives until the read
    // is over.
    replaced.reserve(replaced.size() + 1);
    if (root != nullptr) {
        replaced.push_back(root);
    }
    root = document.release();
    stack.Push(root);
}

void CDovXMLReader::StartBox(const char16_t* const* attributes) {
    if (!HasParent() || !CanOpen()) {
        return;
    }
    const char16_t* icon = FindAttribute(attributes, u"icon");
    auto box = std::make_unique<CDovXMLContainer>(OrEmpty(FindAttribute(attributes, u"name")),
                                                  OrEmpty(FindAttribute(attributes, u"type")),
                                                  icon != nullptr ? platform::ReadInt(icon) : 0);
    stack.Top()->AddContainer(box.get());
    CDovXMLObj* attached = box.release();
    stack.Push(attached);
}

void CDovXMLReader::StartCab(const char16_t* const* attributes) {
    if (!HasParent() || !CanOpen()) {
        return;
    }
    auto cab = std::make_unique<CDovXMLAggregate>(OrEmpty(FindAttribute(attributes, u"name")));
    auto* box = dynamic_cast<CDovXMLContainer*>(stack.Top());
    CDovXMLAggregate* displaced = box != nullptr ? box->FindAggregate(cab->GetName()) : nullptr;
    stack.Top()->AddAggregate(cab.get());
    CDovXMLObj* attached = cab.release();
    // A later Cab of the same name takes the earlier one's place in the map, which hands the
    // earlier one back: it was closed already, and nothing else holds it.
    delete displaced;
    stack.Push(attached);
}

void CDovXMLReader::StartKey(const char16_t* const* attributes) {
    if (!HasParent()) {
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
        Flags
    };
    const char16_t* field[Flags + 1] = {};
    for (const char16_t* const* attribute = attributes; *attribute != nullptr; attribute += 2) {
        const char16_t* name = attribute[0];
        int which = -1;
        switch (name[0]) {
        case u'n':
            which = Equals(name, u"name") ? Name : -1;
            break;
        case u'v':
            which = Equals(name, u"value") ? Value : Equals(name, u"values") ? Values : -1;
            break;
        case u't':
            which = Equals(name, u"type") ? Type : -1;
            break;
        case u'f':
            which = Equals(name, u"filter") ? Filter : Equals(name, u"flags") ? Flags : -1;
            break;
        case u'm':
            which = Equals(name, u"min") ? Min : Equals(name, u"max") ? Max : -1;
            break;
        case u's':
            which = Equals(name, u"size") ? Size : -1;
            break;
        case u'w':
            which = Equals(name, u"weight") ? Weight : -1;
            break;
        case u'i':
            which = Equals(name, u"italic") ? Italic : -1;
            break;
        case u'c':
            which = Equals(name, u"charset") ? Charset : -1;
            break;
        default:
            break;
        }
        if (which >= 0 && field[which] == nullptr) {
            field[which] = attribute[1];
        }
    }
    auto key = std::make_unique<CDovXMLItem>(OrEmpty(field[Name]),
                                             field[Type] != nullptr ? field[Type] : u"string");
    // Absent attributes leave the fields empty, as the constructor made them.
    if (field[Value] != nullptr) {
        key->SetValue(field[Value]);
    }
    if (field[Values] != nullptr) {
        key->SetEnumValues(field[Values]);
    }
    if (field[Filter] != nullptr) {
        key->SetFilter(field[Filter]);
    }
    if (field[Min] != nullptr) {
        key->SetMin(field[Min]);
    }
    if (field[Max] != nullptr) {
        key->SetMax(field[Max]);
    }
    if (field[Size] != nullptr) {
        key->SetFontSize(field[Size]);
    }
    if (field[Weight] != nullptr) {
        key->SetFontWeight(field[Weight]);
    }
    if (field[Italic] != nullptr) {
        key->SetFontItalic(field[Italic]);
    }
    if (field[Charset] != nullptr) {
        key->SetFontCharset(field[Charset]);
    }
    // A Key without flags gets 0, not the constructor's dialog default.
    key->SetFlags(field[Flags] != nullptr
                      ? static_cast<std::uint32_t>(platform::ReadLong(field[Flags]))
                      : 0U);
    auto* box = dynamic_cast<CDovXMLContainer*>(stack.Top());
    CDovXMLItem* displaced = box != nullptr ? box->FindItem(key->GetName()) : nullptr;
    stack.Top()->AddItem(key.get());
    static_cast<void>(key.release()); // the container owns it now
    // A later Key of the same name replaces the earlier one, which is nobody's any more.
    delete displaced;
}
