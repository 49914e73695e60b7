// Checks a build pipeline wants beyond the plug-in's own: every value as its item reads it,
// the computer filters of each node, and names that object paths can reach plainly.
#pragma once

#include "objmodel/DovXML.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace navdovhost {

// The string ids of the findings, messages of the plug-in's language library. Each message's
// %1 is the object concerned, written as its exact path; the values that follow are noted.
namespace strict {
constexpr std::uint32_t kChoice = 5300;              // %2 attribute, %3 value, %4 the choices
constexpr std::uint32_t kYesNo = 5301;               // %2 attribute, %3 value
constexpr std::uint32_t kNotOfType = 5302;           // %2 attribute, %3 value, %4 value type
constexpr std::uint32_t kOutsideLimits = 5303;       // %2 attribute, %3 value, %4 limits
constexpr std::uint32_t kColour = 5304;              // %2 attribute, %3 value
constexpr std::uint32_t kBadRegex = 5305;            // %2 expression, %3 the reason
constexpr std::uint32_t kEmptyFilter = 5306;         // %2 filter type
constexpr std::uint32_t kIgnoredValue = 5307;        // %2 filter value
constexpr std::uint32_t kFilterTwice = 5308;         // %2 the first filter of the list
constexpr std::uint32_t kIncludedAndExcluded = 5309; // %2 the filter of the include list
constexpr std::uint32_t kSameName = 5310;            // %2 the first sibling of that name
constexpr std::uint32_t kNeedsEscape = 5311;         // %2 the name
constexpr std::uint32_t kEmptyName = 5312;           // no further values
constexpr std::uint32_t kRegexTooLarge = 5313;       // %2 expression
} // namespace strict

// One value of a finding's message: a text, or an object written as its exact path.
struct FindingValue {
    std::u16string text;
    const CDovXMLObj* object = nullptr;
};

// One problem: the message id, the object concerned (an attribute's holder for a value), the
// attribute, and the values of the message after %1.
struct Finding {
    std::uint32_t id = 0;
    const CDovXMLObj* object = nullptr;
    std::u16string attribute;
    std::vector<FindingValue> values;
};

// Whether an object path must escape a name to reach it.
using NeedsEscape = std::function<bool(const std::u16string& name)>;

// The findings of the tree, depth first in document order: the root's attributes, then each
// node's names, values, computer filters and child nodes. Regular expressions are read with
// the ECMAScript grammar.
std::vector<Finding> StrictCheck(const CDovXMLConfig& root, const NeedsEscape& needsEscape);

} // namespace navdovhost
