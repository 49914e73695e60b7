// A project folder with screens and a navigation made from them, and the workbench server on a
// free port of 127.0.0.1 serving it in this process, with an HTTP client that carries the
// token.
#pragma once

#include "Server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace workbenchtest {

using nlohmann::json;

// NOLINTNEXTLINE(bugprone-exception-escape): a JSON value's members may throw, as in any test
struct Answer {
    int status = 0; // 0: no answer (the connection failed)
    json body;
    std::string raw;
    std::string type;
};

class WorkbenchTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the server; tests that need other settings call it again after Stop.
    void Start(workbench::ServerOptions options = {});
    void Stop();

    // Calls with the token; body null sends "{}" for POST, PUT and DELETE.
    Answer Call(const std::string& method, const std::string& path,
                const std::optional<json>& body = std::nullopt,
                const httplib::Headers& headers = {});
    Answer Get(const std::string& path) { return Call("GET", path); }
    Answer Post(const std::string& path, const json& body = json::object()) {
        return Call("POST", path, body);
    }
    Answer Put(const std::string& path, const json& body) { return Call("PUT", path, body); }

    // Opens nav.xml; the root's handle.
    std::int64_t OpenNav();
    // The handle of the child of parent named name in the tree; fails the test when none.
    std::int64_t Child(std::int64_t parent, const std::string& name);
    // The value of the attribute of the object.
    std::string Value(std::int64_t object, const std::string& attribute);
    std::string NavBytes() const;

    std::string folder;  // the project folder
    std::string outside; // a folder beside it
    std::unique_ptr<workbench::CServer> server;
    std::unique_ptr<httplib::Client> client;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

} // namespace workbenchtest
