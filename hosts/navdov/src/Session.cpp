/*
 * Runs plug-in commands on the session's open document and turns the messages of a save into lines
 * on standard error and an exit status. Command and SaveAndReport dereference document without a
 * check, so it must be set before either is called.
 */
#include "Session.h"

#include <algorithm>
#include <iostream>

namespace navdov {

void ShowMessages(const CDocument& document, const std::vector<std::string>& messages) {
    for (const std::string& message : messages) {
        std::cerr << document.Label() << ": " << message << '\n';
    }
}

int CSession::Command(std::uint32_t id, CDovXMLObj* selected, CDovXMLObj* item) {
    auto command = host.Need(host.Exports().OnPlugInCommand, "OnPlugInCommand");
    return command(static_cast<int>(id), Root(), selected, item);
}

std::vector<std::string> CSession::ErrorMessages() const {
    return SplitMessages(Narrow(host.Need(host.Exports().GetErrorString, "GetErrorString")()));
}

// The status is judged on all the messages of the save, not on the fresh ones: if its one message
// is already in shown, nothing is printed and the result is still Problems.
ExitCode CSession::SaveAndReport(const std::vector<std::string>& shown) {
    std::vector<std::string> messages = document->Save();
    std::vector<std::string> fresh;
    for (const std::string& message : messages) {
        if (std::find(shown.begin(), shown.end(), message) == shown.end()) {
            fresh.push_back(message);
        }
    }
    ShowMessages(*document, fresh);
    return messages.empty() ? ExitCode::Ok : ExitCode::Problems;
}

void CSession::Require(std::uint32_t id, CDovXMLObj* context, CDovXMLObj* subject,
                       const std::string& refusal) const {
    if (!host.IsEnabled(id, context, subject)) {
        throw Refused(refusal + "; the file was not changed");
    }
}

} // namespace navdov
