/*
 * Gives each test a throwaway project folder, runs the workbench server on it inside the test
 * process and turns HTTP replies into Answer values. SetUp builds the folder and its navigation
 * and then calls Start; TearDown calls Stop before the folder is removed. Requests go through
 * Call, and OpenNav, Child and Value build on it to find handles and read values, while NavBytes
 * reads the disk without asking the server. Child and Value mark the test as failed when they find
 * nothing and still return, with 0 or an empty string.
 */
#include "ServerFixture.h"

#include "testsupport/Process.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace workbenchtest {

// Binary mode keeps the bytes as they are, line ends included. A file that cannot be opened reads
// as an empty string, just like an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the whole file. The stream is a temporary, so it is flushed and closed when the
// statement ends, before the caller's next request.
void WriteFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

void WorkbenchTest::SetUp() {
    std::string pattern = (fs::temp_directory_path() / "workbench-test-XXXXXX").string();
    // mkdtemp puts the real name in place of the X's inside pattern itself, which is why the
    // string must be writable.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    std::string base = fs::canonical(pattern).string();
    folder = base + "/project";
    outside = base + "/outside";
    fs::create_directories(folder + "/Screens/Sub");
    fs::create_directories(outside);
    // A lock of the test's own: other programs of the user (other test runs among them) never
    // hold this one, so no call waits for them.
    setenv("NAVDOV_LOCK_FILE", (base + "/navdov.lock").c_str(), 1);
    for (const char* screen :
         {"Screens/Main.scr", "Screens/Overview.scr", "Screens/Sub/Detail.scr"}) {
        WriteFile(folder + "/" + screen, "screen");
    }
    ASSERT_EQ(testsupport::RunProgram(
                  {NAVDOV_PROGRAM, "new", folder + "/nav.xml", "--screens", folder + "/Screens"}),
              0);
    Start();
}

void WorkbenchTest::TearDown() {
    Stop();
    unsetenv("NAVDOV_LOCK_FILE");
    // The parent of folder is the base directory, so outside and the lock file go with it.
    testsupport::RemoveTree(fs::path(folder).parent_path().string());
}

void WorkbenchTest::Start(workbench::ServerOptions options) {
    // The folder and the language are set here whatever the caller passed; other options are kept.
    options.folder = folder;
    options.plugIn.language = "en";
    server = std::make_unique<workbench::CServer>(options);
    ASSERT_NO_THROW(server->Start());
    // The port and the token belong to the server just started, so every Start needs a new client.
    client = std::make_unique<httplib::Client>("127.0.0.1", server->Port());
    client->set_default_headers({{"X-Navdov-Token", server->Token()}});
    client->set_read_timeout(20, 0);
    client->set_connection_timeout(5, 0);
}

// May run twice in a row, as when a test stops the server itself and TearDown follows: an empty
// client or server is skipped.
void WorkbenchTest::Stop() {
    client.reset();
    if (server != nullptr) {
        server->Stop();
        server.reset();
    }
}

Answer WorkbenchTest::Call(const std::string& method, const std::string& path,
                           const std::optional<json>& body, const httplib::Headers& headers) {
    std::string text = body ? body->dump() : std::string("{}");
    // Starts without a response, so a method not listed below ends as status 0, like a failed
    // connection.
    httplib::Result result(nullptr, httplib::Error::Unknown);
    if (method == "GET") {
        result = client->Get(path, headers);
    } else if (method == "POST") {
        result = client->Post(path, headers, text, "application/json");
    } else if (method == "PUT") {
        result = client->Put(path, headers, text, "application/json");
    } else if (method == "DELETE") {
        result = client->Delete(path, headers, text, "application/json");
    }
    Answer answer;
    if (!result) {
        return answer;
    }
    answer.status = result->status;
    answer.raw = result->body;
    answer.type = result->get_header_value("Content-Type");
    // rfind with position 0 is a prefix test, so "application/json; charset=utf-8" counts as well.
    if (answer.type.rfind("application/json", 0) == 0) {
        // With exceptions off, malformed JSON gives a discarded value instead of a throw; raw
        // still holds the text.
        answer.body = json::parse(result->body, nullptr, false);
    }
    return answer;
}

std::int64_t WorkbenchTest::OpenNav() {
    Answer opened = Post("/api/documents/open", {{"path", "nav.xml"}});
    EXPECT_EQ(opened.status, 200) << opened.raw;
    return opened.body.value("root", std::int64_t{0});
}

std::int64_t WorkbenchTest::Child(std::int64_t parent, const std::string& name) {
    Answer children = Get("/api/objects/" + std::to_string(parent) + "/children");
    EXPECT_EQ(children.status, 200) << children.raw;
    // Looks one level down only, and the first of several children with the same name wins.
    for (const json& child : children.body["children"]) {
        if (child["name"] == name) {
            return child["handle"].get<std::int64_t>();
        }
    }
    ADD_FAILURE() << "no child " << name << " in " << children.raw;
    return 0;
}

std::string WorkbenchTest::Value(std::int64_t object, const std::string& attribute) {
    Answer shown = Get("/api/objects/" + std::to_string(object));
    EXPECT_EQ(shown.status, 200) << shown.raw;
    for (const json& row : shown.body["attributes"]) {
        if (row["name"] == attribute) {
            return row["value"].get<std::string>();
        }
    }
    ADD_FAILURE() << "no attribute " << attribute;
    return {};
}

std::string WorkbenchTest::NavBytes() const {
    return ReadFile(folder + "/nav.xml");
}

} // namespace workbenchtest
