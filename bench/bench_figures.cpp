// The load, memory, release and save figures of sample navigations of 10,000, 100,000 and
// 1,000,000 nodes against their floors, measured in one run on the same files:
//
// - load: our first load in a fresh process over a bare expat parse (no-op handlers, 8 KiB
//   blocks) in a fresh process, the two taking turns round by round;
// - memory: the resident memory the loaded document adds, over the file's size;
// - release: destroying the loaded tree, with the next allocation that pays for what the
//   allocator left to do, over the load;
// - save: our save without the sync over one fwrite of the same bytes to a new file, in wall
//   and in processor time, as it is made and on the calling thread alone;
// - growth: each figure from one size to the next, ten times larger.
//
// The files are generated into a folder under /tmp and removed at the end; the largest is about
// 1 GB. Every measurement of a load runs in a process of its own (this program, started again
// with --child), so each is a first load.
//
//   bench_figures [--nodes 10000,100000,1000000] [--rounds 5]
//   bench_figures --child generate|expat|load|save|bareload|loadsave FILE [NODES|FOLDER|OUT]
//     one step alone: for profiling, and as the floor of whole-process timings of a host
//   bench_figures --child threads FILE FOLDER 5,8,0
//     our save on each number of threads, taking turns with one fwrite
#include "NavigationNode.h"
#include "Rounds.h"
#include "objmodel/DovXML.h"
#include "objmodel/DovXMLFile.h"

#include "platform/text.h"

#include <expat.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::uint64_t FileSize(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bench_figures: %s\n", what.c_str());
    std::exit(1);
}

// ---- the files ----

// Writes a sample navigation of `count` nodes as the writer writes it, one top-level node at a
// time, so that even the largest file never needs its whole tree in memory.
void WriteNavigationFile(const std::string& path, int count) {
    CDovXMLConfig shell(u"Navigation Configuration", u"", 0);
    auto translation = std::make_unique<CDovXMLItem>(u"TranslationFile", u"file");
    shell.AddItem(translation.get());
    static_cast<void>(translation.release()); // the document owns it now
    std::string frame;
    {
        CDovXMLOutFile out(frame);
        shell.WriteXML(out);
    }
    const std::size_t startTagEnd = frame.find(">\r\n", frame.find("<Config")) + 3;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        Fail("cannot create " + path);
    }
    {
        CDovXMLOutFile out(fd);
        out.WriteMarkup(std::string_view(frame).substr(0, startTagEnd));
        const int fanout = bench::SampleFanout(count);
        int made = 0;
        while (made < count) {
            std::unique_ptr<CDovXMLContainer> node = bench::MakeSampleNode(made++);
            bench::FillSample(*node->FindAggregate(u"Children"), 2, fanout, count, made);
            node->WriteXML(out);
        }
        out.WriteMarkup(std::string_view(frame).substr(startTagEnd));
        if (!out.Flush()) {
            Fail("cannot write " + path);
        }
    }
    ::close(fd);
}

// ---- the measurements, each in a fresh process ----

// The floor of every reader on expat, timed.
double BareExpat(const std::string& path) {
    const double start = Now();
    if (!bench::ParseWithBareExpat(path)) {
        Fail("expat cannot parse " + path);
    }
    return Now() - start;
}

CDovXMLConfig* Load(const std::string& path) {
    CDovXMLConfigFile file;
    if (file.Load(platform::NarrowToWide(path).c_str()) != 0) {
        Fail("cannot load " + path);
    }
    return file.root;
}

// Prints the load time, the resident memory the document added and the release time.
void MeasureLoad(const std::string& path) {
    const std::uint64_t residentBefore = bench::ResidentBytes();
    double start = Now();
    CDovXMLConfig* root = Load(path);
    const double load = Now() - start;
    const std::uint64_t residentAfter = bench::ResidentBytes();
    start = Now();
    delete root;
    // Work a free leaves to the allocator is paid by the next allocations: a large one, which
    // merges what the frees left in the fast lists, and a small one.
    void* large = std::malloc(std::size_t{1} << 20);
    void* small = std::malloc(64);
    std::free(small);
    std::free(large);
    const double release = Now() - start;
    std::printf("%.6f %.0f %.6f\n", load,
                static_cast<double>(residentAfter) - static_cast<double>(residentBefore), release);
}

