/*
 * Converts attribute values between what a user types and what is stored, and judges values
 * already stored. ParseValue picks a parser by the item's type and returns either the stored text
 * or a message saying what is accepted. CheckStoredValue goes the other way and names the kind of
 * problem, without changing anything. Both use the item's own check, run on a clone, and the same
 * helpers for numbers.
 */
#include "navdovhost/ValueForms.h"

#include "platform/text.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace navdovhost {

namespace {

std::string Narrow(std::u16string_view text) {
    return platform::WideToNarrow(text);
}
std::u16string Wide(std::string_view text) {
    return platform::NarrowToWide(text);
}

// The comparison is exact, so a type written in other letter case is handled as a general value.
bool IsType(const CDovXMLItem& item, const char16_t* type) {
    return item.Type() == type;
}

std::string Trimmed(std::string_view text) {
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    std::size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Only A to Z are changed, whatever the locale; other bytes, such as those of accented letters,
// stay as they are.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// An optional minus sign and at least one ASCII digit, nothing else.
bool IsDecimal(std::string_view text) {
    // For "" and for "-" start equals the size, so both are refused. A plus sign or a leading
    // blank, which strtoll would take, is refused by the loop.
    std::size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    if (start == text.size()) {
        return false;
    }
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

std::optional<std::int64_t> ParseInteger(std::string_view text, std::int64_t low,
                                         std::int64_t high) {
    // Twenty characters hold the longest 64-bit number, "-9223372036854775808". Longer text is
    // refused even when it is only leading zeros.
    if (!IsDecimal(text) || text.size() > 20) {
        return std::nullopt;
    }
    std::string copy(text);
    // strtoll reports overflow through errno but never clears it, so an old error would make a
    // good number fail.
    errno = 0;
    char* end = nullptr;
    long long number = std::strtoll(copy.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || number < low || number > high) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
}

// The entries of a comma-separated list of choices, as the factories join them.
std::vector<std::u16string> Entries(const std::u16string& values) {
    // Blanks are kept, so "a, b" gives "a" and " b"; empty entries are dropped.
    std::vector<std::u16string> entries;
    std::size_t start = 0;
    while (start <= values.size()) {
        std::size_t comma = values.find(u',', start);
        std::size_t end = comma == std::u16string::npos ? values.size() : comma;
        if (end > start) {
            entries.push_back(values.substr(start, end - start));
        }
        start = end + 1;
    }
    return entries;
}

// Whether the item's own check takes the text; the item is left as it is.
bool PassesItemCheck(const CDovXMLItem& item, const std::u16string& text) {
    // The item is const and ValidateValue is called on a changeable object, hence the clone, which
    // is freed on return. A clone that is not an item counts as a failed check.
    std::unique_ptr<CDovXMLObj> copy(item.Clone());
    auto* probe = dynamic_cast<CDovXMLItem*>(copy.get());
    return probe != nullptr && probe->ValidateValue(text.c_str());
}

// Refuse leaves the value unset and Accept leaves the message empty, so the caller can tell them
// apart by whether there is a value.
ParsedValue Refuse(std::string error) {
    return ParsedValue{std::nullopt, std::move(error)};
}
ParsedValue Accept(std::u16string stored) {
    return ParsedValue{std::move(stored), {}};
}

// The fixed words are tried first, trimmed and in any case, so they win over a display text of the
// same wording. The display texts are compared with the text as typed.
ParsedValue ParseBool(std::u16string_view text, const DisplayName& display) {
    std::string word = Lower(Trimmed(Narrow(text)));
    if (word == "true" || word == "yes" || word == "1" || word == "on") {
        return Accept(u"true");
    }
    if (word == "false" || word == "no" || word == "0" || word == "off") {
        return Accept(u"false");
    }
    for (const char16_t* stored : {u"true", u"false"}) {
        if (display && platform::EqualsNoCase(display(stored), text)) {
            return Accept(stored);
        }
    }
    return Refuse("a yes/no value is true or false (also yes/no, 1/0, on/off)");
}

// Stored values of all entries are tried before any display text, so a display text that equals
// another entry's value cannot take its place. The entry is returned in the spelling of the list:
// typing "red" for "Red" stores "Red".
ParsedValue ParseChoice(const CDovXMLItem& item, std::u16string_view text,
                        const DisplayName& display) {
    std::vector<std::u16string> entries = Entries(item.Values());
    for (const std::u16string& entry : entries) {
        if (platform::EqualsNoCase(entry, text)) {
            return Accept(entry);
        }
    }
    if (display) {
        for (const std::u16string& entry : entries) {
            if (platform::EqualsNoCase(display(entry), text)) {
                return Accept(entry);
            }
        }
    }
    std::string list;
    for (const std::u16string& entry : entries) {
        list += (list.empty() ? "" : ", ") + Narrow(entry);
    }
    return Refuse("one of: " + (list.empty() ? std::string("(no choices)") : list));
}

// Whether the item's check takes the text as a number of its type, its limits left aside.
bool IsNumberOfType(const CDovXMLItem& item, const std::string& text) {
    if (IsType(item, u"int")) {
        return ParseInteger(text, INT32_MIN, INT32_MAX).has_value();
    }
    if (text.find_first_of("0123456789") == std::string::npos) {
        return false; // the check passes "", "-" and "." , which are no numbers
    }
    // With the limits cleared on a clone, a failure here means the text is no number, not that it
    // is out of range. This lets the callers give the two cases different messages.
    std::unique_ptr<CDovXMLObj> copy(item.Clone());
    auto* plain = dynamic_cast<CDovXMLItem*>(copy.get());
    if (plain == nullptr) {
        return false;
    }
    plain->SetMin(u"");
    plain->SetMax(u"");
    std::u16string candidate = Wide(text);
    return plain->ValidateValue(candidate.c_str());
}

// The type is tested before the limits, so "abc" is answered with the expected form and only a
// real number with the allowed range.
ParsedValue ParseNumber(const CDovXMLItem& item, std::u16string_view text) {
    bool integer = IsType(item, u"int");
    std::string typed = Trimmed(Narrow(text));
    if (!IsNumberOfType(item, typed)) {
        return Refuse(integer ? "a whole number from " + std::to_string(INT32_MIN) + " to " +
                                    std::to_string(INT32_MAX)
                              : std::string("a number such as -1.5 or 20"));
    }
    // The limits are applied to the number as typed, before a real is rounded below.
    if (!PassesItemCheck(item, Wide(typed))) {
        return Refuse("a number within " + LimitsText(item));
    }
    if (integer) {
        // Printing the parsed number gives one spelling: "007" becomes "7" and "-0" becomes "0".
        // The parse cannot fail here, since IsNumberOfType has already made the same one.
        return Accept(Wide(std::to_string(*ParseInteger(typed, INT32_MIN, INT32_MAX))));
    }
    // The stored form of a real has two fraction digits, as the item's own setter writes it.
    char formatted[512];
    // "20" is stored as "20.00". The largest double has 309 digits before the point, so the buffer
    // holds any finite value.
    std::snprintf(formatted, sizeof formatted, "%.2f", std::strtod(typed.c_str(), nullptr));
    return Accept(Wide(formatted));
}

} // namespace

// The forms are told apart by how the trimmed text starts. Text that starts with "system" but is
// malformed is refused, not tried as a number.
std::optional<std::int32_t> ParseColour(std::string_view typed) {
    std::string text = Trimmed(typed);
    if (text.size() == 7 && text[0] == '#') {
        std::uint32_t rgb = 0;
        for (std::size_t i = 1; i < 7; ++i) {
            char c = static_cast<char>(Lower(std::string(1, text[i]))[0]);
            // Letter digits were lowered above, so "#FF8000" and "#ff8000" give the same colour;
            // any other character gives -1.
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0) {
                return std::nullopt;
            }
            rgb = rgb << 4 | static_cast<std::uint32_t>(digit);
        }
        // A colour reference holds red in its low byte: #rrggbb => 0x00bbggrr.
        std::uint32_t red = rgb >> 16;
        // For "#ff8000" red is 0xff, green 0x80 and blue 0, which makes 0x000080ff, stored as
        // 33023. The high byte stays zero, so the result is not negative.
        std::uint32_t green = (rgb >> 8) & 0xFF;
        std::uint32_t blue = rgb & 0xFF;
        return static_cast<std::int32_t>(red | green << 8 | blue << 16);
    }
    std::string lower = Lower(text);
    if (lower.compare(0, 6, "system") == 0) {
        std::string number = Trimmed(std::string_view(lower).substr(6));
        // The text was trimmed before, so the rest gets shorter only if blanks followed the word.
        // "system5" leaves "5" at full length and is refused; "system 5" loses its blank and
        // passes.
        if (number.empty() || number[0] == '-' || number.size() == lower.size() - 6) {
            return std::nullopt; // "system" must be followed by a space and the number
        }
        std::optional<std::int64_t> index = ParseInteger(number, 0, 255);
        if (!index.has_value()) {
            return std::nullopt;
        }
        // A system colour sits in the high byte, as the factories store it.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(*index) << 24);
    }
    // Negative numbers are valid here: "system 128" sets the top bit and is stored as -2147483648.
    std::optional<std::int64_t> number = ParseInteger(text, INT32_MIN, INT32_MAX);
    if (!number.has_value()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*number);
}

// The reverse of ParseColour: for any number in range it returns a form that ParseColour turns
// back into that number. Text that is no such number is returned unchanged.
std::string ColourForm(std::u16string_view storedText) {
    std::string text = Narrow(storedText);
    std::optional<std::int64_t> number = ParseInteger(text, INT32_MIN, INT32_MAX);
    if (!number.has_value()) {
        return text;
    }
    // The number passes through the signed type so that a negative one keeps its bit pattern for
    // the shifts below.
    auto bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(*number));
    // A zero high byte means a plain colour: 33023 becomes "#ff8000". The value 0 also lands here,
    // so a typed "system 0" is shown as "#000000".
    if (bits >> 24 == 0) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02x%02x%02x", bits & 0xFF, (bits >> 8) & 0xFF,
                      (bits >> 16) & 0xFF);
        return hex;
    }
    // Only the high byte is set, so it is the index: -2147483648 becomes "system 128". A mixture
    // of both parts stays decimal.
    if ((bits & 0xFFFFFF) == 0) {
        return "system " + std::to_string(bits >> 24);
    }
    return std::to_string(*number);
}

