// The refusals that keep other sites, other users' guesses and oversized requests out.
#include "ServerFixture.h"

namespace workbenchtest {
namespace {

class Guard : public WorkbenchTest {};

TEST_F(Guard, EveryCallNeedsTheToken) {
    // This client adds no token of its own, so each request carries just the headers its case
    // lists.
    httplib::Client bare("127.0.0.1", server->Port());
    // The third case sends the right token in a cookie named for another port, and the fourth
    // sends only its first 32 characters. Neither a right value in the wrong place nor a partial
    // match may pass.
    struct Case {
        const char* what;
        httplib::Headers headers;
    } cases[] = {
        {"no token", {}},
        {"wrong token", {{"X-Navdov-Token", std::string(64, '0')}}},
        {"token of another port's cookie", {{"Cookie", "navdov_token_1=" + server->Token()}}},
        {"a prefix of the token", {{"X-Navdov-Token", server->Token().substr(0, 32)}}},
    };
    for (const Case& c : cases) {
        for (const char* path : {"/api/session", "/", "/help/dovnav/index.html"}) {
            auto got = bare.Get(path, c.headers);
            ASSERT_TRUE(got) << c.what;
            EXPECT_EQ(got->status, 401) << c.what << " " << path;
            // The refusal must not give away the token that was asked for.
            EXPECT_EQ(got->body.find(server->Token()), std::string::npos);
        }
        // The path and the body are those of a good request, so the missing or wrong token is the
        // only ground for refusing it.
        auto post = bare.Post("/api/documents/open", c.headers, R"({"path":"nav.xml"})",
                              "application/json");
        ASSERT_TRUE(post);
        EXPECT_EQ(post->status, 401) << c.what;
    }
    EXPECT_EQ(Get("/api/session").body["document"], nullptr); // nothing was opened
}

TEST_F(Guard, TheAddressSetsAStrictHttpOnlyCookieThatThenServes) {
    httplib::Client bare("127.0.0.1", server->Port());
    // The redirect to / takes the token out of the address. The client does not follow redirects
    // unless told to, so the 302 and its cookie can be looked at here.
    auto entry = bare.Get("/?token=" + server->Token());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->status, 302);
    EXPECT_EQ(entry->get_header_value("Location"), "/");
    std::string cookie = entry->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos) << cookie;
    // A browser sends back only the name and value, so everything from the first semicolon on,
    // such as HttpOnly, is cut off.
    std::string pair = cookie.substr(0, cookie.find(';'));
    auto session = bare.Get("/api/session", {{"Cookie", pair}});
    ASSERT_TRUE(session);
    EXPECT_EQ(session->status, 200);
    auto wrong = bare.Get("/?token=0123");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);
    // A wrong token must not earn a cookie.
    EXPECT_FALSE(wrong->has_header("Set-Cookie"));
}

// The Host header has to match in name and port: the first host has the right port but a foreign
// name, the second the wrong port, and the third no port at all.
TEST_F(Guard, AnotherHostNameIsRefused) {
    // A page of another site whose name was made to resolve to 127.0.0.1 (DNS rebinding).
    for (std::string host : {std::string("evil.example:") + std::to_string(server->Port()),
                             std::string("127.0.0.1:1"), std::string("localhost")}) {
        Answer refused = Call("GET", "/api/session", std::nullopt, {{"Host", host}});
        EXPECT_EQ(refused.status, 403) << host;
    }
    // This call differs from the refused ones only in its Host, which shows that the header alone
    // decided.
    Answer allowed = Call("GET", "/api/session", std::nullopt,
                          {{"Host", "localhost:" + std::to_string(server->Port())}});
    EXPECT_EQ(allowed.status, 200);
}

