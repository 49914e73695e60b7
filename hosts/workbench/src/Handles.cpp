/*
 * Maps objects to lasting numbers and back, and checks on the way back that the object is still in
 * place. Each entry records the object and its holder's handle, so following the parents gives a
 * path to the root. Resolve confirms that path against the live document through HoldsDirectly.
 * The two maps mirror each other, so a change to one needs the matching change in the other.
 */
#include "Handles.h"

#include <algorithm>
#include <vector>

namespace workbench {

namespace {

bool InMap(const CMapWideStringToPtr& map, const CDovXMLObj* object) {
    POSITION position = map.GetStartPosition();
    while (position != nullptr) {
        const char16_t* key = nullptr;
        void* value = nullptr;
        map.GetNextAssoc(position, key, value);
        if (value == object) {
            return true;
        }
    }
    return false;
}

} // namespace

// The casts read holder, so it must be alive; object may be a dangling address, since it is only
// compared.
bool HoldsDirectly(CDovXMLObj* holder, const CDovXMLObj* object) {
    if (auto* aggregate = dynamic_cast<CDovXMLAggregate*>(holder)) {
        const std::vector<CDovXMLObj*>& members = aggregate->Members();
        return std::find(members.begin(), members.end(), object) != members.end();
    }
    if (auto* container = dynamic_cast<CDovXMLContainer*>(holder)) {
        const std::vector<CDovXMLContainer*>& children = container->Containers();
        return std::find(children.begin(), children.end(), object) != children.end() ||
               InMap(container->Items(), object) || InMap(container->Aggregates(), object);
    }
    return false;
}

std::int64_t CHandles::Of(CDovXMLObj* object, std::int64_t parent) {
    auto found = byObject.find(object);
    if (found != byObject.end()) {
        entries[found->second].parent = parent;
        return found->second;
    }
    std::int64_t handle = next++;
    entries.emplace(handle, CEntry{object, parent});
    byObject.emplace(object, handle);
    return handle;
}

CDovXMLObj* CHandles::Resolve(std::int64_t handle, const CDovXMLConfig* root) const {
    // The chain from the handle up to the root, checked from the root down.
    std::vector<const CEntry*> chain;
    for (std::int64_t at = handle; at != 0;) {
        auto found = entries.find(at);
        // The size test ends a loop among the parents: with two entries naming each other, the
        // chain reaches three and the lookup fails.
        if (found == entries.end() || chain.size() > entries.size()) {
            return nullptr;
        }
        chain.push_back(&found->second);
        at = found->second.parent;
    }
    if (chain.empty() || chain.back()->object != root) {
        return nullptr;
    }
    // Going down from the root, each holder is confirmed before it is read. For item 3 in
    // container 2 in root 1 the chain is 3, 2, 1: first the root must hold the container, then the
    // container the item.
    for (std::size_t i = chain.size() - 1; i > 0; --i) {
        if (!HoldsDirectly(chain[i]->object, chain[i - 1]->object)) {
            return nullptr;
        }
    }
    return chain.front()->object;
}

std::int64_t CHandles::ParentOf(std::int64_t handle) const {
    auto found = entries.find(handle);
    return found != entries.end() ? found->second.parent : 0;
}

void CHandles::Rebind(std::int64_t handle, CDovXMLObj* object, std::int64_t parent) {
    auto found = entries.find(handle);
    if (found != entries.end()) {
        // The old address must stop leading to this handle, or a later Of on it would return the
        // handle of the new object.
        byObject.erase(found->second.object);
        found->second = CEntry{object, parent};
    } else {
        entries.emplace(handle, CEntry{object, parent});
    }
    byObject[object] = handle;
}

void CHandles::Clear() {
    entries.clear();
    byObject.clear();
}

} // namespace workbench
