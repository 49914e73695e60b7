/*
 * Keeps the direct state of a few objects before a change and puts it back on request. The
 * constructor takes one record per object through ItemsOf, MembersOf and AggregateFlagsOf; Changed
 * reads the same three again and compares, and Undo uses them to find what was added. The records
 * point at the objects instead of copying them, so those objects must outlive the records.
 * Whatever Undo takes out is owned by detached afterwards.
 */
#include "ShallowUndo.h"

#include <algorithm>

namespace workbench {

namespace {

// The strings are copies, but the item is only pointed to: it has to stay alive until Restore has
// run.
struct ItemState {
    CDovXMLItem* item;
    std::u16string value;
    bool hidden;
    // A font item's other fields.
    std::u16string size, weight, italic, charset;

    explicit ItemState(CDovXMLItem* of)
        : item(of), value(of->Value()), hidden(of->hidden), size(of->FontSize()),
          weight(of->FontWeight()), italic(of->FontItalic()), charset(of->FontCharset()) {}
    // The pointer counts as well, so an item replaced by another one with equal values is still a
    // change.
    bool operator!=(const ItemState& other) const {
        return item != other.item || value != other.value || hidden != other.hidden ||
               size != other.size || weight != other.weight || italic != other.italic ||
               charset != other.charset;
    }
    void Restore() const {
        item->SetValue(value.c_str());
        item->hidden = hidden;
        // A size the change gave to an item without one is emptied again, since the present size
        // is tested too. An item with no size before or now keeps its font fields untouched.
        if (!size.empty() || !item->FontSize().empty()) {
            item->SetFontSize(size.c_str());
            item->SetFontWeight(weight.c_str());
            item->SetFontItalic(italic.c_str());
            item->SetFontCharset(charset.c_str());
        }
    }
};

// An item given directly yields a list of just itself; an object that is neither a container nor
// an item yields an empty one.
std::vector<ItemState> ItemsOf(CDovXMLObj* object) {
    std::vector<ItemState> items;
    auto* container = dynamic_cast<CDovXMLContainer*>(object);
    if (container == nullptr) {
        if (auto* item = dynamic_cast<CDovXMLItem*>(object)) {
            items.emplace_back(item);
        }
        return items;
    }
    const CMapWideStringToPtr& map = container->Items();
    for (POSITION at = map.GetStartPosition(); at != nullptr;) {
        const char16_t* key = nullptr;
        void* value = nullptr;
        map.GetNextAssoc(at, key, value);
        // A void pointer may only be cast back to the type it was made from, hence the way through
        // CDovXMLObj.
        items.emplace_back(static_cast<CDovXMLItem*>(static_cast<CDovXMLObj*>(value)));
    }
    return items;
}

// The order of the holder is kept, so an index in this copy is also the index that Undo passes to
// the removal calls.
std::vector<CDovXMLObj*> MembersOf(CDovXMLObj* object) {
    if (auto* aggregate = dynamic_cast<CDovXMLAggregate*>(object)) {
        return aggregate->Members();
    }
    if (auto* container = dynamic_cast<CDovXMLContainer*>(object)) {
        return {container->Containers().begin(), container->Containers().end()};
    }
    return {};
}

std::vector<std::pair<CDovXMLAggregate*, bool>> AggregateFlagsOf(CDovXMLObj* object) {
    std::vector<std::pair<CDovXMLAggregate*, bool>> flags;
    if (auto* container = dynamic_cast<CDovXMLContainer*>(object)) {
        const CMapWideStringToPtr& map = container->Aggregates();
        for (POSITION at = map.GetStartPosition(); at != nullptr;) {
            const char16_t* key = nullptr;
            void* value = nullptr;
            map.GetNextAssoc(at, key, value);
            auto* aggregate = static_cast<CDovXMLAggregate*>(static_cast<CDovXMLObj*>(value));
            flags.emplace_back(aggregate, aggregate->hidden);
        }
    }
    return flags;
}

} // namespace

struct CShallowUndo::CState {
    CDovXMLObj* object;
    // Stays 0 for an object that is not a container.
    std::int32_t icon = 0;
    std::vector<ItemState> items;
    std::vector<CDovXMLObj*> members;
    std::vector<std::pair<CDovXMLAggregate*, bool>> aggregates;
};

// Has to run before the change. Null entries are skipped and leave no record.
CShallowUndo::CShallowUndo(const std::vector<CDovXMLObj*>& touched) {
    for (CDovXMLObj* object : touched) {
        if (object == nullptr) {
            continue;
        }
        auto state = std::make_unique<CState>();
        state->object = object;
        if (auto* container = dynamic_cast<CDovXMLContainer*>(object)) {
            state->icon = container->GetIcon();
        }
        state->items = ItemsOf(object);
        state->members = MembersOf(object);
        state->aggregates = AggregateFlagsOf(object);
        states.push_back(std::move(state));
    }
}

CShallowUndo::~CShallowUndo() = default;

bool CShallowUndo::Changed() const {
    for (const std::unique_ptr<CState>& state : states) {
        auto* container = dynamic_cast<CDovXMLContainer*>(state->object);
        if (container != nullptr && container->GetIcon() != state->icon) {
            return true;
        }
        if (MembersOf(state->object) != state->members) {
            return true;
        }
        std::vector<ItemState> now = ItemsOf(state->object);
        if (now.size() != state->items.size()) {
            return true;
        }
        // The counts are equal here, so one index is valid in both lists.
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (now[i] != state->items[i]) {
                return true;
            }
        }
        if (AggregateFlagsOf(state->object) != state->aggregates) {
            return true;
        }
    }
    return false;
}

