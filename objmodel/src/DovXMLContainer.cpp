// The container: child containers in order, items and aggregates by name, the one walk cursor.
#include "objmodel/DovXML.h"

#include "ReleaseScope.h"
#include "Subtree.h"
#include "platform/text.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// The maps store void pointers. Each one must be made from a CDovXMLObj pointer, as ValueOf does,
// and be turned back into that same type before any cast to a derived class.
CDovXMLObj* ObjectOf(void* value) {
    return static_cast<CDovXMLObj*>(value);
}

void* ValueOf(CDovXMLObj* object) {
    return static_cast<void*>(object);
}

// Hands the name back so that the check can stand inside a call's argument.
const char16_t* RequireName(const char16_t* name) {
    if (name == nullptr) {
        throw std::invalid_argument("name is null");
    }
    return name;
}

// Returns a string by value; callers pass its c_str() on within the same expression, while the
// temporary is still alive.
std::u16string RequireNarrowName(const char* name) {
    if (name == nullptr) {
        throw std::invalid_argument("name is null");
    }
    return platform::NarrowToWide(name);
}

// The key under which the map holds this very object, or null. The object's own name is tried
// first; a walk finds an object that was renamed after it was attached.
const char16_t* KeyOf(const CMapWideStringToPtr& map, const CDovXMLObj* object) {
    void* value = nullptr;
    // Finding the name is not enough: after a rename, another object may be held under it, so the
    // pointer is compared too.
    if (map.Lookup(object->GetName(), value) && value == object) {
        return object->GetName();
    }
    POSITION position = map.GetStartPosition();
    while (position != nullptr) {
        const char16_t* key = nullptr;
        map.GetNextAssoc(position, key, value);
        if (value == object) {
            return key;
        }
    }
    return nullptr;
}

void DestroyObject(void* value) {
    delete ObjectOf(value);
}

// Clones every object of the source map into the copy's map under the same key, in the
// source's walk order.
bool CloneMap(const CMapWideStringToPtr& source, CMapWideStringToPtr& copy,
              void (*adopt)(CDovXMLObj*)) {
    POSITION position = source.GetStartPosition();
    while (position != nullptr) {
        const char16_t* key = nullptr;
        void* value = nullptr;
        source.GetNextAssoc(position, key, value);
        // Owned here until the copy's map holds it, so a failed insertion does not leak the clone.
        std::unique_ptr<CDovXMLObj> clone(ObjectOf(value)->Clone());
        // The entries already copied stay in the copy's map and go when the caller drops the copy.
        if (!clone) {
            return false;
        }
        // A clone carries its source's shared name, which is the key unless the source was
        // renamed after it was attached.
        const CDovSharedString& name = clone->SharedName();
        // An object attached as "a" and later renamed "b" is still held under "a". Its clone is
        // named "b", so the key has to be set from the source's key and not from the clone.
        if (name == std::u16string_view(key)) {
            copy.FindOrAdd(name) = ValueOf(clone.get());
        } else {
            copy.SetAt(key, ValueOf(clone.get()));
        }
        // By now the map holds the pointer, so the smart pointer lets go and adopt marks the clone
        // as attached.
        adopt(clone.release());
    }
    return true;
}

// Pairs the entries of two maps by their places in the two walk orders.
bool MapsEqual(const CMapWideStringToPtr& mine, const CMapWideStringToPtr& theirs) {
    // The order of the walks counts: if one map yields A then B and the other B then A, the first
    // pair already differs and the result is false, though the entries match as sets.
    POSITION left = mine.GetStartPosition();
    POSITION right = theirs.GetStartPosition();
    while (left != nullptr && right != nullptr) {
        const char16_t* leftKey = nullptr;
        const char16_t* rightKey = nullptr;
        void* leftValue = nullptr;
        void* rightValue = nullptr;
        mine.GetNextAssoc(left, leftKey, leftValue);
        theirs.GetNextAssoc(right, rightKey, rightValue);
        if (!platform::EqualsNoCase(leftKey, rightKey) ||
            !ObjectOf(leftValue)->IsEqual(ObjectOf(rightValue))) {
            return false;
        }
    }
    // Both walks must run out together; a map with entries left over is not equal.
    return left == nullptr && right == nullptr;
}

} // namespace

