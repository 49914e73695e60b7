// What both benchmarks build and measure: navigation nodes shaped as a new node is, and the
// process's memory.
#pragma once

#include "objmodel/DovXML.h"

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
