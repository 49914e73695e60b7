/*
 * Puts the workbench behind an HTTP server on one port. Start loads the workbench on the host
 * thread, registers the routes, binds the port and runs the listener; Stop takes this down with
 * the listener first and the workbench last. A request passes the guard in Routes on a worker
 * thread, where its form is also checked, and most calls then hand their work to the host thread
 * and wait for a Reply with a time bound. Page files, the folder listing and the event stream are
 * served on the worker itself.
 */
#include "Server.h"

#include "Pane.h"
#include "Reply.h"
#include "TranslationEditor.h"
#include "Workbench.h"
#include "mavrtl/mavrtl.h"
#include "platform/fileio.h"
#include "platform/module.h"

#include <httplib.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace workbench {

namespace {

using Request = httplib::Request;
using Response = httplib::Response;

// A page that went away is noticed only when a write to it fails, the second after it left;
// until then its stream holds one of the few places. So the ping comes often.
constexpr std::chrono::seconds kPingInterval{2};

// The SITE_ROOT this process's server set itself (not the station's), so that a later server
// of the same process puts its own folder there.
std::string gOwnSiteRoot;

// Answers are marked no-store because they show the state of the moment, which a copy in the
// browser's cache would soon contradict.
void Send(Response& response, const Reply& reply) {
    response.status = reply.status;
    response.set_content(reply.body, reply.type);
    response.set_header("Cache-Control", "no-store");
}

// Goes through CApiError so that an error raised here has the same JSON form, an object with
// "error", as one thrown by the workbench.
void SendError(Response& response, int status, const std::string& message) {
    Send(response, CApiError(status, message).ToReply());
}

// ---- the form of a call ----

json Body(const Request& request) {
    // A call without a body counts as one with an empty object, so routes whose fields are
    // optional can be posted to with nothing.
    if (request.body.empty()) {
        return json::object();
    }
    // With exceptions switched off, the parser returns a discarded value for malformed text, which
    // becomes a refusal with status 400 here.
    json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded()) {
        throw CApiError(400, "the body is not well-formed JSON");
    }
    // The field readers below search by key, so a list or a bare number is refused before it gets
    // to them.
    if (!body.is_object()) {
        throw CApiError(400, "the body must be a JSON object");
    }
    return body;
}

// A field that is null is treated as absent, while an empty string is a value of its own; callers
// can tell "not given" from "given as empty".
std::optional<std::string> OptionalString(const json& body, const char* key) {
    auto found = body.find(key);
    if (found == body.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        throw CApiError(400, std::string("\"") + key + "\" must be a string");
    }
    return found->get<std::string>();
}

std::string String(const json& body, const char* key) {
    std::optional<std::string> value = OptionalString(body, key);
    if (!value) {
        throw CApiError(400, std::string("\"") + key + "\" is missing");
    }
    return *value;
}

bool Flag(const json& body, const char* key) {
    auto found = body.find(key);
    // An absent flag is false, so options such as discard or overwrite take effect only when the
    // page asks for them outright.
    if (found == body.end() || found->is_null()) {
        return false;
    }
    // No conversion takes place: 1 or "true" is refused rather than taken as a yes.
    if (!found->is_boolean()) {
        throw CApiError(400, std::string("\"") + key + "\" must be true or false");
    }
    return found->get<bool>();
}

// A list of strings (absent: empty); what names its members for the refusal ("paths").
std::vector<std::string> Strings(const json& body, const char* key, const char* what) {
    std::vector<std::string> strings;
    auto found = body.find(key);
    if (found == body.end() || found->is_null()) {
        return strings;
    }
    if (!found->is_array()) {
        throw CApiError(400, std::string("\"") + key + "\" must be a list of " + what);
    }
    for (const json& member : *found) {
        // One wrong member refuses the whole list; no shortened list is passed on.
        if (!member.is_string()) {
            throw CApiError(400, std::string("\"") + key + "\" must be a list of " + what);
        }
        strings.push_back(member.get<std::string>());
    }
    return strings;
}

std::optional<std::int64_t> OptionalInteger(const json& body, const char* key) {
    auto found = body.find(key);
    if (found == body.end() || found->is_null()) {
        return std::nullopt;
    }
    // A number written with a fraction is refused, even 3.0, because the JSON library holds it as
    // a floating-point value.
    if (!found->is_number_integer()) {
        throw CApiError(400, std::string("\"") + key + "\" must be an integer");
    }
    return found->get<std::int64_t>();
}

std::int64_t Integer(const json& body, const char* key) {
    std::optional<std::int64_t> value = OptionalInteger(body, key);
    if (!value) {
        throw CApiError(400, std::string("\"") + key + "\" is missing");
    }
    return *value;
}

std::int64_t Number(const std::string& text, const char* what) {
    // Eighteen digits at most, so the largest value is 999999999999999999, which fits 64 bits and
    // keeps stoll from throwing for overflow. Signs and spaces are refused as well, so the result
    // is not negative.
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        throw CApiError(400, std::string(what) + " must be a number: " + text);
    }
    return std::stoll(text);
}

std::optional<std::int64_t> QueryNumber(const Request& request, const char* key) {
    if (!request.has_param(key)) {
        return std::nullopt;
    }
    // The parameter's name doubles as the subject of the message, as in "limit must be a number:
    // x".
    return Number(request.get_param_value(key), key);
}

