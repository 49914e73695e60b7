// What every verb of one run shares: the settings of the command line, the plug-in (loaded once
// per process, when the first verb needs it) and the terminal as the host's ui.
#pragma once

#include "Output.h"
#include "navdovhost/Document.h"
#include "navdovhost/Edit.h"
#include "navdovhost/PlugIn.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace navdov {

// Message boxes go to standard error as "navdov: <line>" (with --json they are only in the
// JSON document); beeps ring the bell when standard error is a terminal.
class CTerminalUi final : public navdovhost::IHostUi {
public:
    bool quiet = false;
    int MessageBox(const navdovhost::Message& message, std::uint32_t style,
                   std::uint32_t helpId) override;
    void Beep(std::uint32_t type) override;
};

class CContext {
public:
    explicit CContext(navdovhost::PlugInOptions settings) : options(std::move(settings)) {}
    ~CContext();
    CContext(const CContext&) = delete;
    CContext& operator=(const CContext&) = delete;

    // The plug-in, loaded on first use; throws CFailure (exit 2) when it cannot be loaded.
    navdovhost::CPlugIn& PlugIn();
    // Whether --json was given: messages then go into the JSON document, not to standard
    // error.
    bool json = false;
    void SetJson(bool on) {
        json = on;
        ui.quiet = on;
    }

    // Opens a document; throws CFailure with the reason when it cannot be read. The messages of
    // the open go to result. "-" opened without holding the lock (the viewing verbs) reads
    // standard input, as a document in the folder navdov started in. The check's messages name
    // their objects' paths for the JSON document only, and never without messagePaths (for a
    // verb that checks again before it reports).
    std::unique_ptr<navdovhost::CDocument> Open(const std::string& file, navdovhost::Hold hold,
                                                Result& result, const std::string& label = {},
                                                bool messagePaths = true);
    // Opens a document that the verb only looks at, as Open without the lock does: it is never
    // saved, so its bytes are not hashed as they are read.
    std::unique_ptr<navdovhost::CDocument> View(const std::string& file, Result& result,
                                                const std::string& label = {});

    // An edit verb on one file: opens it with the lock held, runs the edit, saves unless it
    // failed, and reports; the exit status of the whole.
    ExitCode EditFile(const std::string& file,
                      const std::function<navdovhost::Edit(navdovhost::CDocument&)>& edit);

    // Reports a result of a verb on a document: standard error, or with --json a JSON document
    // on standard output with the messages and the objects concerned.
    ExitCode Finish(const Result& result, const std::string& label, navdovhost::CDocument* document,
                    const std::vector<std::string>& shown = {});

private:
    std::unique_ptr<navdovhost::CDocument> OpenWith(const std::string& file,
                                                    navdovhost::OpenOptions open, Result& result);

    navdovhost::PlugInOptions options;
    // Standard input, read once when "-" is first opened.
    std::optional<std::string> standardInput;
    std::string startFolder = navdovhost::AbsolutePath(".");
    CTerminalUi ui;
    std::unique_ptr<navdovhost::CPlugIn> plugIn;
};

// The exact paths of the objects, from one walk of the document; objects no longer in it are
// left out.
std::vector<std::string> PathsOf(CDovXMLConfig* root, const std::vector<CDovXMLObj*>& objects);

} // namespace navdov
