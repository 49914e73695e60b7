/*
 * Walks a whole configuration and collects findings about names, values and computer filters.
 * Container and Aggregate call each other down the tree, checking names, equal siblings and stored
 * values on the way. A container of type Node also has its include and exclude lists checked, each
 * alone and then against each other. All checks append to one list, so findings stand in the order
 * of the walk.
 */
#include "navdovhost/StrictChecks.h"

#include "navdovhost/ValueForms.h"
#include "platform/text.h"

#include <algorithm>
#include <regex>
#include <unordered_map>

namespace navdovhost {

namespace {

using namespace strict;

// The objects of an item or aggregate map, in the map's order (the order of the file).
template <typename Object> std::vector<const Object*> ObjectsOf(const CMapWideStringToPtr& map) {
    std::vector<const Object*> objects;
    for (POSITION position = map.GetStartPosition(); position != nullptr;) {
        const char16_t* key = nullptr;
        void* value = nullptr;
        map.GetNextAssoc(position, key, value);
        // The cast from void pointer is unchecked: the caller must name the type that the map
        // really holds.
        objects.push_back(static_cast<const Object*>(value));
    }
    return objects;
}

// A missing item reads the same as an empty value, so a filter without a FilterValue is treated as
// one whose value is empty.
std::u16string ItemValue(const CDovXMLContainer& container, const char16_t* name) {
    const CDovXMLItem* item = container.FindItem(name);
    return item != nullptr ? item->Value() : std::u16string();
}

// Whether compiling the expression stays within bounds: the standard library's compiler
// recurses once per nesting level and copies a group once per repetition, so a file's filter
// could otherwise exhaust the stack or the memory of the check. The bounds are far above what
// a computer-name pattern needs: 1024 characters, 32 levels, repetition counts whose product
// stays at most 10000.
bool SafeToCompile(const std::u16string& expression) {
    constexpr std::size_t kMaxLength = 1024;
    constexpr int kMaxDepth = 32;
    constexpr unsigned long kMaxRepetition = 10000;
    if (expression.size() > kMaxLength) {
        return false;
    }
    int depth = 0;
    // Counts are multiplied over the whole expression, whether the groups are nested or stand side
    // by side, which errs on the strict side. "a{100}b{100}" reaches 10000 and passes;
    // "a{100}b{101}" reaches 10100 and is refused.
    unsigned long repetition = 1;
    for (std::size_t i = 0; i < expression.size(); ++i) {
        char16_t c = expression[i];
        if (c == u'\\') {
            ++i; // an escaped character is an atom
        } else if (c == u'(') {
            if (++depth > kMaxDepth) {
                return false;
            }
        } else if (c == u')') {
            // A closing parenthesis without an opening one does not take the depth below zero;
            // whether it is an error is left to the compiler.
            depth = depth > 0 ? depth - 1 : 0;
        } else if (c == u'{') {
            // {n}, {n,} or {n,m}: the largest count given.
            unsigned long count = 0;
            unsigned long largest = 0;
            for (++i; i < expression.size() && expression[i] != u'}'; ++i) {
                if (expression[i] >= u'0' && expression[i] <= u'9') {
                    // Capping the count one above the limit stops a long run of digits from
                    // overflowing, yet still gets it refused. The product is then at most 10000
                    // times 10001, which fits 32 bits.
                    count = std::min(count * 10 + (expression[i] - u'0'), kMaxRepetition + 1);
                    largest = std::max(largest, count);
                } else {
                    // A comma starts a new count, so {2,50} is read as 2 and then 50, and 50 is
                    // kept.
                    count = 0;
                }
            }
            // A count of zero, or braces without digits, is taken as 1. Otherwise {0} would wipe
            // out the product and hide larger counts beside it.
            repetition *= std::max(largest, 1UL);
            if (repetition > kMaxRepetition) {
                return false;
            }
        }
    }
    return true;
}

// Holds only references to the list and the callback, so both must outlive the walk. StrictCheck
// uses it as a temporary within one statement.
class CStrictWalk {
public:
    CStrictWalk(std::vector<Finding>& out, const NeedsEscape& escape)
        : findings(out), needsEscape(escape) {}

