// The base of every configuration object: name, type and their narrow copies.
#include "objmodel/DovXML.h"

#include "platform/text.h"

#include <new>
#include <string>
#include <utility>

// Each narrow getter refills a string of its own, so fetching the type does not disturb a name
// pointer fetched before it.
struct CDovXMLObj::NarrowCache {
    std::string nameA;
    std::string typeA;
    std::string ownA;
};

// A null result makes the new expression skip the constructor and yield null, so the caller must
// test the pointer.
void* CDovXMLObj::operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
    try {
        return objmodel::detail::AllocateObjectMemory(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CDovXMLObj::CDovXMLObj() = default;

CDovXMLObj::CDovXMLObj(const char16_t* name_, const char16_t* type_)
    : name(CDovSharedString::InternOrEmpty(name_)), type(CDovSharedString::InternOrEmpty(type_)) {}

CDovXMLObj::CDovXMLObj(CDovSharedString name_, CDovSharedString type_) noexcept
    : name(std::move(name_)), type(std::move(type_)) {}

// The out-of-line destructor anchors the vtable and type information in this library, so that
// a downcast made in the host or the plug-in recognises objects made by the other.
CDovXMLObj::~CDovXMLObj() = default;

// The cache is made at the first narrow request and then stays with the object.
CDovXMLObj::NarrowCache& CDovXMLObj::Narrow() {
    if (!narrow) {
        narrow = std::make_unique<NarrowCache>();
    }
    return *narrow;
}

// The narrow cache is left out, so the copy builds its own on demand. Fields of a derived class
// are the caller's task, as in CDovXMLItem::Clone.
void CDovXMLObj::CopyFieldsTo(CDovXMLObj& copy) const {
    copy.hidden = hidden;
    copy.hostFlag1 = hostFlag1;
    copy.hostFlag2 = hostFlag2;
    copy.name = name;
    copy.type = type;
}

std::string& CDovXMLObj::NarrowOwnText() {
    return Narrow().ownA;
}

// The text is converted afresh at each call, so a changed type shows. The pointer holds until the
// next GetTypeA or the object's end.
const char* CDovXMLObj::GetTypeA() {
    NarrowCache& cache = Narrow();
    cache.typeA = platform::WideToNarrow(type.Text());
    return cache.typeA.c_str();
}

const char16_t* CDovXMLObj::GetType() const {
    return type.c_str();
}

void CDovXMLObj::SetTypeA(const char* text) {
    type = CDovSharedString::Intern(platform::NarrowToWide(text));
}

void CDovXMLObj::SetType(const char16_t* text) {
    type = CDovSharedString::InternOrEmpty(text);
}

const char* CDovXMLObj::GetNameA() {
    NarrowCache& cache = Narrow();
    cache.nameA = platform::WideToNarrow(name.Text());
    return cache.nameA.c_str();
}

const char16_t* CDovXMLObj::GetName() const {
    return name.c_str();
}

// An earlier GetNameA pointer still shows the old name, since nameA is not touched here.
void CDovXMLObj::SetNameA(const char* text) {
    name = CDovSharedString::Intern(platform::NarrowToWide(text));
}

void CDovXMLObj::SetName(const char16_t* text) {
    name = CDovSharedString::InternOrEmpty(text);
}
