// Cost of the object model per navigation node: building a tree of nodes shaped as a new node
// is (twelve items, four aggregates and a Variables container), cloning it, comparing it with
// its clone, walking it and destroying it. Each step reports nanoseconds per node; the build
// also reports the heap and resident-memory growth per node. Run with 10,000 and 100,000 nodes
// to show that every step is linear.
#include "NavigationNode.h"
#include "objmodel/DovXML.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

constexpr bench::NodeItem kNodeItems[] = {
    {u"LineTwo", u"string", u""},
    {u"Title", u"string", u""},
    {u"InheritVariables", u"bool", u"false"},
    {u"ActionType", u"enum", u"Overlay"},
    {u"ConfirmationMessage", u"string", u""},
    {u"ProjectName", u"string", u""},
    {u"Description", u"string", u""},
    {u"InheritPermissions", u"bool", u"false"},
    {u"BackgroundColor", u"color", u"251658240"},
    {u"ForegroundColor", u"color", u"301989888"},
    {u"ScreenName", u"file", u".\\Screens\\Main.scr"},
    {u"EntryPointName", u"string", u""},
};

std::unique_ptr<CDovXMLContainer> MakeNode(int index) {
    std::u16string name = u"Node";
    for (char c : std::to_string(index)) {
        name.push_back(static_cast<char16_t>(c));
    }
    auto node = bench::MakeNode(name, kNodeItems);
    auto children = std::make_unique<CDovXMLAggregate>(u"Children");
    node->AddAggregate(children.get());
    static_cast<void>(children.release()); // the node owns it now
    return node;
}

std::unique_ptr<CDovXMLConfig> MakeTree(int nodes) {
    auto root = std::make_unique<CDovXMLConfig>(u"Navigation Configuration", u"", 1);
    for (int i = 0; i < nodes; ++i) {
        std::unique_ptr<CDovXMLContainer> node = MakeNode(i);
        root->AddContainer(node.get());
        static_cast<void>(node.release()); // the root owns it now
    }
    return root;
}

std::size_t Walk(CDovXMLContainer& container) {
    std::size_t seen = 1;
    for (CDovXMLItem* item = container.GetFirstItem(); item != nullptr;
         item = container.GetNextItem()) {
        seen += item->Value().size() + 1;
    }
    for (CDovXMLAggregate* aggregate = container.GetFirstAggregate(); aggregate != nullptr;
         aggregate = container.GetNextAggregate()) {
        seen += static_cast<std::size_t>(aggregate->GetCount()) + 1;
    }
    for (CDovXMLContainer* child : container.Containers()) {
        seen += Walk(*child);
    }
    return seen;
}

void PerNode(benchmark::State& state, int nodes) {
    state.counters["ns_per_node"] = benchmark::Counter(
        static_cast<double>(nodes) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Build(benchmark::State& state) {
    const int nodes = static_cast<int>(state.range(0));
    double heapPerNode = 0;
    double residentPerNode = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const std::uint64_t heapBefore = bench::HeapBytes();
        const std::uint64_t residentBefore = bench::ResidentBytes();
        auto root = MakeTree(nodes);
        heapPerNode = static_cast<double>(bench::HeapBytes() - heapBefore) / nodes;
        residentPerNode = static_cast<double>(bench::ResidentBytes() - residentBefore) / nodes;
        benchmark::DoNotOptimize(root.get());
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
    PerNode(state, nodes);
    state.counters["heap_bytes_per_node"] = heapPerNode;
    state.counters["rss_bytes_per_node"] = residentPerNode;
}

void BM_Clone(benchmark::State& state) {
    const int nodes = static_cast<int>(state.range(0));
    auto root = MakeTree(nodes);
    for (auto _ : state) {
        std::unique_ptr<CDovXMLObj> copy(root->Clone());
        benchmark::DoNotOptimize(copy.get());
        state.PauseTiming();
        copy.reset();
        state.ResumeTiming();
    }
    PerNode(state, nodes);
}

// A clone's maps are filled in the source's walk order, so its own walk order differs wherever
// two keys share a bucket, and entries are paired by walk position: a clone compares unequal
// early. The full comparison is timed against a tree built the same way, which pairs every
// entry; the clone comparison is timed as well, for what a host pays for it.
void BM_Compare(benchmark::State& state) {
    const int nodes = static_cast<int>(state.range(0));
    auto root = MakeTree(nodes);
    auto twin = MakeTree(nodes);
    for (auto _ : state) {
        const bool equal = root->IsEqual(twin.get());
        if (!equal) {
            state.SkipWithError("trees built alike compare unequal");
        }
        benchmark::DoNotOptimize(equal);
    }
    PerNode(state, nodes);
}

void BM_CompareWithClone(benchmark::State& state) {
    const int nodes = static_cast<int>(state.range(0));
    auto root = MakeTree(nodes);
    std::unique_ptr<CDovXMLObj> copy(root->Clone());
    for (auto _ : state) {
        benchmark::DoNotOptimize(root->IsEqual(copy.get()));
    }
    PerNode(state, nodes);
}

void BM_Walk(benchmark::State& state) {
    const int nodes = static_cast<int>(state.range(0));
    auto root = MakeTree(nodes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Walk(*root));
    }
    PerNode(state, nodes);
}

void BM_Destroy(benchmark::State& state) {
    const int nodes = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto root = MakeTree(nodes);
        state.ResumeTiming();
        root.reset();
    }
    PerNode(state, nodes);
}

} // namespace

BENCHMARK(BM_Build)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clone)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compare)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareWithClone)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Destroy)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
