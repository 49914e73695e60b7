// One run of a verb on one document: the loaded plug-in and the open document, released in the
// right order (the document first, then the plug-in).
#pragma once

#include "Documents.h"
#include "Hosting.h"
#include "Output.h"

#include <memory>
#include <string>
#include <vector>

namespace navdov {

struct CSession {
    explicit CSession(const HostOptions& options) : host(options) {}
    CPlugInHost host;
    std::unique_ptr<CDocument> document;

    CDovXMLConfig* Root() const { return document->Root(); }
    // OnPlugInCommand with the document as root.
    int Command(std::uint32_t id, CDovXMLObj* selected, CDovXMLObj* item = nullptr);
    // The plug-in's current messages (GetErrorString), one per line.
    std::vector<std::string> ErrorMessages() const;
    // Saves, shows the messages of the save on standard error and returns Problems when there
    // were any. Messages already shown (in shown) are not repeated.
    ExitCode SaveAndReport(const std::vector<std::string>& shown = {});
    // Refuses a verb unless the plug-in enables the command for the selection.
    void Require(std::uint32_t id, CDovXMLObj* context, CDovXMLObj* subject,
                 const std::string& refusal) const;
};

// Shows messages with the document's label as prefix.
void ShowMessages(const CDocument& document, const std::vector<std::string>& messages);

} // namespace navdov