namespace objmodel::detail {

// Tells whether the object is the tree itself or is held below it at any depth. Pending objects
// sit in a vector instead of on the call stack, so a deep tree does not mean deep recursion. It
// suits containers and aggregates: an item is found just when it is the tree itself, since items
// are not queued.
bool IsWithin(const CDovXMLObj* tree, const CDovXMLObj* object) {
    std::vector<const CDovXMLObj*> open;
    const CDovXMLObj* next = tree;
    for (;;) {
        if (next == object) {
            return true;
        }
        // Items hold nothing, so only containers and aggregates are opened.
        if (const auto* container = dynamic_cast<const CDovXMLContainer*>(next)) {
            open.insert(open.end(), container->Containers().begin(), container->Containers().end());
            POSITION position = container->Aggregates().GetStartPosition();
            while (position != nullptr) {
                const char16_t* key = nullptr;
                void* value = nullptr;
                container->Aggregates().GetNextAssoc(position, key, value);
                open.push_back(ObjectOf(value));
            }
        } else if (const auto* aggregate = dynamic_cast<const CDovXMLAggregate*>(next)) {
            for (const CDovXMLObj* member : aggregate->Members()) {
                // Members may be of any kind; items are skipped because they can neither be the
                // container or aggregate sought nor lead to it.
                if (dynamic_cast<const CDovXMLItem*>(member) == nullptr) {
                    open.push_back(member);
                }
            }
        }
        if (open.empty()) {
            return false;
        }
        next = open.back();
        open.pop_back();
    }
}

} // namespace objmodel::detail

CDovXMLContainer::CDovXMLContainer() = default;

CDovXMLContainer::CDovXMLContainer(const char16_t* name_, const char16_t* type_, std::int32_t icon_)
    : CDovXMLObj(name_, type_), icon(icon_) {}

CDovXMLContainer::CDovXMLContainer(CDovSharedString name_, CDovSharedString type_,
                                   std::int32_t icon_) noexcept
    : CDovXMLObj(std::move(name_), std::move(type_)), icon(icon_) {}

CDovXMLContainer::~CDovXMLContainer() {
    // Declared first, so it ends after the child containers and both maps have been emptied below.
    const objmodel::detail::CReleaseScope scope;
    objmodel::detail::DestroyInOrder(containers);
    // The maps go here, inside the scope, with the keys they hold.
    aggregates.RemoveAll(&DestroyObject);
    items.RemoveAll(&DestroyObject);
}

// An item already held under the same name is replaced, not refused. It is detached but not
// destroyed, and its pointer is not passed back, so a caller who wants to free it must already
// have it.
void CDovXMLContainer::AddItem(CDovXMLObj* object) {
    auto* item = dynamic_cast<CDovXMLItem*>(object);
    if (item == nullptr) {
        throw std::invalid_argument(object == nullptr ? "item is null" : "object is not an item");
    }
    if (item->attached) {
        throw std::invalid_argument("item is already attached");
    }
    static_cast<void>(AttachByName(items, item, Walk::Items));
}

// Shared by items and aggregates. It makes no checks of its own: the caller must have confirmed
// the object's kind and that it is unattached, or two parents would own it.
CDovXMLObj* CDovXMLContainer::AttachByName(CMapWideStringToPtr& map, CDovXMLObj* object,
                                           Walk kind) {
    // The key shares the object's own name rather than copying it.
    void*& slot = map.FindOrAdd(object->name);
    // The displaced object is no longer the container's: it goes back to whoever holds it.
    CDovXMLObj* displaced = ObjectOf(slot);
    // A null slot means that the name was free.
    if (displaced != nullptr) {
        displaced->attached = false;
    }
    slot = ValueOf(object);
    object->attached = true;
    // The map has changed, so a walk over this kind must not go on from a position taken before
    // the change.
    EndWalkOver(kind);
    return displaced;
}

// Finds the entry by the key it was attached under, which differs from the object's present name
// after a rename. The object is not destroyed; false means that no such key exists.
bool CDovXMLContainer::DetachByName(CMapWideStringToPtr& map, const char16_t* name_, Walk kind) {
    void* value = nullptr;
    if (!map.Lookup(RequireName(name_), value)) {
        return false;
    }
    map.RemoveKey(name_);
    // Lookup copied the pointer out, so the object can still be reached after its entry is gone.
    ObjectOf(value)->attached = false;
    EndWalkOver(kind);
    return true;
}