// Case matters here, unlike in ParseBool, which takes any case but stores just these two
// spellings.
bool IsStoredBool(std::u16string_view value) {
    return value == u"true" || value == u"false";
}

// The display callback may be empty; then only stored values and the fixed words are recognised.
ParsedValue ParseValue(const CDovXMLItem& item, std::u16string_view text,
                       const DisplayName& display) {
    if (IsType(item, u"bool")) {
        return ParseBool(text, display);
    }
    if (IsType(item, u"enum")) {
        return ParseChoice(item, text, display);
    }
    if (IsType(item, u"color")) {
        std::optional<std::int32_t> colour = ParseColour(Narrow(text));
        if (!colour.has_value()) {
            return Refuse("a colour is #rrggbb, system N (N from 0 to 255) or the stored "
                          "decimal number");
        }
        // The colour is stored as a signed decimal number, the same spelling that CheckStoredValue
        // asks for.
        return Accept(Wide(std::to_string(*colour)));
    }
    if (IsType(item, u"int") || IsType(item, u"real")) {
        return ParseNumber(item, text);
    }
    // Other types are stored exactly as typed, blanks included, if the item's own check passes.
    std::u16string value(text);
    if (!PassesItemCheck(item, value)) {
        return Refuse(IsType(item, u"unc") ? "a UNC path: \\\\server\\share"
                                           : "a value the attribute's type takes");
    }
    return Accept(value);
}

