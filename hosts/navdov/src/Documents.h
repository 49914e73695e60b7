// Documents as the host handles them: open (read, then OnOpen), new (OnNew) and save (OnSave,
// the safe write, OnSaveComplete).
#pragma once

#include "Hosting.h"

#include <memory>
#include <string>
#include <vector>

namespace navdov {

// The absolute, lexically normal form of a path given on the command line. The plug-in's walk
// changes the current directory, so every path is fixed before the first document opens.
std::string AbsolutePath(const std::string& path);

class CDocument {
public:
    // Reads the file and hands the tree to OnOpen. Throws CFailure (exit status 2) when the file
    // cannot be read: missing, unreadable, not well-formed.
    // The label names the file in messages; empty means the path as given.
    static std::unique_ptr<CDocument> Open(CPlugInHost& host, const std::string& path,
                                           const std::string& label = {});
    // A new document for the path, filled by OnNew; nothing is written yet.
    static std::unique_ptr<CDocument> New(CPlugInHost& host, const std::string& path);

    CDovXMLConfig* Root() const { return root.get(); }
    // The absolute path of the file.
    const std::string& Path() const { return path; }
    // The path as the user gave it, for messages.
    const std::string& Label() const { return label; }
    // The messages of OnOpen, one per line; empty when the document is valid.
    const std::vector<std::string>& OpenMessages() const { return openMessages; }
    // The host's own warnings about the file (no navigation in it, parts not read).
    const std::vector<std::string>& ReadWarnings() const { return readWarnings; }
    // The reader stopped building before the end: saving would drop the rest of the file.
    bool Incomplete() const { return incomplete; }

    // Saves the document to its path: OnSave (its messages returned and shown), the safe write,
    // OnSaveComplete. Throws CFailure when the file cannot be written; the old file then stays.
    std::vector<std::string> Save();

private:
    CDocument(CPlugInHost& owner, std::string file, std::string name);

    CPlugInHost& host;
    std::string path;
    std::string label;
    std::unique_ptr<CDovXMLConfig> root;
    std::vector<std::string> openMessages;
    std::vector<std::string> readWarnings;
    bool incomplete = false;
};

} // namespace navdov
