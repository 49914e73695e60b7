// navdov as a whole process against the floor of what it does, on sample navigations of 10,000
// and 100,000 nodes (and 1,000,000 when asked): validate, tree and show against a process that
// loads the same file with the object model and ends, set against one that loads it and saves it
// safely. Each command runs as a fresh process, output thrown away, the two of a pair taking
// turns round by round; the figures are the medians of the pairs' ratios and of what navdov
// takes beyond its floor in milliseconds (which a faster load leaves as it is).
//
//   bench_navdov [--nodes 10000,100000] [--rounds 5]
//
// The files are generated into a folder under /tmp (with the screen every node opens, so that
// validate finds it) and removed at the end.
#include "Rounds.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The folder of the generated files, removed on every way out.
fs::path folder;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bench_navdov: %s\n", what.c_str());
    if (!folder.empty()) {
        std::error_code error;
        fs::remove_all(folder, error);
    }
    std::exit(1);
}

// Runs the program with the arguments, output to /dev/null, and gives its wall time from start
// to exit. An exit status above highestOk fails the benchmark.
double Run(const std::vector<std::string>& argv, int highestOk = 0) {
    std::vector<std::string> words = argv;
    std::vector<char*> pointers;
    pointers.reserve(words.size() + 1);
    for (std::string& word : words) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        Fail("cannot fork");
    }
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        ::execv(pointers[0], pointers.data());
        std::_Exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) > highestOk) {
        std::string command;
        for (const std::string& word : argv) {
            command += (command.empty() ? "" : " ") + word;
        }
        Fail("failed (status " + std::to_string(status) + "): " + command);
    }
    return std::chrono::duration<double>(end - start).count();
}

// One verb of navdov and the floor it is measured against.
struct Pair {
    std::string name;
    std::vector<std::string> navdov;
    std::vector<std::string> floor;
    std::vector<double> ours, floors, ratios, extras;
};

} // namespace

int main(int argc, char** argv) {
    const bench::Rounds options = bench::ParseRounds(argc, argv, {10000, 100000});
    if (!options.unknown.empty()) {
        Fail("unknown option " + options.unknown);
    }
    const int rounds = options.rounds;
    std::string pattern = "/tmp/bench-navdov-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        Fail("no folder in /tmp");
    }
    folder = pattern;
    // navdov's lock of this run only, so that no other program's lock holds it back.
    ::setenv("NAVDOV_LOCK_FILE", (folder / "lock").c_str(), 1);
    fs::create_directories(folder / "Screens");
    std::ofstream(folder / "Screens" / "Main.scr") << "screen\n";

    std::printf("medians of %d rounds, each command a fresh process, the two of a pair in turn\n",
                rounds);
    std::printf("%9s %8s %-9s %9s %9s %7s %9s\n", "nodes", "MB", "verb", "navdov s", "floor s",
                "ratio", "extra ms");
    for (const int nodes : options.sizes) {
        const std::string file = (folder / ("nav-" + std::to_string(nodes) + ".xml")).string();
        const std::string edited = (folder / "edited.xml").string();
        const std::string saved = (folder / "saved.xml").string();
        Run({BENCH_FIGURES_PROGRAM, "--child", "generate", file, std::to_string(nodes)});
        fs::copy_file(file, edited, fs::copy_options::overwrite_existing);
        const std::vector<std::string> bareLoad = {BENCH_FIGURES_PROGRAM, "--child", "bareload",
                                                   file};
        std::vector<Pair> pairs = {
            {"validate", {NAVDOV_PROGRAM, "validate", file}, bareLoad, {}, {}, {}, {}},
            {"tree", {NAVDOV_PROGRAM, "tree", file}, bareLoad, {}, {}, {}, {}},
            {"show", {NAVDOV_PROGRAM, "show", file, "Node 0"}, bareLoad, {}, {}, {}, {}},
            {"set",
             {NAVDOV_PROGRAM, "set", edited, "Node 0", "Title", ""},
             {BENCH_FIGURES_PROGRAM, "--child", "loadsave", file, saved},
             {},
             {},
             {},
             {}},
        };
        for (int round = 0; round < rounds; ++round) {
            for (Pair& pair : pairs) {
                if (pair.name == "set") {
                    // A new value each round, so that every set changes the file.
                    pair.navdov.back() = "Round " + std::to_string(round);
                }
                // The sample's later top-level nodes have children: validate and set say so
                // (exit 1).
                const int highestOk = pair.name == "validate" || pair.name == "set" ? 1 : 0;
                double ours = 0;
                double floor = 0;
                if (round % 2 == 0) {
                    ours = Run(pair.navdov, highestOk);
                    floor = Run(pair.floor);
                } else {
                    floor = Run(pair.floor);
                    ours = Run(pair.navdov, highestOk);
                }
                pair.ours.push_back(ours);
                pair.floors.push_back(floor);
                pair.ratios.push_back(ours / floor);
                pair.extras.push_back((ours - floor) * 1000);
            }
        }
        const double megabytes = static_cast<double>(fs::file_size(file)) / 1e6;
        for (const Pair& pair : pairs) {
            std::printf("%9d %8.1f %-9s %9.3f %9.3f %7.3f %9.1f\n", nodes, megabytes,
                        pair.name.c_str(), bench::Median(pair.ours), bench::Median(pair.floors),
                        bench::Median(pair.ratios), bench::Median(pair.extras));
        }
        std::fflush(stdout);
        // The largest file is removed as soon as it is measured.
        for (const std::string& path : {file, edited, saved}) {
            std::error_code error;
            fs::remove(path, error);
        }
    }
    std::printf("goals: validate, tree, show at most 1.10 of the bare load; set at most 1.25 of "
                "load and safe save\n");
    std::error_code error;
    fs::remove_all(folder, error);
    return 0;
}
