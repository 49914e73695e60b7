// Paths that lead out of the project by links that point nowhere yet, another program's change
// after a failed save under another name, and answers that must say what they hold.
#include "ServerFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace workbenchtest {
namespace {

using namespace std::chrono_literals;

class Hardening : public WorkbenchTest {
protected:
    // Opens an event stream on a socket of its own; the socket (or -1) and the status line.
    std::pair<int, std::string> OpenStream() {
        // A plain socket lets the test hold a stream open without reading on, and drop it whenever
        // it likes.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) {
            return {-1, ""};
        }
        // Without a receive timeout a server that never answers would hang the test; after five
        // seconds recv fails and the caller gets -1.
        timeval wait{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(server->Port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string request =
            "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->Port()) +
            "\r\nX-Navdov-Token: " + server->Token() + "\r\n\r\n";
        // The buffer starts out zeroed and recv may fill at most 63 of its 64 bytes, so the text
        // always ends in a null.
        char line[64] = {};
        // The steps run in order and stop at the first failure. The socket is then closed here, so
        // a caller that gets -1 has nothing to close.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()) ||
            ::recv(fd, line, sizeof line - 1, 0) <= 0) {
            ::close(fd);
            return {-1, ""};
        }
        std::string status(line);
        // Cutting at the first carriage return leaves only the status line, such as HTTP/1.1 200
        // OK.
        return {fd, status.substr(0, status.find('\r'))};
    }
};

TEST_F(Hardening, ALinkThatPointsNowhereCannotLeadAFileOutOfTheProject) {
    // Neither target exists yet, so a check that looks only at files already there would not
    // notice that these links lead outside.
    fs::create_symlink(outside + "/made.xml", folder + "/away.xml");
    fs::create_symlink("../outside/nowhere", folder + "/awaydir");
    for (const char* path : {"away.xml", "awaydir/made.xml"}) {
        Answer made = Post("/api/documents/new", {{"path", path}});
        EXPECT_EQ(made.status, 403) << path << " " << made.raw;
    }
    // Both attempts to make a document were refused, so one has to be opened before saving under
    // another name can be tried.
    OpenNav();
    EXPECT_EQ(Post("/api/documents/save", {{"path", "away.xml"}}).status, 403);
    // A 403 alone does not prove that nothing was written, so the targets are looked for as well.
    EXPECT_FALSE(fs::exists(outside + "/made.xml"));
    EXPECT_FALSE(fs::exists(outside + "/nowhere"));

    // A link that points to a file yet to be made inside the project is followed there.
    fs::create_symlink("Screens/later.xml", folder + "/later.xml");
    Answer saved = Post("/api/documents/save", {{"path", "later.xml"}});
    EXPECT_EQ(saved.status, 200) << saved.raw;
    // The answer names the file that was really written, not the link that was asked for.
    EXPECT_EQ(saved.body["saved"], "Screens/later.xml");
    EXPECT_TRUE(fs::is_regular_file(folder + "/Screens/later.xml"));
}

TEST_F(Hardening, AFailedSaveUnderAnotherNameStillKeepsAnotherProgramsChange) {
    std::int64_t main = Child(OpenNav(), "Main");
    ASSERT_EQ(Put("/api/objects/" + std::to_string(main) + "/values",
                  {{"name", "Title"}, {"value", "Mine"}})
                  .status,
              200);
    // The added comment makes the file differ from the one that was opened, in length as well as
    // content.
    std::string theirs = NavBytes() + "<!-- another program -->\n";
    WriteFile(folder + "/nav.xml", theirs);
    // The folder does not exist, so the write fails. The document must still belong to nav.xml
    // afterwards and still know that the file there has changed.
    Answer failed = Post("/api/documents/save", {{"path", "no/such/folder/nav.xml"}});
    EXPECT_EQ(failed.status, 500) << failed.raw;
    EXPECT_EQ(Get("/api/document").body["changedOnDisk"], true);
    // With no path the save goes to the document's own file, where it would overwrite the other
    // program's work; it has to be refused with 409.
    Answer again = Post("/api/documents/save");
    EXPECT_EQ(again.status, 409) << again.raw;
    EXPECT_EQ(again.body["changedOnDisk"], true);
    // Compared byte for byte, so even a partial write would show.
    EXPECT_EQ(NavBytes(), theirs);
}

TEST_F(Hardening, TheProjectFolderIsListedAsTheTopWithoutAParent) {
    Answer top = Get("/api/files");
    ASSERT_EQ(top.status, 200) << top.raw;
    EXPECT_EQ(top.body["dir"], "");
    EXPECT_TRUE(top.body["parent"].is_null()) << top.raw;
    bool screens = false;
    // Entries are searched by path, so the test does not depend on their order.
    for (const json& entry : top.body["entries"]) {
        screens = screens || entry["path"] == "Screens";
    }
    EXPECT_TRUE(screens) << top.raw;
    // A folder directly below the top has the empty path as its parent, while the top itself has
    // null; the two must stay distinct.
    EXPECT_EQ(Get("/api/files?dir=Screens").body["parent"], "");
}

TEST_F(Hardening, AWindowBeyondTheScreensCoordinatesIsRefused) {
    // Coordinates are 32-bit: 9999999999 is far above the largest, 2147483647, and -2147483649 is
    // one below the smallest. Cut down to 32 bits they would turn into other, valid-looking
    // numbers.
    for (const json& rect :
         {json{{"left", 0}, {"top", 0}, {"right", 9999999999LL}, {"bottom", 10}},
          json{{"left", -2147483649LL}, {"top", 0}, {"right", 10}, {"bottom", 10}}}) {
        Answer refused = Post("/api/window", rect);
        EXPECT_EQ(refused.status, 400) << rect.dump();
        EXPECT_NE(refused.raw.find("out of range"), std::string::npos) << refused.raw;
    }
}

TEST_F(Hardening, ANullCharacterInAPagesNameFindsNoPage) {
    // The plain page has to be found first, or the 404s below would prove nothing about the null
    // character.
    ASSERT_EQ(Get("/help/dovnav/index.html").status, 200);
    // %00 decodes to a null, where a C string ends: the first path would then read as index.html
    // and the page would be served.
    for (const char* path : {"/help/dovnav/index.html%00.png", "/help/dovnav%00/index.html"}) {
        Answer refused = Get(path);
        EXPECT_EQ(refused.status, 404) << path;
        EXPECT_EQ(refused.raw.find("<html"), std::string::npos) << path;
    }
}

TEST_F(Hardening, StreamsOfPagesThatWentAwayMakeRoomSoon) {
    // A page reloaded again and again leaves its old streams behind.
    std::vector<int> gone;
    // Eight open streams take all the places there are, so the ninth below gets a 503.
    for (int i = 0; i < 8; ++i) {
        auto [fd, status] = OpenStream();
        ASSERT_GE(fd, 0);
        EXPECT_EQ(status, "HTTP/1.1 200 OK");
        gone.push_back(fd);
    }
    auto [full, refused] = OpenStream();
    EXPECT_EQ(refused, "HTTP/1.1 503 Service Unavailable");
    ::close(full);
    for (int fd : gone) {
        ::close(fd);
    }
    std::string status;
    // The server need not notice a closed socket at once, so new streams are tried every 250 ms
    // for up to twelve seconds.
    auto until = std::chrono::steady_clock::now() + 12s;
    while (status != "HTTP/1.1 200 OK" && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(250ms);
        auto [fd, line] = OpenStream();
        status = line;
        ::close(fd);
    }
    EXPECT_EQ(status, "HTTP/1.1 200 OK");
}

} // namespace
} // namespace workbenchtest
