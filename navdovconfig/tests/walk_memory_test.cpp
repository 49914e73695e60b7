// The memory of the validation walk, measured by the program's own operator new: it keeps the
// bytes in use and their peak, and refuses to go beyond a ceiling, so that a walk that grows
// with the square of the depth fails quickly instead of taking the machine's memory. The
// allocator is the whole program's, so these tests have a program of their own.
#include "ModuleState.h"
#include "Validation.h"
#include "objmodel/DovXML.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<std::int64_t> bytesInUse{0};
std::atomic<std::int64_t> peakBytes{0};
std::atomic<std::int64_t> ceilingBytes{0}; // 0: none

void* Allocate(std::size_t size) {
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr) {
        return nullptr;
    }
    const auto usable = static_cast<std::int64_t>(::malloc_usable_size(block));
    const std::int64_t now = bytesInUse += usable;
    const std::int64_t ceiling = ceilingBytes.load();
    if (ceiling != 0 && now > ceiling) {
        bytesInUse -= usable;
        std::free(block);
        return nullptr;
    }
    std::int64_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return block;
}

void* AllocateOrThrow(std::size_t size) {
    if (void* block = Allocate(size)) {
        return block;
    }
    throw std::bad_alloc();
}

void Release(void* block) {
    if (block != nullptr) {
        bytesInUse -= static_cast<std::int64_t>(::malloc_usable_size(block));
        std::free(block);
    }
}

} // namespace

void* operator new(std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* block) noexcept {
    Release(block);
}
void operator delete[](void* block) noexcept {
    Release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    Release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    Release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    Release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    Release(block);
}

namespace navdov::testing {
namespace {

// A chain of nodes, each the only child of the one before, with nothing for the walk to report.
class CChain {
public:
    CChain(std::size_t depth, const std::u16string& name) {
        nodes.reserve(depth);
        CDovXMLAggregate* children = nullptr;
        for (std::size_t level = 0; level < depth; ++level) {
            auto node = std::make_unique<CDovXMLContainer>(name.c_str(), u"Node", 8);
            auto action = std::make_unique<CDovXMLItem>(u"ActionType", u"enum");
            action->SetValue(u"NoAction");
            node->AddItem(action.release());
            auto list = std::make_unique<CDovXMLAggregate>(u"Children");
            CDovXMLAggregate* next = list.get();
            node->AddAggregate(list.release());
            if (children == nullptr) {
                root.AddContainer(node.get());
            } else {
                children->AddContainer(node.get());
            }
            nodes.push_back(node.release());
            children = next;
        }
    }
    CChain(const CChain&) = delete;
    CChain& operator=(const CChain&) = delete;

    // Taken apart from the bottom up: destroying the root would recurse once per level.
    ~CChain() {
        for (std::size_t level = nodes.size(); level-- > 1;) {
            nodes[level - 1]->FindAggregate(u"Children")->RemoveAt(0);
            delete nodes[level];
        }
    }

    CDovXMLConfig root;

private:
    std::vector<CDovXMLContainer*> nodes;
};

struct WalkFigures {
    std::int64_t treeBytes = 0; // what building the tree kept
    std::int64_t walkBytes = 0; // what the walk needed at its peak beyond that
};

WalkFigures MeasureWalk(std::size_t depth, const std::u16string& name, std::int64_t walkCeiling) {
    WalkFigures figures;
    State(); // the module's state exists before anything is measured
    const std::int64_t before = bytesInUse.load();
    CChain chain(depth, name);
    const std::int64_t built = bytesInUse.load();
    figures.treeBytes = built - before;

    peakBytes = built;
    ceilingBytes = built + walkCeiling;
    const bool valid = ValidateTree(&chain.root, u"", CheckOnly);
    ceilingBytes = 0;
    figures.walkBytes = peakBytes.load() - built;
    EXPECT_TRUE(valid) << "the walk stopped: "
                       << (State().lastErrorText.empty() ? "no message" : "out of memory");
    EXPECT_EQ(State().lastErrorText, u"");
    return figures;
}

// At depth 20,000 a copy of the whole path of names per level would take gigabytes; a walk that
// follows the tree needs a little for each level and one path.
TEST(WalkMemory, FollowsTheDepthNotItsSquare) {
    const std::u16string name = u"Level-00";
    const std::size_t depth = 20000;
    // Far below what copies of the path would need (depth * depth / 2 * 16 bytes), and far
    // above what the walk's own stack of levels and its one path take.
    const std::int64_t ceiling = std::int64_t{8} * 1024 * 1024;
    const WalkFigures figures = MeasureWalk(depth, name, ceiling);
    EXPECT_LT(figures.walkBytes, figures.treeBytes / 4)
        << "the walk took " << figures.walkBytes << " bytes for a tree of " << figures.treeBytes;
}

} // namespace
} // namespace navdov::testing
