// The check of a value before set or add-attr store it: where the item's own rules are applied
// and the value is put into the form the item reads back.
#include "Failure.h"
#include "navdovhost/Edit.h"
#include "navdovhost/ValueForms.h"

namespace navdovhost {

bool CheckValue(const CPlugIn& plugIn, CDovXMLItem& item, std::u16string& value,
                const std::string& attribute, Result& result) {
    // Choices by value or display text, yes/no and colours in the forms people type, numbers
    // within their limits; stored in the form the item reads back (ValueForms.h).
    ParsedValue parsed = ParseValue(
        item, value, [&](const std::u16string& key) { return Wide(plugIn.FriendlyName(key)); });
    if (parsed.stored.has_value()) {
        value = *parsed.stored;
        return true;
    }
    result.Merge(Outcome(Status::Refused, "'" + Narrow(value) + "' is not a valid value of " +
                                              attribute + " (" + Narrow(item.Type()) + ": " +
                                              parsed.error + "); the file was not changed"));
    return false;
}

} // namespace navdovhost
