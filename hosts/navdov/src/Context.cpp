/*
 * Carries a verb from its file name to its exit status: the plug-in is loaded on demand, the
 * document is opened through it, and the result is reported as text or JSON. Open and View differ
 * only in their options and meet in OpenWith, which throws when a document cannot be read.
 * EditFile runs the whole sequence of locked open, edit, save and report, and turns a failed open
 * into a reported result instead of letting the exception through.
 */
#include "Context.h"

#include "navdovhost/ObjectPath.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <unordered_map>

namespace navdov {

// Prints the message line by line, dropping a carriage return at a line's end and skipping blank
// lines: "a\r\n\r\nb" gives "navdov: a" and "navdov: b". When quiet is set the text is taken as
// empty and the loop does not run.
int CTerminalUi::MessageBox(const navdovhost::Message& message, std::uint32_t /*style*/,
                            std::uint32_t /*helpId*/) {
    std::string_view text = quiet ? std::string_view() : std::string_view(message.text);
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.find_first_not_of(" \t") != std::string_view::npos) {
            std::cerr << "navdov: " << line << '\n';
        }
        // The test for npos is needed to end the loop: npos + 1 wraps to 0, and substr(0) would
        // give the same text again.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return 1; // IDOK: the only button of the plug-in's messages
}

void CTerminalUi::Beep(std::uint32_t /*type*/) {
    if (ErrorIsTerminal()) {
        std::cerr << '\a' << std::flush;
    }
}

CContext::~CContext() = default;

navdovhost::CPlugIn& CContext::PlugIn() {
    if (plugIn == nullptr) {
        Result result;
        plugIn = navdovhost::CPlugIn::Load(options, ui, result);
        // Nothing is stored on failure, so a later call tries the load again.
        if (plugIn == nullptr) {
            throw Unusable(result.messages.empty() ? "the plug-in could not be loaded"
                                                   : result.messages.front().text);
        }
        // navdov ends when its verb is done: the last document's tree goes with the process.
        plugIn->LeaveTreesToProcessEnd(true);
    }
    return *plugIn;
}

std::unique_ptr<navdovhost::CDocument> CContext::Open(const std::string& file,
                                                      navdovhost::Hold hold, Result& result,
                                                      const std::string& label, bool messagePaths) {
    navdovhost::OpenOptions open;
    open.hold = hold;
    open.label = label;
    // Only the JSON document shows the paths of the check's messages: text output goes without
    // the walk that finds them.
    open.messagePaths = messagePaths && json;
    return OpenWith(file, std::move(open), result);
}

std::unique_ptr<navdovhost::CDocument> CContext::View(const std::string& file, Result& result,
                                                      const std::string& label) {
    navdovhost::OpenOptions open;
    open.label = label;
    open.messagePaths = json;
    open.viewOnly = true;
    return OpenWith(file, std::move(open), result);
}

std::unique_ptr<navdovhost::CDocument>
CContext::OpenWith(const std::string& file, navdovhost::OpenOptions open, Result& result) {
    std::string path = file;
    // Only an open without a hold takes "-" as standard input; with a lock it is an ordinary file
    // name.
    if (file == "-" && open.hold == navdovhost::Hold::Nothing) {
        // The stream is at its end after the first read, so a second "-" in the same run gets the
        // kept text.
        if (!standardInput.has_value()) {
            standardInput.emplace((std::istreambuf_iterator<char>(std::cin)),
                                  std::istreambuf_iterator<char>());
        }
        // A pointer to the member, not to a local, so the text lasts as long as this context.
        open.content = &*standardInput;
        // startFolder was fixed when the context was built, so a later change of the current
        // directory does not move this document.
        path = (std::filesystem::path(startFolder) / "-").string();
        if (open.label.empty()) {
            open.label = file;
        }
    }
    // Collected apart from result, so that a failed open leaves the caller's messages as they
    // were.
    Result opened;
    std::unique_ptr<navdovhost::CDocument> document =
        navdovhost::CDocument::Open(PlugIn(), path, open, opened);
    if (document == nullptr) {
        throw Unusable(opened.messages.empty() ? file + ": cannot be read"
                                               : opened.messages.back().text);
    }
    result.Merge(std::move(opened));
    return document;
}

std::vector<std::string> PathsOf(CDovXMLConfig* root, const std::vector<CDovXMLObj*>& objects) {
    std::unordered_map<const CDovXMLObj*, std::string> paths =
        navdovhost::ExactPaths(root, objects);
    std::vector<std::string> found;
    for (const CDovXMLObj* object : objects) {
        // The lookup adds an empty path for an object that the walk did not find, and this test
        // then leaves it out. The found paths keep the order of objects.
        if (!paths[object].empty()) {
            found.push_back(paths[object]);
        }
    }
    return found;
}

// The list in shown matters for text output only, where it goes to Report; the JSON document is
// built from the whole result. Its objects array is empty when there is no document or the
// document has no root.
ExitCode CContext::Finish(const Result& result, const std::string& label,
                          navdovhost::CDocument* document, const std::vector<std::string>& shown) {
    if (json) {
        Json out = StatusJson(label, result.status);
        out["messages"] = MessagesJson(result);
        out["objects"] = document != nullptr && document->Root() != nullptr
                             ? Json(PathsOf(document->Root(), result.objects))
                             : Json::array();
        PrintJson(out);
    } else {
        Report(result, label, shown);
    }
    return ExitOf(result.status);
}

ExitCode CContext::EditFile(const std::string& file,
                            const std::function<navdovhost::Edit(navdovhost::CDocument&)>& edit) {
    Result result;
    std::unique_ptr<navdovhost::CDocument> document;
    try {
        // The check of the open is repeated by the save, and only the read's own warnings
        // count here: its messages need no paths.
        document = Open(file, navdovhost::Hold::Lock, result, {}, false);
    } catch (const CFailure& failure) {
        return Finish(navdovhost::Outcome(Status::Failed, failure.what()), file, nullptr);
    }
    // The later checks are reported: their messages name their nodes in JSON.
    document->SetMessagePaths(json);
    // Starts from a fresh status: of the open, only the host's own messages are carried over.
    Result warnings;
    for (const navdovhost::Message& message : result.messages) {
        if (message.source == navdovhost::Source::Host) {
            warnings.messages.push_back(message);
        }
    }
    navdovhost::Edit done = edit(*document);
    warnings.Merge(std::move(done.result));
    // A failed edit stops here, before the save, and the document is released. Finish still gets
    // it, to look up the paths of the objects concerned.
    if (!navdovhost::Done(warnings.status)) {
        document->Release();
        return Finish(warnings, file, document.get());
    }
    // Taken before the save, so that it holds only what the open and the edit have said.
    std::vector<std::string> shown = TextsOf(warnings);
    Result saved = document->Save();
    // A change the plug-in reported already (the path commands) is not repeated by the save.
    Result all = warnings;
    for (navdovhost::Message& message : saved.messages) {
        // Messages are compared by their exact text. The list does not grow in the loop, so two
        // equal messages of the save itself both stay.
        bool repeated = std::find(shown.begin(), shown.end(), message.text) != shown.end();
        if (!repeated) {
            all.messages.push_back(std::move(message));
        }
    }
    all.status = navdovhost::Worse(warnings.status, saved.status);
    // The status of a failed save replaces the combined one, so an earlier warning cannot decide
    // the exit status. The objects reported remain those of the edit.
    if (!navdovhost::Done(saved.status)) {
        all.status = saved.status;
    }
    return Finish(all, file, document.get());
}

} // namespace navdov
