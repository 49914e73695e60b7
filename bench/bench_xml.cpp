// Load and save of navigation files of 1,000, 10,000 and 100,000 nodes, measured against the
// floors a reader and a writer can reach: a bare expat parse of the same file (no-op handlers,
// the same block size) and pugixml's parse and save_file of the same document.
//
// After the registered benchmarks a summary times each step (best of three) on the same files
// and prints the ratios: our load over the bare parse, our save (fsync left out, and timed
// apart) over pugixml's save, the growth from 10,000 to 100,000 nodes, and the memory a loaded
// 100,000-node file takes per byte of the file.
#include "NavigationNode.h"
#include "objmodel/DovXML.h"
#include "objmodel/DovXMLFile.h"

#include "platform/text.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <fcntl.h>
#include <malloc.h>
#include <pugixml.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

// PrintSummary takes the third entry as the largest and looks up 10,000 and 100,000 by value, and
// the registered sizes repeat the list, so a change here must be made there too.
constexpr int kSizes[] = {1000, 10000, 100000};

// The static is set on the first call, so each path built in this process lies in the same folder.
std::string Folder() {
    static const std::string folder = [] {
        std::string pattern = "/tmp/navdov-bench-XXXXXX";
        const char* made = ::mkdtemp(pattern.data());
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return folder;
}

std::string PathFor(int nodes) {
    return Folder() + "/nav-" + std::to_string(nodes) + ".xml";
}

std::u16string WidePathFor(int nodes) {
    return platform::NarrowToWide(PathFor(nodes));
}

// Writes each sample file once.
void EnsureFiles() {
    // Initialising the static runs this once, whichever benchmark comes first, so a filtered run
    // finds its files too. Callers do it ahead of their timed loops.
    static const bool made = [] {
        for (const int nodes : kSizes) {
            const auto root = bench::MakeNavigation(nodes);
            if (WriteConfigFile(WidePathFor(nodes).c_str(), root.get()) != 0) {
                std::fprintf(stderr, "cannot write %s\n", PathFor(nodes).c_str());
                std::exit(1);
            }
        }
        return true;
    }();
    static_cast<void>(made);
}

// Gives 0 when the file cannot be examined.
std::uint64_t FileSize(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// ---- the steps ----

// The document is the caller's: releasing it is not part of the load.
CDovXMLConfig* OurLoad(int nodes) {
    // The file object goes out of scope here while its root lives on; BM_Load and PrintSummary
    // delete it outside their timing.
    CDovXMLConfigFile file;
    if (file.Load(WidePathFor(nodes).c_str()) != 0) {
        std::abort();
    }
    return file.root;
}

void ExpatBare(int nodes) {
    if (!bench::ParseWithBareExpat(PathFor(nodes))) {
        std::abort();
    }
}

// Documents kept between saves, by node count, so that a save does not load its input again.
// PrintSummary empties both maps.
struct Documents {
    std::map<int, std::unique_ptr<CDovXMLConfig>> ours;
    std::map<int, std::unique_ptr<pugi::xml_document>> pugi;
};

Documents& Loaded() {
    static Documents documents;
    return documents;
}

const CDovXMLConfig& OurDocument(int nodes) {
    // The first call for a size loads, later ones give the kept document. In the summary the first
    // of three saves therefore pays for the load as well, and taking the best of three leaves that
    // out.
    auto& slot = Loaded().ours[nodes];
    if (!slot) {
        CDovXMLConfigFile file;
        file.Load(WidePathFor(nodes).c_str());
        slot.reset(file.root);
    }
    return *slot;
}

const pugi::xml_document& PugiDocument(int nodes) {
    auto& slot = Loaded().pugi[nodes];
    if (!slot) {
        slot = std::make_unique<pugi::xml_document>();
        slot->load_file(PathFor(nodes).c_str());
    }
    return *slot;
}

void OurSave(int nodes, bool sync) {
    CDovXMLSaveOptions options;
    options.sync = sync;
    // The output has a name of its own, so the sample files stay as they were, and each save
    // replaces the one before.
    const std::u16string path = platform::NarrowToWide(Folder() + "/ours-out.xml");
    if (WriteConfigFile(path.c_str(), &OurDocument(nodes), options) != 0) {
        std::abort();
    }
}

void PugiSave(int nodes) {
    const std::string path = Folder() + "/pugi-out.xml";
    if (!PugiDocument(nodes).save_file(path.c_str(), "", pugi::format_default)) {
        std::abort();
    }
}

void PugiParse(int nodes) {
    // The document is destroyed inside the step, so freeing it is part of the time, unlike in
    // OurLoad.
    pugi::xml_document document;
    if (!document.load_file(PathFor(nodes).c_str())) {
        std::abort();
    }
}

// ---- registered benchmarks ----

void Run(benchmark::State& state, const std::function<void(int)>& step) {
    EnsureFiles();
    const int nodes = static_cast<int>(state.range(0));
    for (auto _ : state) {
        step(nodes);
    }
    // The rate is counted in bytes of the sample file for each step, the saves included, rather
    // than in bytes written.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(FileSize(PathFor(nodes))));
}

// Has its own loop instead of using Run, because the loaded tree must be deleted while the clock
// is stopped.
void BM_Load(benchmark::State& state) {
    EnsureFiles();
    const int nodes = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CDovXMLConfig* root = OurLoad(nodes);
        state.PauseTiming();
        delete root;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(FileSize(PathFor(nodes))));
}
void BM_ExpatBareParse(benchmark::State& state) {
    Run(state, &ExpatBare);
}
void BM_PugixmlParse(benchmark::State& state) {
    Run(state, &PugiParse);
}
void BM_SaveWithoutSync(benchmark::State& state) {
    Run(state, [](int nodes) { OurSave(nodes, false); });
}
void BM_SaveWithSync(benchmark::State& state) {
    Run(state, [](int nodes) { OurSave(nodes, true); });
}
void BM_PugixmlSaveFile(benchmark::State& state) {
    Run(state, &PugiSave);
}

// Begins with an arrow so that it chains onto the registration before it. A size must also be in
// kSizes, as no other files are written.
#define NAVDOV_SIZES ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Load) NAVDOV_SIZES;
BENCHMARK(BM_ExpatBareParse) NAVDOV_SIZES;
BENCHMARK(BM_PugixmlParse) NAVDOV_SIZES;
BENCHMARK(BM_SaveWithoutSync) NAVDOV_SIZES;
BENCHMARK(BM_SaveWithSync) NAVDOV_SIZES;
BENCHMARK(BM_PugixmlSaveFile) NAVDOV_SIZES;

// ---- the summary ----

double BestSeconds(
    const std::function<void()>& step, const std::function<void()>& untimed = [] {}) {
    // Larger than any real time, so the first round always replaces it.
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        step();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
        // Runs after each round once the time is taken, for clean-up that must not count.
        untimed();
    }
    return best;
}

