/*
 * Resolves slash-separated names to objects in the configuration tree and explains a name that
 * leads nowhere. FindObject splits the path and lets FindBelow take one step per segment, each hit
 * being the start of the next step; on a miss NamesBelow collects the names for the message.
 * Containers and aggregates are told apart by dynamic_cast, which also lets a null object pass as
 * one with nothing below it.
 */
#include "ObjectPath.h"

#include "Hosting.h"
#include "Output.h"
#include "platform/text.h"

namespace navdov {

bool IsOfType(const CDovXMLObj* object, const char16_t* type) {
    return object != nullptr && platform::EqualsNoCase(object->Type(), type);
}

CDovXMLAggregate* ChildrenOf(CDovXMLObj* node) {
    auto* container = dynamic_cast<CDovXMLContainer*>(node);
    return container != nullptr ? container->FindAggregate(u"Children") : nullptr;
}

// An absent item and an item with an empty value give the same result; use FindItem where the
// difference matters.
std::u16string ItemValue(const CDovXMLObj* object, const char16_t* name) {
    const auto* container = dynamic_cast<const CDovXMLContainer*>(object);
    const CDovXMLItem* item = container != nullptr ? container->FindItem(name) : nullptr;
    return item != nullptr ? item->Value() : std::u16string();
}

namespace {

// Empty segments are dropped, so "/Main//Detail/" gives Main and Detail, and "/" gives no segment
// at all.
std::vector<std::string> SplitPath(std::string_view path) {
    std::vector<std::string> segments;
    for (std::string& segment : SplitAt(path, '/')) {
        if (!segment.empty()) {
            segments.push_back(std::move(segment));
        }
    }
    return segments;
}

// The names a segment may take below the object, for the message of a path that misses.
std::vector<std::string> NamesBelow(CDovXMLObj* object) {
    std::vector<std::string> names;
    if (auto* container = dynamic_cast<CDovXMLContainer*>(object)) {
        for (CDovXMLContainer* child : container->Containers()) {
            names.push_back(Narrow(child->Name()));
        }
        // A node's children are listed beside its aggregates because a path may leave out
        // "Children": Main/Detail and Main/Children/Detail reach the same node.
        if (IsOfType(container, u"Node")) {
            if (CDovXMLAggregate* children = ChildrenOf(container)) {
                for (CDovXMLObj* member : children->Members()) {
                    names.push_back(Narrow(member->Name()));
                }
            }
        }
        // GetNextAggregate takes no position, so the container keeps the place itself; do not
        // start a second walk of the same container inside this loop.
        for (CDovXMLAggregate* aggregate = container->GetFirstAggregate(); aggregate != nullptr;
             aggregate = container->GetNextAggregate()) {
            names.push_back(Narrow(aggregate->Name()));
        }
    } else if (auto* aggregate = dynamic_cast<CDovXMLAggregate*>(object)) {
        for (CDovXMLObj* member : aggregate->Members()) {
            names.push_back(Narrow(member->Name()));
        }
    }
    return names;
}

// The first hit wins, so the order of the searches settles equal names: a child node that is
// itself called Children is hidden by the aggregate and needs Children/Children.
ObjectRef FindBelow(CDovXMLObj* object, const std::u16string& name) {
    if (auto* container = dynamic_cast<CDovXMLContainer*>(object)) {
        for (CDovXMLContainer* child : container->Containers()) {
            if (child->Name() == name) {
                return {child, container};
            }
        }
        if (CDovXMLAggregate* aggregate = container->FindAggregate(name.c_str())) {
            return {aggregate, container};
        }
        if (IsOfType(container, u"Node")) {
            if (CDovXMLAggregate* children = ChildrenOf(container)) {
                for (CDovXMLObj* member : children->Members()) {
                    if (member->Name() == name) {
                        // The holder is the aggregate, not the node, since that is what the child
                        // is attached to.
                        return {member, children};
                    }
                }
            }
        }
        if (CDovXMLItem* item = container->FindItem(name.c_str())) {
            return {item, container};
        }
    } else if (auto* aggregate = dynamic_cast<CDovXMLAggregate*>(object)) {
        for (CDovXMLObj* member : aggregate->Members()) {
            if (member->Name() == name) {
                return {member, aggregate};
            }
        }
    }
    return {};
}

} // namespace

ObjectRef FindObject(CDovXMLConfig* root, const std::string& path) {
    // A path without segments skips the loop and returns the root with a null holder.
    ObjectRef found{root, nullptr};
    std::string walked;
    for (const std::string& segment : SplitPath(path)) {
        ObjectRef next = FindBelow(found.object, Wide(segment));
        if (next.object == nullptr) {
            std::string where = walked.empty() ? "the root" : "'" + walked + "'";
            std::string text = "no object '" + path + "': " + where + " holds no '" + segment + "'";
            std::vector<std::string> names = NamesBelow(found.object);
            if (names.empty()) {
                text += " (it holds nothing that a path can name)";
            } else {
                text += " (it holds:";
                // At most 12 names are shown: 12 names end with ")", while 13 show the first 12
                // and then ", ...)".
                for (std::size_t i = 0; i < names.size() && i < 12; ++i) {
                    text += (i == 0 ? " " : ", ") + names[i];
                }
                text += names.size() > 12 ? ", ...)" : ")";
            }
            throw Unusable(text);
        }
        // Extended only after a hit, so for a miss at X in Main/Detail/X the message says that
        // 'Main/Detail' holds no 'X'.
        walked += (walked.empty() ? "" : "/") + segment;
        found = next;
    }
    return found;
}

// Searches depth first and compares addresses, not names; an object counts as containing itself.
bool Contains(const CDovXMLObj* ancestor, const CDovXMLObj* object) {
    if (ancestor == object) {
        return true;
    }
    if (const auto* container = dynamic_cast<const CDovXMLContainer*>(ancestor)) {
        for (const CDovXMLContainer* child : container->Containers()) {
            if (Contains(child, object)) {
                return true;
            }
        }
        // The position is a local variable that GetNextAssoc moves on and sets to null after the
        // last entry, so the recursive calls cannot disturb this walk.
        for (POSITION at = container->Aggregates().GetStartPosition(); at != nullptr;) {
            const char16_t* key = nullptr;
            void* value = nullptr;
            container->Aggregates().GetNextAssoc(at, key, value);
            if (Contains(static_cast<const CDovXMLObj*>(value), object)) {
                return true;
            }
        }
    } else if (const auto* aggregate = dynamic_cast<const CDovXMLAggregate*>(ancestor)) {
        for (const CDovXMLObj* member : aggregate->Members()) {
            if (Contains(member, object)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace navdov