// The processor time of the whole process so far, all threads.
double ProcessorTime() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The wall and processor time of one step.
template <typename Step> std::pair<double, double> Timed(const Step& step) {
    const double cpu = ProcessorTime();
    const double start = Now();
    step();
    const double wall = Now() - start;
    return {wall, ProcessorTime() - cpu};
}

// Our save without the sync on `threads`, to a new file: wall and processor time.
std::pair<double, double> TimeSave(const CDovXMLConfig* root, const std::string& out,
                                   unsigned threads) {
    CDovXMLSaveOptions options;
    options.sync = false;
    options.threads = threads;
    ::unlink(out.c_str());
    return Timed([&] {
        if (WriteConfigFile(platform::NarrowToWide(out).c_str(), root, options) != 0) {
            Fail("cannot save " + out);
        }
    });
}

// One fwrite of the bytes to a new file: wall and processor time.
std::pair<double, double> TimeFwrite(const std::string& bytes, const std::string& out) {
    ::unlink(out.c_str());
    return Timed([&] {
        std::FILE* file = std::fopen(out.c_str(), "wb");
        if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
            std::fclose(file) != 0) {
            Fail("cannot write " + out);
        }
    });
}

void KeepBest(std::pair<double, double>& best, const std::pair<double, double>& round) {
    if (round.first < best.first) {
        best = round;
    }
}

// The bytes of our save of the tree, made once through a file at `out`, which is removed.
std::string SavedBytes(const CDovXMLConfig* root, const std::string& out) {
    static_cast<void>(TimeSave(root, out, 1));
    std::string bytes(FileSize(out), '\0');
    std::FILE* file = std::fopen(out.c_str(), "rb");
    if (file == nullptr || std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        Fail("cannot read " + out);
    }
    std::fclose(file);
    ::unlink(out.c_str());
    return bytes;
}

// Prints our save as it is made (on as many threads as it takes), the same on the calling
// thread alone, and one fwrite of the same bytes, each the best of three rounds without the
// sync, as wall and processor time. The three take turns within each round, in an order that
// changes from round to round, so that a drift of the machine's speed meets all alike; every
// one writes a new file in the same folder, and the file of the one before is removed first,
// so each starts with the page cache as the others do. The bytes are those of our own save,
// held beside the tree (some 4 GB together at 1,000,000 nodes).
void MeasureSave(const std::string& path, const std::string& folder) {
    CDovXMLConfig* root = Load(path);
    const std::string ours = folder + "/save-ours.xml";
    const std::string raw = folder + "/save-raw.xml";
    const std::string bytes = SavedBytes(root, ours);
    std::pair<double, double> serial{1e300, 1e300};
    std::pair<double, double> parts{1e300, 1e300};
    std::pair<double, double> raws{1e300, 1e300};
    for (int round = 0; round < 3; ++round) {
        for (int turn = 0; turn < 3; ++turn) {
            switch ((turn + round) % 3) {
            case 0:
                KeepBest(parts, TimeSave(root, ours, 0));
                ::unlink(ours.c_str());
                break;
            case 1:
                KeepBest(raws, TimeFwrite(bytes, raw));
                ::unlink(raw.c_str());
                break;
            default:
                KeepBest(serial, TimeSave(root, ours, 1));
                ::unlink(ours.c_str());
                break;
            }
        }
    }
    delete root;
    std::printf("%.6f %.6f %.6f %.6f %.6f %.6f\n", parts.first, raws.first, parts.second,
                raws.second, serial.first, serial.second);
}

