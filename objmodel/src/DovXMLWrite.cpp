// Each configuration object writes its own element, so every object of a tree is written in
// the same form whoever created it. Stations read these files byte for byte: the attribute
// order, the CR LF line ends and the order of the children are part of the format.
#include "objmodel/DovXMLFile.h"

#include <cstring>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

// Whether a Key's type is exactly this keyword; compared as bytes of a known length.
template <std::size_t N> bool IsKind(const std::u16string& kind, const char16_t (&word)[N]) {
    return kind.size() == N - 1 && std::memcmp(kind.data(), word, (N - 1) * sizeof(char16_t)) == 0;
}

// Writes the objects of a map in its walk order, which is the order stored files carry.
void WriteMap(CDovXMLOutFile& file, const CMapWideStringToPtr& map) {
    POSITION position = map.GetStartPosition();
    while (position != nullptr) {
        const char16_t* key = nullptr;
        void* value = nullptr;
        map.GetNextAssoc(position, key, value);
        if (value != nullptr) {
            static_cast<const CDovXMLObj*>(value)->WriteXML(file);
        }
    }
}

} // namespace

// Each piece of markup closes the previous attribute value and opens the next one, so a Key
// costs a handful of buffer appends.
void CDovXMLItem::WriteXML(CDovXMLOutFile& file) const {
    file.WriteMarkup("<Key name=\"");
    file.WriteEscapedShared(name);
    file.WriteMarkup("\" value=\"");
    file.WriteEscaped(value);
    file.WriteMarkup("\" type=\"");
    file.WriteEscapedShared(type);
    // Only these exact type keywords carry their extra fields; "Enum" or "color" carry none.
    const std::u16string& kind = type.Text();
    if (IsKind(kind, u"enum")) {
        file.WriteMarkup("\" values=\"");
        file.WriteEscaped(Values());
    } else if (IsKind(kind, u"file")) {
        file.WriteMarkup("\" filter=\"");
        file.WriteEscaped(Filter());
        // The dialog flags are stored as a signed number: 0xFFFFFFFF is written "-1".
        file.WriteMarkup("\" flags=\"");
        file.WriteSigned(static_cast<std::int32_t>(flags));
    } else if (IsKind(kind, u"int") || IsKind(kind, u"real")) {
        file.WriteMarkup("\" min=\"");
        file.WriteEscaped(Min());
        file.WriteMarkup("\" max=\"");
        file.WriteEscaped(Max());
    } else if (IsKind(kind, u"font")) {
        file.WriteMarkup("\" size=\"");
        file.WriteEscaped(FontSize());
        file.WriteMarkup("\" weight=\"");
        file.WriteEscaped(FontWeight());
        file.WriteMarkup("\" italic=\"");
        file.WriteEscaped(FontItalic());
        file.WriteMarkup("\" charset=\"");
        file.WriteEscaped(FontCharset());
    }
    file.WriteMarkup("\"/>\r\n");
}

void CDovXMLContainer::WriteChildren(CDovXMLOutFile& file) const {
    for (const CDovXMLContainer* child : containers) {
        if (child != nullptr) {
            child->WriteXML(file);
        }
    }
    // The maps are walked directly: the cursor belongs to the caller's own walk.
    WriteMap(file, items);
    WriteMap(file, aggregates);
}

void CDovXMLContainer::WriteXML(CDovXMLOutFile& file) const {
    file.WriteMarkup("<Box type=\"");
    file.WriteEscapedShared(type);
    file.WriteMarkup("\" name=\"");
    file.WriteEscaped(name);
    file.WriteMarkup("\" icon=\"");
    file.WriteSigned(icon);
    file.WriteMarkup("\">\r\n");
    WriteChildren(file);
    file.WriteMarkup("</Box>\r\n");
}

void CDovXMLAggregate::WriteXML(CDovXMLOutFile& file) const {
    file.WriteMarkup("<Cab name=\"");
    file.WriteEscapedShared(name);
    file.WriteMarkup("\">\r\n");
    for (const CDovXMLObj* member : members) {
        if (member != nullptr) {
            member->WriteXML(file);
        }
    }
    file.WriteMarkup("</Cab>\r\n");
}

void CDovXMLConfig::WriteXML(CDovXMLOutFile& file) const {
    file.WriteMarkup(kByteOrderMark);
    file.WriteMarkup(kDeclaration);
    file.WriteMarkup("<Config name=\"");
    file.WriteEscaped(name);
    if (!handler.empty()) {
        file.WriteMarkup("\" handler=\"");
        file.WriteEscaped(handler);
    }
    file.WriteMarkup("\" version=\"");
    file.WriteUnsigned(static_cast<std::uint32_t>(version));
    file.WriteMarkup("\">\r\n");
    WriteChildren(file);
    file.WriteMarkup("</Config>\r\n");
}