// A missing side is shown as open: a minimum of 5 alone gives "[5, inf]". Without limits the text
// is empty.
std::string LimitsText(const CDovXMLItem& item) {
    if (item.Min().empty() && item.Max().empty()) {
        return {};
    }
    std::string low = item.Min().empty() ? "-inf" : Narrow(item.Min());
    std::string high = item.Max().empty() ? "inf" : Narrow(item.Max());
    return "[" + low + ", " + high + "]";
}

// No result means the value is in order. Stored text is not trimmed or converted first, so forms
// that ParseValue would accept, such as "yes", are reported here.
std::optional<ValueProblem> CheckStoredValue(const CDovXMLItem& item) {
    const std::u16string& value = item.Value();
    if (IsType(item, u"bool")) {
        // The check ignores case, the reading does not: "TRUE" passes and reads as false.
        if (!IsStoredBool(value)) {
            return ValueProblem{ValueProblem::Kind::YesNo, {}};
        }
        return std::nullopt;
    }
    // An empty value is a problem too, because Entries gives no empty entry that could match it.
    if (IsType(item, u"enum")) {
        // The check finds any piece of the list; the plug-in's rules compare whole values.
        for (const std::u16string& entry : Entries(item.Values())) {
            if (platform::EqualsNoCase(entry, value)) {
                return std::nullopt;
            }
        }
        return ValueProblem{ValueProblem::Kind::Choice, {}};
    }
    if (IsType(item, u"color")) {
        std::string text = Narrow(value);
        std::optional<std::int64_t> number = ParseInteger(text, INT32_MIN, INT32_MAX);
        // Printing the number again and comparing catches other spellings of it: "007" parses as 7
        // but does not equal "7".
        if (!number.has_value() || std::to_string(*number) != text) {
            return ValueProblem{ValueProblem::Kind::Colour, {}};
        }
        return std::nullopt;
    }
    if (IsType(item, u"int") || IsType(item, u"real")) {
        if (!IsNumberOfType(item, Narrow(value))) {
            return ValueProblem{ValueProblem::Kind::NotOfType, {}};
        }
        // The value is known to be a number of its type by now, so a failed check is put down to
        // its limits, which go along for the message.
        if (!PassesItemCheck(item, value)) {
            return ValueProblem{ValueProblem::Kind::OutsideLimits, LimitsText(item)};
        }
        return std::nullopt;
    }
    if (!PassesItemCheck(item, value)) {
        return ValueProblem{ValueProblem::Kind::NotOfType, {}};
    }
    return std::nullopt;
}

} // namespace navdovhost
