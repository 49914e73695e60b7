// The base of every configuration object: name, type and their narrow copies.
#include "objmodel/DovXML.h"

#include "platform/text.h"

#include <string>

struct CDovXMLObj::NarrowCache {
    std::string nameA;
    std::string typeA;
};

namespace {

std::u16string WideOrEmpty(const char16_t* text) {
    return text != nullptr ? std::u16string(text) : std::u16string();
}

} // namespace

CDovXMLObj::CDovXMLObj() = default;

CDovXMLObj::CDovXMLObj(const char16_t* name_, const char16_t* type_)
    : name(WideOrEmpty(name_)), type(WideOrEmpty(type_)) {}

// The out-of-line destructor anchors the vtable and type information in this library, so that
// a downcast made in the host or the plug-in recognises objects made by the other.
CDovXMLObj::~CDovXMLObj() = default;

const char* CDovXMLObj::GetTypeA() {
    if (!narrow) {
        narrow = std::make_unique<NarrowCache>();
    }
    narrow->typeA = platform::WideToNarrow(type);
    return narrow->typeA.c_str();
}

const char16_t* CDovXMLObj::GetType() const {
    return type.c_str();
}

void CDovXMLObj::SetTypeA(const char* text) {
    type = platform::NarrowToWide(text);
}

void CDovXMLObj::SetType(const char16_t* text) {
    type = WideOrEmpty(text);
}

const char* CDovXMLObj::GetNameA() {
    if (!narrow) {
        narrow = std::make_unique<NarrowCache>();
    }
    narrow->nameA = platform::WideToNarrow(name);
    return narrow->nameA.c_str();
}

const char16_t* CDovXMLObj::GetName() const {
    return name.c_str();
}

void CDovXMLObj::SetNameA(const char* text) {
    name = platform::NarrowToWide(text);
}

void CDovXMLObj::SetName(const char16_t* text) {
    name = WideOrEmpty(text);
}
