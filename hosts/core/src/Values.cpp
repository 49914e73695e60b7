// The check of a value before set or add-attr store it: where the item's own rules are applied
// and the value is put into the form the item reads back.
#include "Failure.h"
#include "navdovhost/Edit.h"
#include "platform/text.h"

#include <optional>

namespace navdovhost {

namespace {

// The entry of a comma-separated list of choices that the text names, ignoring case.
std::optional<std::u16string> ChoiceOf(const std::u16string& choices, const std::u16string& text) {
    for (std::u16string& entry : SplitAt(std::u16string_view(choices), u',')) {
        if (!entry.empty() && platform::EqualsNoCase(entry, text)) {
            return entry;
        }
    }
    return std::nullopt;
}

} // namespace

bool CheckValue(const CPlugIn& /*plugIn*/, CDovXMLItem& item, std::u16string& value,
                const std::string& attribute, Result& result) {
    // The item finds a choice anywhere in its list, which a drop-down never offers less than a
    // whole entry of; typed here, "lay" would pass for "Overlay". A choice must be one entry,
    // taken as the list spells it.
    bool isChoice = platform::EqualsNoCase(item.Type(), u"enum");
    std::optional<std::u16string> entry =
        isChoice ? ChoiceOf(item.Values(), value) : std::optional<std::u16string>(value);
    if (entry.has_value()) {
        value = *entry;
    }
    if (entry.has_value() && item.ValidateValue(value.c_str())) {
        return true;
    }
    std::string text =
        "'" + Narrow(value) + "' is not a valid value of " + attribute + " (" + Narrow(item.Type());
    if (!item.Values().empty()) {
        text += ": " + Narrow(item.Values());
    } else if (platform::EqualsNoCase(item.Type(), u"bool")) {
        text += ": true or false";
    }
    result.Merge(Outcome(Status::Refused, text + "); the file was not changed"));
    return false;
}

} // namespace navdovhost
