// What a call of the API answers, and how a refusal is raised on the host thread.
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace workbench {

struct Reply {
    int status = 200;
    std::string body;
    std::string type = "application/json";

    static Reply Json(const nlohmann::json& value, int status = 200) {
        return {status, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                "application/json"};
    }
};

// A refused call: the status, the message that says what was wrong, and fields that let the
// page act on it ({"unsaved": true} and the like). Nothing was changed.
class CApiError : public std::runtime_error {
public:
    CApiError(int code, const std::string& message, nlohmann::json more = nlohmann::json::object())
        : std::runtime_error(message), status(code), extra(std::move(more)) {}
    Reply ToReply() const {
        nlohmann::json body = extra.is_object() ? extra : nlohmann::json::object();
        body["error"] = what();
        return Reply::Json(body, status);
    }
    int status;
    nlohmann::json extra;
};

} // namespace workbench
