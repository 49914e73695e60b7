// The typed item: value types and their text forms, validation, font fields, copy and compare.
#include "objmodel/DovXML.h"

#include "platform/shellpath.h"
#include "platform/text.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace {

// The plain substring search of enum lists: any piece of the list text matches, and a null
// text never does.
bool FoundInList(const std::u16string& list, const char16_t* text) {
    return text != nullptr && list.find(text) != std::u16string::npos;
}

bool IsIntText(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (!((c >= u'0' && c <= u'9') || (c == u'-' && i == 0))) {
            return false;
        }
    }
    return true;
}

// The int test reads the candidate and its limits as GetInt does (leading blanks, a sign, the
// digits up to the first other character), except that a number beyond 32 bits stays beyond
// every limit instead of wrapping back into range: "4294967297" must not pass a maximum of 100.
std::int64_t ReadIntForLimits(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    constexpr std::int64_t kBeyond = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 2;
    std::int64_t number = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        number = std::min<std::int64_t>(number * 10 + (text[i] - u'0'), kBeyond);
    }
    return negative ? -number : number;
}

bool IsRealText(std::u16string_view text) {
    int dots = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'.') {
            ++dots;
        } else if (!platform::IsWideDigit(c) && !(c == u'-' && i == 0)) {
            return false;
        }
        if (dots > 1) {
            return false;
        }
    }
    return true;
}

// Copies a face name into a record's field. A longer name is cut to the 31 units that fit, and
// never inside a surrogate pair, so the record always holds valid, terminated text.
void CopyFaceName(std::u16string_view face, char16_t (&out)[platform::LF_FACESIZE]) {
    std::size_t length = std::min<std::size_t>(face.size(), platform::LF_FACESIZE - 1);
    if (length < face.size() && length > 0 && face[length - 1] >= 0xD800 &&
        face[length - 1] <= 0xDBFF) {
        --length;
    }
    std::copy_n(face.begin(), length, out);
    out[length] = u'\0';
}

// The same for a UTF-8 name: it is cut at a character boundary.
void CopyFaceName(std::string_view face, char (&out)[platform::LF_FACESIZE]) {
    std::size_t length = std::min<std::size_t>(face.size(), platform::LF_FACESIZE - 1);
    if (length < face.size()) {
        while (length > 0 && (static_cast<unsigned char>(face[length]) & 0xC0U) == 0x80U) {
            --length;
        }
    }
    std::copy_n(face.begin(), length, out);
    out[length] = '\0';
}

// The face name of a record, which need not be terminated within its field.
template <typename Char>
std::basic_string_view<Char> FaceNameOf(const Char (&field)[platform::LF_FACESIZE]) {
    const Char* end = std::find(field, field + platform::LF_FACESIZE, Char{});
    return {field, static_cast<std::size_t>(end - field)};
}

// The four numbers of a font record as the item keeps them, interned before anything is
// stored, so that running out of memory leaves the item as it was.
struct FontNumbers {
    CDovSharedString size;
    CDovSharedString weight;
    CDovSharedString italic;
    CDovSharedString charset;

    template <typename Font>
    explicit FontNumbers(const Font& font)
        : size(CDovSharedString::Intern(platform::FormatInt(font.lfHeight))),
          weight(CDovSharedString::Intern(platform::FormatInt(font.lfWeight))),
          italic(CDovSharedString::Intern(platform::FormatInt(font.lfItalic))),
          charset(CDovSharedString::Intern(platform::FormatInt(font.lfCharSet))) {}

    template <typename Fields> void MoveInto(Fields& fields) {
        fields.size = std::move(size);
        fields.weight = std::move(weight);
        fields.italic = std::move(italic);
        fields.charset = std::move(charset);
    }
};

// The four numbers of a font record from the item's texts.
template <typename Font>
void ReadFontNumbers(Font& font, const std::u16string& size, const std::u16string& weight,
                     const std::u16string& italic, const std::u16string& charset) {
    font.lfHeight = platform::ReadLong(size);
    font.lfWeight = platform::ReadLong(weight);
    font.lfItalic = static_cast<std::uint8_t>(platform::ReadInt(italic) & 0xFF);
    font.lfCharSet = static_cast<std::uint8_t>(platform::ReadInt(charset) & 0xFF);
}

// Sets a value-type keyword and the value's text, both interned first, so a failure leaves
// both as they were. The type usually is that keyword already, which costs nothing.
void SetTyped(CDovSharedString& type, std::u16string_view keyword, CDovSharedString& value,
              std::u16string_view text) {
    CDovSharedString newValue = CDovSharedString::Intern(text);
    if (type != keyword) {
        type = CDovSharedString::Intern(keyword);
    }
    value = std::move(newValue);
}

} // namespace