// Prints, for each thread count of the list (0: as the processors choose), the best of five
// rounds of our save without the sync, after the best of one fwrite of the same bytes; all
// take turns within each round, as in MeasureSave.
void MeasureThreads(const std::string& path, const std::string& folder, const std::string& list) {
    std::vector<unsigned> counts;
    std::istringstream in(list);
    for (std::string count; std::getline(in, count, ',');) {
        counts.push_back(static_cast<unsigned>(std::stoul(count)));
    }
    CDovXMLConfig* root = Load(path);
    const std::string ours = folder + "/save-ours.xml";
    const std::string raw = folder + "/save-raw.xml";
    const std::string bytes = SavedBytes(root, ours);
    const std::size_t turns = counts.size() + 1;
    std::vector<std::pair<double, double>> best(turns, {1e300, 1e300});
    for (std::size_t round = 0; round < 5; ++round) {
        for (std::size_t turn = 0; turn < turns; ++turn) {
            const std::size_t which = (turn + round) % turns;
            if (which == counts.size()) {
                KeepBest(best[which], TimeFwrite(bytes, raw));
                ::unlink(raw.c_str());
            } else {
                KeepBest(best[which], TimeSave(root, ours, counts[which]));
                ::unlink(ours.c_str());
            }
        }
    }
    delete root;
    std::printf("fwrite %.6f\n", best.back().first);
    for (std::size_t i = 0; i < counts.size(); ++i) {
        std::printf("threads %u: %.6f s, %.2f x fwrite\n", counts[i], best[i].first,
                    best[i].first / best.back().first);
    }
}

// ---- the parent ----

std::string self;

std::vector<double> RunChild(const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        Fail("no pipe");
    }
    const pid_t child = ::fork();
    if (child < 0) {
        Fail("cannot fork");
    }
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        std::vector<char*> argv;
        argv.push_back(self.data());
        static std::string childFlag = "--child";
        argv.push_back(childFlag.data());
        std::vector<std::string> copies = arguments;
        for (std::string& argument : copies) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        ::execv(self.c_str(), argv.data());
        std::_Exit(127);
    }
    ::close(pipeEnds[1]);
    std::string output;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        Fail("a measurement failed: " + arguments[0]);
    }
    std::istringstream in(output);
    std::vector<double> figures;
    double figure = 0;
    while (in >> figure) {
        figures.push_back(figure);
    }
    return figures;
}

struct Figures {
    double fileBytes = 0;
    std::vector<double> expat, load, resident, release;
    double save = 0;
    double fwrite = 0;
    double saveCpu = 0;
    double fwriteCpu = 0;
    double serial = 0;
    double serialCpu = 0;
};

using bench::Median;

