// navdov serve as a user starts it: the address on standard output once it listens, and a
// clean end on SIGTERM or SIGINT that names unsaved changes and shows no secret.
#include "ServerFixture.h"

#include "testsupport/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

// The environment of this process, passed to posix_spawn so that the child inherits it, including
// the PATH that the test of --open changes.
extern char** environ;

namespace workbenchtest {
namespace {

using namespace std::chrono_literals;

// Runs the real program as a child process with its output on two pipes. A test calls Launch,
// talks to the server over HTTP, sends a signal, calls Wait and only then ErrorOutput, and closes
// both pipe ends itself. The child and pipe fields hold one run at a time, so a test that launches
// again must finish the run before.
class Serve : public WorkbenchTest {
protected:
    void SetUp() override {
        WorkbenchTest::SetUp();
        Stop(); // this group runs the program instead
    }
    void TearDown() override {
        // Cleans up after a test that stopped early. The guard matters: kill with -1 would signal
        // every process this user may signal.
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        WorkbenchTest::TearDown();
    }

    // Starts navdov serve on the project and reads the address it prints.
    std::string Launch(const std::vector<std::string>& more = {}) {
        // In each pair, index 0 is the end to read and index 1 the end to write.
        int out[2];
        int err[2];
        EXPECT_EQ(pipe(out), 0);
        EXPECT_EQ(pipe(err), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child gets the write ends as its descriptors 1 and 2, and closes the read ends,
        // which belong to this process.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        // Port 0 lets the system choose a free port, so the tests cannot collide with another
        // server. The real port is learned from the printed address.
        std::vector<std::string> args = {NAVDOV_PROGRAM, "--lang", "en", "serve",
                                         folder,         "--port", "0"};
        args.insert(args.end(), more.begin(), more.end());
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        // These pointers lead into the strings of args, so args must stay unchanged and alive
        // until the spawn. The closing null pointer marks the end of the list.
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // This process must give up its copies of the write ends. While it held them, a read would
        // never see the end of the output, even after the child had died.
        close(out[1]);
        close(err[1]);
        stdoutFd = out[0];
        stderrFd = err[0];
        std::string line;
        auto until = std::chrono::steady_clock::now() + 20s;
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
            // Waits at most 100 ms at a time, so the 20 second limit is looked at again even when
            // the child prints nothing.
            pollfd ready{stdoutFd, POLLIN, 0};
            if (poll(&ready, 1, 100) > 0) {
                char buffer[256];
                ssize_t got = read(stdoutFd, buffer, sizeof buffer);
                // Zero means that the child closed its output, most likely by ending early. The
                // caller then gets whatever had arrived, perhaps an empty string.
                if (got <= 0) {
                    break;
                }
                line.append(buffer, static_cast<std::size_t>(got));
            }
        }
        return line.substr(0, line.find('\n'));
    }