void CDovXMLContainer::AddContainer(CDovXMLObj* object) {
    InsertChild(object, static_cast<std::int32_t>(containers.size()));
}

// As with items, an aggregate of the same name is displaced and left undestroyed.
void CDovXMLContainer::AddAggregate(CDovXMLObj* object) {
    auto* aggregate = dynamic_cast<CDovXMLAggregate*>(object);
    if (aggregate == nullptr) {
        throw std::invalid_argument(object == nullptr ? "aggregate is null"
                                                      : "object is not an aggregate");
    }
    if (aggregate->attached) {
        throw std::invalid_argument("aggregate is already attached");
    }
    // An aggregate can hold containers, so it may already contain this one, directly or further
    // down.
    if (objmodel::detail::IsWithin(aggregate, this)) {
        throw std::invalid_argument("aggregate would be attached below itself");
    }
    static_cast<void>(AttachByName(aggregates, aggregate, Walk::Aggregates));
}

// Children are kept by position, so several may have the same name. The index runs from 0 to the
// count inclusive: with 2 children, 2 appends and 3 throws. No walk is ended, because the cursor
// runs over the maps and not over this list.
void CDovXMLContainer::InsertChild(CDovXMLObj* object, std::int32_t index) {
    auto* child = dynamic_cast<CDovXMLContainer*>(object);
    if (child == nullptr) {
        throw std::invalid_argument(object == nullptr ? "container is null"
                                                      : "object is not a container");
    }
    if (child == this || child->attached) {
        throw std::invalid_argument("container is already attached");
    }
    if (index < 0 || static_cast<std::size_t>(index) > containers.size()) {
        throw std::invalid_argument("child index out of range");
    }
    // Under its own descendant the container would own itself: a cycle that no walk leaves.
    if (objmodel::detail::IsWithin(child, this)) {
        throw std::invalid_argument("container would be attached below itself");
    }
    // The insertion comes before the flag, so a child that could not be inserted remains
    // unattached and the caller's.
    containers.insert(containers.begin() + index, child);
    child->attached = true;
}

// Destroys a child of any kind after taking it out of its list or map. An object that has no
// parent at all is destroyed as well; one attached elsewhere is refused.
void CDovXMLContainer::DeleteChild(CDovXMLObj* object) {
    if (object == nullptr) {
        return;
    }
    if (object == this) {
        throw std::invalid_argument("a container is not its own child");
    }
    // Set once the object has been found here by identity, not by name alone.
    bool held = false;
    if (dynamic_cast<CDovXMLAggregate*>(object) != nullptr) {
        if (const char16_t* key = KeyOf(aggregates, object)) {
            // The key may be text that belongs to the entry itself, so a copy is passed to keep it
            // valid while the entry is removed.
            aggregates.RemoveKey(std::u16string(key).c_str());
            held = true;
            EndWalkOver(Walk::Aggregates);
        }
    } else if (dynamic_cast<CDovXMLContainer*>(object) != nullptr) {
        const auto found = std::find(containers.begin(), containers.end(), object);
        if (found != containers.end()) {
            containers.erase(found);
            held = true;
        }
    } else if (dynamic_cast<CDovXMLItem*>(object) != nullptr) {
        if (const char16_t* key = KeyOf(items, object)) {
            items.RemoveKey(std::u16string(key).c_str());
            held = true;
            EndWalkOver(Walk::Items);
        }
    }
    // An object of another parent would leave that parent holding a destroyed object.
    if (!held && object->attached) {
        throw std::invalid_argument("object belongs to another parent");
    }
    // Its entry is already gone, so the container's destructor will not meet the object a second
    // time.
    delete object;
}

// The result is a whole tree or null. On failure the unfinished copy is destroyed with whatever it
// had taken in.
CDovXMLObj* CDovXMLContainer::Clone() const {
    try {
        auto copy = std::make_unique<CDovXMLContainer>();
        if (!CloneInto(*copy)) {
            return nullptr;
        }
        return copy.release();
    } catch (...) {
        return nullptr;
    }
}

