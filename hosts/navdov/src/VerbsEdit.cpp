// The verbs that edit a navigation: add, add-attr, set, rename, remove, copy, move and drop.
// Each is allowed only when the plug-in enables the host command it stands for, exactly as a
// workbench greys out its menu entries.
#include "ObjectPath.h"
#include "Session.h"
#include "Verbs.h"
#include "platform/text.h"

#include <cassert>
#include <memory>
#include <optional>

namespace navdov {

namespace {

std::string Quoted(const std::string& path) {
    return "'" + (path.empty() ? std::string("/") : path) + "'";
}

CDovXMLContainer* AsContainer(CDovXMLObj* object) {
    return dynamic_cast<CDovXMLContainer*>(object);
}

// A node stands for its list of child nodes where objects are created or pasted.
CDovXMLObj* ListOf(CDovXMLObj* object) {
    if (IsOfType(object, u"Node")) {
        if (CDovXMLAggregate* children = ChildrenOf(object)) {
            return children;
        }
    }
    return object;
}

// A node stands for its Variables container where attributes are added or pasted.
CDovXMLObj* VariablesOf(CDovXMLObj* object) {
    if (IsOfType(object, u"Node")) {
        if (CDovXMLContainer* variables = AsContainer(object)->FindContainerByType(u"Variables")) {
            return variables;
        }
    }
    return object;
}

// Detaches the object from its holder; the caller owns it afterwards.
void Detach(const ObjectRef& ref) {
    if (auto* aggregate = dynamic_cast<CDovXMLAggregate*>(ref.holder)) {
        const std::vector<CDovXMLObj*>& members = aggregate->Members();
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (members[i] == ref.object) {
                aggregate->RemoveAt(static_cast<std::int32_t>(i));
                return;
            }
        }
    } else if (CDovXMLContainer* container = AsContainer(ref.holder)) {
        if (dynamic_cast<CDovXMLItem*>(ref.object) != nullptr) {
            container->RemoveItem(ref.object->Name().c_str());
            return;
        }
        if (dynamic_cast<CDovXMLAggregate*>(ref.object) != nullptr) {
            container->RemoveAggregate(ref.object->Name().c_str());
            return;
        }
        const std::vector<CDovXMLContainer*>& children = container->Containers();
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (children[i] == ref.object) {
                container->RemoveContainerAt(static_cast<std::int32_t>(i));
                return;
            }
        }
    }
    throw Unusable("the object is not where its path says");
}

// Whether attaching the object to the holder would displace an entry of the same name: items
// and aggregates of a container are kept by name.
bool WouldDisplace(CDovXMLObj* holder, const CDovXMLObj* object) {
    CDovXMLContainer* container = AsContainer(holder);
    if (container == nullptr) {
        return false;
    }
    if (dynamic_cast<const CDovXMLItem*>(object) != nullptr) {
        return container->FindItem(object->Name().c_str()) != nullptr;
    }
    if (dynamic_cast<const CDovXMLAggregate*>(object) != nullptr) {
        return container->FindAggregate(object->Name().c_str()) != nullptr;
    }
    return false;
}

// Attaches the object to the holder, which owns it from then on.
void Attach(CDovXMLObj* holder, std::unique_ptr<CDovXMLObj> object) {
    if (dynamic_cast<CDovXMLItem*>(object.get()) != nullptr) {
        holder->AddItem(object.get());
    } else if (dynamic_cast<CDovXMLAggregate*>(object.get()) != nullptr) {
        holder->AddAggregate(object.get());
    } else {
        holder->AddContainer(object.get());
    }
    static_cast<void>(object.release()); // the holder owns it now
}

std::string NamesOfItems(CDovXMLObj* object) {
    std::string names;
    if (CDovXMLContainer* container = AsContainer(object)) {
        for (CDovXMLItem* item = container->GetFirstItem(); item != nullptr;
             item = container->GetNextItem()) {
            names += (names.empty() ? "" : ", ") + Narrow(item->Name());
        }
    } else if (auto* aggregate = dynamic_cast<CDovXMLAggregate*>(object)) {
        for (CDovXMLObj* member : aggregate->Members()) {
            names += (names.empty() ? "" : ", ") + Narrow(member->Name());
        }
    }
    return names.empty() ? "none" : names;
}

CDovXMLItem* FindAttribute(CDovXMLObj* object, const std::u16string& name) {
    if (CDovXMLContainer* container = AsContainer(object)) {
        return container->FindItem(name.c_str());
    }
    if (auto* aggregate = dynamic_cast<CDovXMLAggregate*>(object)) {
        for (CDovXMLObj* member : aggregate->Members()) {
            if (member->Name() == name) {
                return dynamic_cast<CDovXMLItem*>(member);
            }
        }
    }
    return nullptr;
}

