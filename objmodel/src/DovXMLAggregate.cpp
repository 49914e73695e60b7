// The aggregate: an ordered list of members of any kind, compared by identity.
#include "objmodel/DovXML.h"

#include "ReleaseScope.h"
#include "Subtree.h"
#include "platform/text.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

// Keeps an ordered list of member pointers that the aggregate owns once they are inside it. The
// three add methods all append through InsertChild, which makes the checks and sets the member's
// attached flag. A member leaves in one of two ways: DeleteChild destroys it, while RemoveAt
// clears its flag and leaves it to the caller. Clone copies the members too, whereas IsEqual
// compares the pointers themselves. Lookups by name scan the direct members in order and ignore
// case.
CDovXMLAggregate::CDovXMLAggregate() = default;

CDovXMLAggregate::CDovXMLAggregate(const char16_t* name_) : CDovXMLObj(name_, u"") {}

CDovXMLAggregate::CDovXMLAggregate(CDovSharedString name_) noexcept
    : CDovXMLObj(std::move(name_), CDovSharedString()) {}

CDovXMLAggregate::~CDovXMLAggregate() {
    const objmodel::detail::CReleaseScope scope;
    objmodel::detail::DestroyInOrder(members);
}

void CDovXMLAggregate::AddItem(CDovXMLObj* object) {
    InsertChild(object, static_cast<std::int32_t>(members.size()));
}

void CDovXMLAggregate::AddContainer(CDovXMLObj* object) {
    InsertChild(object, static_cast<std::int32_t>(members.size()));
}

void CDovXMLAggregate::AddAggregate(CDovXMLObj* object) {
    InsertChild(object, static_cast<std::int32_t>(members.size()));
}

// The checks come before any change, so a throw leaves both the list and the object as they were.
// The index may equal the size: with 3 members, 3 appends and 4 throws.
void CDovXMLAggregate::InsertChild(CDovXMLObj* object, std::int32_t index) {
    if (object == nullptr) {
        throw std::invalid_argument("member is null");
    }
    // The self test is needed beside the flag, because an aggregate that has no parent yet is not
    // marked attached.
    if (object == this || object->attached) {
        throw std::invalid_argument("member is already attached");
    }
    if (index < 0 || static_cast<std::size_t>(index) > members.size()) {
        throw std::invalid_argument("member index out of range");
    }
    // Under its own descendant the member would own itself: a cycle that no walk leaves.
    if (objmodel::detail::IsWithin(object, this)) {
        throw std::invalid_argument("member would be attached below itself");
    }
    // The flag is set after the insertion: if the list cannot grow, the object stays unattached
    // and still belongs to the caller.
    members.insert(members.begin() + index, object);
    object->attached = true;
}

void CDovXMLAggregate::DeleteChild(CDovXMLObj* object) {
    const auto found = std::find(members.begin(), members.end(), object);
    if (object == nullptr || found == members.end()) {
        return;
    }
    // The entry goes before the object does, so the list does not hold a pointer to a destroyed
    // member.
    members.erase(found);
    delete object;
}

CDovXMLObj* CDovXMLAggregate::Clone() const {
    try {
        auto copy = std::make_unique<CDovXMLAggregate>();
        CopyFieldsTo(*copy);
        // Each clone is a bare pointer until it is in the list, so a push_back that threw there
        // would lose it.
        copy->members.reserve(members.size());
        for (const CDovXMLObj* member : members) {
            CDovXMLObj* clone = member->Clone();
            if (clone == nullptr) {
                // Leaving here destroys the unfinished copy together with the clones it has
                // already taken in.
                return nullptr;
            }
            copy->members.push_back(clone); // cannot throw: the room was reserved
            clone->attached = true;
        }
        return copy.release();
    } catch (...) {
        return nullptr;
    }
}

bool CDovXMLAggregate::IsEqual(const CDovXMLObj* other) const {
    try {
        // The cast gives null for a null argument as well as for another kind of object, so both
        // compare unequal.
        const auto* aggregate = dynamic_cast<const CDovXMLAggregate*>(other);
        if (aggregate == nullptr) {
            return false;
        }
        // Members are compared by identity: equal copies of the same objects are not enough.
        return hidden == aggregate->hidden && platform::EqualsNoCase(name, aggregate->name) &&
               type == aggregate->type && members == aggregate->members;
    } catch (...) {
        return false;
    }
}

std::int32_t CDovXMLAggregate::GetCount() const {
    return static_cast<std::int32_t>(members.size());
}

// Later members move down by one: after RemoveAt(1) on three members, the former index 2 is index
// 1.
void CDovXMLAggregate::RemoveAt(std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= members.size()) {
        throw std::invalid_argument("member index out of range");
    }
    CDovXMLObj* member = members[static_cast<std::size_t>(index)];
    members.erase(members.begin() + index);
    member->attached = false;
}

CDovXMLObj* CDovXMLAggregate::GetAt(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= members.size()) {
        throw std::invalid_argument("member index out of range");
    }
    return members[static_cast<std::size_t>(index)];
}

// The converted text is a temporary that lives until FindMember has returned, which is long enough
// for the search.
CDovXMLObj* CDovXMLAggregate::FindMemberA(const char* name_) const {
    if (name_ == nullptr) {
        throw std::invalid_argument("name is null");
    }
    return FindMember(platform::NarrowToWide(name_).c_str());
}

// Names need not be unique, since InsertChild does not compare them; the earliest match in the
// list wins.
CDovXMLObj* CDovXMLAggregate::FindMember(const char16_t* name_) const {
    if (name_ == nullptr) {
        throw std::invalid_argument("name is null");
    }
    for (CDovXMLObj* member : members) {
        if (platform::EqualsNoCase(member->GetName(), name_)) {
            return member;
        }
    }
    return nullptr;
}
