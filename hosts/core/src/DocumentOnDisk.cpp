// A document and its file while a long-running host keeps it open: changes of other programs
// are noticed before a save, and the user may take them as read (to save over them) or save
// under another name.
#include "navdovhost/Document.h"

namespace navdovhost {

FileStamp StampOfFile(const std::string& path, int& error);
bool SameFileContent(const FileStamp& a, const FileStamp& b);

bool CDocument::ChangedOnDisk() const {
    int error = 0;
    FileStamp now = StampOfFile(path, error);
    return error != 0 || !SameFileContent(now, stamp);
}

void CDocument::AcceptDiskState() {
    int error = 0;
    FileStamp now = StampOfFile(path, error);
    if (error == 0) {
        stamp = now;
    }
}

void CDocument::Retarget(const std::string& newPath, const std::string& newLabel) {
    path = AbsolutePath(newPath);
    label = newLabel.empty() ? newPath : newLabel;
    AcceptDiskState();
}

void CDocument::Retarget(const std::string& newPath, const std::string& newLabel,
                         const FileStamp& read) {
    path = AbsolutePath(newPath);
    label = newLabel.empty() ? newPath : newLabel;
    stamp = read;
}

} // namespace navdovhost
