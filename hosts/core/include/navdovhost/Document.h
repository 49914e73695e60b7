// Documents as a host handles them: open (read, then OnOpen), new (OnNew) and save (OnSave, the
// safe write, OnSaveComplete), with the configuration-file lock and a check that nobody else
// changed the file since it was read.
//
// Lost updates: a document remembers what it read (size, modification time and a hash of the
// content). Save takes the lock (or uses the one the document holds), compares the file with
// what was read and refuses, changing nothing, when another program changed it meanwhile. An
// edit that must not interleave with other processes' edits opens with Hold::Lock: the lock is
// then held from before the read until the save (or Release) is complete. A long-running host
// opens without holding it and relies on the check.
#pragma once

#include "navdovhost/PlugIn.h"
#include "navdovhost/Result.h"
#include "objmodel/DovXML.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDovFileHandShakeIO;

namespace navdovhost {

class CFolderLock;

// The absolute, lexically normal form of a path. The plug-in's walk changes the current
// directory, so every path is fixed before the first document opens.
std::string AbsolutePath(const std::string& path);

// The text of an errno value, as strerror gives it in the C locale.
std::string ErrorText(int error);

// What a file held when it was read or written: enough to tell that someone else replaced or
// rewrote it.
struct FileStamp {
    bool exists = false;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::uint64_t hash = 0;
    bool operator==(const FileStamp& other) const {
        return exists == other.exists && size == other.size && mtimeNs == other.mtimeNs &&
               hash == other.hash;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

enum class Hold {
    Nothing, // take the lock only for the read and for the save
    Lock,    // hold the lock from before the read until Save or Release
};

struct OpenOptions {
    std::string label; // names the file in messages; empty: the path as given
    Hold hold = Hold::Nothing;
    // The file's bytes when they were read already (standard input); the path then only says
    // where the document lives. Such a document has no file to save back to.
    const std::string* content = nullptr;
    // Whether the messages of the document's checks name the exact paths of their nodes (the
    // open's, and later ones until SetMessagePaths). A host that shows no paths, or checks
    // again before it shows anything, leaves them out.
    bool messagePaths = true;
    // The document is only looked at, never saved: its bytes are not hashed as they are read
    // (its stamp has the file's size and time, no hash), and Save refuses it.
    bool viewOnly = false;
};

class CDocument {
public:
    // Reads the file and hands the tree to OnOpen. On failure (missing, not a regular file,
    // unreadable, not well-formed) the result's status is Failed and no document is given.
    // The result holds the read warnings and the plug-in's messages of the check.
    static std::unique_ptr<CDocument> Open(CPlugIn& plugIn, const std::string& path,
                                           const OpenOptions& options, Result& result);
    // A new document for the path, filled by OnNew; nothing is written yet. Save refuses to
    // replace a file that was created or changed after this call.
    static std::unique_ptr<CDocument> New(CPlugIn& plugIn, const std::string& path,
                                          const OpenOptions& options, Result& result);
    ~CDocument();
    CDocument(const CDocument&) = delete;
    CDocument& operator=(const CDocument&) = delete;

    CDovXMLConfig* Root() const { return root.get(); }
    CPlugIn& PlugIn() const { return plugIn; }
    // The absolute path of the file.
    const std::string& Path() const { return path; }
    // The file as the user named it, for messages.
    const std::string& Label() const { return label; }
    // The plug-in's messages of the open (or of the last save); empty when the document is
    // valid.
    const std::vector<Message>& CheckMessages() const { return checkMessages; }
    // The reader stopped building before the end: saving would drop the rest of the file, and
    // Save refuses.
    bool Incomplete() const { return incomplete; }
    // The file as it was read or last saved.
    const FileStamp& Stamp() const { return stamp; }
    // Whether the document holds the configuration-file lock now.
    bool HoldsLock() const;

    // Saves the document to its path: OnSave, the conflict check under the lock, the safe write,
    // OnSaveComplete. Status Problems when the plug-in's check found problems (the file is
    // saved all the same), Failed when it was not written (the old file then stays as it was,
    // and the message says so only when that is what the file holds). Releases a held lock.
    Result Save();
    // The plug-in's check of the document as it would be saved (OnSave), without writing:
    // status Problems with its messages, or Ok.
    Result Check();
    // Releases a held lock without saving.
    void Release();
    // Whether the messages of the checks from now on (Check, Save) name their nodes' paths.
    void SetMessagePaths(bool on) { messagePaths = on; }
    // Tells the plug-in where a new document will live before its first save (as an open
    // does), so that dropped files are kept relative to its folder.
    void Announce();
    // Puts another tree in the document's place (a host's revert to a copy it kept); every
    // object of the old tree is gone afterwards.
    void ReplaceRoot(std::unique_ptr<CDovXMLConfig> newRoot) { root = std::move(newRoot); }

    // For a host that keeps the document open while others may change its file
    // (DocumentOnDisk.cpp): whether the file no longer holds what was read or last saved; taking
    // what it holds now as read, so that the next Save writes over it (the user said so); and
    // saving under another path from now on.
    bool ChangedOnDisk() const;
    void AcceptDiskState();
    void Retarget(const std::string& newPath, const std::string& newLabel);
    // Back to a path whose stamp the host kept, after a save under another name failed.
    void Retarget(const std::string& newPath, const std::string& newLabel, const FileStamp& read);

private:
    CDocument(CPlugIn& owner, std::string file, std::string name);
    static std::unique_ptr<CDocument> Make(CPlugIn& plugIn, const std::string& path,
                                           const OpenOptions& options);
    // Takes the configuration-file lock for the read, and the folder's lock as well when the
    // document must hold a lock (Hold::Lock) that the configuration-file lock could not give.
    std::unique_ptr<CDovFileHandShakeIO> TakeReadLock(Hold hold);
    // The tree the checks' messages take their paths from, or null for none.
    CDovXMLConfig* MessageRoot() const { return messagePaths ? root.get() : nullptr; }

    CPlugIn& plugIn;
    std::string path;
    std::string label;
    std::unique_ptr<CDovXMLConfig> root;
    std::vector<Message> checkMessages;
    bool incomplete = false;
    bool messagePaths = true;
    bool viewOnly = false;
    FileStamp stamp;
    std::unique_ptr<CDovFileHandShakeIO> lock;
    // The folder's lock, held from the read when the configuration-file lock could not be had.
    std::unique_ptr<CFolderLock> folderLock;
};

} // namespace navdovhost
