// The document root. Handler and version describe the document for the host; neither takes
// part in comparison, which is the container's.
#include "objmodel/DovXML.h"

#include "platform/text.h"

#include <new>

namespace {

// Lets callers pass null for an absent text, since a string must not be built from a null pointer.
const char16_t* OrEmpty(const char16_t* text) {
    return text != nullptr ? text : u"";
}

} // namespace

CDovXMLConfig::CDovXMLConfig() : CDovXMLContainer(u"", u"", 0) {}

CDovXMLConfig::CDovXMLConfig(const char16_t* documentName, const char16_t* documentHandler,
                             std::int32_t documentVersion)
    : CDovXMLContainer(OrEmpty(documentName), u"", 0), handler(OrEmpty(documentHandler)),
      version(documentVersion) {}

CDovXMLConfig::~CDovXMLConfig() = default;

// The handler and version travel through the constructor, because CloneInto fills in just the
// container's part. A failure gives null, and the unfinished copy is freed on the way out.
CDovXMLObj* CDovXMLConfig::Clone() const {
    try {
        auto copy = std::make_unique<CDovXMLConfig>(name.c_str(), handler.c_str(), version);
        if (!CloneInto(*copy)) {
            return nullptr;
        }
        return copy.release();
    } catch (...) {
        return nullptr;
    }
}

// The result points into handlerA, which each call rewrites, so a pointer from an earlier call
// must not be kept. A later SetHandler does not show in it until this is called again.
const char* CDovXMLConfig::GetHandlerA() {
    handlerA = platform::WideToNarrow(handler);
    return handlerA.c_str();
}

const char16_t* CDovXMLConfig::GetHandler() const {
    return handler.c_str();
}

void CDovXMLConfig::SetHandlerA(const char* text) {
    handler = platform::NarrowToWide(text);
}

// Null clears the handler.
void CDovXMLConfig::SetHandler(const char16_t* text) {
    handler = OrEmpty(text);
}

std::int32_t CDovXMLConfig::GetVersion() const {
    return version;
}

void CDovXMLConfig::SetVersion(std::int32_t value) {
    version = value;
}
