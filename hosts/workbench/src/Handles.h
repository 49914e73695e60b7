// The handles by which the page names the objects of the open document. A handle is a number
// given out once: it is never reused, not even for another document. Each handle remembers its
// object and the handle of the object that held it when it was given out; resolving checks,
// by comparing addresses only, that every object of that chain still holds the next, so a
// handle of an object that was removed, moved or dropped with its document resolves to
// nothing and is never followed.
#pragma once

#include "objmodel/DovXML.h"

#include <cstdint>
#include <unordered_map>

namespace workbench {

class CHandles {
public:
    // The handle of the object, held by the object of parent (0 for the root); the same
    // handle as before when the object has one, its holder updated.
    std::int64_t Of(CDovXMLObj* object, std::int64_t parent);
    // The object of the handle when it is still in the document of root; else null.
    CDovXMLObj* Resolve(std::int64_t handle, const CDovXMLConfig* root) const;
    // The holder's handle that was recorded for the handle; 0 when none.
    std::int64_t ParentOf(std::int64_t handle) const;
    // Gives the handle to another object (an object made again by a redo stands for the one
    // undone), keeping its holder.
    void Rebind(std::int64_t handle, CDovXMLObj* object, std::int64_t parent);
    // Forgets every handle (a document closed); numbers go on from where they were.
    void Clear();
    std::size_t Size() const { return entries.size(); }

private:
    struct CEntry {
        CDovXMLObj* object;
        std::int64_t parent;
    };
    std::unordered_map<std::int64_t, CEntry> entries;
    std::unordered_map<const CDovXMLObj*, std::int64_t> byObject;
    std::int64_t next = 1;
};

// Whether holder holds object directly: among its containers, items or aggregates, or its
// members. Compares addresses; object is never read.
bool HoldsDirectly(CDovXMLObj* holder, const CDovXMLObj* object);

} // namespace workbench