// The entry of a comma-separated list of choices that the text names, ignoring case.
std::optional<std::u16string> ChoiceOf(const std::u16string& choices, const std::u16string& text) {
    for (std::u16string& entry : SplitAt(std::u16string_view(choices), u',')) {
        if (!entry.empty() && platform::EqualsNoCase(entry, text)) {
            return entry;
        }
    }
    return std::nullopt;
}

void OpenFor(CSession& session, const std::string& file) {
    session.document = CDocument::Open(session.host, file);
    for (const std::string& warning : session.document->ReadWarnings()) {
        Message(session.document->Label() + ": " + warning);
    }
}

} // namespace

ExitCode RunAdd(const HostOptions& options, const EditArgs& args) {
    CSession session(options);
    OpenFor(session, args.file);
    CDovXMLObj* parent = ListOf(FindObject(session.Root(), args.object).object);
    session.Require(command::NewObject, parent, nullptr,
                    "no object can be made under " + Quoted(args.object));
    const char16_t* type =
        session.host.Need(session.host.Exports().GetObjectTypes, "GetObjectTypes")(parent);
    if (type == nullptr) {
        throw Refused("the plug-in names no type of object for " + Quoted(args.object));
    }
    int icon = session.host.Need(session.host.Exports().GetTypeIcon, "GetTypeIcon")(type);
    std::u16string name = Wide(args.name);
    auto container = std::make_unique<CDovXMLContainer>(name.c_str(), type, icon);
    session.host.Need(session.host.Exports().OnAddConfigObject,
                      "OnAddConfigObject")(container.get());
    Attach(parent, std::move(container));
    return session.SaveAndReport();
}

ExitCode RunAddAttribute(const HostOptions& options, const EditArgs& args) {
    CSession session(options);
    OpenFor(session, args.file);
    CDovXMLObj* holder = VariablesOf(FindObject(session.Root(), args.object).object);
    session.Require(command::NewAttribute, holder, nullptr,
                    "no attribute can be added to " + Quoted(args.object));
    const char16_t* type =
        session.host.Need(session.host.Exports().GetAttributeTypes, "GetAttributeTypes")(holder);
    if (type == nullptr) {
        throw Refused("the plug-in names no type of attribute for " + Quoted(args.object));
    }
    std::u16string name = Wide(args.name);
    auto item = std::make_unique<CDovXMLItem>(name.c_str(), type);
    if (WouldDisplace(holder, item.get())) {
        throw Refused(Quoted(args.object) + " already has an attribute '" + args.name +
                      "'; the file was not changed");
    }
    if (args.hasValue) {
        std::u16string value = Wide(args.value);
        if (!item->ValidateValue(value.c_str())) {
            throw Refused("'" + args.value + "' is not a valid " + Narrow(type) +
                          " value; the file was not changed");
        }
        item->SetValue(value.c_str());
    }
    Attach(holder, std::move(item));
    return session.SaveAndReport();
}

ExitCode RunSet(const HostOptions& options, const EditArgs& args) {
    CSession session(options);
    OpenFor(session, args.file);
    ObjectRef ref = FindObject(session.Root(), args.object);
    CDovXMLItem* item = FindAttribute(ref.object, Wide(args.name));
    if (item == nullptr) {
        throw Unusable(Quoted(args.object) + " has no attribute '" + args.name +
                       "' (it has: " + NamesOfItems(ref.object) + ")");
    }
    std::u16string value = Wide(args.value);
    // The item finds a choice anywhere in its list, which a drop-down never offers less than a
    // whole entry of; typed here, "lay" would pass for "Overlay". A choice must be one entry,
    // taken as the list spells it.
    bool isChoice = platform::EqualsNoCase(item->Type(), u"enum");
    std::optional<std::u16string> entry =
        isChoice ? ChoiceOf(item->Values(), value) : std::optional<std::u16string>(value);
    if (entry.has_value()) {
        value = *entry;
    }
    if (!entry.has_value() || !item->ValidateValue(value.c_str())) {
        std::string text = "'" + args.value + "' is not a valid value of " + args.name + " (" +
                           Narrow(item->Type());
        if (!item->Values().empty()) {
            text += ": " + Narrow(item->Values());
        } else if (platform::EqualsNoCase(item->Type(), u"bool")) {
            text += ": true or false";
        }
        throw Refused(text + "); the file was not changed");
    }
    std::u16string old = item->Value();
    item->SetValue(value.c_str());
    if (session.Command(command::ValueChanged, ref.object, item) == -1) {
        item->SetValue(old.c_str());
        throw Refused("the plug-in refused to set " + args.name + " of " + Quoted(args.object) +
                      "; the file was not changed");
    }
    return session.SaveAndReport();
}