CDovXMLItem::CDovXMLItem() : CDovXMLObj(u"", u"string") {}

CDovXMLItem::CDovXMLItem(Uninitialised) {}

CDovXMLItem::CDovXMLItem(CDovSharedString name_, CDovSharedString type_) noexcept
    : CDovXMLObj(std::move(name_), std::move(type_)) {}

CDovXMLItem::CDovXMLItem(const char16_t* name_, const char16_t* type_) : CDovXMLObj(name_, type_) {}

CDovXMLItem::~CDovXMLItem() = default;

// An item has no children: the child operations do nothing, and DeleteChild does not destroy
// its argument.
void CDovXMLItem::AddItem(CDovXMLObj* /*object*/) {}
void CDovXMLItem::AddContainer(CDovXMLObj* /*object*/) {}
void CDovXMLItem::AddAggregate(CDovXMLObj* /*object*/) {}
void CDovXMLItem::InsertChild(CDovXMLObj* /*object*/, std::int32_t /*index*/) {}
void CDovXMLItem::DeleteChild(CDovXMLObj* /*object*/) {}

CDovXMLObj* CDovXMLItem::Clone() const {
    try {
        std::unique_ptr<CDovXMLItem> copy(new CDovXMLItem(Uninitialised{}));
        CopyFieldsTo(*copy);
        copy->value = value;
        copy->flags = flags;
        if (extra) {
            copy->extra = std::make_unique<Extra>(*extra);
        }
        return copy.release();
    } catch (...) {
        return nullptr;
    }
}

bool CDovXMLItem::IsEqual(const CDovXMLObj* other) const {
    try {
        const auto* item = dynamic_cast<const CDovXMLItem*>(other);
        if (item == nullptr) {
            return false;
        }
        return hidden == item->hidden && GetUserData() == item->GetUserData() &&
               platform::EqualsNoCase(Values(), item->Values()) &&
               platform::EqualsNoCase(Filter(), item->Filter()) &&
               platform::EqualsNoCase(name, item->name) && type == item->type &&
               platform::EqualsNoCase(value, item->value);
    } catch (...) {
        return false;
    }
}

const char16_t* CDovXMLItem::GetValue() const {
    return value.c_str();
}

const char* CDovXMLItem::GetValueA() {
    std::string& valueA = NarrowOwnText();
    valueA = platform::WideToNarrow(value);
    return valueA.c_str();
}

std::int32_t CDovXMLItem::GetInt() const {
    return platform::ReadInt(value);
}

double CDovXMLItem::GetReal() const {
    return platform::ReadReal(value);
}

bool CDovXMLItem::GetBool() const {
    return value == u"true";
}

void CDovXMLItem::SetValue(const char16_t* text) {
    value = CDovSharedString::InternOrEmpty(text);
}

void CDovXMLItem::SetString(const char16_t* text) {
    SetTyped(type, u"string", value, text != nullptr ? std::u16string_view(text) : u"");
}

void CDovXMLItem::SetStringA(const char* text) {
    SetTyped(type, u"string", value, platform::NarrowToWide(text));
}

void CDovXMLItem::SetBool(bool on) {
    SetTyped(type, u"bool", value, on ? u"true" : u"false");
}

void CDovXMLItem::SetInt(std::int32_t number) {
    SetTyped(type, u"int", value, platform::FormatInt(number));
}

void CDovXMLItem::SetReal(double number) {
    SetTyped(type, u"real", value, platform::FormatReal2(number));
}

void CDovXMLItem::SetEnumValues(const char16_t* text) {
    SetRareText(&Extra::values, text);
}

bool CDovXMLItem::SetEnum(const char16_t* text) {
    if (!FoundInList(Values(), text)) {
        return false;
    }
    SetTyped(type, u"enum", value, text);
    return true;
}

void CDovXMLItem::SetColor(std::uint8_t colour) {
    // The colour number sits in the high byte; the stored text is that word read as signed.
    const auto word = static_cast<std::uint32_t>(colour) << 24U;
    SetTyped(type, u"color", value, platform::FormatInt(static_cast<std::int32_t>(word)));
}

void CDovXMLItem::SetFilter(const char16_t* text) {
    SetRareText(&Extra::filter, text);
}

void CDovXMLItem::SetFlags(std::uint32_t bits) {
    flags = bits;
}

void CDovXMLItem::GetFont(platform::LOGFONTW& font) const {
    CopyFaceName(value, font.lfFaceName);
    ReadFontNumbers(font, FontSize(), FontWeight(), FontItalic(), FontCharset());
}

void CDovXMLItem::GetFontA(platform::LOGFONTA& font) {
    CopyFaceName(std::string_view(GetValueA()), font.lfFaceName);
    ReadFontNumbers(font, FontSize(), FontWeight(), FontItalic(), FontCharset());
}

