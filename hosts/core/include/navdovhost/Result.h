// What every operation of the host core gives back: a status, the messages (each with the
// plug-in's string id when it is known, the exact path of the object it names, and its text)
// and the objects concerned. Nothing here prints; the host decides where results go.
#pragma once

#include <string>
#include <vector>

class CDovXMLObj;

namespace navdovhost {

// The outcome of an operation, from best to worst for "done"; Refused and Failed changed
// nothing.
enum class Status : int {
    Ok = 0,       // done; the document has no problems
    Problems = 1, // done, but the document has problems (the messages say which)
    Failed = 2,   // the file or the request could not be handled; nothing changed
    Refused = 3,  // the plug-in or the document refused the request; nothing changed
};

// Whether the status stands for a request that was carried out.
inline bool Done(Status status) {
    return status == Status::Ok || status == Status::Problems;
}

// The worse of two statuses: a failure over a refusal over problems over ok.
inline Status Worse(Status a, Status b) {
    auto rank = [](Status s) {
        switch (s) {
        case Status::Ok:
            return 0;
        case Status::Problems:
            return 1;
        case Status::Refused:
            return 2;
        case Status::Failed:
            return 3;
        }
        return 3;
    };
    return rank(a) >= rank(b) ? a : b;
}

// Where a message comes from.
enum class Source : int {
    Host = 0,   // the host core (paths, files, refusals of the request)
    PlugIn = 1, // a text of the plug-in: its check of the document, its command's messages
    Box = 2,    // a line of a message box the plug-in showed (the host's ui has shown it)
};

struct Message {
    Source source = Source::Host;
    // The plug-in's string id of the message, 0 when it is not one of the plug-in's.
    unsigned stringId = 0;
    // The exact path of the object the message names, empty when it names none.
    std::string objectPath;
    // The text, one line, in the plug-in's language.
    std::string text;
};

struct Result {
    Status status = Status::Ok;
    std::vector<Message> messages;
    // The objects the operation made, changed or found, in order (for an edit: the object
    // concerned first).
    std::vector<CDovXMLObj*> objects;

    bool Ok() const { return Done(status); }
    // Adds a host message.
    Result& Say(std::string text, std::string objectPath = {}) {
        messages.push_back({Source::Host, 0, std::move(objectPath), std::move(text)});
        return *this;
    }
    // Merges another result: its messages and objects follow, the worse status counts.
    Result& Merge(Result other) {
        status = Worse(status, other.status);
        for (Message& m : other.messages) {
            messages.push_back(std::move(m));
        }
        for (CDovXMLObj* o : other.objects) {
            objects.push_back(o);
        }
        return *this;
    }
};

// A result with one host message.
inline Result Outcome(Status status, std::string text, std::string objectPath = {}) {
    Result result;
    result.status = status;
    result.Say(std::move(text), std::move(objectPath));
    return result;
}

} // namespace navdovhost