// Also used by CDovXMLConfig::Clone, which passes its own type as the target. The target should be
// newly made, since children are added to what it holds. After false it may be half filled and
// should be dropped, as both callers do.
bool CDovXMLContainer::CloneInto(CDovXMLContainer& copy) const {
    try {
        CopyFieldsTo(copy);
        copy.icon = icon;
        // The source may be in the middle of a walk; the copy starts with none, as a position
        // belongs to the map it came from.
        copy.EndWalk();
        copy.containers.reserve(containers.size());
        for (const CDovXMLContainer* child : containers) {
            std::unique_ptr<CDovXMLObj> clone(child->Clone());
            // A null clone and a clone of the wrong kind both end here, and the smart pointer
            // frees the latter.
            auto* container = dynamic_cast<CDovXMLContainer*>(clone.get());
            if (container == nullptr) {
                return false;
            }
            copy.containers.push_back(container);
            static_cast<void>(clone.release()); // the copy owns it now
            container->attached = true;
        }
        const auto adopt = [](CDovXMLObj* clone) { clone->attached = true; };
        // Items are not copied if an aggregate failed. Keys are carried over as they are, so
        // lookups in the copy answer to the same names as in the source.
        return CloneMap(aggregates, copy.aggregates, adopt) && CloneMap(items, copy.items, adopt);
    } catch (...) {
        return false;
    }
}

// The plain fields and counts are compared first, so trees that differ there are told apart
// without descending. An exception counts as unequal.
bool CDovXMLContainer::IsEqual(const CDovXMLObj* other) const {
    try {
        const auto* container = dynamic_cast<const CDovXMLContainer*>(other);
        if (container == nullptr) {
            return false;
        }
        if (hidden != container->hidden || !platform::EqualsNoCase(name, container->name) ||
            type != container->type || icon != container->icon ||
            containers.size() != container->containers.size() ||
            aggregates.GetCount() != container->aggregates.GetCount() ||
            items.GetCount() != container->items.GetCount()) {
            return false;
        }
        // The sizes were found equal above, so the index is valid on both sides. Children are
        // paired by position: the same two in swapped order are unequal if they differ.
        for (std::size_t i = 0; i < containers.size(); ++i) {
            if (!containers[i]->IsEqual(container->containers[i])) {
                return false;
            }
        }
        return MapsEqual(aggregates, container->aggregates) && MapsEqual(items, container->items);
    } catch (...) {
        return false;
    }
}

bool CDovXMLContainer::RemoveItemA(const char* name_) {
    return RemoveItem(RequireNarrowName(name_).c_str());
}

// The item is detached and left alive. The result is just a bool, so look the item up beforehand
// if it is to be freed or attached elsewhere.
bool CDovXMLContainer::RemoveItem(const char16_t* name_) {
    return DetachByName(items, name_, Walk::Items);
}

bool CDovXMLContainer::RemoveAggregateA(const char* name_) {
    return RemoveAggregate(RequireNarrowName(name_).c_str());
}

// Like RemoveItem, this gives up ownership without destroying the aggregate.
bool CDovXMLContainer::RemoveAggregate(const char16_t* name_) {
    return DetachByName(aggregates, name_, Walk::Aggregates);
}

void CDovXMLContainer::RemoveContainerA(const char* name_) {
    RemoveContainer(RequireNarrowName(name_).c_str());
}

// The child is left alive for the caller, who should fetch it with GetContainerAt before removing
// it. Later children move down by one.
void CDovXMLContainer::RemoveContainerAt(std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= containers.size()) {
        throw std::invalid_argument("child index out of range");
    }
    CDovXMLContainer* child = containers[static_cast<std::size_t>(index)];
    containers.erase(containers.begin() + index);
    child->attached = false;
}

// Detaches the first child whose name matches, ignoring case; others of that name stay. A name
// that is not found passes silently, unlike in RemoveItem, which returns false.
void CDovXMLContainer::RemoveContainer(const char16_t* name_) {
    RequireName(name_);
    const auto found =
        std::find_if(containers.begin(), containers.end(), [name_](const CDovXMLContainer* c) {
            return platform::EqualsNoCase(c->name, name_);
        });
    if (found != containers.end()) {
        CDovXMLContainer* child = *found;
        containers.erase(found);
        child->attached = false;
    }
}

std::int32_t CDovXMLContainer::GetIcon() const {
    return icon;
}