navdovhost::Result CShallowUndo::Undo(navdovhost::CDocument& /*document*/) {
    // In reverse order of recording, so that an inner object is restored before its holder.
    for (auto state = states.rbegin(); state != states.rend(); ++state) {
        CDovXMLObj* object = (*state)->object;
        // Members the change added are taken out (and kept, so handles never dangle).
        std::vector<CDovXMLObj*> now = MembersOf(object);
        // Counts down, so that a removal leaves the lower indexes valid: with a, x, b, y now and
        // a, b before, y goes at 3 and then x at 1.
        for (std::size_t i = now.size(); i-- > 0;) {
            const std::vector<CDovXMLObj*>& before = (*state)->members;
            if (std::find(before.begin(), before.end(), now[i]) != before.end()) {
                continue;
            }
            if (auto* aggregate = dynamic_cast<CDovXMLAggregate*>(object)) {
                aggregate->RemoveAt(static_cast<std::int32_t>(i));
            } else if (auto* container = dynamic_cast<CDovXMLContainer*>(object)) {
                container->RemoveContainerAt(static_cast<std::int32_t>(i));
            }
            // Relies on the removal calls letting go of the object without deleting it.
            detached.emplace_back(now[i]);
        }
        // Items the change added are taken out the same way.
        if (auto* container = dynamic_cast<CDovXMLContainer*>(object)) {
            // The loop runs over a copy, so removing from the container does not disturb it.
            for (const ItemState& item : ItemsOf(object)) {
                const std::vector<ItemState>& before = (*state)->items;
                bool had = std::any_of(before.begin(), before.end(),
                                       [&](const ItemState& old) { return old.item == item.item; });
                // Ownership is taken only when the container reports the removal; otherwise the
                // item would have two owners.
                if (!had && container->RemoveItem(item.item->Name().c_str())) {
                    detached.emplace_back(item.item);
                }
            }
        }
        for (const ItemState& item : (*state)->items) {
            item.Restore();
        }
        for (const auto& [aggregate, hidden] : (*state)->aggregates) {
            aggregate->hidden = hidden;
        }
        if (auto* container = dynamic_cast<CDovXMLContainer*>(object)) {
            container->SetIcon((*state)->icon);
        }
    }
    return {};
}

} // namespace workbench
