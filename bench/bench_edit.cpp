// The cost of many edits in one run: 300 sets through "navdov edit" against one "navdov set",
// both on a generated navigation of 50,000 nodes. Prints both times and their ratio.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kGroups = 50;
// The count that main prints is 1 + 50 + 50 * 999 = 50,001: the top node, the groups and their
// leaves.
constexpr int kPerGroup = 999; // with the groups and the top node: 50,000 nodes
constexpr int kSets = 300;
constexpr int kRuns = 3;

// One node as the plug-in writes it; children go into its Children list.
void WriteNode(std::ostream& out, const std::string& name, const std::string& children) {
    // The name and the children go into the markup unescaped, so a caller may pass only names
    // without markup characters and children that are already finished XML.
    out << "<Box type=\"Node\" name=\"" << name << "\" icon=\"8\">\r\n"
        << "<Box type=\"Variables\" name=\"Variables\" icon=\"11\">\r\n</Box>\r\n"
        << "<Key name=\"ForegroundColor\" value=\"301989888\" type=\"color\"/>\r\n"
        << "<Key name=\"BackgroundColor\" value=\"251658240\" type=\"color\"/>\r\n"
        << "<Key name=\"Title\" value=\"\" type=\"string\"/>\r\n"
        << "<Key name=\"ActionType\" value=\"Overlay\" type=\"enum\" "
           "values=\"Overlay,Script,NoAction\"/>\r\n"
        << "<Key name=\"ScreenName\" value=\"./Screens/Main.scr\" type=\"file\" "
           "filter=\"Screen files (*.scr)|*.scr|All files (*.*)|*.*||\" flags=\"530440\"/>\r\n"
        << "<Key name=\"ConfirmationMessage\" value=\"\" type=\"string\"/>\r\n"
        << "<Key name=\"InheritPermissions\" value=\"false\" type=\"bool\"/>\r\n"
        << "<Key name=\"InheritVariables\" value=\"false\" type=\"bool\"/>\r\n"
        << "<Key name=\"ProjectName\" value=\"\" type=\"string\"/>\r\n"
        << "<Key name=\"EntryPointName\" value=\"\" type=\"string\"/>\r\n"
        << "<Key name=\"LineTwo\" value=\"\" type=\"string\"/>\r\n"
        << "<Key name=\"Description\" value=\"\" type=\"string\"/>\r\n"
        << "<Cab name=\"ComputerIncludeList\">\r\n</Cab>\r\n"
        << "<Cab name=\"ComputerExcludeList\">\r\n</Cab>\r\n"
        << "<Cab name=\"ScriptArguments\">\r\n</Cab>\r\n"
        << "<Cab name=\"Children\">\r\n"
        << children << "</Cab>\r\n</Box>\r\n";
}

void Generate(const fs::path& file) {
    fs::create_directories(file.parent_path() / "Screens");
    // Every ScreenName written below points to ./Screens/Main.scr, which is this file as seen from
    // the navigation's folder.
    std::ofstream(file.parent_path() / "Screens" / "Main.scr") << "screen\n";
    std::ofstream out(file, std::ios::binary);
    // The hex escape \xBF ends at '<' because that is no hex digit; a letter from a to f right
    // after it would be read as part of the number.
    out << "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        << "<Config name=\"Navigation Configuration\" version=\"0\">\r\n";
    // The first top-level node holds every other node, in groups.
    out << "<Box type=\"Node\" name=\"Plant\" icon=\"8\">\r\n"
        << "<Box type=\"Variables\" name=\"Variables\" icon=\"11\">\r\n</Box>\r\n"
        << "<Key name=\"Title\" value=\"\" type=\"string\"/>\r\n"
        << "<Key name=\"ActionType\" value=\"Overlay\" type=\"enum\" "
           "values=\"Overlay,Script,NoAction\"/>\r\n"
        << "<Key name=\"ScreenName\" value=\"./Screens/Main.scr\" type=\"file\"/>\r\n"
        << "<Cab name=\"Children\">\r\n";
    for (int g = 0; g < kGroups; ++g) {
        // WriteNode needs the children as finished text, since they sit between its opening and
        // closing tags. Each group is built on its own, so at most one group's leaves are held
        // here.
        std::ostringstream children;
        for (int n = 0; n < kPerGroup; ++n) {
            // Leaf names start again at N0 in each group, so only the path with the group, such as
            // Plant/G3/N17, tells two leaves apart.
            WriteNode(children, "N" + std::to_string(n), "");
        }
        WriteNode(out, "G" + std::to_string(g), children.str());
    }
    out << "</Cab>\r\n</Box>\r\n"
        << "<Key name=\"TranslationFile\" value=\"\" type=\"file\"/>\r\n</Config>\r\n";
}