void CDovXMLContainer::SetIcon(std::int32_t icon_) {
    icon = icon_;
}

std::int32_t CDovXMLContainer::GetContainerCount() const {
    return static_cast<std::int32_t>(containers.size());
}

// The child still belongs to this container, so the caller must not delete it directly;
// DeleteChild does that.
CDovXMLContainer* CDovXMLContainer::GetContainerAt(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= containers.size()) {
        throw std::invalid_argument("child index out of range");
    }
    return containers[static_cast<std::size_t>(index)];
}

// Looks at direct children in order and returns the first match, so a later child with the same
// name is reached by index.
CDovXMLContainer* CDovXMLContainer::FindContainer(const char16_t* name_) const {
    RequireName(name_);
    for (CDovXMLContainer* child : containers) {
        if (platform::EqualsNoCase(child->name, name_)) {
            return child;
        }
    }
    return nullptr;
}

// Several children often can share a type; the first in order is returned.
CDovXMLContainer* CDovXMLContainer::FindContainerByType(const char16_t* type_) const {
    if (type_ == nullptr) {
        throw std::invalid_argument("type is null");
    }
    for (CDovXMLContainer* child : containers) {
        if (platform::EqualsNoCase(child->type, type_)) {
            return child;
        }
    }
    return nullptr;
}

// Answers to the key from the time of attachment, so an item renamed since then is not found under
// its new name through that entry.
CDovXMLItem* CDovXMLContainer::FindItem(const char16_t* name_) const {
    void* value = nullptr;
    if (!items.Lookup(RequireName(name_), value)) {
        return nullptr;
    }
    // AddItem admits items only.
    return static_cast<CDovXMLItem*>(ObjectOf(value));
}

CDovXMLAggregate* CDovXMLContainer::FindAggregate(const char16_t* name_) const {
    void* value = nullptr;
    if (!aggregates.Lookup(RequireName(name_), value)) {
        return nullptr;
    }
    // AddAggregate refuses other kinds, so the cast needs no check at run time.
    return static_cast<CDovXMLAggregate*>(ObjectOf(value));
}

// Items and aggregates share one cursor, so starting either walk ends the one in progress. After
// GetFirstItem and then GetFirstAggregate, GetNextItem returns null.
CDovXMLObj* CDovXMLContainer::StartWalk(const CMapWideStringToPtr& map, Walk kind) {
    EndWalk();
    cursor = map.GetStartPosition();
    if (cursor == nullptr) {
        // With an empty map the walk stays ended, so a following call for the next object also
        // gives null.
        return nullptr;
    }
    walk = kind;
    return NextOfWalk(map, kind);
}

CDovXMLObj* CDovXMLContainer::NextOfWalk(const CMapWideStringToPtr& map, Walk kind) {
    // A call for the other kind, or with no walk open, returns null and leaves the current walk
    // where it is.
    if (walk != kind) {
        return nullptr;
    }
    // The cursor turns null as the last entry is handed out, so the end shows one call later. With
    // two entries, the first call and one next call return objects; the second next call ends the
    // walk and returns null.
    if (cursor == nullptr) {
        EndWalk();
        return nullptr;
    }
    const char16_t* key = nullptr;
    void* value = nullptr;
    map.GetNextAssoc(cursor, key, value);
    return ObjectOf(value);
}

// The cast relies on AddItem, which lets nothing but items into this map.
CDovXMLItem* CDovXMLContainer::GetFirstItem() {
    return static_cast<CDovXMLItem*>(StartWalk(items, Walk::Items));
}

CDovXMLItem* CDovXMLContainer::GetNextItem() {
    return static_cast<CDovXMLItem*>(NextOfWalk(items, Walk::Items));
}

// Ends any item walk in progress, so the two kinds cannot be walked in nested loops on the same
// container.
CDovXMLAggregate* CDovXMLContainer::GetFirstAggregate() {
    return static_cast<CDovXMLAggregate*>(StartWalk(aggregates, Walk::Aggregates));
}

// Null means the end of the walk, but also that no aggregate walk is open, for instance after
// GetFirstItem was called in between.
CDovXMLAggregate* CDovXMLContainer::GetNextAggregate() {
    return static_cast<CDovXMLAggregate*>(NextOfWalk(aggregates, Walk::Aggregates));
}
