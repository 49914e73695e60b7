// Values as a user types them and as an item stores them: the forms a host accepts for each
// value type, the stored form each is turned into, and the form a host shows so that the shown
// text can be typed back.
#pragma once

#include "objmodel/DovXML.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace navdovhost {

// The display text of a schema key ("Overlay" => "Open screen"), or the key itself when it has
// none; a host passes the plug-in's friendly names.
using DisplayName = std::function<std::u16string(const std::u16string& key)>;

// A typed value turned into the stored form of its item, or the reason it was refused.
struct ParsedValue {
    std::optional<std::u16string> stored; // empty when refused
    std::string error;                    // why, in words that name the accepted forms
};

// Reads a value typed for the item into the form the item stores and reads back as the same
// value; the item is not changed.
//   yes/no: true/false, yes/no, 1/0, on/off in any case, or the display text => "true"/"false"
//   choice: an entry of the list, or its display text, ignoring case => the entry as listed
//   colour: a decimal 32-bit number, #rrggbb, or "system N" (N 0-255) => the decimal number
//   int:    an integer within the item's limits => "%d"; real: a number => "%.2f"
//   unc:    \\server\share...; every other type: the text as it is
ParsedValue ParseValue(const CDovXMLItem& item, std::u16string_view text,
                       const DisplayName& display);

// The stored colour number of a typed colour ("#ff0000" => 255, "system 15" => 251658240,
// "-16777216" => -16777216), or nothing.
std::optional<std::int32_t> ParseColour(std::string_view text);
// The form of a stored colour that ParseColour reads back: "#rrggbb" for a colour reference,
// "system N" for a system colour, the number itself otherwise; a value that is no colour
// number is returned as it is.
std::string ColourForm(std::u16string_view stored);

// The reading of a stored yes/no value that the item's check and its reading agree on.
bool IsStoredBool(std::u16string_view value);

// Why a stored value would not read back as it reads to its item's check, or nothing: a
// choice that is not one whole entry of its list, a yes/no value other than "true" or "false",
// a number the item's check refuses or that lies outside its limits, a colour that is not a
// 32-bit number in "%d" form, a UNC path that is not one.
struct ValueProblem {
    enum class Kind { Choice, YesNo, NotOfType, OutsideLimits, Colour };
    Kind kind;
    std::string limits; // for OutsideLimits: "[min, max]", an open side written as -inf or inf
};
std::optional<ValueProblem> CheckStoredValue(const CDovXMLItem& item);

// The limits of an int or real item as text: "[0, 100]", "[0, inf]", or empty without limits.
std::string LimitsText(const CDovXMLItem& item);

} // namespace navdovhost
