// A program built against the installed object model: every public header, one document written
// and read back.
#include "objmodel/DovMap.h"
#include "objmodel/DovSharedString.h"
#include "objmodel/DovXML.h"
#include "objmodel/DovXMLFile.h"
#include "objmodel/export.h"

#include <cstdio>
#include <memory>
#include <string>

// Builds a small document, writes it to memory, reads it back and compares the two trees; the exit
// code is 0 only when every step succeeds.
int main() {
    CDovXMLConfig config(u"Navigation", u"NavDovConfig.Document", 1);
    auto* node = new CDovXMLContainer(u"Main", u"Node", 0);
    config.AddContainer(node);
    auto* title = new CDovXMLItem(u"Title", u"string");
    title->SetValue(u"Plant");
    node->AddItem(title);

    std::string bytes;
    {
        CDovXMLOutFile out(bytes);
        config.WriteXML(out);
        // The output is buffered, so bytes is complete only after a successful Flush.
        if (!out.Flush()) {
            std::fprintf(stderr, "writing failed: %d\n", out.Error());
            return 1;
        }
    }
    CDovXMLReader reader;
    const int result = reader.ReadBytes(bytes);
    if (result != 0) {
        std::fprintf(stderr, "reading failed: %s\n", DovXMLReadResultText(result));
        return 1;
    }
    // The root leaves the reader here and is owned by copy.
    std::unique_ptr<CDovXMLConfig> copy(reader.TakeRoot());
    const CDovXMLContainer* main = copy ? copy->FindContainer(u"Main") : nullptr;
    const CDovXMLItem* item = main != nullptr ? main->FindItem(u"Title") : nullptr;
    // A missing root or container also leaves item null, and that is tested first, so copy is not
    // dereferenced when it is empty.
    if (item == nullptr || std::u16string(item->GetValue()) != u"Plant" ||
        !copy->IsEqual(&config)) {
        std::fprintf(stderr, "the document read back differs from the one written\n");
        return 1;
    }
    std::puts("round trip ok");
    return 0;
}