std::string ContentType(const fs::path& path) {
    std::string extension = path.extension().string();
    for (char& c : extension) {
        // Only ASCII capitals are lowered, so "LOGO.PNG" finds the entry for ".png" whatever the
        // locale is.
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    struct Type {
        const char* extension;
        const char* type;
    };
    static const Type types[] = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".gif", "image/gif"},
        {".jpg", "image/jpeg"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
        {".map", "application/json"},
    };
    for (const Type& type : types) {
        if (extension == type.extension) {
            return type.type;
        }
    }
    // An unknown extension is declared as plain bytes; together with the nosniff header this keeps
    // the browser from guessing a type.
    return "application/octet-stream";
}

// Climbs from the program's folder to its sibling: a program /usr/bin/x and "share/navdov/help"
// give /usr/share/navdov/help. The normalising step removes the ".." from the text without looking
// at the disk.
std::string BesideProgram(const char* relative) {
    fs::path program = platform::GetModuleFileName(nullptr);
    return (program.parent_path() / ".." / relative).lexically_normal().string();
}

// Called back with the context given to cor_set_help_opener, which is the server's event hub. It
// opens nothing itself but tells the connected pages the address to show, and that is the index of
// the named help whatever page was asked for.
int OpenHelp(const char* name, const char* /*page*/, void* context) {
    auto* events = static_cast<CEvents*>(context);
    events->Publish("help", json{{"url", std::string("/help/") + name + "/index.html"}}.dump());
    return 0;
}

} // namespace

std::string DefaultWebDir() {
    // Relative settings are read against the start folder: the plug-in moves the current one.
    std::string setting = platform::FolderSetting("NAVDOV_WORKBENCH_DIR");
    return setting.empty() ? BesideProgram("share/navdov/workbench") : setting;
}

std::string DefaultHelpDir() {
    std::string setting = platform::FolderSetting("NAVDOV_HELP_DIR");
    return setting.empty() ? BesideProgram("share/navdov/help") : setting;
}

// Only fills in defaults; no thread, port or file is touched before Start.
CServer::CServer(ServerOptions settings) : options(std::move(settings)) {
    if (options.webDir.empty()) {
        options.webDir = DefaultWebDir();
    }
    if (options.helpDir.empty()) {
        options.helpDir = DefaultHelpDir();
    }
    if (options.listen.empty()) {
        options.listen = "127.0.0.1";
    }
}

CServer::~CServer() {
    // Harmless after an explicit Stop, which leaves a mark that makes the second call return at
    // once.
    Stop();
}

std::string CServer::Address() const {
    // The wildcard addresses cannot be visited, so the loopback address stands in for them, and an
    // IPv6 address gets brackets. Port and token are set by Start, so the result is usable only
    // after it.
    std::string name = options.listen == "0.0.0.0" || options.listen == "::" ? "127.0.0.1"
                       : options.listen.find(':') != std::string::npos ? "[" + options.listen + "]"
                                                                       : options.listen;
    return "http://" + name + ":" + std::to_string(port) + "/?token=" + token;
}

