// The edit operations of a host, as the workbench's edit commands: each is allowed only where
// the plug-in enables the command it stands for. Each works on an open document, changes
// nothing when it fails or is refused, and gives back its result and a record that takes the
// change back, at a cost in proportion to the change.
#pragma once

#include "navdovhost/Document.h"
#include "navdovhost/Result.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace navdovhost {

// Takes one change back. The record owns what the change detached (a removed subtree), so the
// objects' addresses stay valid for as long as the record lives.
class IUndo {
public:
    virtual ~IUndo() = default;
    // Restores the document as it was before the change. Valid only while the changes made
    // after it have been undone first (undo in reverse order).
    virtual Result Undo(CDocument& document) = 0;
};

// The name the first version of this header gave it.
using CUndo = IUndo;

struct Edit {
    Result result;
    std::unique_ptr<IUndo> undo; // null when nothing changed
};

// A new node (under "/" or a node) or computer filter (under NODE/ComputerIncludeList).
Edit AddObject(CDocument& document, const std::string& parentPath, const std::string& name);
// A project-wide attribute ("/"), a variable (a node) or a script argument
// (NODE/ScriptArguments), with its value when one is given.
Edit AddAttribute(CDocument& document, const std::string& objectPath, const std::string& name,
                  const std::optional<std::string>& value);
// Sets an attribute's value: the value is checked by the item (CheckValue), then the plug-in is
// told of the change and may refuse it.
Edit SetValue(CDocument& document, const std::string& objectPath, const std::string& attribute,
              const std::string& value);
// The same for an object of the document the host holds already (a workbench's handle), which
// saves finding it by its path; label names it in messages.
Edit SetValueOf(CDocument& document, CDovXMLObj* object, const std::string& label,
                const std::string& attribute, const std::string& value);
Edit Rename(CDocument& document, const std::string& objectPath, const std::string& name);
// Removes the object with everything below it; the undo record keeps the subtree.
Edit Remove(CDocument& document, const std::string& objectPath);
// Copies or moves the object to the target (a node, a list, "/").
Edit CopyTo(CDocument& document, const std::string& objectPath, const std::string& targetPath,
            bool move);
// Drops files as from a file browser on the target ("/", NODE/Children, a node,
// NODE/ScreenName); the result's objects are the nodes the drop made, or the target whose
// screen it set.
Edit Drop(CDocument& document, const std::string& targetPath,
          const std::vector<std::string>& files);
// The plug-in's path commands: screen and translation paths relative to the file, or absolute.
// The result's objects are the items that changed; the undo record keeps their old values.
Edit RewritePaths(CDocument& document, bool relative);

// The check of a value for an item before it is stored: returns true and puts the form to store
// in value, or false with the reason (naming the accepted values) in result.
bool CheckValue(const CPlugIn& plugIn, CDovXMLItem& item, std::u16string& value,
                const std::string& attribute, Result& result);

// A name for a new or renamed object: refused (false, the reason in result) when it is empty.
bool CheckName(const std::string& name, Result& result);

} // namespace navdovhost