    // Waits for the child to end (bounded); its exit status, -1 when it did not end.
    int Wait() {
        // A thousand tries of 10 ms, so about ten seconds before giving up.
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            pid_t done = waitpid(child, &status, WNOHANG);
            if (done == child) {
                // Once reaped, the process id may be given to another process, so it is forgotten
                // here and TearDown will not kill a stranger.
                child = -1;
                // A child ended by a signal also gives -1, so a result of 0 proves that the
                // program handled the signal and exited by itself.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    // Reads what is in the pipe without blocking and stops when nothing is left. Called after
    // Wait, it gets everything the child wrote; called earlier, it could miss text still to come.
    std::string ErrorOutput() {
        std::string text;
        char buffer[512];
        fcntl(stderrFd, F_SETFL, O_NONBLOCK);
        for (ssize_t got; (got = read(stderrFd, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }

    pid_t child = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
};

TEST_F(Serve, PrintsTheAddressAndEndsCleanlyNamingUnsavedChanges) {
    // Both signals must behave alike. The second round can launch again because Wait has cleared
    // the child of the first.
    for (int signal : {SIGTERM, SIGINT}) {
        std::string address = Launch();
        std::smatch parts;
        // The first group is the port and the second the token, which must be at least 32
        // hexadecimal digits.
        ASSERT_TRUE(std::regex_match(
            address, parts, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32,}))")))
            << address;
        int port = std::stoi(parts[1]);
        std::string token = parts[2];
        httplib::Client page("127.0.0.1", port);
        page.set_default_headers({{"X-Navdov-Token", token}});
        auto opened = page.Post("/api/documents/open", R"({"path":"nav.xml"})", "application/json");
        ASSERT_TRUE(opened);
        ASSERT_EQ(opened->status, 200);
        std::int64_t root = json::parse(opened->body)["root"];
        auto added = page.Post("/api/objects/" + std::to_string(root) + "/children",
                               R"({"name":"Extra"})", "application/json");
        ASSERT_TRUE(added);
        ASSERT_EQ(added->status, 200);
        // Taken after the node was added but not saved, so it is the file without Extra. The
        // comparison after the exit shows that ending did not save quietly.
        const std::string before = NavBytes();

        ASSERT_EQ(kill(child, signal), 0);
        EXPECT_EQ(Wait(), 0) << signal;
        std::string said = ErrorOutput();
        EXPECT_NE(said.find("nav.xml has unsaved changes"), std::string::npos) << said;
        EXPECT_EQ(said.find(token), std::string::npos) << "the token was shown";
        EXPECT_EQ(NavBytes(), before);
        close(stdoutFd);
        close(stderrFd);
    }
}

TEST_F(Serve, ListeningElsewhereWarnsAndAnswersToThatAddress) {
    // 127.0.0.2 is another loopback address: elsewhere than 127.0.0.1, still only this computer.
    std::string address = Launch({"--listen", "127.0.0.2"});
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    ASSERT_EQ(address.rfind("http://127.0.0.2:", 0), 0U) << address;
    // The last colon stands before the port, and stoi stops at the slash after it: an address with
    // :4567/?token= gives 4567.
    int port = std::stoi(address.substr(address.rfind(':') + 1));
    httplib::Client page("127.0.0.2", port);
    page.set_default_headers({{"X-Navdov-Token", address.substr(address.find('=') + 1)}});
    auto session = page.Get("/api/session");
    ASSERT_TRUE(session);
    EXPECT_EQ(session->status, 200);
    ASSERT_EQ(kill(child, SIGTERM), 0);
    EXPECT_EQ(Wait(), 0);
    EXPECT_NE(ErrorOutput().find("warning: listening on 127.0.0.2"), std::string::npos);
    close(stdoutFd);
    close(stderrFd);
}

TEST_F(Serve, OpenHandsTheBrowserAPageOnlyTheUserCanRead) {
    // A stand-in for the desktop's opener records its arguments.
    const std::string bin = outside + "/bin";
    const std::string record = outside + "/opened.txt";
    // The script writes the number of its arguments and then each one, with a bar after every
    // item, for example 1|/some/page|. It writes to a temporary name and renames it, so the loop
    // below never reads half a record.
    WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" + record +
                                     ".tmp\"\nmv \"" + record + ".tmp\" \"" + record + "\"\n");
    ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0700), 0);
    const char* path = std::getenv("PATH");
    std::string oldPath = path != nullptr ? path : "";
    // Put first in PATH so that this script is found before a real opener. It must be set before
    // Launch, as the child takes its environment at the start, and it is put back right after.
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    std::string address = Launch({"--open"});
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_FALSE(address.empty());
    std::string opened;
    // The opener runs in its own time, so the record is awaited for up to 500 times 10 ms, about
    // five seconds.
    for (int i = 0; i < 500 && opened.empty(); ++i) {
        opened = ReadFile(record);
        if (opened.empty()) {
            std::this_thread::sleep_for(10ms);
        }
    }
    // One argument: a file, not the address with its token.
    ASSERT_EQ(opened.rfind("1|", 0), 0U) << opened;
    // Cuts the leading 1| and the closing bar, three characters in all, which leaves the path of
    // the page.
    std::string page = opened.substr(2, opened.size() - 3);
    EXPECT_EQ(page.find("token"), std::string::npos);
    struct stat status {};
    ASSERT_EQ(stat(page.c_str(), &status), 0) << page;
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    // The page holds the full address, token included, which is why only its owner may read it.
    EXPECT_NE(ReadFile(page).find(address), std::string::npos);
    ASSERT_EQ(kill(child, SIGTERM), 0);
    EXPECT_EQ(Wait(), 0);
    EXPECT_NE(stat(page.c_str(), &status), 0); // removed at the end
    close(stdoutFd);
    close(stderrFd);
}

TEST_F(Serve, AKillDuringASaveLeavesTheOldFileOrTheNewOneWhole) {
    // The kill comes 0, 3, 6, 9 and 12 ms after the save is started, to hit it at different
    // stages.
    for (int round = 0; round < 5; ++round) {
        std::string address = Launch();
        ASSERT_FALSE(address.empty());
        int port = std::stoi(address.substr(address.rfind(':') + 1));
        std::string token = address.substr(address.find('=') + 1);
        httplib::Client page("127.0.0.1", port);
        page.set_default_headers({{"X-Navdov-Token", token}});
        auto opened = page.Post("/api/documents/open", R"({"path":"nav.xml"})", "application/json");
        ASSERT_TRUE(opened);
        std::int64_t root = json::parse(opened->body)["root"];
        // Two hundred nodes make the file larger and the save longer, so the kill has a better
        // chance to land inside it. The last one, N199, marks a complete file.
        for (int i = 0; i < 200; ++i) {
            page.Post("/api/objects/" + std::to_string(root) + "/children",
                      json{{"name", "N" + std::to_string(i)}}.dump(), "application/json");
        }
        const std::string before = NavBytes();
        // The request blocks until it is answered, so it runs beside the kill. Its result is
        // ignored, because the connection may break.
        std::thread saver([&page] { page.Post("/api/documents/save", "{}", "application/json"); });
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
        kill(child, SIGKILL);
        // The thread uses page by reference and must end before page goes out of scope.
        saver.join();
        Wait();
        const std::string after = NavBytes();
        // An unchanged file is a good outcome too and needs no more checks. If it did change, it
        // must be complete, never a mixture or a part.
        if (after != before) {
            // The new file, whole: it opens, and holds the last node.
            EXPECT_NE(after.find("N199"), std::string::npos) << round;
            EXPECT_NE(testsupport::RunProgram({NAVDOV_PROGRAM, "validate", folder + "/nav.xml"}), 2)
                << round;
        }
        close(stdoutFd);
        close(stderrFd);
        child = -1;
    }
}

} // namespace
} // namespace workbenchtest
