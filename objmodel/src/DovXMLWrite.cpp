// Each configuration object writes its own element, so every object of a tree is written in
// the same form whoever created it. Stations read these files byte for byte: the attribute
// order, the CR LF line ends and the order of the children are part of the format.
#include "objmodel/DovXMLFile.h"

#include <cstring>
#include <typeinfo>
#include <vector>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

// Whether a Key's type is exactly this keyword; compared as bytes of a known length.
template <std::size_t N> bool IsKind(const std::u16string& kind, const char16_t (&word)[N]) {
    return kind.size() == N - 1 && std::memcmp(kind.data(), word, (N - 1) * sizeof(char16_t)) == 0;
}

// The value of the next entry of a map walk that holds an object, or null at the end.
const CDovXMLObj* NextOfMap(const CMapWideStringToPtr& map, POSITION& position) {
    while (position != nullptr) {
        const char16_t* key = nullptr;
        void* value = nullptr;
        map.GetNextAssoc(position, key, value);
        if (value != nullptr) {
            return static_cast<const CDovXMLObj*>(value);
        }
    }
    return nullptr;
}

void WriteBoxStart(CDovXMLOutFile& file, const CDovXMLContainer& box) {
    file.WriteMarkup("<Box type=\"");
    file.WriteEscapedShared(box.SharedType());
    file.WriteMarkup("\" name=\"");
    file.WriteEscaped(box.Name());
    file.WriteMarkup("\" icon=\"");
    file.WriteSigned(box.GetIcon());
    file.WriteMarkup("\">\r\n");
}

void WriteCabStart(CDovXMLOutFile& file, const CDovXMLAggregate& cab) {
    file.WriteMarkup("<Cab name=\"");
    file.WriteEscapedShared(cab.SharedName());
    file.WriteMarkup("\">\r\n");
}

// Writes the content of a Box or Cab and of everything below it with a stack of its own, so a
// tree of any depth is written within the thread's stack. A plain container or aggregate is
// written here; any other object (an item, a document, a class of another library) writes
// itself through its WriteXML.
class CTreeWriter {
public:
    explicit CTreeWriter(CDovXMLOutFile& out) : file(out) {}

    void WriteContent(const CDovXMLContainer& top) {
        frames.push_back(Frame{&top, nullptr, 0, nullptr, 0});
        Drain();
    }
    void WriteContent(const CDovXMLAggregate& top) {
        frames.push_back(Frame{nullptr, &top, 0, nullptr, 0});
        Drain();
    }

private:
    void Drain() {
        while (!frames.empty()) {
            const CDovXMLObj* child = NextChild(frames.back());
            if (child == nullptr) {
                const bool box = frames.back().box != nullptr;
                frames.pop_back();
                if (!frames.empty()) {
                    file.WriteMarkup(box ? "</Box>\r\n" : "</Cab>\r\n");
                }
                continue;
            }
            // The type information of these classes lives once, in this library, with their
            // vtables; an object whose class it is not, whatever library made it, writes itself.
            const std::type_info* kind = &typeid(*child);
            if (kind == &typeid(CDovXMLContainer)) {
                const auto& box = static_cast<const CDovXMLContainer&>(*child);
                WriteBoxStart(file, box);
                frames.push_back(Frame{&box, nullptr, 0, nullptr, 0});
            } else if (kind == &typeid(CDovXMLAggregate)) {
                const auto& cab = static_cast<const CDovXMLAggregate&>(*child);
                WriteCabStart(file, cab);
                frames.push_back(Frame{nullptr, &cab, 0, nullptr, 0});
            } else {
                child->WriteXML(file);
            }
        }
    }

    // A Box's content comes in three groups, child containers, items and aggregates, each
    // walked in the order stored files carry; a Cab's is its members in order.
    struct Frame {
        const CDovXMLContainer* box;
        const CDovXMLAggregate* cab;
        std::size_t index;
        POSITION position;
        int group;
    };

    static const CDovXMLObj* NextChild(Frame& frame) {
        if (frame.cab != nullptr) {
            const std::vector<CDovXMLObj*>& members = frame.cab->Members();
            while (frame.index < members.size()) {
                if (const CDovXMLObj* member = members[frame.index++]) {
                    return member;
                }
            }
            return nullptr;
        }
        const CDovXMLContainer& box = *frame.box;
        if (frame.group == 0) {
            const std::vector<CDovXMLContainer*>& containers = box.Containers();
            while (frame.index < containers.size()) {
                if (const CDovXMLObj* child = containers[frame.index++]) {
                    return child;
                }
            }
            frame.group = 1;
            frame.position = box.Items().GetStartPosition();
        }
        if (frame.group == 1) {
            if (const CDovXMLObj* item = NextOfMap(box.Items(), frame.position)) {
                return item;
            }
            frame.group = 2;
            frame.position = box.Aggregates().GetStartPosition();
        }
        return NextOfMap(box.Aggregates(), frame.position);
    }

    CDovXMLOutFile& file;
    std::vector<Frame> frames;
};

} // namespace

// Each piece of markup closes the previous attribute value and opens the next one, so a Key
// costs a handful of buffer appends.
void CDovXMLItem::WriteXML(CDovXMLOutFile& file) const {
    file.WriteMarkup("<Key name=\"");
    file.WriteEscapedShared(name);
    file.WriteMarkup("\" value=\"");
    file.WriteEscapedShared(value);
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
    // The maps are walked directly: the cursor belongs to the caller's own walk.
    CTreeWriter(file).WriteContent(*this);
}

void CDovXMLContainer::WriteXML(CDovXMLOutFile& file) const {
    WriteBoxStart(file, *this);
    WriteChildren(file);
    file.WriteMarkup("</Box>\r\n");
}

void CDovXMLAggregate::WriteXML(CDovXMLOutFile& file) const {
    WriteCabStart(file, *this);
    CTreeWriter(file).WriteContent(*this);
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
