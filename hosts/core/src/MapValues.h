// The objects a container keeps by name (its items or its lists), in the map's order.
#pragma once

#include "objmodel/DovMap.h"

class CDovXMLObj;

namespace navdovhost {

// Calls visit with each object the map holds, as the type the caller knows it to be.
template <typename Object = CDovXMLObj, typename Visit>
void ForEachValue(const CMapWideStringToPtr& map, Visit&& visit) {
    for (POSITION at = map.GetStartPosition(); at != nullptr;) {
        const char16_t* key = nullptr;
        void* value = nullptr;
        map.GetNextAssoc(at, key, value);
        visit(static_cast<Object*>(value));
    }
}

} // namespace navdovhost
