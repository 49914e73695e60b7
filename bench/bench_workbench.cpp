// The workbench under load: opening a large navigation against navdov validate on the same file,
// the round trips of setting a value and of listing children, and the memory of the open
// document against navdov's, at 10,000 and 100,000 nodes.
//
//   bench_workbench [--quick]     (--quick: 2,000 and 20,000 nodes, fewer requests)
//
// The server runs as "navdov serve" in a process of its own; this program is its client, with
// every loop bounded in count and time.
#include "navdovhost/Document.h"
#include "navdovhost/Edit.h"
#include "navdovhost/ObjectPath.h"
#include "navdovhost/PlugIn.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. Spawn passes it on, so every child runs with this
// process's environment.
extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

std::string gNavdov; // the navdov program beside this one

double Milliseconds(Clock::duration span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

// Takes the samples by value, so sorting leaves the caller's order alone. The index is cut down to
// a whole number with no interpolation: of 1,000 samples, 0.95 gives 949.05, so the sample at
// index 949. No samples give 0.
double Percentile(std::vector<double> samples, double fraction) {
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    auto at = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
    return samples[at];
}

// A navigation of top-level nodes, each with `perNode` child nodes, every node opening the one
// screen of the project, made through the plug-in and saved.
void Generate(const std::string& folder, int top, int perNode) {
    fs::create_directories(folder + "/Screens");
    std::ofstream(folder + "/Screens/S.scr") << "screen";
    navdovhost::CQuietUi ui;
    navdovhost::Result result;
    std::unique_ptr<navdovhost::CPlugIn> plugIn = navdovhost::CPlugIn::Load({"", "en"}, ui, result);
    if (plugIn == nullptr) {
        throw std::runtime_error("the plug-in cannot be loaded");
    }
    std::unique_ptr<navdovhost::CDocument> document =
        navdovhost::CDocument::New(*plugIn, folder + "/nav.xml", {}, result);
    navdovhost::Edit first = navdovhost::AddObject(*document, "/", "N0");
    navdovhost::SetValue(*document, "N0", "ScreenName", "./Screens/S.scr");
    CDovXMLConfig* root = document->Root();
    // The pattern is taken after N0 has its screen and before N0 gets child nodes, so each clone
    // opens the screen and carries none of the nodes added below.
    std::unique_ptr<CDovXMLObj> pattern(root->GetContainerAt(0)->Clone());
    // N0 is already in the tree and is used as it stands; the other top-level nodes are clones
    // that must be added to the root. With top 10 and perNode 999 this makes 10 + 9,990 = 10,000
    // nodes.
    for (int t = 0; t < top; ++t) {
        CDovXMLObj* node = t == 0 ? root->GetContainerAt(0) : pattern->Clone();
        node->SetName(navdovhost::Wide("N" + std::to_string(t)).c_str());
        if (t > 0) {
            root->AddContainer(node);
        }
        CDovXMLAggregate* children = navdovhost::ChildrenOf(node);
        for (int c = 0; c < perNode; ++c) {
            CDovXMLObj* child = pattern->Clone();
            // A clone still bears the pattern's name, so it gets its own before the list takes it
            // in.
            child->SetName(
                navdovhost::Wide("C" + std::to_string(t) + "_" + std::to_string(c)).c_str());
            children->AddContainer(child);
        }
    }
    navdovhost::Result saved = document->Save();
    if (!saved.Ok()) {
        throw std::runtime_error("the navigation cannot be saved");
    }
}

// A started process. The descriptor out stays -1 unless its output is captured; then it is the
// read end of the pipe, and whoever called Spawn closes it and waits for the pid.
struct Child {
    pid_t pid = -1;
    int out = -1;
};

// Starts args[0] as a path, without a search through PATH. Standard error goes to /dev/null in
// either case, standard output to the pipe or to /dev/null. It returns once the process is started
// and does not wait for it.
Child Spawn(const std::vector<std::string>& args, bool captureOut) {
    int pipes[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (captureOut) {
        if (pipe(pipes) != 0) {
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_adddup2(&actions, pipes[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipes[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The argument array wants writable strings, so they are copied. The copy must not change or
    // go away before the spawn call, as argv points into it.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    argv.reserve(copy.size() + 1);
    for (std::string& arg : copy) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    Child child;
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + args[0]);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (captureOut) {
        // Only the child may hold the write end now. With this copy open, the read in Server would
        // not see the end of the output when the server exits early.
        close(pipes[1]);
        child.out = pipes[0];
    }
    return child;
}

// navdov validate on the file: its wall time and its peak resident memory.
std::pair<double, long> Validate(const std::string& file) {
    auto start = Clock::now();
    Child child = Spawn({gNavdov, "--lang", "en", "validate", file}, false);
    int status = 0;
    struct rusage usage {};
    // Unlike waitpid, this also gives the resource usage of just this child. On Linux ru_maxrss is
    // in KiB, the unit ResidentKilobytes reads, so the two can be divided.
    wait4(child.pid, &status, 0, &usage);
    return {Milliseconds(Clock::now() - start), usage.ru_maxrss};
}

// Reads VmHWM, the highest resident size the process has reached so far, not its present one,
// which makes it comparable with the peak from Validate. The number parse skips the blanks and
// stops before the unit. Gives 0 when the process has no such line to read.
long ResidentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// One server process and its client, for as long as the object lives. The constructor returns only
// when the server has printed where it listens, so requests can follow at once.
struct Server {
    Child process;
    int port = 0;
    std::string token;
    std::unique_ptr<httplib::Client> client;

    explicit Server(const std::string& folder) {
        process = Spawn({gNavdov, "--lang", "en", "serve", folder}, true);
        std::string line;
        auto until = Clock::now() + std::chrono::seconds(30);
        // The line may arrive in pieces, so they are gathered until a line break. Polling in steps
        // of 100 ms lets the 30-second limit take hold even when nothing is printed; the end of
        // the output ends the wait early.
        while (line.find('\n') == std::string::npos && Clock::now() < until) {
            pollfd ready{process.out, POLLIN, 0};
            if (poll(&ready, 1, 100) > 0) {
                char buffer[256];
                ssize_t got = read(process.out, buffer, sizeof buffer);
                if (got <= 0) {
                    break;
                }
                line.append(buffer, static_cast<std::size_t>(got));
            }
        }
        // The port is the number after the last colon, the token what follows the first equals
        // sign up to the line break. A line ending in ":8123/?x=abc" gives port 8123 and token
        // abc, as the number parse stops at the slash.
        std::size_t colon = line.rfind(':');
        std::size_t equals = line.find('=');
        if (colon == std::string::npos || equals == std::string::npos) {
            throw std::runtime_error("navdov serve printed no address");
        }
        port = std::stoi(line.substr(colon + 1));
        token = line.substr(equals + 1, line.find('\n') - equals - 1);
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
        client->set_default_headers({{"X-Navdov-Token", token}});
        client->set_read_timeout(120, 0);
        // The connection is kept between requests and small packets go out without delay, so the
        // samples show the server's round trip rather than connection set-up or packet batching.
        client->set_keep_alive(true);
        client->set_tcp_nodelay(true);
    }
    ~Server() {
        // The client goes first, which closes its connection before the server is told to end.
        // Waiting for the exit keeps the servers of two rounds from overlapping, and the pipe is
        // closed last so that a late write does not meet a closed reader.
        client.reset();
        kill(process.pid, SIGTERM);
        int status = 0;
        waitpid(process.pid, &status, 0);
        close(process.out);
    }
    // The answer's body, unparsed: the round trip ends when it has arrived.
    std::string Raw(const std::string& method, const std::string& path, const json& body = {}) {
        httplib::Result result(nullptr, httplib::Error::Unknown);
        if (method == "GET") {
            result = client->Get(path);
        } else if (method == "PUT") {
            result = client->Put(path, body.dump(), "application/json");
        } else {
            // Whatever is neither GET nor PUT is sent as a POST, and a GET ignores the body.
            result = client->Post(path, body.dump(), "application/json");
        }
        // An empty result means that no answer came at all, so its body may be read only when
        // there is one. Any status other than 200 throws, which ends the whole benchmark through
        // main.
        if (!result || result->status != 200) {
            throw std::runtime_error(method + " " + path + " failed" +
                                     (result ? ": " + result->body : std::string()));
        }
        return result->body;
    }
    // Parsing the answer counts where this is called between two clock readings, as it is for
    // openMs. The timed request loop uses Raw instead.
    json Call(const std::string& method, const std::string& path, const json& body = {}) {
        return json::parse(Raw(method, path, body));
    }
};

struct Figures {
    int nodes = 0;
    double validateMs = 0, openMs = 0;
    long validateKb = 0, serveKb = 0, serveIdleKb = 0;
    double setP50 = 0, setP95 = 0, childrenP50 = 0, childrenP95 = 0, gridP95 = 0;
};

// Measures one size in a folder of its own. Validation and opening run three times each, the
// requests only in the last round. The node count includes the top level: 100 nodes with 999
// children each are 100 * 1,000 = 100,000.
Figures Measure(const std::string& base, int top, int perNode, int requests) {
    Figures figures;
    figures.nodes = top * (perNode + 1);
    std::string folder = base + "/n" + std::to_string(figures.nodes);
    Generate(folder, top, perNode);
    std::string file = folder + "/nav.xml";
    // navdov validate: the best of three runs.
    figures.validateMs = 1e12;
    for (int i = 0; i < 3; ++i) {
        auto [ms, kb] = Validate(file);
        figures.validateMs = std::min(figures.validateMs, ms);
        figures.validateKb = std::max(figures.validateKb, kb);
    }
    figures.openMs = 1e12;
    for (int round = 0; round < 3; ++round) {
        // A fresh server each round, so that no round finds the document already open.
        Server server(folder);
        figures.serveIdleKb = ResidentKilobytes(server.process.pid);
        auto start = Clock::now();
        json opened =
            server.Call("POST", "/api/documents/open", {{"path", "nav.xml"}, {"discard", true}});
        std::int64_t root = opened["root"];
        // An open counts until the top level is listed and parsed, not just until the open call
        // answers.
        json level = server.Call("GET", "/api/objects/" + std::to_string(root) + "/children");
        figures.openMs = std::min(figures.openMs, Milliseconds(Clock::now() - start));
        // Read before the request loop, so the peak covers the load and the first listing but not
        // the requests.
        figures.serveKb = ResidentKilobytes(server.process.pid);
        // The first two rounds serve only the opening time.
        if (round < 2) {
            continue;
        }
        // The lists of child nodes and the handles of every child node.
        std::vector<std::int64_t> lists;
        // The children of a node are its parts; the one named Children holds the child nodes. With
        // 10 top-level nodes this gathers 10 list handles, from which the next loop gets 9,990
        // node handles.
        for (const json& node : level["children"]) {
            json parts = server.Call("GET", "/api/objects/" +
                                                std::to_string(node["handle"].get<std::int64_t>()) +
                                                "/children");
            for (const json& part : parts["children"]) {
                if (part["name"] == "Children") {
                    lists.push_back(part["handle"]);
                }
            }
        }
        std::vector<std::int64_t> nodes;
        for (std::int64_t list : lists) {
            json members = server.Call("GET", "/api/objects/" + std::to_string(list) + "/children");
            for (const json& member : members["children"]) {
                nodes.push_back(member["handle"]);
            }
        }
        // The fixed seed picks the same sequence of nodes and lists in each run of the same size.
        std::mt19937 random(7);
        std::vector<double> set;
        std::vector<double> children;
        std::vector<double> grid;
        auto deadline = Clock::now() + std::chrono::seconds(60);
        // The deadline is checked between turns, so a slow server yields fewer samples, and the
        // percentiles are taken from those there are.
        for (int i = 0; i < requests && Clock::now() < deadline; ++i) {
            // The remainder needs at least one entry in both vectors, so top and perNode must be
            // above zero, as they are in main.
            std::int64_t node = nodes[random() % nodes.size()];
            auto t0 = Clock::now();
            // The value carries the turn number, so a node picked twice gets a different title
            // each time.
            server.Raw("PUT", "/api/objects/" + std::to_string(node) + "/values",
                       {{"name", "Title"}, {"value", "T" + std::to_string(i)}});
            set.push_back(Milliseconds(Clock::now() - t0));
            std::int64_t list = lists[random() % lists.size()];
            auto t1 = Clock::now();
            server.Raw("GET", "/api/objects/" + std::to_string(list) + "/children");
            children.push_back(Milliseconds(Clock::now() - t1));
            auto t2 = Clock::now();
            // Reads the very node that was just set, after its title has changed.
            server.Raw("GET", "/api/objects/" + std::to_string(node));
            grid.push_back(Milliseconds(Clock::now() - t2));
        }
        figures.setP50 = Percentile(set, 0.50);
        figures.setP95 = Percentile(set, 0.95);
        figures.childrenP50 = Percentile(children, 0.50);
        figures.childrenP95 = Percentile(children, 0.95);
        figures.gridP95 = Percentile(grid, 0.95);
    }
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    // The program is looked for in the folder of this one, as given by argv[0], and made absolute
    // for Spawn.
    gNavdov = (fs::absolute(argv[0]).parent_path() / "navdov").string();
    std::string pattern = (fs::temp_directory_path() / "bench-workbench-XXXXXX").string();
    // The call writes the unique name into the string itself, so from here on pattern is the
    // folder's path.
    if (mkdtemp(pattern.data()) == nullptr) {
        return 1;
    }
    std::vector<Figures> all;
    try {
        int requests = quick ? 200 : 1000;
        all.push_back(Measure(pattern, quick ? 2 : 10, 999, requests));
        all.push_back(Measure(pattern, quick ? 20 : 100, 999, requests));
    } catch (const std::exception& failure) {
        std::cerr << "bench_workbench: " << failure.what() << '\n';
        // A failure inside Measure has already ended its server while unwinding, so the folder can
        // go.
        fs::remove_all(pattern);
        return 1;
    }
    fs::remove_all(pattern);
    std::printf("%-8s %12s %12s %7s %12s %12s %7s %10s %10s %12s %12s %10s\n", "nodes",
                "validate ms", "open ms", "ratio", "navdov KiB", "serve KiB", "ratio", "set p50",
                "set p95", "children p50", "children p95", "grid p95");
    for (const Figures& f : all) {
        std::printf(
            "%-8d %12.1f %12.1f %7.2f %12ld %12ld %7.2f %10.2f %10.2f %12.2f %12.2f %10.2f\n",
            f.nodes, f.validateMs, f.openMs, f.openMs / f.validateMs, f.validateKb, f.serveKb,
            static_cast<double>(f.serveKb) / static_cast<double>(f.validateKb), f.setP50, f.setP95,
            f.childrenP50, f.childrenP95, f.gridP95);
    }
    // The second size has ten times the nodes of the first, so a step that grows linearly shows
    // x10 and one that does not depend on the size shows x1.
    if (all.size() == 2) {
        const Figures& a = all[0];
        const Figures& b = all[1];
        std::printf("growth x%.0f nodes: open x%.2f, memory x%.2f, set p95 x%.2f, children p95 "
                    "x%.2f\n",
                    static_cast<double>(b.nodes) / a.nodes, b.openMs / a.openMs,
                    static_cast<double>(b.serveKb) / static_cast<double>(a.serveKb),
                    b.setP95 / a.setP95, b.childrenP95 / a.childrenP95);
    }
    return 0;
}
