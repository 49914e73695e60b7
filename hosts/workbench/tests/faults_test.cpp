// Two pages at once, a page that goes away mid-request, a host thread that is busy, and the
// event stream that tells the pages what changed.
#include "ServerFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace workbenchtest {
namespace {

using namespace std::chrono_literals;

class Faults : public WorkbenchTest {};

TEST_F(Faults, TwoClientsShareTheDocumentAndAStaleHandleIsRefused) {
    std::int64_t root = OpenNav();
    httplib::Client second("127.0.0.1", server->Port());
    second.set_default_headers({{"X-Navdov-Token", server->Token()}});
    // Read before the removal, so its revision is the base for the count at the end of the test.
    auto seen = second.Get("/api/document");
    ASSERT_TRUE(seen);
    // Both clients get the same handle for the same node, which is why a removal by one can make a
    // handle held by the other stale.
    EXPECT_EQ(json::parse(seen->body)["root"], root);
    std::int64_t overview = Child(root, "Overview");
    // The second client removes the node; the first one's handle is then refused.
    auto removed = second.Delete("/api/objects/" + std::to_string(overview));
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->status, 200);
    Answer stale = Put("/api/objects/" + std::to_string(overview) + "/values",
                       {{"name", "Title"}, {"value", "x"}});
    EXPECT_EQ(stale.status, 404);
    EXPECT_NE(stale.raw.find("stale"), std::string::npos);

