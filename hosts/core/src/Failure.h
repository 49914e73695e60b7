// Inside the host core: an operation that cannot go on throws CFailure, which the public entry
// point turns into its result. Also the small host-side objects the exports take.
#pragma once

#include "navdovconfig/NavDovConfig.h"
#include "navdovhost/Document.h"
#include "navdovhost/Result.h"
#include "navdovhost/Text.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace navdovhost {

class CFailure : public std::runtime_error {
public:
    CFailure(Status status, const std::string& message, std::string objectPath = {})
        : std::runtime_error(message), code(status), path(std::move(objectPath)) {}
    Status Code() const { return code; }
    Result ToResult() const { return Outcome(code, what(), path); }

private:
    Status code;
    std::string path;
};

// A refusal of the plug-in or a request the document does not allow; nothing was changed.
inline CFailure Refused(const std::string& message, std::string objectPath = {}) {
    return CFailure(Status::Refused, message, std::move(objectPath));
}
// A file or request that cannot be handled.
inline CFailure Unusable(const std::string& message, std::string objectPath = {}) {
    return CFailure(Status::Failed, message, std::move(objectPath));
}

// The export, or a failure naming it when the plug-in lacks it.
template <typename F> F Need(F function, const char* name) {
    if (function == nullptr) {
        throw Unusable(std::string("this plug-in does not provide ") + name);
    }
    return function;
}

// The command-state object of one command: records the plug-in's decision.
class CCommandState final : public ICommandState {
public:
    explicit CCommandState(std::uint32_t command) : id(command) {}
    std::uint32_t GetId() const override { return id; }
    void Enable(bool enabled) override { decision = enabled; }
    std::optional<bool> Decision() const { return decision; }

private:
    std::uint32_t id;
    std::optional<bool> decision;
};

// A drag of files from the file system: the list of dropped files and nothing else.
class CFileDragData final : public IDragData {
public:
    explicit CFileDragData(std::vector<std::u16string> dropped) : files(std::move(dropped)) {}
    bool IsDataAvailable(std::uint16_t format) const override {
        return format == CF_HDROP && !files.empty();
    }
    bool GetDroppedFiles(std::vector<std::u16string>& out) const override {
        if (files.empty()) {
            return false;
        }
        out = files;
        return true;
    }

private:
    std::vector<std::u16string> files;
};

// Runs the operation and turns a failure into its result.
template <typename F> Result Guarded(F&& operation) {
    try {
        return operation();
    } catch (const CFailure& failure) {
        return failure.ToResult();
    }
}

} // namespace navdovhost