void PrintSummary() {
    EnsureFiles();
    // The benchmarks may have left documents loaded. They are freed and the heap trimmed, so that
    // the load below has to take fresh memory from the system instead of reusing pages already
    // counted as resident.
    Loaded().ours.clear();
    Loaded().pugi.clear();
    ::malloc_trim(0);

    // Memory first, before the other steps leave freed memory behind in the heap.
    const int largest = kSizes[2];
    const double fileBytes = static_cast<double>(FileSize(PathFor(largest)));
    const std::uint64_t heapBefore = bench::HeapBytes();
    const std::uint64_t residentBefore = bench::ResidentBytes();
    CDovXMLConfigFile file;
    file.Load(WidePathFor(largest).c_str());
    const std::uint64_t heapAfter = bench::HeapBytes();
    const std::uint64_t residentAfter = bench::ResidentBytes();
    // Deleted only after both second readings, as the tree must still be there when they are
    // taken.
    delete file.root;
    ::malloc_trim(0);

    std::printf("\nsummary (best of three runs, seconds)\n");
    std::printf("%8s %10s %9s %9s %9s %9s %9s %9s %9s %9s\n", "nodes", "MB", "load", "expat",
                "pugiparse", "save", "fsync", "pugisave", "load/exp", "save/pugi");
    std::map<int, std::pair<double, double>> times;
    for (const int nodes : kSizes) {
        CDovXMLConfig* loaded = nullptr;
        // Each tree is deleted before the next round overwrites the pointer.
        const double load = BestSeconds([&] { loaded = OurLoad(nodes); }, [&] { delete loaded; });
        const double bare = BestSeconds([&] { ExpatBare(nodes); });
        const double pugiParse = BestSeconds([&] { PugiParse(nodes); });
        // This goes before the synced save, so the document is already loaded when that one runs.
        const double save = BestSeconds([&] { OurSave(nodes, false); });
        const double saveSynced = BestSeconds([&] { OurSave(nodes, true); });
        const double pugiSave = BestSeconds([&] { PugiSave(nodes); });
        times[nodes] = {load, save};
        // The fsync column is the difference of the two saves: 0.080 s with it and 0.050 s without
        // give 0.030. Noise can make the plain save the slower one, so the difference is held at 0
        // or above.
        std::printf("%8d %10.1f %9.4f %9.4f %9.4f %9.4f %9.4f %9.4f %9.2f %9.2f\n", nodes,
                    static_cast<double>(FileSize(PathFor(nodes))) / 1e6, load, bare, pugiParse,
                    save, std::max(0.0, saveSynced - save), pugiSave, load / bare, save / pugiSave);
        // Frees the documents of this size before the next one is timed.
        Loaded().ours.clear();
        Loaded().pugi.clear();
    }
    std::printf("growth 10,000 -> 100,000 nodes: load %.2f, save %.2f (linear: 10)\n",
                times[100000].first / times[10000].first,
                times[100000].second / times[10000].second);
    // The readings are unsigned, so they are converted before subtracting; a reading that fell
    // would otherwise wrap to a huge number.
    std::printf(
        "memory of a loaded %d-node file per file byte: heap %.2f, resident %.2f\n", largest,
        (static_cast<double>(heapAfter) - static_cast<double>(heapBefore)) / fileBytes,
        (static_cast<double>(residentAfter) - static_cast<double>(residentBefore)) / fileBytes);
}

} // namespace

int main(int argc, char** argv) {
    // Takes the library's own options out of argv, so what remains afterwards is unknown and ends
    // the program.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs whatever the filter selected, since it makes sure of the files itself.
    PrintSummary();
    std::error_code error;
    std::filesystem::remove_all(Folder(), error);
    return error ? 1 : 0;
}
