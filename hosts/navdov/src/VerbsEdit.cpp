// The verbs that edit a navigation: add, add-attr, set, rename, remove, copy, move and drop.
// Each runs one edit of the host core on the file, under the lock from the read to the save.
#include "Context.h"
#include "Verbs.h"
#include "navdovhost/Edit.h"

namespace navdov {

using navdovhost::CDocument;

ExitCode RunAdd(CContext& context, const EditArgs& args) {
    return context.EditFile(args.file, [&](CDocument& document) {
        return navdovhost::AddObject(document, args.object, args.name);
    });
}

ExitCode RunAddAttribute(CContext& context, const EditArgs& args) {
    return context.EditFile(args.file, [&](CDocument& document) {
        return navdovhost::AddAttribute(document, args.object, args.name,
                                        args.hasValue ? std::optional<std::string>(args.value)
                                                      : std::nullopt);
    });
}

ExitCode RunSet(CContext& context, const EditArgs& args) {
    return context.EditFile(args.file, [&](CDocument& document) {
        return navdovhost::SetValue(document, args.object, args.name, args.value);
    });
}

ExitCode RunRename(CContext& context, const EditArgs& args) {
    return context.EditFile(args.file, [&](CDocument& document) {
        return navdovhost::Rename(document, args.object, args.name);
    });
}

ExitCode RunRemove(CContext& context, const EditArgs& args) {
    return context.EditFile(
        args.file, [&](CDocument& document) { return navdovhost::Remove(document, args.object); });
}

ExitCode RunCopy(CContext& context, const EditArgs& args, bool move) {
    return context.EditFile(args.file, [&](CDocument& document) {
        return navdovhost::CopyTo(document, args.object, args.target, move);
    });
}

std::vector<std::string> DroppedFiles(const std::vector<std::string>& screens) {
    // A drag from a file browser carries full paths; a Windows-form path is passed as it is.
    std::vector<std::string> files;
    for (const std::string& screen : screens) {
        bool windowsForm =
            screen.find('\\') != std::string::npos || (screen.size() >= 2 && screen[1] == ':');
        files.push_back(windowsForm ? screen : navdovhost::AbsolutePath(screen));
    }
    return files;
}

ExitCode RunDrop(CContext& context, const DropArgs& args) {
    std::vector<std::string> files = DroppedFiles(args.screens);
    return context.EditFile(args.file, [&](CDocument& document) {
        return navdovhost::Drop(document, args.target, files);
    });
}

ExitCode RunPaths(CContext& context, const std::string& file, bool relative) {
    return context.EditFile(
        file, [&](CDocument& document) { return navdovhost::RewritePaths(document, relative); });
}

} // namespace navdov