void CDovXMLItem::SetFont(const platform::LOGFONTW& font) {
    CDovSharedString face = CDovSharedString::Intern(FaceNameOf(font.lfFaceName));
    FontNumbers numbers(font);
    numbers.MoveInto(MutableExtra());
    value = std::move(face);
}

void CDovXMLItem::SetFontA(const platform::LOGFONTA& font) {
    CDovSharedString face =
        CDovSharedString::Intern(platform::NarrowToWide(FaceNameOf(font.lfFaceName)));
    FontNumbers numbers(font);
    numbers.MoveInto(MutableExtra());
    value = std::move(face);
}

bool CDovXMLItem::ValidateValue(const char16_t* text) {
    const std::u16string_view candidate =
        text != nullptr ? std::u16string_view(text) : std::u16string_view(value.Text());
    if (type == u"bool") {
        if (!platform::EqualsNoCase(candidate, u"true") &&
            !platform::EqualsNoCase(candidate, u"false")) {
            return false;
        }
    } else if (type == u"int") {
        if (!IsIntText(candidate)) {
            return false;
        }
        const std::int64_t number = ReadIntForLimits(candidate);
        if (!Min().empty() && number < ReadIntForLimits(Min())) {
            return false;
        }
        if (!Max().empty() && number > ReadIntForLimits(Max())) {
            return false;
        }
    } else if (type == u"real") {
        if (!IsRealText(candidate)) {
            return false;
        }
        const double number = platform::ReadReal(candidate);
        if (!Min().empty() && platform::ReadReal(Min()) > number) {
            return false;
        }
        if (!Max().empty() && platform::ReadReal(Max()) < number) {
            return false;
        }
    } else if (type == u"enum") {
        if (Values().find(candidate) == std::u16string::npos) {
            return false;
        }
    } else if (type == u"unc") {
        if (!platform::PathIsUNCW(candidate) || platform::PathIsUNCServerW(candidate)) {
            return false;
        }
    }
    if (text != nullptr) {
        value = CDovSharedString::Intern(text);
    }
    return true;
}

const std::u16string& CDovXMLItem::Values() const {
    return RareText(&Extra::values);
}

const std::u16string& CDovXMLItem::Filter() const {
    return RareText(&Extra::filter);
}

const std::u16string& CDovXMLItem::Min() const {
    return RareText(&Extra::min);
}

const std::u16string& CDovXMLItem::Max() const {
    return RareText(&Extra::max);
}

const std::u16string& CDovXMLItem::FontSize() const {
    return RareText(&Extra::size);
}

const std::u16string& CDovXMLItem::FontWeight() const {
    return RareText(&Extra::weight);
}

const std::u16string& CDovXMLItem::FontItalic() const {
    return RareText(&Extra::italic);
}

const std::u16string& CDovXMLItem::FontCharset() const {
    return RareText(&Extra::charset);
}

void CDovXMLItem::SetMin(const char16_t* text) {
    SetRareText(&Extra::min, text);
}

void CDovXMLItem::SetMax(const char16_t* text) {
    SetRareText(&Extra::max, text);
}

void CDovXMLItem::SetFontSize(const char16_t* text) {
    SetRareText(&Extra::size, text);
}

void CDovXMLItem::SetFontWeight(const char16_t* text) {
    SetRareText(&Extra::weight, text);
}

void CDovXMLItem::SetFontItalic(const char16_t* text) {
    SetRareText(&Extra::italic, text);
}

void CDovXMLItem::SetFontCharset(const char16_t* text) {
    SetRareText(&Extra::charset, text);
}

std::int32_t CDovXMLItem::GetUserData() const {
    return extra ? extra->userData : 0;
}

void CDovXMLItem::SetUserData(std::int32_t data) {
    if (data != 0 || extra) {
        MutableExtra().userData = data;
    }
}

const std::u16string& CDovXMLItem::RareText(CDovSharedString Extra::*field) const {
    return extra ? ((*extra).*field).Text() : objmodel::detail::EmptyText();
}

void CDovXMLItem::SetRareText(CDovSharedString Extra::*field, const char16_t* text) {
    SetRareText(field, CDovSharedString::InternOrEmpty(text));
}

void CDovXMLItem::SetRareText(CDovSharedString Extra::*field, CDovSharedString shared) {
    // An empty text needs no storage of its own.
    if (shared.IsEmpty() && !extra) {
        return;
    }
    MutableExtra().*field = std::move(shared);
}

CDovXMLItem::Extra& CDovXMLItem::MutableExtra() {
    if (!extra) {
        extra = std::make_unique<Extra>();
    }
    return *extra;
}