TEST_F(Guard, ACrossSiteChangeIsRefusedAndChangesNothing) {
    std::int64_t root = OpenNav();
    std::int64_t main = Child(root, "Main");
    const std::string own = "http://127.0.0.1:" + std::to_string(server->Port());
    // These are a foreign site, the null a browser sends for an origin it will not name, and this
    // machine's address with another scheme and no port.
    for (const char* origin : {"http://evil.example", "null", "https://127.0.0.1"}) {
        Answer refused = Call("PUT", "/api/objects/" + std::to_string(main) + "/values",
                              json{{"name", "Title"}, {"value", "Hacked"}}, {{"Origin", origin}});
        EXPECT_EQ(refused.status, 403) << origin;
    }
    // No Origin is given here, so Sec-Fetch-Site by itself must be enough for a refusal.
    Answer fetched =
        Call("PUT", "/api/objects/" + std::to_string(main) + "/values",
             json{{"name", "Title"}, {"value", "Hacked"}}, {{"Sec-Fetch-Site", "cross-site"}});
    EXPECT_EQ(fetched.status, 403);
    // The title is still empty, so none of the four refused edits was carried out before its 403
    // was sent.
    EXPECT_EQ(Value(main, "Title"), "");
    // Reading from elsewhere is harmless without the cookie; the page's own origin may change.
    Answer fromPage = Call("PUT", "/api/objects/" + std::to_string(main) + "/values",
                           json{{"name", "Title"}, {"value", "Plant"}}, {{"Origin", own}});
    EXPECT_EQ(fromPage.status, 200) << fromPage.raw;
}

TEST_F(Guard, MalformedAndOversizedBodiesAreRefused) {
    std::int64_t root = OpenNav();
    std::int64_t main = Child(root, "Main");
    std::string values = "/api/objects/" + std::to_string(main) + "/values";
    // In order: JSON that breaks off, an array in place of an object, a number as the value, and
    // no value at all. The last body is valid JSON, but its 2 MiB of text plus the JSON around it
    // makes it too large, hence 413 and not 400.
    struct Case {
        std::string body;
        int status;
    } cases[] = {
        {"{\"name\": \"Title\", ", 400},
        {"[1, 2]", 400},
        {R"({"name": "Title", "value": 5})", 400},
        {R"({"name": "Title"})", 400},
        {"{\"name\": \"Title\", \"value\": \"" + std::string(std::size_t{2} * 1024 * 1024, 'x') +
             "\"}",
         413},
    };
    for (const Case& c : cases) {
        auto got = client->Put(values, c.body, "application/json");
        ASSERT_TRUE(got);
        // Only the first 40 characters are printed, as one of the bodies is over two million long.
        EXPECT_EQ(got->status, c.status) << c.body.substr(0, 40);
        if (c.status == 400) {
            EXPECT_NE(got->body.find("error"), std::string::npos);
        }
    }
    EXPECT_EQ(Value(main, "Title"), "");
    // Both handles are well-formed numbers that name no object, so the answer is 404.
    for (const char* bad : {"/api/objects/99999999/children", "/api/objects/0"}) {
        EXPECT_EQ(Get(bad).status, 404) << bad;
    }
    // Thirty digits do not fit in 64 bits, so this is a malformed request and not an unknown
    // object.
    EXPECT_EQ(Get("/api/objects/123456789012345678901234567890").status, 400);
}

TEST_F(Guard, ThePagesFilesAndTheHelpComeFromTheirFoldersOnly) {
    Stop();
    WriteFile(outside + "/web/index.html", "<!DOCTYPE html><title>workbench</title>");
    WriteFile(outside + "/web/js/app.js", "console.log(1);");
    // The file lies right beside the web folder, so a path that climbs one level out of that
    // folder would reach it.
    WriteFile(outside + "/secret.txt", "secret");
    workbench::ServerOptions options;
    options.webDir = outside + "/web";
    Start(options);
    struct Case {
        const char* path;
        int status;
        const char* type;
    } cases[] = {
        {"/", 200, "text/html; charset=utf-8"},
        {"/js/app.js", 200, "text/javascript; charset=utf-8"},
        {"/help/dovnav/index.html", 200, "text/html; charset=utf-8"},
        {"/../secret.txt", 404, nullptr},
        {"/js/../../secret.txt", 404, nullptr},
        {"/%2e%2e/secret.txt", 404, nullptr},
        {"/help/../../secret.txt", 404, nullptr},
        {"/api/nothing", 404, nullptr},
    };
    for (const Case& c : cases) {
        Answer got = Get(c.path);
        EXPECT_EQ(got.status, c.status) << c.path;
        // The refused paths list no type, and for them only the status and the text are checked.
        if (c.type != nullptr) {
            EXPECT_EQ(got.type, c.type) << c.path;
        }
        // This holds for error texts too: a refusal may not repeat the path asked for, since that
        // has the word in it.
        EXPECT_EQ(got.raw.find("secret"), std::string::npos) << c.path;
    }
}

} // namespace
} // namespace workbenchtest