int Parent(int argc, char** argv) {
    const bench::Rounds options = bench::ParseRounds(argc, argv, {10000, 100000, 1000000});
    if (!options.unknown.empty()) {
        Fail("unknown option " + options.unknown);
    }
    const std::vector<int>& sizes = options.sizes;
    const int rounds = options.rounds;
    std::string pattern = "/tmp/navdov-figures-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        Fail("no folder in /tmp");
    }
    const std::string folder = pattern;
    // A lock file of the run's own, so that no other program's lock makes a load wait.
    ::setenv("NAVDOV_LOCK_FILE", (folder + "/lock").c_str(), 1);
    std::map<int, Figures> figures;
    for (const int nodes : sizes) {
        const std::string path = folder + "/nav-" + std::to_string(nodes) + ".xml";
        WriteNavigationFile(path, nodes);
        Figures& f = figures[nodes];
        f.fileBytes = static_cast<double>(FileSize(path));
        for (int round = 0; round < rounds; ++round) {
            // The two take turns, so that a drift of the machine's speed meets both alike.
            const bool expatFirst = round % 2 == 0;
            if (expatFirst) {
                f.expat.push_back(RunChild({"expat", path})[0]);
            }
            const std::vector<double> load = RunChild({"load", path});
            f.load.push_back(load.at(0));
            f.resident.push_back(load.at(1));
            f.release.push_back(load.at(2));
            if (!expatFirst) {
                f.expat.push_back(RunChild({"expat", path})[0]);
            }
        }
        const std::vector<double> save = RunChild({"save", path, folder});
        f.save = save.at(0);
        f.fwrite = save.at(1);
        f.saveCpu = save.at(2);
        f.fwriteCpu = save.at(3);
        f.serial = save.at(4);
        f.serialCpu = save.at(5);
        // The largest file is removed as soon as it is measured.
        std::filesystem::remove(path);
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);

    std::printf("medians of %d rounds; load and expat each a first load in a fresh process\n",
                rounds);
    std::printf("%9s %8s %9s %9s %8s %9s %8s %9s %9s %8s %9s\n", "nodes", "MB", "expat s", "load s",
                "load/exp", "resid/MB", "res/file", "release s", "rel/load", "save s",
                "save/fwrite");
    for (const int nodes : sizes) {
        const Figures& f = figures[nodes];
        const double expat = Median(f.expat);
        const double load = Median(f.load);
        const double resident = Median(f.resident);
        const double release = Median(f.release);
        std::printf("%9d %8.1f %9.4f %9.4f %8.2f %9.1f %8.2f %9.4f %9.3f %8.4f %9.2f\n", nodes,
                    f.fileBytes / 1e6, expat, load, load / expat, resident / 1e6,
                    resident / f.fileBytes, release, release / load, f.save, f.save / f.fwrite);
    }
    std::printf("save without the sync, best of 3: wall and processor time over one fwrite's\n");
    std::printf("%9s %9s %9s %9s %9s %9s %9s %9s\n", "nodes", "save s", "fwrite s", "wall x",
                "cpu x", "serial s", "serial x", "serial cpu");
    for (const int nodes : sizes) {
        const Figures& f = figures[nodes];
        std::printf("%9d %9.4f %9.4f %9.2f %9.2f %9.4f %9.2f %9.2f\n", nodes, f.save, f.fwrite,
                    f.save / f.fwrite, f.saveCpu / f.fwriteCpu, f.serial, f.serial / f.fwrite,
                    f.serialCpu / f.fwriteCpu);
    }
    for (std::size_t i = 1; i < sizes.size(); ++i) {
        const Figures& small = figures[sizes[i - 1]];
        const Figures& large = figures[sizes[i]];
        std::printf("growth %d -> %d nodes (x%.1f): load %.2f, memory %.2f, release %.2f, "
                    "save %.2f, expat %.2f\n",
                    sizes[i - 1], sizes[i], large.fileBytes / small.fileBytes,
                    Median(large.load) / Median(small.load),
                    Median(large.resident) / Median(small.resident),
                    Median(large.release) / Median(small.release), large.save / small.save,
                    Median(large.expat) / Median(small.expat));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    self = "/proc/self/exe";
    char resolved[4096];
    const ssize_t n = ::readlink("/proc/self/exe", resolved, sizeof resolved - 1);
    if (n > 0) {
        resolved[n] = '\0';
        self = resolved;
    }
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
        const std::string mode = argv[2];
        const std::string path = argv[3];
        if (mode == "expat") {
            std::printf("%.6f\n", BareExpat(path));
        } else if (mode == "load") {
            MeasureLoad(path);
        } else if (mode == "bareload") {
            // A whole process that loads the file and ends, the floor of a host that reads it.
            static_cast<void>(Load(path));
        } else if (mode == "loadsave" && argc >= 5) {
            // The same with the safe save an edit ends with, sync included.
            const CDovXMLConfig* root = Load(path);
            if (WriteConfigFile(platform::NarrowToWide(argv[4]).c_str(), root) != 0) {
                Fail(std::string("cannot save ") + argv[4]);
            }
        } else if (mode == "generate" && argc >= 5) {
            WriteNavigationFile(path, std::stoi(argv[4]));
        } else if (mode == "save" && argc >= 5) {
            MeasureSave(path, argv[4]);
        } else if (mode == "threads" && argc >= 6) {
            MeasureThreads(path, argv[4], argv[5]);
        } else {
            Fail("unknown measurement " + mode);
        }
        return 0;
    }
    return Parent(argc, argv);
}