    // The container's own name is not checked here; whoever descends calls Name first.
    void Container(const CDovXMLContainer& container) {
        for (const CDovXMLItem* item : ObjectsOf<CDovXMLItem>(container.Items())) {
            Name(*item);
            Value(container, *item);
        }
        Siblings(container.Containers());
        for (const CDovXMLContainer* child : container.Containers()) {
            Name(*child);
            Container(*child);
        }
        for (const CDovXMLAggregate* aggregate :
             ObjectsOf<CDovXMLAggregate>(container.Aggregates())) {
            Aggregate(*aggregate);
        }
        // This runs after the aggregates were walked, so findings on the filters of a node follow
        // those on its contents.
        if (platform::EqualsNoCase(container.Type(), u"Node")) {
            Filters(container);
        }
    }

private:
    // A finding keeps the address of the object, not a copy, so the configuration must stay alive
    // and in place as long as its findings are used.
    void Add(std::uint32_t id, const CDovXMLObj& object, std::u16string attribute,
             std::vector<FindingValue> values) {
        findings.push_back(Finding{id, &object, std::move(attribute), std::move(values)});
    }

    // Members may be of mixed kinds, so the kind is found by casting. A member of no listed kind
    // gets only the name checks.
    void Aggregate(const CDovXMLAggregate& aggregate) {
        Siblings(aggregate.Members());
        for (const CDovXMLObj* member : aggregate.Members()) {
            Name(*member);
            if (const auto* item = dynamic_cast<const CDovXMLItem*>(member)) {
                Value(aggregate, *item);
            } else if (const auto* container = dynamic_cast<const CDovXMLContainer*>(member)) {
                Container(*container);
            } else if (const auto* inner = dynamic_cast<const CDovXMLAggregate*>(member)) {
                Aggregate(*inner);
            }
        }
    }

    void Name(const CDovXMLObj& object) {
        if (object.Name().empty()) {
            // An empty name is reported here alone: it is not passed to the callback, and Siblings
            // skips it. An empty callback switches the escape check off.
            Add(kEmptyName, object, {}, {});
        } else if (needsEscape && needsEscape(object.Name())) {
            Add(kNeedsEscape, object, {}, {{object.Name(), nullptr}});
        }
    }

    // Siblings of one name: a path reaches the later ones only by an index.
    template <typename Object> void Siblings(const std::vector<Object*>& siblings) {
        std::unordered_map<std::u16string, const CDovXMLObj*> first;
        for (const Object* sibling : siblings) {
            if (sibling->Name().empty()) {
                continue;
            }
            // The emplace leaves an existing entry as it is, so every later sibling refers to the
            // first one. Three siblings named "A" give two findings, both pointing at the first.
            // Names are compared with their case.
            auto [at, isFirst] = first.emplace(sibling->Name(), sibling);
            if (!isFirst) {
                Add(kSameName, *sibling, {}, {{{}, at->second}});
            }
        }
    }

    // The finding is tied to the holder and names the item as its attribute.
    void Value(const CDovXMLObj& holder, const CDovXMLItem& item) {
        std::optional<ValueProblem> problem = CheckStoredValue(item);
        if (!problem.has_value()) {
            return;
        }
        // The name and the value always come first. Some kinds add a third entry: the choices, the
        // type or the limits.
        std::vector<FindingValue> values{{item.Name(), nullptr}, {item.Value(), nullptr}};
        switch (problem->kind) {
        case ValueProblem::Kind::Choice:
            values.push_back({item.Values(), nullptr});
            Add(kChoice, holder, item.Name(), std::move(values));
            return;
        case ValueProblem::Kind::YesNo:
            Add(kYesNo, holder, item.Name(), std::move(values));
            return;
        case ValueProblem::Kind::NotOfType:
            values.push_back({item.Type(), nullptr});
            Add(kNotOfType, holder, item.Name(), std::move(values));
            return;
        case ValueProblem::Kind::OutsideLimits:
            values.push_back({platform::NarrowToWide(problem->limits), nullptr});
            Add(kOutsideLimits, holder, item.Name(), std::move(values));
            return;
        case ValueProblem::Kind::Colour:
            Add(kColour, holder, item.Name(), std::move(values));
            return;
        }
    }