    // Edits from both at once are carried out one after the other, none lost.
    std::int64_t main = Child(root, "Main");
    std::string values = "/api/objects/" + std::to_string(main) + "/values";
    std::vector<std::thread> writers;
    // Four threads count up here, so the counter has to be atomic.
    std::atomic<int> done{0};
    writers.reserve(4);
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
            // A client for each writer gives each its own connection, so the requests really reach
            // the server side by side.
            httplib::Client each("127.0.0.1", server->Port());
            each.set_default_headers({{"X-Navdov-Token", server->Token()}});
            for (int i = 0; i < 10; ++i) {
                // Writer 2 sends 200 to 209 and writer 3 sends 300 to 309, so no two of the forty
                // edits carry the same value and none can pass for a repeat of another.
                json body = {{"name", "Description"}, {"value", std::to_string(w * 100 + i)}};
                auto put = each.Put(values, body.dump(), "application/json");
                if (put && put->status == 200) {
                    ++done;
                }
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(done.load(), 40);
    EXPECT_EQ(Get("/api/document").body["revision"].get<int>() -
                  json::parse(seen->body)["revision"].get<int>(),
              41); // the removal and forty values
}

TEST_F(Faults, ABusyHostAnswers503AndAGoneClientLosesNothing) {
    // The server is started again with a bound of 200 ms, so that a request stuck behind the
    // blocked host thread is answered quickly.
    Stop();
    workbench::ServerOptions options;
    options.hostBound = 200ms;
    Start(options);
    // The document is opened and the handle looked up while the host thread is still free; after
    // the job posted below, these calls would be stuck behind it.
    std::int64_t root = OpenNav();
    std::int64_t main = Child(root, "Main");
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    // Post does not wait for the job, so the test goes on while the host thread is held. The job
    // has its own copy of the future and gives up after five seconds even if it is not released.
    server->HostThread().Post([released] { released.wait_for(5s); });
    Answer busy = Get("/api/document");
    EXPECT_EQ(busy.status, 503) << busy.raw;
    EXPECT_NE(busy.raw.find("busy"), std::string::npos);

    // A client sends an edit and goes away before the answer; the edit is done once.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server->Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The request is written by hand on a plain socket because an ordinary client call would stay
    // for the answer. Its Content-Length matches the body, so the server gets a complete edit.
    std::string body = R"({"name":"Title","value":"Gone"})";
    std::string request =
        "PUT /api/objects/" + std::to_string(main) +
        "/values HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->Port()) +
        "\r\nX-Navdov-Token: " + server->Token() +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
    ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    // The pause lets the server read the request. It is well under the 200 ms bound, so the client
    // leaves while its edit still waits for the host thread.
    std::this_thread::sleep_for(50ms);
    ::close(fd);
    // And one that sends half a request and goes away.
    int half = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(half, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The header promises 500 bytes and a single one follows, so the body this request needs never
    // arrives.
    std::string partial = "PUT /api/objects/1/values HTTP/1.1\r\nContent-Length: 500\r\n\r\n{";
    ::send(half, partial.data(), partial.size(), 0);
    ::close(half);
    // Only now can the host thread take up work again, so the calls below can be answered.
    release->set_value();

    std::string title;
    // Up to 100 tries, 20 ms apart, give a late edit about two seconds to show. A title still
    // empty after that counts as an edit that was dropped.
    for (int i = 0; i < 100 && title.empty(); ++i) {
        title = Value(main, "Title");
        if (title.empty()) {
            std::this_thread::sleep_for(20ms);
        }
    }
    // The edit was dropped unrun (not started within the bound) or carried out once: never
    // half done.
    EXPECT_TRUE(title.empty() || title == "Gone") << title;
    // A read and a fresh edit must both work, which shows that neither lost client left the server
    // or the document stuck.
    EXPECT_EQ(Get("/api/document").status, 200);
    EXPECT_EQ(Put("/api/objects/" + std::to_string(main) + "/values",
                  {{"name", "Title"}, {"value", "After"}})
                  .status,
              200);
}

TEST_F(Faults, TheEventStreamTellsOfChangesAndMessageBoxes) {
    std::int64_t root = OpenNav();
    std::int64_t main = Child(root, "Main");
    // Guards received, which the reader thread appends to while the test thread searches it.
    std::mutex lock;
    std::string received;
    std::atomic<bool> stop{false};
    httplib::Client listener("127.0.0.1", server->Port());
    listener.set_default_headers({{"X-Navdov-Token", server->Token()}});
    // If no bytes come for five seconds the listener gives up, so the reader thread cannot wait on
    // a silent stream forever.
    listener.set_read_timeout(5, 0);
    std::thread reader([&] {
        listener.Get("/api/events", [&](const char* data, std::size_t length) {
            std::lock_guard<std::mutex> guard(lock);
            received.append(data, length);
            // Returning false makes httplib end the request; otherwise this one Get lasts as long
            // as the stream does.
            return !stop.load();
        });
    });
    // Searches everything received so far, up to 200 times and 10 ms apart, so an event has about
    // two seconds to arrive. The text is never cut, so the order in which events came does not
    // matter.
    auto has = [&](const std::string& fragment) {
        for (int i = 0; i < 200; ++i) {
            {
                // The lock is held for the search alone and let go before the sleep, or the reader
                // could not append in the meantime.
                std::lock_guard<std::mutex> guard(lock);
                if (received.find(fragment) != std::string::npos) {
                    return true;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    // The greeting shows that the stream is up, so the events of the first edit below cannot be
    // missed.
    EXPECT_TRUE(has("event: hello"));
    Put("/api/objects/" + std::to_string(main) + "/values",
        {{"name", "Title"}, {"value", "Plant"}});
    EXPECT_TRUE(has("event: document"));
    // The event names the changed objects by handle: with a handle of 7 the text looked for is
    // "changed":[7].
    EXPECT_TRUE(has("\"changed\":[" + std::to_string(main) + "]"));
    Put("/api/objects/" + std::to_string(main) + "/values",
        {{"name", "ActionType"}, {"value", "Script"}});
    EXPECT_TRUE(has("event: messagebox"));
    EXPECT_TRUE(has("\"icon\":\"error\""));
    Post("/api/commands/57667");
    EXPECT_TRUE(has("event: help"));
    // A screen dropped on a node that runs a script is refused with a beep.
    std::int64_t overview = Child(root, "Overview");
    ASSERT_EQ(Put("/api/objects/" + std::to_string(overview) + "/values",
                  {{"name", "ActionType"}, {"value", "Script"}})
                  .status,
              200);
    Answer refused = Post("/api/drop", {{"target", overview}, {"files", {"Screens/Main.scr"}}});
    // The drop itself is answered normally, with an effect of 0 for nothing done; the beep comes
    // over the event stream.
    EXPECT_EQ(refused.body["effect"], 0) << refused.raw;
    EXPECT_TRUE(has("event: beep"));
    EXPECT_TRUE(has("/help/dovnav/index.html"));
    // The flag acts only when more bytes arrive, so Stop is needed as well to end a quiet stream.
    // Both come before the join, which would otherwise wait for the reader.
    stop = true;
    Stop(); // ends the stream
    reader.join();
}

} // namespace
} // namespace workbenchtest