// Returns the wall time of one whole navdov process in seconds, from before the fork until it has
// ended, so program start and file loading count too.
double Run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {NAVDOV_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (std::string& arg : argv) {
        // execv takes mutable, null-terminated pointers. These point into the strings of argv,
        // which must not change or grow from here on.
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        execv(pointers[0], pointers.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent; 127 is above 1,
        // so a failed execv ends the benchmark below.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    auto end = std::chrono::steady_clock::now();
    // Exit codes 0 and 1 both count as a finished run; a higher code or death by a signal stops
    // the benchmark, so no such time enters a median.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        std::fprintf(stderr, "navdov failed (status %d)\n", status);
        std::exit(1);
    }
    return std::chrono::duration<double>(end - start).count();
}

// Needs at least one value. With three runs it takes index 1, the middle; an even count would give
// the upper of the two middle values.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main() {
    // mkdtemp replaces the X's in place, so this must be a writable array, and it holds the
    // folder's name only after the call.
    char pattern[] = "/tmp/bench-edit-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return 1;
    }
    fs::path dir = pattern;
    fs::path file = dir / "plant.xml";
    Generate(file);
    std::string ops = (dir / "ops.txt").string();
    {
        // The inner block closes the stream, so the operations are on disk before navdov is
        // started.
        std::ofstream out(ops);
        for (int i = 0; i < kSets; ++i) {
            // 7 shares no factor with 50, nor 131 with 999, so the sets go round all groups, six
            // in each, and no leaf is hit twice. For i = 8 the path is Plant/G6/N49 (56 % 50 and
            // 1048 % 999).
            out << "set Plant/G" << (i * 7) % kGroups << "/N" << (i * 131) % kPerGroup
                << " Title \"Title " << i << "\"\n";
        }
    }
    std::vector<double> one;
    std::vector<double> many;
    // The two commands take turns on the same file, which is not generated again between runs.
    // Plant/G3/N17 is not among the paths in the operations file.
    for (int run = 0; run < kRuns; ++run) {
        one.push_back(Run({"set", file.string(), "Plant/G3/N17", "Title", "One"}));
        many.push_back(Run({"edit", file.string(), "--ops", ops}));
    }
    double oneSet = Median(one);
    double edit = Median(many);
    std::printf("file: %ju bytes, %d nodes\n", static_cast<std::uintmax_t>(fs::file_size(file)),
                1 + kGroups + kGroups * kPerGroup);
    std::printf("one set:                  %.3f s (median of %d)\n", oneSet, kRuns);
    std::printf("%d sets in one edit:     %.3f s (median of %d)\n", kSets, edit, kRuns);
    // The goal is only printed: a ratio above it does not change the exit code.
    std::printf("ratio edit / one set:     %.2f (goal: at most 1.5)\n", edit / oneSet);
    // BENCH_KEEP set to anything, even to nothing, leaves the folder with the navigation and the
    // operations in place.
    if (std::getenv("BENCH_KEEP") == nullptr) {
        fs::remove_all(dir);
    }
    return 0;
}