    struct CFilter {
        const CDovXMLContainer* computer;
        std::u16string type;
        std::u16string value;
        bool Same(const CFilter& other) const {
            // Computer names are matched ignoring case on the stations.
            return platform::EqualsNoCase(type, other.type) &&
                   platform::EqualsNoCase(value, other.value);
        }
    };

    // Besides returning the filters, this reports what is wrong with each one and which are
    // repeated. Calling it twice for one list would report everything twice. A missing list gives
    // no filters.
    std::vector<CFilter> FilterList(const CDovXMLContainer& node, const char16_t* name) {
        std::vector<CFilter> filters;
        const CDovXMLAggregate* list = node.FindAggregate(name);
        if (list == nullptr) {
            return filters;
        }
        for (const CDovXMLObj* member : list->Members()) {
            const auto* computer = dynamic_cast<const CDovXMLContainer*>(member);
            if (computer == nullptr) {
                continue;
            }
            CFilter filter{computer, ItemValue(*computer, u"FilterType"),
                           ItemValue(*computer, u"FilterValue")};
            Filter(filter);
            // Only earlier filters are compared, and the first match ends the search, so each
            // repeated computer gets one finding, which points at the first of its kind.
            for (const CFilter& earlier : filters) {
                if (filter.Same(earlier)) {
                    Add(kFilterTwice, *computer, {}, {{{}, earlier.computer}});
                    break;
                }
            }
            filters.push_back(std::move(filter));
        }
        return filters;
    }

    // NoFilter must have no value and every other type must have one. Only a RegExpr with a value
    // goes on to be compiled; NoFilter with an empty value passes without a finding.
    void Filter(const CFilter& filter) {
        bool none = platform::EqualsNoCase(filter.type, u"NoFilter");
        if (none && !filter.value.empty()) {
            Add(kIgnoredValue, *filter.computer, u"FilterValue", {{filter.value, nullptr}});
        } else if (!none && filter.value.empty()) {
            Add(kEmptyFilter, *filter.computer, u"FilterValue", {{filter.type, nullptr}});
        } else if (platform::EqualsNoCase(filter.type, u"RegExpr")) {
            // The bounds are tested first because the compiling itself is what can use up stack or
            // memory.
            if (!SafeToCompile(filter.value)) {
                Add(kRegexTooLarge, *filter.computer, u"FilterValue", {{filter.value, nullptr}});
                return;
            }
            try {
                // The pattern is compiled only to see whether the constructor throws; nothing is
                // matched against it.
                std::regex compiled(platform::WideToNarrow(filter.value), std::regex::ECMAScript);
                static_cast<void>(compiled);
            } catch (const std::regex_error& error) {
                Add(kBadRegex, *filter.computer, u"FilterValue",
                    {{filter.value, nullptr}, {platform::NarrowToWide(error.what()), nullptr}});
            }
        }
    }

    // Filters are compared by type and whole text, ignoring case: "ROOM1" and "room1" of one type
    // clash. Two different patterns that match the same computer are not found. Each excluded
    // filter gives at most one finding.
    void Filters(const CDovXMLContainer& node) {
        std::vector<CFilter> included = FilterList(node, u"ComputerIncludeList");
        std::vector<CFilter> excluded = FilterList(node, u"ComputerExcludeList");
        for (const CFilter& filter : excluded) {
            for (const CFilter& other : included) {
                if (filter.Same(other)) {
                    Add(kIncludedAndExcluded, *filter.computer, {}, {{{}, other.computer}});
                    break;
                }
            }
        }
    }

    std::vector<Finding>& findings;
    const NeedsEscape& needsEscape;
};

} // namespace

// The walk starts at Container, so the name of the root itself is not checked.
std::vector<Finding> StrictCheck(const CDovXMLConfig& root, const NeedsEscape& needsEscape) {
    std::vector<Finding> findings;
    CStrictWalk(findings, needsEscape).Container(root);
    return findings;
}

} // namespace navdovhost