// Each step relies on the ones before it: the host thread needs the workbench its messages go to,
// the routes need the loaded workbench, and the guard needs the port that was really bound. A
// failure is thrown as std::runtime_error, after the steps with their own clean-up have undone
// what they must.
void CServer::Start() {
    std::error_code error;
    // The canonical path is absolute and free of links, so it stays valid when the current folder
    // changes later. An empty setting means the current folder.
    fs::path folder = fs::canonical(
        options.folder.empty() ? fs::current_path() : fs::path(options.folder), error);
    if (error || !fs::is_directory(folder, error)) {
        throw std::runtime_error(options.folder + ": not a folder");
    }
    // The screen browser starts in $SITE_ROOT followed by "Screens"; for a workbench of one
    // project that is the project's own Screens folder unless the station sets it.
    const char* siteRoot = std::getenv("SITE_ROOT");
    // A value this process set earlier may be replaced, one from outside may not: after a server
    // on /a has set "/a/", a later one on /b finds that same text and puts "/b/" there.
    if (siteRoot == nullptr || (!gOwnSiteRoot.empty() && gOwnSiteRoot == siteRoot)) {
        // The slash at the end is needed because "Screens" is appended directly to the value.
        gOwnSiteRoot = folder.string() + "/";
        setenv("SITE_ROOT", gOwnSiteRoot.c_str(), 1);
    }
    // A page that goes away while its answer is written must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Made before the port is bound, so that no request can meet an empty token.
    token = MakeToken();
    WorkbenchSettings settings{folder.string(), options.plugIn};
    workbench = std::make_unique<CWorkbench>(settings, events, host);
    CWorkbench* bench = workbench.get();
    // The handler gets a plain pointer to the workbench, which is why Stop ends the host thread
    // before it destroys the workbench.
    if (!host.Start(
            [bench](platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
                bench->OnMainWindowMessage(message, wParam, lParam);
            })) {
        throw std::runtime_error("the host thread's window could not be made");
    }
    // Load runs on another thread, where an exception would not reach this caller. Its message is
    // carried across in a string and thrown again below.
    std::string loadError;
    host.Run(
        [bench, &loadError] {
            try {
                bench->Load();
            } catch (const std::exception& failure) {
                loadError = failure.what();
            }
        },
        std::chrono::hours(1));
    if (!loadError.empty()) {
        // Unload runs after a failed load as well, to release what was already set up, and on the
        // host thread, so that thread must be stopped only afterwards.
        host.Run([bench] { bench->Unload(); }, std::chrono::hours(1));
        host.Stop();
        throw std::runtime_error(loadError);
    }
    // From here on help requests are published through events; the opener is cleared on the
    // failure path below and in Stop, so that it does not keep a pointer to a server that is gone.
    cor_set_help_opener(&OpenHelp, &events);

    http = std::make_unique<httplib::Server>();
    // An event stream occupies its worker for as long as the page is open. The pool is therefore
    // eight threads larger than the number of subscribers, which leaves those for ordinary calls.
    // The HTTP library takes ownership of the pool.
    http->new_task_queue = [] { return new httplib::ThreadPool(CEvents::kMaxSubscribers + 8); };
    http->set_payload_max_length(options.maxBody);
    http->set_keep_alive_max_count(100);
    http->set_tcp_nodelay(true); // an answer must not wait for the acknowledgement of the last
    http->set_read_timeout(10);
    // The routes must be complete before the listener runs, since the handlers are read without a
    // lock once requests arrive.
    Routes();
    // Port 0 lets the system choose a free one, and the member then holds the real number. Both
    // ways yield a value below 1 on failure.
    port = options.port == 0
               ? http->bind_to_any_port(options.listen)
               : (http->bind_to_port(options.listen, options.port) ? options.port : -1);
    if (port <= 0) {
        // Undoes the steps above in reverse order, because the workbench is already loaded when
        // binding fails.
        cor_set_help_opener(nullptr, nullptr);
        host.Run([bench] { bench->Unload(); }, std::chrono::hours(1));
        host.Stop();
        throw std::runtime_error("cannot listen on " + options.listen + ":" +
                                 std::to_string(options.port));
    }
    // Browsers do not keep cookies apart by port. With the port in the name, two servers on the
    // same machine do not overwrite each other's token.
    cookieName = "navdov_token_" + std::to_string(port);
    // Built from the bound port, not the requested one, which may be 0. This and the cookie name
    // have to be in place before the listener starts, since the guard reads both.
    allowed = std::make_unique<CAllowedHosts>(port, options.listen);
    listener = std::thread([this] { http->listen_after_bind(); });
    // A stop before the loop runs would be lost: it only ends a loop that is running.
    for (int i = 0; i < 5000 && !http->is_running(); ++i) {
        // Waits in steps of a millisecond, 5000 at most, so a listener that fails to come up
        // delays the start by some seconds but does not hang it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void CServer::Stop() {
    // Covers a server that was never started as well as a second call, for example the
    // destructor's after an explicit stop.
    if (stopped || workbench == nullptr) {
        return;
    }
    stopped = true;
    // The farewell is published before the hub closes, so that it can still be delivered. The
    // streams have to end before the HTTP server is stopped, because their workers would otherwise
    // stay busy and hold up the join below.
    events.Publish("shutdown", "{}");
    events.Close();
    // There is no HTTP server yet when Start failed during the load.
    if (http != nullptr) {
        http->stop();
    }
    if (listener.joinable()) {
        // Once the listener has ended no request handler is running, so nothing posts work to the
        // host thread while the workbench is unloaded.
        listener.join();
    }
    cor_set_help_opener(nullptr, nullptr);
    CWorkbench* bench = workbench.get();
    host.Run([bench] { bench->Unload(); }, std::chrono::hours(1));
    host.Stop();
    // Comes last: work and window messages on the host thread use the workbench through a plain
    // pointer until that thread has stopped.
    workbench.reset();
}

std::optional<std::string> CServer::UnsavedDocument() {
    // Shared with the work on the host thread, which may still write to it after the time bound
    // has passed and this function has returned.
    auto unsaved = std::make_shared<std::optional<std::string>>();
    CWorkbench* bench = workbench.get();
    // An empty answer also stands for "could not be found out": no workbench, a busy host thread
    // or one that has stopped.
    if (bench == nullptr || host.Run([bench, unsaved] { *unsaved = bench->UnsavedDocument(); },
                                     options.hostBound) != CHostThread::Outcome::Done) {
        return std::nullopt;
    }
    return *unsaved;
}

void CServer::ServePage(const std::string& relative, bool help, void* out) const {
    // The parameter is a plain pointer to the library's Response; a caller must pass nothing else.
    Response& response = *static_cast<Response*>(out);
    std::error_code error;
    // The base is resolved as well, because the comparison below works on the text of the paths
    // and would fail if the folder itself were reached through a link.
    fs::path base = fs::weakly_canonical(help ? options.helpDir : options.webDir, error);
    // Normalising first exposes hidden climbs: "a/../../x" becomes "../x" and is refused by its
    // first part.
    fs::path wanted = fs::path(relative).lexically_normal();
    // A null character would cut the name short where the system reads it.
    if (relative.find('\0') != std::string::npos || wanted.is_absolute() ||
        (!wanted.empty() && *wanted.begin() == "..")) {
        SendError(response, 404, "no such page");
        return;
    }
    // Resolving the full path follows links, so a link in the page folder that leads out of it
    // shows its real target to the next test.
    fs::path file = fs::weakly_canonical(base / wanted, error);
    // With the base /w, the file /w/js/a.js gives "js/a.js" and passes, while /etc/x gives
    // "../etc/x" and is refused. The base itself gives ".", which is a folder and fails the
    // regular-file test.
    fs::path inside = file.lexically_relative(base);
    if (error || inside.empty() || *inside.begin() == ".." || !fs::is_regular_file(file, error)) {
        SendError(response, 404,
                  help ? "no such help page"
                       : "no such file of the workbench page (is the page "
                         "installed in " +
                             options.webDir + "?)");
        return;
    }
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    response.status = 200;
    response.set_content(bytes, ContentType(file));
    // The browser may keep a copy but has to ask again before using it, so that a newly installed
    // page shows up on the next load.
    response.set_header("Cache-Control", "no-cache");
    response.set_header("X-Content-Type-Options", "nosniff");
}

// Called once by Start, after the workbench is loaded and before the port is bound. The handlers
// keep this and the workbench's pointer, so both must live until the listener has been joined.
// Patterns are tried in the order they are registered here.
void CServer::Routes() {
    httplib::Server& server = *http;
    CWorkbench* bench = workbench.get();

    // Every request: the Host names this server, the token came with it, and a change of state
    // comes from the page itself.
    server.set_pre_routing_handler([this](const Request& request, Response& response) {
        // Answers go over the loopback interface, where compressing them costs more time than
        // it saves (a tree level of a thousand nodes takes longer to compress than to send).
        // The request is the server's own object, handed over as const.
        const_cast<Request&>(request).headers.erase("Accept-Encoding");
        // The check applies to reads too: a foreign name that resolves to this machine would
        // otherwise let another site's page read the answers. A request without a Host header
        // fails as well.
        if (!allowed->HostAllowed(request.get_header_value("Host"))) {
            SendError(response, 403, "this server answers only to its own address");
            return httplib::Server::HandlerResponse::Handled;
        }
        // The Origin is judged only when there is one, since programs other than browsers usually
        // send none; they still need the token below.
        if (ChangesState(request.method) && request.has_header("Origin") &&
            !allowed->OriginAllowed(request.get_header_value("Origin"))) {
            SendError(response, 403, "a request from another site may not change anything");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (ChangesState(request.method) &&
            request.get_header_value("Sec-Fetch-Site") == "cross-site") {
            SendError(response, 403, "a request from another site may not change anything");
            return httplib::Server::HandlerResponse::Handled;
        }
        // The first visit cannot carry the cookie yet, so this one path goes through without it.
        // The handler of "/" compares the token in the query itself; no other path may be let
        // through here.
        const bool entry = request.path == "/" && request.has_param("token");
        if (entry) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        std::optional<std::string> given;
        // The header takes precedence: when it is present but wrong, a valid cookie does not help.
        if (request.has_header("X-Navdov-Token")) {
            given = request.get_header_value("X-Navdov-Token");
        } else {
            given = CookieValue(request.get_header_value("Cookie"), cookieName);
        }
        if (!given || !SameToken(*given, token)) {
            SendError(response, 401,
                      "open the address that navdov serve printed (it carries the token)");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Catches what a handler lets escape, such as a file system error in the listing; the page
    // gets a fixed text without the details.
    server.set_exception_handler([](const Request&, Response& response, const std::exception_ptr&) {
        SendError(response, 500, "internal error");
    });

    // A call's work on the host thread, with the bound.
    auto call = [this, bench](Response& response, std::function<Reply(CWorkbench&)> work) {
        // The reply is shared with the work, which may finish after the bound has passed. A local
        // variable would be gone when the host thread writes to it.
        auto reply = std::make_shared<Reply>();
        CHostThread::Outcome outcome = host.Run(
            [bench, reply, work = std::move(work)] {
                // Exceptions are turned into replies on the host thread itself, so none leaves the
                // work. A refusal keeps its own status; anything else derived from std::exception
                // becomes a 500.
                try {
                    *reply = work(*bench);
                } catch (const CApiError& error) {
                    *reply = error.ToReply();
                } catch (const std::exception& error) {
                    *reply =
                        CApiError(500, std::string("internal error: ") + error.what()).ToReply();
                }
            },
            options.hostBound);
        // The shared reply may be read only in the Done case; in the others the work has not run
        // or may be writing it at this moment.
        switch (outcome) {
        case CHostThread::Outcome::Done:
            Send(response, *reply);
            return;
        // Nothing was changed here, so the page can simply send the request again, unlike in the
        // next case, where a repeat could carry out an edit twice.
        case CHostThread::Outcome::NotStarted:
            SendError(response, 503, "the workbench is busy; the request was not carried out");
            return;
        case CHostThread::Outcome::StillRunning:
            SendError(response, 503,
                      "the workbench is busy; the request is still being carried "
                      "out (reload to see its result)");
            return;
        case CHostThread::Outcome::Stopped:
            SendError(response, 503, "the workbench is shutting down");
            return;
        }
    };
    // A route whose form is checked on the worker thread and whose work runs on the host.
    auto route =
        [call](const std::function<std::function<Reply(CWorkbench&)>(const Request&)>& parse) {
            // A handler works in two steps: parse turns the request into a function holding copies
            // of its values, and call runs that function. The function must not refer to the
            // request, which may be gone before late work ends.
            return [call, parse](const Request& request, Response& response) {
                std::function<Reply(CWorkbench&)> work;
                try {
                    work = parse(request);
                } catch (const CApiError& error) {
                    Send(response, error.ToReply());
                    return;
                } catch (const std::exception& error) {
                    // Whatever else goes wrong while the form is read counts as the caller's
                    // mistake, so it is answered with 400 and the host thread is not bothered.
                    SendError(response, 400, error.what());
                    return;
                }
                call(response, std::move(work));
            };
        };
    // Wraps a function that yields JSON so that it yields a Reply with status 200. Calls that
    // build their own Reply, such as the images, do without it.
    auto asJson = [](auto produce) {
        return [produce](CWorkbench& w) { return Reply::Json(produce(w)); };
    };
    // The pattern admits digits only, but perhaps too many; a handle of 19 digits or more is
    // refused by Number with 400.
    auto handleOf = [](const Request& request) {
        return Number(request.matches[1].str(), "the handle");
    };

    // ---- the page and the help ----
    server.Get("/", [this](const Request& request, Response& response) {
        if (request.has_param("token")) {
            // This is the check the guard left to this handler for requests with a token in the
            // query.
            if (!SameToken(request.get_param_value("token"), token)) {
                SendError(response, 401, "wrong token: open the address navdov serve printed");
                return;
            }
            // The token moves from the address into a cookie, and the redirect to "/" takes it out
            // of the address bar. HttpOnly hides the cookie from scripts, and SameSite=Strict
            // keeps it off requests that other sites start.
            response.status = 302;
            response.set_header("Location", "/");
            response.set_header("Set-Cookie",
                                cookieName + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
            response.set_header("Cache-Control", "no-store");
            return;
        }
        ServePage("index.html", false, &response);
    });
    server.Get(R"(/help/(.+))", [this](const Request& request, Response& response) {
        ServePage(request.matches[1].str(), true, &response);
    });

    // ---- session, plug-in, files ----
    server.Get("/api/session", route([asJson](const Request&) {
                   return asJson([](CWorkbench& w) { return w.Session(); });
               }));
    server.Post("/api/window", route([asJson](const Request& request) {
                    ::nlohmann::json body = Body(request);
                    // Brings a coordinate from 64 to 32 bits with the range checked first, so that
                    // a huge number is refused and does not wrap into a plausible one.
                    auto coordinate = [&body](const char* key) {
                        std::int64_t value = Integer(body, key);
                        if (value < std::numeric_limits<std::int32_t>::min() ||
                            value > std::numeric_limits<std::int32_t>::max()) {
                            throw CApiError(400, std::string("\"") + key + "\" is out of range");
                        }
                        return static_cast<std::int32_t>(value);
                    };
                    WindowRect rect;
                    rect.left = coordinate("left");
                    rect.top = coordinate("top");
                    rect.right = coordinate("right");
                    rect.bottom = coordinate("bottom");
                    // Equal edges pass, so a window without width or height is accepted; only
                    // reversed edges are refused.
                    if (rect.right < rect.left || rect.bottom < rect.top) {
                        throw CApiError(400, "the rectangle is upside down");
                    }
                    return asJson([rect](CWorkbench& w) { return w.SetWindow(rect); });
                }));
    server.Get("/api/plugin", route([asJson](const Request&) {
                   return asJson([](CWorkbench& w) { return w.PlugIn(); });
               }));
    // The images bypass asJson because their body is a picture and carries its own type.
    server.Get("/api/plugin/images/types.png", route([](const Request&) {
                   return std::function<Reply(CWorkbench&)>(
                       [](CWorkbench& w) { return w.TypeImages(); });
               }));
    server.Get("/api/plugin/images/toolbar.png", route([](const Request&) {
                   return std::function<Reply(CWorkbench&)>(
                       [](CWorkbench& w) { return w.ToolbarImage(); });
               }));
    // Does not go through route, so it catches refusals itself. An empty "dir" means the project
    // folder, and a given one goes through InsideFolder first.
    server.Get("/api/files", [bench](const Request& request, Response& response) {
        // Only the file system: no need of the host thread.
        try {
            std::string dir = request.has_param("dir") ? request.get_param_value("dir") : "";
            std::string filter =
                request.has_param("filter") ? request.get_param_value("filter") : "*";
            std::string absolute = dir.empty() ? bench->Folder() : bench->InsideFolder(dir);
            std::error_code error;
            if (!fs::is_directory(absolute, error)) {
                throw CApiError(404, dir + ": no such folder");
            }
            std::vector<std::pair<std::string, bool>> names;
            for (fs::directory_iterator it(absolute, error), end; !error && it != end;
                 it.increment(error)) {
                std::string name = it->path().filename().string();
                // Names that begin with a dot are left out, folders included.
                if (name.empty() || name[0] == '.') {
                    continue;
                }
                bool folder = it->is_directory(error);
                // Folders are listed whatever the filter says; otherwise a filter such as *.xml
                // would leave no way down into them.
                if (folder ||
                    hulm::HulMatchesPatterns(navdovhost::Wide(name), navdovhost::Wide(filter))) {
                    names.emplace_back(name, folder);
                }
            }
            // Folders come before files, and within each group the names are ordered by their
            // bytes: folder "b" stands before file "a.txt", and "Z" before "a".
            std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
                return a.second != b.second ? a.second : a.first < b.first;
            });
            ::nlohmann::json entries = ::nlohmann::json::array();
            std::string relative = bench->Relative(absolute);
            // The project folder itself is written as an empty string, so that the paths of its
            // entries do not begin with "./".
            if (relative == "." || relative == bench->Folder()) {
                relative.clear();
            }
            for (const auto& [name, folder] : names) {
                entries.push_back({{"name", name},
                                   {"path", relative.empty() ? name : relative + "/" + name},
                                   {"folder", folder}});
            }
            // For "a/b" the parent is "a", for "a" it is the empty string, meaning the project
            // folder, and for the project folder it is null, so the page can tell that there is no
            // way further up.
            fs::path parent = fs::path(relative).parent_path();
            Send(response,
                 Reply::Json({{"dir", relative},
                              {"parent", relative.empty() ? ::nlohmann::json(nullptr)
                                                          : ::nlohmann::json(parent.string())},
                              {"entries", entries}}));
        } catch (const CApiError& error) {
            Send(response, error.ToReply());
        }
    });

    // ---- documents ----
    server.Get("/api/document", route([asJson](const Request&) {
                   return asJson([](CWorkbench& w) { return w.Document(); });
               }));
    server.Post("/api/documents/open", route([asJson](const Request& request) {
                    ::nlohmann::json body = Body(request);
                    std::string path = String(body, "path");
                    // Absent means false, so the workbench learns whether the page has agreed to
                    // lose unsaved changes.
                    bool discard = Flag(body, "discard");
                    return asJson([path, discard](CWorkbench& w) { return w.Open(path, discard); });
                }));
    server.Post("/api/documents/new", route([asJson](const Request& request) {
                    ::nlohmann::json body = Body(request);
                    std::string path = String(body, "path");
                    bool discard = Flag(body, "discard");
                    bool overwrite = Flag(body, "overwrite");
                    return asJson([path, discard, overwrite](CWorkbench& w) {
                        return w.New(path, discard, overwrite);
                    });
                }));
    server.Post("/api/documents/save", route([asJson](const Request& request) {
                    ::nlohmann::json body = Body(request);
                    // Absence is passed on as nullopt and not as an empty string, so Save can tell
                    // whether a path was named.
                    std::optional<std::string> path = OptionalString(body, "path");
                    bool overwrite = Flag(body, "overwrite");
                    return asJson(
                        [path, overwrite](CWorkbench& w) { return w.Save(path, overwrite); });
                }));
    server.Post("/api/documents/reload", route([asJson](const Request& request) {
                    bool discard = Flag(Body(request), "discard");
                    return asJson([discard](CWorkbench& w) { return w.Reload(discard); });
                }));
    server.Post("/api/documents/close", route([asJson](const Request& request) {
                    bool discard = Flag(Body(request), "discard");
                    return asJson([discard](CWorkbench& w) { return w.Close(discard); });
                }));

    // ---- tree, grid, commands' state ----
    server.Get(R"(/api/objects/(\d+)/children)", route([handleOf](const Request& request) {
                   std::int64_t handle = handleOf(request);
                   // Children returns a finished Reply, so it is used directly and not wrapped by
                   // asJson.
                   return std::function<Reply(CWorkbench&)>(
                       [handle](CWorkbench& w) { return w.Children(handle); });
               }));
    server.Get(R"(/api/objects/(\d+))", route([asJson, handleOf](const Request& request) {
                   std::int64_t handle = handleOf(request);
                   return asJson([handle](CWorkbench& w) { return w.Object(handle); });
               }));
    server.Get("/api/search", route([asJson](const Request& request) {
                   std::string text = request.get_param_value("q");
                   std::int64_t limit = QueryNumber(request, "limit").value_or(1000);
                   // Checked before the conversion to an unsigned size; zero is refused rather
                   // than read as "no limit".
                   if (limit < 1 || limit > 100000) {
                       throw CApiError(400, "\"limit\" is 1 to 100000");
                   }
                   auto most = static_cast<std::size_t>(limit);
                   return asJson([text, most](CWorkbench& w) { return w.Search(text, most); });
               }));
    server.Get("/api/commands", route([asJson](const Request& request) {
                   // Both handles are optional and stay nullopt when absent, so that no number has
                   // to serve as "none".
                   std::optional<std::int64_t> context = QueryNumber(request, "context");
                   std::optional<std::int64_t> subject = QueryNumber(request, "subject");
                   return asJson(
                       [context, subject](CWorkbench& w) { return w.Commands(context, subject); });
               }));

    // ---- edits ----
    server.Put(R"(/api/objects/(\d+)/values)", route([asJson, handleOf](const Request& request) {
                   std::int64_t handle = handleOf(request);
                   ::nlohmann::json body = Body(request);
                   std::optional<std::string> name = OptionalString(body, "name");
                   std::string value = String(body, "value");
                   std::optional<CWorkbench::FontFields> font;
                   auto fields = body.find("font");
                   // A font given as null is the same as none at all, in line with the other
                   // optional fields.
                   if (fields != body.end() && !fields->is_null()) {
                       if (!fields->is_object()) {
                           throw CApiError(400, "\"font\" must be an object");
                       }
                       // Height and weight are required, the other two default to 0, and all are
                       // passed on as text: a height of -12 and a weight of 400 become "-12",
                       // "400", "0" and "0".
                       font = CWorkbench::FontFields{
                           std::to_string(Integer(*fields, "height")),
                           std::to_string(Integer(*fields, "weight")),
                           std::to_string(OptionalInteger(*fields, "italic").value_or(0)),
                           std::to_string(OptionalInteger(*fields, "charset").value_or(0))};
                   }
                   return asJson([handle, name, value, font](CWorkbench& w) {
                       return w.SetValue(handle, name, value, font);
                   });
               }));
    server.Post(R"(/api/objects/(\d+)/children)", route([asJson, handleOf](const Request& request) {
                    std::int64_t handle = handleOf(request);
                    std::string name = String(Body(request), "name");
                    return asJson(
                        [handle, name](CWorkbench& w) { return w.AddChild(handle, name); });
                }));
    server.Post(R"(/api/objects/(\d+)/attributes)",
                route([asJson, handleOf](const Request& request) {
                    std::int64_t handle = handleOf(request);
                    ::nlohmann::json body = Body(request);
                    std::string name = String(body, "name");
                    // An attribute without a value and one with an empty value remain different
                    // here, as nullopt and "".
                    std::optional<std::string> value = OptionalString(body, "value");
                    return asJson([handle, name, value](CWorkbench& w) {
                        return w.AddAttribute(handle, name, value);
                    });
                }));
    server.Post(R"(/api/objects/(\d+)/rename)", route([asJson, handleOf](const Request& request) {
                    std::int64_t handle = handleOf(request);
                    std::string name = String(Body(request), "name");
                    return asJson([handle, name](CWorkbench& w) { return w.Rename(handle, name); });
                }));
    server.Delete(R"(/api/objects/(\d+))", route([asJson, handleOf](const Request& request) {
                      std::int64_t handle = handleOf(request);
                      return asJson([handle](CWorkbench& w) { return w.Remove(handle); });
                  }));
    server.Post(R"(/api/objects/(\d+)/move)", route([asJson, handleOf](const Request& request) {
                    std::int64_t handle = handleOf(request);
                    ::nlohmann::json body = Body(request);
                    // The target is named by its handle in the body, while the object to move
                    // comes from the path; both are integers, so a mix-up would not be noticed by
                    // the form check.
                    std::int64_t target = Integer(body, "target");
                    bool copy = Flag(body, "copy");
                    bool check = Flag(body, "check");
                    return asJson([handle, target, copy, check](CWorkbench& w) {
                        return w.Move(handle, target, copy, check);
                    });
                }));
    server.Post("/api/clipboard/copy", route([asJson](const Request& request) {
                    std::int64_t handle = Integer(Body(request), "handle");
                    return asJson(
                        [handle](CWorkbench& w) { return w.ClipboardCopy(handle, false); });
                }));
    // Cut and copy use the same method and differ only in its last argument.
    server.Post("/api/clipboard/cut", route([asJson](const Request& request) {
                    std::int64_t handle = Integer(Body(request), "handle");
                    return asJson(
                        [handle](CWorkbench& w) { return w.ClipboardCopy(handle, true); });
                }));
    server.Post("/api/clipboard/paste", route([asJson](const Request& request) {
                    std::int64_t target = Integer(Body(request), "target");
                    return asJson([target](CWorkbench& w) { return w.Paste(target); });
                }));
    server.Post("/api/undo", route([asJson](const Request&) {
                    return asJson([](CWorkbench& w) { return w.Undo(); });
                }));
    server.Post("/api/redo", route([asJson](const Request&) {
                    return asJson([](CWorkbench& w) { return w.Redo(); });
                }));

    // ---- commands, drag and drop ----
    server.Post(R"(/api/commands/(\d+))", route([asJson](const Request& request) {
                    std::int64_t id = Number(request.matches[1].str(), "the command");
                    // Must stand before the narrowing below: 4294967296 would turn into 0 and run
                    // a different command. It answers 404 because the path names something that
                    // cannot exist.
                    if (id > std::numeric_limits<std::uint32_t>::max()) {
                        throw CApiError(404, "no such command");
                    }
                    std::optional<std::int64_t> selected =
                        OptionalInteger(Body(request), "selected");
                    return asJson([id, selected](CWorkbench& w) {
                        return w.Command(static_cast<std::uint32_t>(id), selected);
                    });
                }));
    server.Post("/api/check", route([asJson](const Request& request) {
                    ::nlohmann::json body = Body(request);
                    std::optional<std::int64_t> selected = OptionalInteger(body, "selected");
                    // An absent list arrives as an empty one, so Check cannot tell the two apart.
                    std::vector<std::string> languages = Strings(body, "languages", "languages");
                    return asJson([selected, languages](CWorkbench& w) {
                        return w.Check(selected, languages);
                    });
                }));
    // Builds the parse step for both the drag and the drop, so that the two accept exactly the
    // same form; only the flag handed to Drag differs.
    auto dragRoute = [asJson](bool drop) {
        return [asJson, drop](const Request& request) {
            ::nlohmann::json body = Body(request);
            std::int64_t target = Integer(body, "target");
            bool fromPane = Flag(body, "fromPane");
            std::optional<std::int64_t> keyState = OptionalInteger(body, "keyState");
            // Limited to 16 bits before the cast to unsigned, where a negative number would become
            // a very large one. An absent key state counts as 0.
            if (keyState && (*keyState < 0 || *keyState > 0xFFFF)) {
                throw CApiError(400, "\"keyState\" is out of range");
            }
            std::vector<std::string> files = Strings(body, "files", "paths");
            auto keys = static_cast<std::uint32_t>(keyState.value_or(0));
            return asJson([target, files, fromPane, keys, drop](CWorkbench& w) {
                return w.Drag(target, files, fromPane, keys, drop);
            });
        };
    };
    server.Post("/api/drag", route(dragRoute(false)));
    server.Post("/api/drop", route(dragRoute(true)));

    // ---- the pane ----
    server.Get("/api/pane", route([asJson](const Request&) {
                   return asJson([](CWorkbench& w) { return w.Pane().Json(); });
               }));
    // One form check for three actions on an entry: 0 selects, 1 opens, and any other value begins
    // a drag. The number comes from the registrations below, not from the request.
    auto entryRoute = [asJson](int action) {
        return [asJson, action](const Request& request) {
            ::nlohmann::json body = Body(request);
            std::int64_t index = Integer(body, "index");
            std::int64_t generation = Integer(body, "generation");
            // The index must fit an int and the generation must not be negative, because both are
            // converted without a further check on the host thread.
            if (index < 0 || index > std::numeric_limits<int>::max() || generation < 0) {
                throw CApiError(400, "no such entry");
            }
            // Index and generation travel together, since an index has a meaning only within the
            // listing it was taken from.
            return asJson([action, index, generation](CWorkbench& w) {
                auto at = static_cast<int>(index);
                auto of = static_cast<std::uint64_t>(generation);
                return action == 0   ? w.Pane().Select(at, of)
                       : action == 1 ? w.Pane().OpenEntry(at, of)
                                     : w.Pane().BeginDrag(at, of);
            });
        };
    };
    server.Post("/api/pane/select", route(entryRoute(0)));
    server.Post("/api/pane/open", route(entryRoute(1)));
    server.Post("/api/pane/drag", route(entryRoute(2)));
    server.Post("/api/pane/up", route([asJson](const Request&) {
                    return asJson([](CWorkbench& w) { return w.Pane().Up(); });
                }));
    server.Post("/api/pane/type", route([asJson](const Request& request) {
                    std::int64_t index = Integer(Body(request), "filterIndex");
                    // The range starts at 1, so 0 is refused, and the upper bound makes the cast
                    // to 32 bits lossless.
                    if (index < 1 || index > 1000) {
                        throw CApiError(400, "\"filterIndex\" is out of range");
                    }
                    return asJson([index](CWorkbench& w) {
                        return w.Pane().SetType(static_cast<std::uint32_t>(index));
                    });
                }));
    server.Post("/api/pane/view", route([asJson](const Request& request) {
                    std::string view = String(Body(request), "view");
                    // Only the two exact words are known; anything else is refused rather than
                    // falling back to the list.
                    if (view != "list" && view != "thumbnails") {
                        throw CApiError(400, "\"view\" is list or thumbnails");
                    }
                    bool thumbnails = view == "thumbnails";
                    return asJson(
                        [thumbnails](CWorkbench& w) { return w.Pane().SetView(thumbnails); });
                }));
    server.Get(
        R"(/api/pane/thumbnails/(\d+))", route([](const Request& request) {
            std::int64_t index = Number(request.matches[1].str(), "the index");
            std::optional<std::int64_t> generation = QueryNumber(request, "generation");
            std::int64_t size = QueryNumber(request, "size").value_or(96);
            // The generation has no default, so a request without it is refused. The size is 96
            // when absent and must lie between 16 and 256, which also bounds the work one request
            // can cause.
            if (!generation || index > std::numeric_limits<int>::max() || size < 16 || size > 256) {
                throw CApiError(400, "give the generation, and a size of 16 to 256");
            }
            std::uint64_t of = static_cast<std::uint64_t>(*generation);
            // The picture's bytes become the body as they are, with status 200 and the PNG type.
            return std::function<Reply(CWorkbench&)>([index, of, size](CWorkbench& w) {
                return Reply{
                    200, w.Pane().Thumbnail(static_cast<int>(index), of, static_cast<int>(size)),
                    "image/png"};
            });
        }));

    // ---- the translation editor ----
    server.Get("/api/translation", route([asJson](const Request&) {
                   return asJson([](CWorkbench& w) { return w.Translation().Json(); });
               }));
    server.Put("/api/translation/cells", route([asJson](const Request& request) {
                   ::nlohmann::json body = Body(request);
                   std::int64_t row = Integer(body, "row");
                   std::string language = String(body, "language");
                   std::string text = String(body, "text");
                   return asJson([row, language, text](CWorkbench& w) {
                       return w.Translation().SetText(row, language, text);
                   });
               }));
    server.Post("/api/translation/languages", route([asJson](const Request& request) {
                    std::string language = String(Body(request), "language");
                    return asJson([language](CWorkbench& w) {
                        return w.Translation().AddLanguage(language);
                    });
                }));
    server.Post("/api/translation/save", route([asJson](const Request& request) {
                    std::optional<std::string> path = OptionalString(Body(request), "path");
                    return asJson([path](CWorkbench& w) {
                        // The path is resolved within the work on the host thread, where a refusal
                        // by InsideFolder is turned into a reply by call. Without a path, Save
                        // receives nullopt.
                        std::optional<std::string> inside;
                        if (path) {
                            inside = w.InsideFolder(*path);
                        }
                        return w.Translation().Save(inside);
                    });
                }));
    server.Post("/api/translation/close", route([asJson](const Request& request) {
                    bool discard = Flag(Body(request), "discard");
                    return asJson(
                        [discard](CWorkbench& w) { return w.Translation().Close(discard); });
                }));

    // ---- events ----
    server.Get("/api/events", [this](const Request&, Response& response) {
        std::shared_ptr<CEvents::CSubscription> subscription = events.Subscribe();
        // A null subscription means that no place is free; it is answered before the stream
        // begins, while the status can still be set.
        if (subscription == nullptr) {
            SendError(response, 503, "too many event streams are open");
            return;
        }
        // The library stores the provider and calls it repeatedly, so the flag has to live outside
        // a single call. The captured subscription likewise lives as long as the provider does.
        auto first = std::make_shared<bool>(true);
        response.set_header("Cache-Control", "no-store");
        // The content has no known length: the provider is called again after each piece until it
        // reports the end or returns false.
        response.set_chunked_content_provider(
            "text/event-stream", [subscription, first](std::size_t, httplib::DataSink& sink) {
                std::string text;
                if (*first) {
                    *first = false;
                    // Sent without waiting for an event, so that the page learns at once that its
                    // stream is open.
                    text = FormatEvent({"hello", "{}"});
                } else {
                    std::optional<Event> event = subscription->Next(kPingInterval);
                    // The end comes only when the hub is closed and no event was returned. An
                    // event still waiting, such as the shutdown notice, is sent first.
                    if (subscription->Closed() && !event) {
                        sink.done();
                        return true;
                    }
                    // A line that begins with a colon is a comment in an event stream and is
                    // ignored by the page; it is sent only to find out whether the page is still
                    // there.
                    text = event ? FormatEvent(*event) : std::string(": ping\n\n");
                }
                // False tells the library to drop the connection, which releases the worker thread
                // and the subscription.
                return sink.is_writable() && sink.write(text.data(), text.size());
            });
    });

    // ---- the page's other files; last, so that every route above comes first ----
    server.Get(R"(/(.+))", [this](const Request& request, Response& response) {
        const std::string path = request.matches[1].str();
        // An unknown call gets a message about the call and is not looked up as a file, where the
        // answer would speak of a missing page.
        if (path.rfind("api/", 0) == 0) {
            SendError(response, 404, "no such call: " + request.path);
            return;
        }
        ServePage(path, false, &response);
    });
}

} // namespace workbench