ExitCode RunRename(const HostOptions& options, const EditArgs& args) {
    CSession session(options);
    OpenFor(session, args.file);
    ObjectRef ref = FindObject(session.Root(), args.object);
    assert(ref.object != nullptr && "FindObject throws rather than find nothing");
    bool isItem = dynamic_cast<CDovXMLItem*>(ref.object) != nullptr;
    CDovXMLObj* context = isItem ? ref.holder : ref.object;
    CDovXMLObj* subject = isItem ? ref.object : nullptr;
    session.Require(command::Rename, context, subject, Quoted(args.object) + " cannot be renamed");
    if (session.Command(command::Rename, ref.object) == -1) {
        throw Refused(Quoted(args.object) + " is a fixed attribute and keeps its name; the file "
                                            "was not changed");
    }
    std::u16string name = Wide(args.name);
    if (isItem && AsContainer(ref.holder) != nullptr) {
        CDovXMLContainer* holder = AsContainer(ref.holder);
        if (holder->FindItem(name.c_str()) != nullptr) {
            throw Refused("there is already an attribute '" + args.name +
                          "'; the file was not changed");
        }
        // Items are kept under their names: take the item out, rename it, put it back.
        holder->RemoveItem(ref.object->Name().c_str());
        ref.object->SetName(name.c_str());
        holder->AddItem(ref.object);
    } else {
        ref.object->SetName(name.c_str());
    }
    return session.SaveAndReport();
}

ExitCode RunRemove(const HostOptions& options, const EditArgs& args) {
    CSession session(options);
    OpenFor(session, args.file);
    ObjectRef ref = FindObject(session.Root(), args.object);
    if (ref.holder == nullptr) {
        throw Refused("the root cannot be removed");
    }
    std::string refusal = Quoted(args.object) + " cannot be removed";
    if (ref.holder == session.Root() && session.Root()->GetContainerCount() == 1 &&
        IsOfType(ref.object, u"Node")) {
        refusal += " (it is the only top-level node)";
    }
    session.Require(command::Delete, ref.holder, ref.object, refusal);
    Detach(ref);
    delete ref.object;
    return session.SaveAndReport();
}

ExitCode RunCopy(const HostOptions& options, const EditArgs& args, bool move) {
    CSession session(options);
    OpenFor(session, args.file);
    ObjectRef ref = FindObject(session.Root(), args.object);
    if (ref.holder == nullptr) {
        throw Refused("the root cannot be " + std::string(move ? "moved" : "copied"));
    }
    CDovXMLObj* target = FindObject(session.Root(), args.target).object;
    target =
        dynamic_cast<CDovXMLItem*>(ref.object) != nullptr ? VariablesOf(target) : ListOf(target);
    session.Require(move ? command::Cut : command::Copy, ref.holder, ref.object,
                    Quoted(args.object) + " cannot be " + (move ? "cut" : "copied"));
    session.Require(command::Paste, target, ref.object,
                    Quoted(args.object) + " cannot be pasted into " + Quoted(args.target));
    if (move && Contains(ref.object, target)) {
        throw Refused(Quoted(args.object) + " cannot be moved into itself");
    }
    if (WouldDisplace(target, ref.object) && !(move && target == ref.holder)) {
        throw Refused(Quoted(args.target) + " already has an attribute '" +
                      Narrow(ref.object->Name()) + "'; the file was not changed");
    }
    std::unique_ptr<CDovXMLObj> object;
    if (move) {
        Detach(ref);
        object.reset(ref.object);
    } else {
        object.reset(ref.object->Clone());
        if (object == nullptr) {
            throw Unusable(Quoted(args.object) + " could not be copied");
        }
    }
    Attach(target, std::move(object));
    return session.SaveAndReport();
}

ExitCode RunDrop(const HostOptions& options, const DropArgs& args) {
    // A drag from a file browser carries full paths; a Windows-form path is passed as it is.
    std::vector<std::u16string> files;
    for (const std::string& screen : args.screens) {
        bool windowsForm =
            screen.find('\\') != std::string::npos || (screen.size() >= 2 && screen[1] == ':');
        files.push_back(Wide(windowsForm ? screen : AbsolutePath(screen)));
    }
    CSession session(options);
    OpenFor(session, args.file);
    CDovXMLObj* target = FindObject(session.Root(), args.target).object;
    CFileDragData data(files);
    const PlugInExports& x = session.host.Exports();
    if (session.host.Need(x.OnDrag, "OnDrag")(&data, 0, target) == 0) {
        throw Refused(Quoted(args.target) + " does not take dropped screens; the file was not "
                                            "changed");
    }
    int beeps = session.host.Application().Beeps();
    if (session.host.Need(x.OnDrop, "OnDrop")(&data, 0, target) == 0) {
        std::string why = session.host.Application().Beeps() > beeps
                              ? " (the node's action does not open a screen)"
                              : "";
        throw Refused("the drop on " + Quoted(args.target) + " was refused" + why +
                      "; the file was not changed");
    }
    return session.SaveAndReport();
}

} // namespace navdov
