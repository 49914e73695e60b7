/*
 * Makes changes to an open navigation document: adding, renaming, removing, copying, moving and
 * dropping objects, setting values and rewriting paths. An operation runs inside GuardedEdit,
 * looks its objects up by path, asks the plug-in whether the command is enabled, changes the tree
 * and returns an undo record with the touched objects listed in the result. A CFailure thrown on
 * the way becomes the result, and no undo record is handed out. The records keep raw pointers and
 * list indexes into the tree, so they fit only the state right after their own change: undo the
 * newest first. Objects under construction or copying stay in a unique_ptr until Attach has
 * succeeded, after which the tree owns them.
 */
#include "navdovhost/Edit.h"

#include "Failure.h"
#include "navdovconfig/Ids.h"
#include "navdovhost/ObjectPath.h"
#include "platform/text.h"

#include <algorithm>
#include <memory>

namespace command = navdov::command;
namespace schema = navdov::schema;

namespace navdovhost {

namespace {

std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

// Yields null for null and for items and aggregates, so callers use it both as a type test and as
// a cast.
CDovXMLContainer* AsContainer(CDovXMLObj* object) {
    return dynamic_cast<CDovXMLContainer*>(object);
}

// The object of the path, or a failure with the lookup's message.
ObjectRef Find(CDocument& document, const std::string& path) {
    Result lookup;
    ObjectRef ref = FindObject(document.Root(), path, lookup);
    // The failure keeps the status of the lookup, so a caller can still tell the kinds of failed
    // lookup apart; the text built here is only the fallback when the lookup left no message.
    if (ref.object == nullptr) {
        throw CFailure(lookup.status, lookup.messages.empty() ? "no object " + Quoted(path)
                                                              : lookup.messages.front().text);
    }
    return ref;
}

// A node stands for its list of child nodes where objects are created or pasted.
CDovXMLObj* ListOf(CDovXMLObj* object) {
    if (IsOfType(object, schema::Node)) {
        // A node without a child list falls through and stands for itself; whether anything may be
        // put there is then left to the plug-in's answer in Require.
        if (CDovXMLAggregate* children = ChildrenOf(object)) {
            return children;
        }
    }
    return object;
}

// A node stands for its Variables container where attributes are added or pasted.
CDovXMLObj* VariablesOf(CDovXMLObj* object) {
    if (IsOfType(object, schema::Node)) {
        if (CDovXMLContainer* variables =
                AsContainer(object)->FindContainerByType(schema::Variables)) {
            return variables;
        }
    }
    return object;
}

// Where an object sits in its holder: its index among the containers or members (items and
// aggregates are kept by name: -1).
std::int32_t IndexIn(CDovXMLObj* holder, const CDovXMLObj* object) {
    if (auto* aggregate = dynamic_cast<CDovXMLAggregate*>(holder)) {
        const std::vector<CDovXMLObj*>& members = aggregate->Members();
        for (std::size_t i = 0; i < members.size(); ++i) {
            // Compares addresses, not names, because members of a list may share a name.
            if (members[i] == object) {
                return static_cast<std::int32_t>(i);
            }
        }
    } else if (CDovXMLContainer* container = AsContainer(holder)) {
        const std::vector<CDovXMLContainer*>& children = container->Containers();
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (children[i] == object) {
                return static_cast<std::int32_t>(i);
            }
        }
    }
    return -1;
}

// Detaches the object from its holder; the caller owns it afterwards. Returns its index.
std::int32_t Detach(CDovXMLObj* holder, CDovXMLObj* object) {
    // The index is taken before the removal, since afterwards it can no longer be found. With
    // members A, B, C, detaching B returns 1 and leaves A, C; Attach at 1 restores A, B, C.
    std::int32_t index = IndexIn(holder, object);
    if (auto* aggregate = dynamic_cast<CDovXMLAggregate*>(holder)) {
        if (index >= 0) {
            aggregate->RemoveAt(index);
            return index;
        }
    } else if (CDovXMLContainer* container = AsContainer(holder)) {
        // Items and aggregates leave a container by name and report -1, which Attach later reads
        // as "by name", so the pair needs no special case in the undo records.
        if (dynamic_cast<CDovXMLItem*>(object) != nullptr) {
            container->RemoveItem(object->Name().c_str());
            return -1;
        }
        if (dynamic_cast<CDovXMLAggregate*>(object) != nullptr) {
            container->RemoveAggregate(object->Name().c_str());
            return -1;
        }
        if (index >= 0) {
            container->RemoveContainerAt(index);
            return index;
        }
    }
    // Reached when the holder is neither kind of list or does not hold the object; nothing has
    // been removed then, so ownership has not passed to the caller.
    throw Unusable("the object is not where its path says");
}

// Attaches the object to the holder at the index (-1: at the end, or by name), which owns it
// from then on.
void Attach(CDovXMLObj* holder, CDovXMLObj* object, std::int32_t index = -1) {
    if (holder == nullptr || object == nullptr) {
        throw Unusable("nothing to attach, or nowhere to attach it");
    }
    // The kind of object is tested before the index, so an index given for an item or aggregate
    // that goes into a container is ignored. The same item going into an aggregate is a list
    // member and does follow the index.
    if (dynamic_cast<CDovXMLItem*>(object) != nullptr && AsContainer(holder) != nullptr) {
        holder->AddItem(object);
    } else if (dynamic_cast<CDovXMLAggregate*>(object) != nullptr &&
               AsContainer(holder) != nullptr) {
        holder->AddAggregate(object);
    } else if (index >= 0) {
        holder->InsertChild(object, index);
    } else {
        holder->AddContainer(object);
    }
}

// Whether attaching the object to the holder would displace an entry of the same name: items
// and aggregates of a container are kept by name.
bool WouldDisplace(CDovXMLObj* holder, const CDovXMLObj* object) {
    CDovXMLContainer* container = AsContainer(holder);
    // An aggregate lists its members by position, so equal names can stand side by side there and
    // nothing is displaced.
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

// Serves the message for an unknown attribute, which tells the user what names would have worked.
// For an aggregate it lists the members' names, whatever their kind.
std::string NamesOfItems(CDovXMLObj* object) {
    std::string names;
    if (CDovXMLContainer* container = AsContainer(object)) {
        for (POSITION at = container->Items().GetStartPosition(); at != nullptr;) {
            const char16_t* key = nullptr;
            void* value = nullptr;
            container->Items().GetNextAssoc(at, key, value);
            names += (names.empty() ? "" : ", ") + Narrow(static_cast<CDovXMLObj*>(value)->Name());
        }
    } else if (auto* aggregate = dynamic_cast<CDovXMLAggregate*>(object)) {
        for (CDovXMLObj* member : aggregate->Members()) {
            names += (names.empty() ? "" : ", ") + Narrow(member->Name());
        }
    }
    return names.empty() ? "none" : names;
}

// In an aggregate the first member of that name decides: if it is not an item the answer is null,
// even if an item of the same name follows. The search does not step from a node into its
// Variables container, unlike VariablesOf.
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

// Asks the plug-in whether the command is enabled for this context and subject, and throws if not.
// It has to run before the operation touches the tree, because the refusal promises that the file
// was not changed.
void Require(const CDocument& document, std::uint32_t id, CDovXMLObj* context, CDovXMLObj* subject,
             const std::string& refusal, const std::string& path) {
    if (!document.PlugIn().IsEnabled(id, context, subject)) {
        throw Refused(refusal + "; the file was not changed", path);
    }
}

// ---- undo records ----

// Takes an object out again that the change attached.
class CUndoAttach final : public IUndo {
public:
    CUndoAttach(CDovXMLObj* attachedTo, CDovXMLObj* attached)
        : holder(attachedTo), object(attached) {}
    Result Undo(CDocument&) override {
        return Guarded([&] {
            Detach(holder, object);
            // The attached object is destroyed with its subtree position gone, so pointers to it,
            // such as the one the edit listed in its result, must not be used after the undo.
            delete object;
            return Result();
        });
    }

private:
    CDovXMLObj* holder;
    CDovXMLObj* object;
};

// Puts back a removed object where it was; owns it until then.
class CUndoRemove final : public IUndo {
public:
    CUndoRemove(CDovXMLObj* removedFrom, std::unique_ptr<CDovXMLObj> removed, std::int32_t at)
        : holder(removedFrom), object(std::move(removed)), index(at) {}
    Result Undo(CDocument&) override {
        return Guarded([&] {
            // If Attach throws, the unique_ptr still owns the object, so it is neither lost nor
            // owned twice. After a successful undo the pointer is null, and a second call ends in
            // Attach's refusal of a null object.
            Attach(holder, object.get(), index);
            static_cast<void>(object.release()); // the holder owns it again
            return Result();
        });
    }

private:
    CDovXMLObj* holder;
    std::unique_ptr<CDovXMLObj> object;
    std::int32_t index;
};

// Moves an object back to where it was.
class CUndoMove final : public IUndo {
public:
    CUndoMove(CDovXMLObj* movedFrom, std::int32_t at, CDovXMLObj* movedTo, CDovXMLObj* moved)
        : from(movedFrom), index(at), to(movedTo), object(moved) {}
    Result Undo(CDocument&) override {
        return Guarded([&] {
            // The object must leave its present list first: the index was recorded by Detach and
            // counts the old list without it, which matters when both lists are the same.
            Detach(to, object);
            Attach(from, object, index);
            return Result();
        });
    }

private:
    CDovXMLObj* from;
    std::int32_t index;
    CDovXMLObj* to;
    CDovXMLObj* object;
};

// Puts back the values of an object's items, which the plug-in may rewrite together.
class CUndoValues final : public IUndo {
public:
    // Records the values of the direct items only, not those of nested containers. The item
    // pointers must still be alive when Undo runs, so a later removal of an item has to be undone
    // before this.
    explicit CUndoValues(CDovXMLObj* changed) {
        if (CDovXMLContainer* container = AsContainer(changed)) {
            for (POSITION at = container->Items().GetStartPosition(); at != nullptr;) {
                const char16_t* key = nullptr;
                void* value = nullptr;
                container->Items().GetNextAssoc(at, key, value);
                auto* item = static_cast<CDovXMLItem*>(value);
                values.emplace_back(item, item->Value());
            }
        } else if (auto* aggregate = dynamic_cast<CDovXMLAggregate*>(changed)) {
            for (CDovXMLObj* member : aggregate->Members()) {
                if (auto* item = dynamic_cast<CDovXMLItem*>(member)) {
                    values.emplace_back(item, item->Value());
                }
            }
        }
    }
    Result Undo(CDocument&) override {
        for (auto& [item, value] : values) {
            item->SetValue(value.c_str());
        }
        return {};
    }

private:
    std::vector<std::pair<CDovXMLItem*, std::u16string>> values;
};

// Gives an object its former name by the same steps that renamed it, so an item in a container
// ends up filed under the old name again.
class CUndoRename final : public IUndo {
public:
    CUndoRename(CDovXMLObj* renamedIn, CDovXMLObj* renamed, std::u16string name)
        : holder(renamedIn), object(renamed), oldName(std::move(name)) {}
    Result Undo(CDocument&) override {
        return Guarded([&] {
            Rename(holder, object, oldName);
            return Result();
        });
    }
    // Items are kept under their names: take the item out, rename it, put it back.
    static void Rename(CDovXMLObj* holder, CDovXMLObj* object, const std::u16string& name) {
        if (object == nullptr) {
            throw Unusable("nothing to rename");
        }
        CDovXMLContainer* container = AsContainer(holder);
        // Setting the name of an item while it is still filed would leave it under its old key,
        // where a search for the new name misses it. Members of an aggregate are found by
        // comparing names, so for them SetName is enough.
        if (container != nullptr && dynamic_cast<CDovXMLItem*>(object) != nullptr) {
            container->RemoveItem(object->Name().c_str());
            object->SetName(name.c_str());
            container->AddItem(object);
        } else {
            object->SetName(name.c_str());
        }
    }

private:
    CDovXMLObj* holder;
    CDovXMLObj* object;
    std::u16string oldName;
};

// The number of objects a list holds: a container's child containers, an aggregate's members.
std::size_t CountOf(CDovXMLObj* list) {
    if (auto* aggregate = dynamic_cast<CDovXMLAggregate*>(list)) {
        return aggregate->Members().size();
    }
    if (CDovXMLContainer* container = AsContainer(list)) {
        return container->Containers().size();
    }
    return 0;
}

// Needs an index below CountOf and a list that is a container or an aggregate; for other objects
// CountOf is 0, so a loop bounded by it never gets here.
CDovXMLObj* EntryAt(CDovXMLObj* list, std::size_t index) {
    if (auto* aggregate = dynamic_cast<CDovXMLAggregate*>(list)) {
        return aggregate->Members()[index];
    }
    return AsContainer(list)->Containers()[index];
}

// What a drop did to its target: nodes appended to it, or a screen set on it.
class CUndoDrop final : public IUndo {
public:
    // Must be built before the drop, because it works by comparison with the state it finds: the
    // length of the list, the values of the target's items, and the value of the target itself if
    // that is an item.
    explicit CUndoDrop(CDovXMLObj* dropTarget)
        : target(dropTarget), before(CountOf(dropTarget)), values(dropTarget) {
        // CUndoValues looks only inside containers and aggregates, so a target that is itself an
        // item needs its value kept separately.
        if (auto* item = dynamic_cast<CDovXMLItem*>(dropTarget)) {
            itemValue = item->Value();
        }
    }
    // The nodes the drop appended, in order.
    std::vector<CDovXMLObj*> Appended() const {
        std::vector<CDovXMLObj*> added;
        // Relies on the drop adding at the end only: with 2 entries before and 4 now, the entries
        // at 2 and 3 are the new ones.
        for (std::size_t i = before; i < CountOf(target); ++i) {
            added.push_back(EntryAt(target, i));
        }
        return added;
    }
    Result Undo(CDocument& document) override {
        return Guarded([&] {
            std::vector<CDovXMLObj*> added = Appended();
            // Works on a list collected beforehand and from the last entry backwards, so the
            // entries still to be removed keep their places while the target shrinks.
            for (auto at = added.rbegin(); at != added.rend(); ++at) {
                Detach(target, *at);
                delete *at;
            }
            values.Undo(document);
            if (auto* item = dynamic_cast<CDovXMLItem*>(target)) {
                item->SetValue(itemValue.c_str());
            }
            return Result();
        });
    }

private:
    CDovXMLObj* target;
    std::size_t before;
    CUndoValues values;
    std::u16string itemValue;
};

// The values the path commands rewrote: the paths of screens and of the translation file.
class CUndoPaths final : public IUndo {
public:
    // Copies the path values of the whole tree and so must be built before the command runs. The
    // order is: build, run the command, Finish, then Changed; before Finish, Changed would also
    // list items whose values stayed the same.
    explicit CUndoPaths(CDovXMLConfig* root) { Collect(root); }
    // Keeps only the values that changed, so that the record is as large as the change.
    void Finish() {
        values.erase(
            std::remove_if(values.begin(), values.end(),
                           [](const auto& entry) { return entry.first->Value() == entry.second; }),
            values.end());
    }
    // The items whose values changed.
    std::vector<CDovXMLObj*> Changed() const {
        std::vector<CDovXMLObj*> items;
        items.reserve(values.size());
        for (const auto& entry : values) {
            items.push_back(entry.first);
        }
        return items;
    }
    Result Undo(CDocument&) override {
        for (auto& [item, value] : values) {
            item->SetValue(value.c_str());
        }
        return {};
    }

private:
    void Collect(CDovXMLConfig* root) {
        // Walks the tree with its own stack instead of recursion, so deep nesting does not use up
        // the call stack. The order of the visit does not matter, as the recorded items are
        // independent of one another.
        std::vector<CDovXMLObj*> stack{root};
        while (!stack.empty()) {
            CDovXMLObj* object = stack.back();
            stack.pop_back();
            if (CDovXMLContainer* container = AsContainer(object)) {
                for (const char16_t* name : {schema::ScreenName, schema::TranslationFile}) {
                    if (CDovXMLItem* item = container->FindItem(name)) {
                        values.emplace_back(item, item->Value());
                    }
                }
                for (CDovXMLContainer* child : container->Containers()) {
                    stack.push_back(child);
                }
                // Child nodes hang in an aggregate, not among the containers, so both have to be
                // followed to reach the nested levels. Members that are not containers are pushed
                // too and are passed over when popped.
                if (CDovXMLAggregate* children = ChildrenOf(container)) {
                    for (CDovXMLObj* member : children->Members()) {
                        stack.push_back(member);
                    }
                }
            }
        }
    }
    std::vector<std::pair<CDovXMLItem*, std::u16string>> values;
};

// Runs an operation and turns a CFailure into the result of the edit, so callers get a refusal as
// data. Other exceptions pass through. It does not roll back the tree: an operation that throws
// after a change has to restore the old state itself, as SetValueIn and CopyTo do.
template <typename F> Edit GuardedEdit(CDocument& document, F&& operation) {
    Edit edit;
    try {
        // Lives only inside the try block, so it is gone before the handler merges the failure
        // into the same result.
        CPlugIn::CCollector collect(document.PlugIn(), edit.result);
        edit.undo = operation(edit.result);
    } catch (const CFailure& failure) {
        edit.result.Merge(failure.ToResult());
        edit.undo.reset();
    }
    return edit;
}

} // namespace

// The text as the document keeps it, or a refusal: text that is not UTF-8 would be stored with
// replacement characters in its place, and one with a null character cut there.
std::u16string InputText(const std::string& text, const std::string& what) {
    std::u16string wide = Wide(text);
    if (text.find('\0') != std::string::npos) {
        throw Refused(what + " holds a null character, which no text of a navigation can "
                             "carry; the file was not changed");
    }
    // Converting there and back shows whether anything was lost. A lone byte FF becomes the
    // replacement character and returns as the three bytes EF BF BD, which differs from the input
    // and is refused.
    if (Narrow(wide) != text) {
        throw Refused(what + " is not UTF-8 text; the file was not changed");
    }
    return wide;
}

// Reports its two kinds of bad name differently: an empty one gives false with a message in the
// result, while one that is not storable text throws from InputText. Callers turn the false into a
// refusal with that message.
bool CheckName(const std::string& name, Result& result) {
    if (name.empty()) {
        result.Merge(Outcome(Status::Refused,
                             "an empty name is not allowed: no path could name the object; the "
                             "file was not changed"));
        return false;
    }
    // Called for its exception only; the converted text is made again by the caller.
    static_cast<void>(InputText(name, "the name"));
    return true;
}

// The plug-in decides the type and icon of the new object from its parent; the caller supplies
// only the name. Names are not compared with those of the siblings, since the new container is
// listed by position and appended at the end.
Edit AddObject(CDocument& document, const std::string& parentPath, const std::string& name) {
    return GuardedEdit(document, [&](Result& result) -> std::unique_ptr<IUndo> {
        if (!CheckName(name, result)) {
            throw Refused(result.messages.back().text);
        }
        CDovXMLObj* parent = ListOf(Find(document, parentPath).object);
        CPlugIn& plugIn = document.PlugIn();
        Require(document, command::NewObject, parent, nullptr,
                "no object can be made under " + Quoted(parentPath), parentPath);
        const char16_t* type = Need(plugIn.Exports().GetObjectTypes, "GetObjectTypes")(parent);
        if (type == nullptr) {
            throw Refused("the plug-in names no type of object for " + Quoted(parentPath),
                          parentPath);
        }
        int icon = Need(plugIn.Exports().GetTypeIcon, "GetTypeIcon")(type);
        std::u16string wide = Wide(name);
        auto container = std::make_unique<CDovXMLContainer>(wide.c_str(), type, icon);
        // The plug-in gets the object before it is attached. If a later step throws before the
        // release, the unique_ptr deletes it and the tree has not seen it.
        Need(plugIn.Exports().OnAddConfigObject, "OnAddConfigObject")(container.get());
        CDovXMLObj* made = container.get();
        Attach(parent, made);
        static_cast<void>(container.release()); // the parent owns it now
        result.objects.push_back(made);
        return std::make_unique<CUndoAttach>(parent, made);
    });
}

// For a node the attribute goes to its Variables container. The item is named, checked for a clash
// and given its value while still outside the tree, so a refusal up to that point only discards
// it. Without a value the item stays as its constructor made it.
Edit AddAttribute(CDocument& document, const std::string& objectPath, const std::string& name,
                  const std::optional<std::string>& value) {
    return GuardedEdit(document, [&](Result& result) -> std::unique_ptr<IUndo> {
        if (!CheckName(name, result)) {
            throw Refused(result.messages.back().text);
        }
        CDovXMLObj* holder = VariablesOf(Find(document, objectPath).object);
        CPlugIn& plugIn = document.PlugIn();
        Require(document, command::NewAttribute, holder, nullptr,
                "no attribute can be added to " + Quoted(objectPath), objectPath);
        const char16_t* type =
            Need(plugIn.Exports().GetAttributeTypes, "GetAttributeTypes")(holder);
        if (type == nullptr) {
            throw Refused("the plug-in names no type of attribute for " + Quoted(objectPath),
                          objectPath);
        }
        std::u16string wide = Wide(name);
        auto item = std::make_unique<CDovXMLItem>(wide.c_str(), type);
        // Must come before Attach: a container files items by name, so adding a second one of the
        // same name would displace the first, and undoing the addition would not bring that back.
        if (WouldDisplace(holder, item.get())) {
            throw Refused(Quoted(objectPath) + " already has an attribute '" + name +
                              "'; the file was not changed",
                          objectPath);
        }
        if (value.has_value()) {
            std::u16string text = InputText(*value, "the value");
            Result check;
            if (!CheckValue(plugIn, *item, text, name, check)) {
                throw Refused(check.messages.empty() ? "the value is not valid"
                                                     : check.messages.back().text,
                              objectPath);
            }
            item->SetValue(text.c_str());
        }
        CDovXMLObj* made = item.get();
        Attach(holder, made);
        static_cast<void>(item.release()); // the holder owns it now
        result.objects.push_back(made);
        return std::make_unique<CUndoAttach>(holder, made);
    });
}

namespace {

// Sets the value of an attribute of the object; label names the object in messages, path is
// the exact path they carry (empty when the caller holds the object without one).
std::unique_ptr<IUndo> SetValueIn(CDocument& document, CDovXMLObj* object, const std::string& label,
                                  const std::string& path, const std::string& attribute,
                                  const std::string& value, Result& result) {
    CDovXMLItem* item = FindAttribute(object, Wide(attribute));
    if (item == nullptr) {
        throw Unusable(Quoted(label) + " has no attribute '" + attribute +
                           "' (it has: " + NamesOfItems(object) + ")",
                       path);
    }
    // Converted and checked before the snapshot, so text that cannot be stored is refused with
    // nothing to restore.
    std::u16string text = InputText(value, "the value");
    // Taken first: the item's own check may store what it accepts.
    auto undo = std::make_unique<CUndoValues>(object);
    // The check of the value, and the form it is stored in.
    Result check;
    if (!CheckValue(document.PlugIn(), *item, text, attribute, check)) {
        // A refused value may still have been stored by the check, so the old values go back
        // before the refusal says that nothing changed.
        undo->Undo(document);
        throw Refused(
            check.messages.empty() ? "the value is not valid" : check.messages.back().text, path);
    }
    item->SetValue(text.c_str());
    // The value is set first, so the plug-in finds the new one in the item when it is told of the
    // change, and may adjust the neighbouring items to it. An answer of -1 means refusal; the
    // whole object is then restored, not just this item.
    if (document.PlugIn().Command(command::ValueChanged, document.Root(), object, item) == -1) {
        undo->Undo(document);
        throw Refused("the plug-in refused to set " + attribute + " of " + Quoted(label) +
                          "; the file was not changed",
                      path);
    }
    result.objects.push_back(item);
    return undo;
}

} // namespace

// Looks the object up by its path, which also serves as the label and as the path in messages.
Edit SetValue(CDocument& document, const std::string& objectPath, const std::string& attribute,
              const std::string& value) {
    return GuardedEdit(document, [&](Result& result) -> std::unique_ptr<IUndo> {
        return SetValueIn(document, Find(document, objectPath).object, objectPath, objectPath,
                          attribute, value, result);
    });
}

// For a caller that already holds the object: no lookup takes place, and the messages carry the
// label but an empty path.
Edit SetValueOf(CDocument& document, CDovXMLObj* object, const std::string& label,
                const std::string& attribute, const std::string& value) {
    return GuardedEdit(document, [&](Result& result) -> std::unique_ptr<IUndo> {
        return SetValueIn(document, object, label, {}, attribute, value, result);
    });
}

// Asks the plug-in twice, first whether renaming is enabled and then, through the command, whether
// this object has a fixed name. Only then is the tree changed.
Edit Rename(CDocument& document, const std::string& objectPath, const std::string& name) {
    return GuardedEdit(document, [&](Result& result) -> std::unique_ptr<IUndo> {
        if (!CheckName(name, result)) {
            throw Refused(result.messages.back().text);
        }
        ObjectRef ref = Find(document, objectPath);
        bool isItem = dynamic_cast<CDovXMLItem*>(ref.object) != nullptr;
        // An item is judged as the subject within its holder, while any other object is itself the
        // context and has no subject.
        CDovXMLObj* context = isItem ? ref.holder : ref.object;
        CDovXMLObj* subject = isItem ? ref.object : nullptr;
        Require(document, command::Rename, context, subject,
                Quoted(objectPath) + " cannot be renamed", objectPath);
        if (document.PlugIn().Command(command::Rename, document.Root(), ref.object) == -1) {
            throw Refused(Quoted(objectPath) + " is a fixed attribute and keeps its name; the "
                                               "file was not changed",
                          objectPath);
        }
        std::u16string wide = Wide(name);
        // Only items in a container are filed by name, so only they can clash. Without the check,
        // putting the item back under the new name would displace the other one.
        if (isItem && AsContainer(ref.holder) != nullptr &&
            AsContainer(ref.holder)->FindItem(wide.c_str()) != nullptr) {
            throw Refused("there is already an attribute '" + name + "'; the file was not changed",
                          objectPath);
        }
        // The record copies the present name, so it has to be made before the rename.
        auto undo = std::make_unique<CUndoRename>(ref.holder, ref.object, ref.object->Name());
        CUndoRename::Rename(ref.holder, ref.object, wide);
        result.objects.push_back(ref.object);
        return undo;
    });
}

// Takes the object out of the tree without deleting it. The undo record becomes its owner, so the
// pointer listed in the result is good only as long as that record lives and has not been undone
// and followed by other changes.
Edit Remove(CDocument& document, const std::string& objectPath) {
    return GuardedEdit(document, [&](Result& result) -> std::unique_ptr<IUndo> {
        ObjectRef ref = Find(document, objectPath);
        if (ref.holder == nullptr) {
            throw Refused("the root cannot be removed", objectPath);
        }
        std::string refusal = Quoted(objectPath) + " cannot be removed";
        // Only adds a likely reason to the message; the decision whether the node may go is the
        // plug-in's, in Require below.
        if (ref.holder == document.Root() && document.Root()->GetContainerCount() == 1 &&
            IsOfType(ref.object, schema::Node)) {
            refusal += " (it is the only top-level node)";
        }
        Require(document, command::Delete, ref.holder, ref.object, refusal, objectPath);
        std::int32_t index = Detach(ref.holder, ref.object);
        result.objects.push_back(ref.object);
        return std::make_unique<CUndoRemove>(ref.holder, std::unique_ptr<CDovXMLObj>(ref.object),
                                             index);
    });
}

// The index in the target list that the placement asks for (-1: the end); a refusal when it
// names no place there.
std::int32_t PlaceIn(CDocument& document, CDovXMLObj* target, const CDovXMLObj* moving,
                     Placement placement) {
    if (placement.kind == Placement::Kind::End) {
        return -1;
    }
    // Positions have a meaning only in an aggregate and directly under the root. An item is
    // refused even if the target is ordered.
    if (dynamic_cast<const CDovXMLItem*>(moving) != nullptr ||
        (dynamic_cast<CDovXMLAggregate*>(target) == nullptr &&
         dynamic_cast<CDovXMLConfig*>(target) == nullptr)) {
        throw Refused("the members of " + Quoted(PathOf(document.Root(), target)) +
                          " keep no order; --before, --after and --index place nodes and "
                          "computer filters in their lists",
                      PathOf(document.Root(), target));
    }
    // A sibling object given by the caller wins over the path. The placement is a copy, so filling
    // in the sibling here does not alter the caller's.
    if (placement.sibling == nullptr && !placement.siblingPath.empty()) {
        placement.sibling = Find(document, placement.siblingPath).object;
    }
    std::string error;
    std::optional<std::int32_t> index =
        PlacementIndex(OrderedMembers(target), moving, placement, error);
    if (!index.has_value()) {
        std::string named = placement.siblingPath.empty() ? "" : " (" + placement.siblingPath + ")";
        throw Refused(error + named + "; the file was not changed", placement.siblingPath);
    }
    return *index;
}

// Copying and moving share the checks and differ in what is attached: a clone, or the object
// itself. The plug-in has to allow both halves, taking from the old holder and pasting into the
// target, before anything changes.
Edit CopyTo(CDocument& document, const std::string& objectPath, const std::string& targetPath,
            bool move, const Placement& placement) {
    return GuardedEdit(document, [&](Result& result) -> std::unique_ptr<IUndo> {
        ObjectRef ref = Find(document, objectPath);
        if (ref.holder == nullptr) {
            throw Refused("the root cannot be " + std::string(move ? "moved" : "copied"),
                          objectPath);
        }
        CDovXMLObj* target = Find(document, targetPath).object;
        // Given a node as target, an item goes to its Variables container and other objects to its
        // list of children.
        target = dynamic_cast<CDovXMLItem*>(ref.object) != nullptr ? VariablesOf(target)
                                                                   : ListOf(target);
        Require(document, move ? command::Cut : command::Copy, ref.holder, ref.object,
                Quoted(objectPath) + " cannot be " + (move ? "cut" : "copied"), objectPath);
        Require(document, command::Paste, target, ref.object,
                Quoted(objectPath) + " cannot be pasted into " + Quoted(targetPath), targetPath);
        // Attached to itself or to something below it, the object would be cut off from the root
        // together with the target.
        if (move && Contains(ref.object, target)) {
            throw Refused(Quoted(objectPath) + " cannot be moved into itself", objectPath);
        }
        // Moving an item within its own holder finds the item itself under that name, which is no
        // clash, as it is detached before it is attached again. Copying into the same holder is a
        // real clash and is refused.
        if (WouldDisplace(target, ref.object) && !(move && target == ref.holder)) {
            throw Refused(Quoted(targetPath) + " already has an attribute '" +
                              Narrow(ref.object->Name()) + "'; the file was not changed",
                          targetPath);
        }
        // Worked out while the tree is still whole, so that a sibling's path is looked up in the
        // state the user saw. For a move the index is used after Detach and so has to count the
        // list without the object: moving A before C in A, B, C needs 1, giving B, A, C.
        std::int32_t at = PlaceIn(document, target, move ? ref.object : nullptr, placement);
        if (move) {
            std::int32_t index = Detach(ref.holder, ref.object);
            try {
                Attach(target, ref.object, at);
            } catch (...) {
                // Between Detach and Attach no one owns the object, so a failed Attach puts it
                // back at its old index before the failure goes on.
                Attach(ref.holder, ref.object, index);
                throw;
            }
            result.objects.push_back(ref.object);
            return std::make_unique<CUndoMove>(ref.holder, index, target, ref.object);
        }
        std::unique_ptr<CDovXMLObj> copy(ref.object->Clone());
        if (copy == nullptr) {
            throw Unusable(Quoted(objectPath) + " could not be copied", objectPath);
        }
        CDovXMLObj* made = copy.get();
        Attach(target, made, at);
        static_cast<void>(copy.release()); // the target owns it now
        result.objects.push_back(made);
        return std::make_unique<CUndoAttach>(target, made);
    });
}

// Hands the files to the plug-in as a drag and drop would: OnDrag is asked whether the target
// takes them, then OnDrop does the work. The plug-in makes the change itself, so what happened is
// found by comparing the target with the snapshot in CUndoDrop.
Edit Drop(CDocument& document, const std::string& targetPath,
          const std::vector<std::string>& files) {
    return GuardedEdit(document, [&](Result& result) -> std::unique_ptr<IUndo> {
        std::vector<std::u16string> wide;
        wide.reserve(files.size());
        for (const std::string& file : files) {
            wide.push_back(Wide(file));
        }
        CDovXMLObj* target = Find(document, targetPath).object;
        CFileDragData data(wide);
        CPlugIn& plugIn = document.PlugIn();
        const PlugInExports& x = plugIn.Exports();
        if (Need(x.OnDrag, "OnDrag")(&data, 0, target) == 0) {
            throw Refused(Quoted(targetPath) + " does not take dropped screens; the file was not "
                                               "changed",
                          targetPath);
        }
        auto undo = std::make_unique<CUndoDrop>(target);
        // Counted before the drop, so that a beep during it can be told from earlier ones and
        // explain the refusal.
        int beeps = plugIn.Beeps();
        if (Need(x.OnDrop, "OnDrop")(&data, 0, target) == 0) {
            std::string why =
                plugIn.Beeps() > beeps ? " (the node's action does not open a screen)" : "";
            throw Refused("the drop on " + Quoted(targetPath) + " was refused" + why +
                              "; the file was not changed",
                          targetPath);
        }
        std::vector<CDovXMLObj*> appended = undo->Appended();
        // Nothing appended means the drop acted on the target itself, so the target is reported as
        // the changed object.
        if (appended.empty()) {
            result.objects.push_back(target);
        }
        result.objects.insert(result.objects.end(), appended.begin(), appended.end());
        return undo;
    });
}

// Problems with single paths do not cancel the edit: they lower the status and are listed, while
// the paths that were rewritten stay so and remain covered by the undo record.
Edit RewritePaths(CDocument& document, bool relative) {
    return GuardedEdit(document, [&](Result& result) -> std::unique_ptr<IUndo> {
        std::uint32_t id = relative ? command::MakeRelative : command::MakeAbsolute;
        Require(document, id, document.Root(), nullptr,
                "the paths of " + document.Label() + " cannot be rewritten", "/");
        auto undo = std::make_unique<CUndoPaths>(document.Root());
        document.PlugIn().Command(id, document.Root(), document.Root());
        undo->Finish();
        result.objects = undo->Changed();
        std::vector<Message> messages = document.PlugIn().ErrorMessages(document.Root());
        if (!messages.empty()) {
            // Keeps the worse of the two, so a more serious status collected during the command is
            // not covered up by Problems.
            result.status = Worse(result.status, Status::Problems);
        }
        for (Message& message : messages) {
            result.messages.push_back(std::move(message));
        }
        return undo;
    });
}

} // namespace navdovhost
