// What the benchmarks build and measure: navigation nodes shaped as a new node is, sample
// navigations, the bare expat parse every load is measured against, and the process's memory.
#pragma once

#include "objmodel/DovXML.h"
#include "objmodel/DovXMLFile.h"

#include <expat.h>
#include <fcntl.h>

#include <cstdint>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace bench {

// One item of a node: its name, type and value; a null value stands for the node's title.
struct NodeItem {
    const char16_t* name;
    const char16_t* type;
    const char16_t* value;
};

// A node of type Node with the given items, the Variables container and the aggregates
// ScriptArguments, ComputerIncludeList and ComputerExcludeList; the caller adds Children.
template <std::size_t N>
std::unique_ptr<CDovXMLContainer> MakeNode(const std::u16string& name, const NodeItem (&items)[N],
                                           const std::u16string& title = u"") {
    auto node = std::make_unique<CDovXMLContainer>(name.c_str(), u"Node", 8);
    auto variables = std::make_unique<CDovXMLContainer>(u"Variables", u"Variables", 11);
    node->AddContainer(variables.get());
    static_cast<void>(variables.release()); // the node owns it now
    for (const NodeItem& entry : items) {
        auto item = std::make_unique<CDovXMLItem>(entry.name, entry.type);
        item->SetValue(entry.value != nullptr ? entry.value : title.c_str());
        if (entry.type[0] == u'e') {
            item->SetEnumValues(u"Overlay,Script,NoAction");
        }
        if (entry.type[0] == u'f') {
            item->SetFilter(u"Screen files (*.scr)|*.scr|All files (*.*)|*.*||");
        }
        node->AddItem(item.get());
        static_cast<void>(item.release()); // the node owns it now
    }
    for (const char16_t* aggregateName :
         {u"ScriptArguments", u"ComputerIncludeList", u"ComputerExcludeList"}) {
        auto aggregate = std::make_unique<CDovXMLAggregate>(aggregateName);
        node->AddAggregate(aggregate.get());
        static_cast<void>(aggregate.release()); // the node owns it now
    }
    return node;
}

// The items of a new node, with sample values: text outside ASCII, entities, the schema's
// enum list and file filter.
inline constexpr NodeItem kSampleItems[] = {
    {u"LineTwo", u"string", u"Zweite Zeile \u00e4\u00f6\u00fc"},
    {u"Title", u"string", nullptr},
    {u"InheritVariables", u"bool", u"false"},
    {u"ActionType", u"enum", u"Overlay"},
    {u"ConfirmationMessage", u"string", u""},
    {u"ProjectName", u"string", u"Plant"},
    {u"Description", u"string", u"Line <A> & line 'B'"},
    {u"InheritPermissions", u"bool", u"false"},
    {u"BackgroundColor", u"color", u"251658240"},
    {u"ForegroundColor", u"color", u"301989888"},
    {u"ScreenName", u"file", u".\\Screens\\Main.scr"},
    {u"EntryPointName", u"string", u""},
};

// Node number `index` of a sample navigation, with an empty Children aggregate.
inline std::unique_ptr<CDovXMLContainer> MakeSampleNode(int index) {
    std::u16string number;
    for (const char c : std::to_string(index)) {
        number.push_back(static_cast<char16_t>(c));
    }
    auto node = MakeNode(u"Node " + number, kSampleItems,
                         u"Sales & \"Service\" \u00dcbersicht \u2116" + number);
    auto children = std::make_unique<CDovXMLAggregate>(u"Children");
    node->AddAggregate(children.get());
    static_cast<void>(children.release()); // the node owns it now
    return node;
}

// The shape of a sample navigation of `count` nodes: three levels, each node with `fanout`
// children (the cube root of the count, rounded up), as many top-level nodes as it takes.
inline int SampleFanout(int count) {
    int fanout = 1;
    while (fanout * fanout * fanout < count) {
        ++fanout;
    }
    return fanout;
}

// Fills `parent` with sample nodes from number `made` on, down to level 3, and counts them.
inline void FillSample(CDovXMLObj& parent, int level, int fanout, int count, int& made) {
    for (int i = 0; i < fanout && made < count; ++i) {
        std::unique_ptr<CDovXMLContainer> node = MakeSampleNode(made++);
        if (level < 3) {
            FillSample(*node->FindAggregate(u"Children"), level + 1, fanout, count, made);
        }
        parent.AddContainer(node.get());
        static_cast<void>(node.release()); // the parent owns it now
    }
}

// A sample navigation of `count` nodes.
inline std::unique_ptr<CDovXMLConfig> MakeNavigation(int count) {
    auto root = std::make_unique<CDovXMLConfig>(u"Navigation Configuration", u"", 0);
    const int fanout = SampleFanout(count);
    int made = 0;
    while (made < count) {
        FillSample(*root, 1, fanout, count, made);
    }
    auto translation = std::make_unique<CDovXMLItem>(u"TranslationFile", u"file");
    root->AddItem(translation.get());
    static_cast<void>(translation.release()); // the root owns it now
    return root;
}

namespace detail {
inline void XMLCALL NoStart(void*, const XML_Char*, const XML_Char**) {}
inline void XMLCALL NoEnd(void*, const XML_Char*) {}
} // namespace detail

// The floor of every reader on expat: the file read in blocks of the reader's size into a
// parser whose handlers do nothing. False when the file cannot be read or parsed.
inline bool ParseWithBareExpat(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, &detail::NoStart, &detail::NoEnd);
    bool parsed = true;
    for (;;) {
        void* buffer = XML_GetBuffer(parser, static_cast<int>(CDovXMLReader::kBlockSize));
        const ssize_t n = ::read(fd, buffer, CDovXMLReader::kBlockSize);
        if (n < 0 || XML_ParseBuffer(parser, static_cast<int>(n), n == 0) == XML_STATUS_ERROR) {
            parsed = false;
            break;
        }
        if (n == 0) {
            break;
        }
    }
    XML_ParserFree(parser);
    ::close(fd);
    return parsed;
}

// The resident memory of the process, in bytes; 0 when it cannot be read.
inline std::uint64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    std::uint64_t resident = 0;
    if (!(statm >> pages >> resident)) {
        resident = 0;
    }
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// The bytes the heap has handed out and not taken back.
inline std::uint64_t HeapBytes() {
    return mallinfo2().uordblks;
}

} // namespace bench
