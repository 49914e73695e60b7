// A library of its own that makes configuration objects, as the plug-in does for the host.
// Its symbols are hidden except the one maker, like the plug-in's.
#include "objmodel/DovXML.h"

#include <memory>

namespace {

// A kind this library alone knows; the model must still see an item in it.
class CPeerItem final : public CDovXMLItem {
public:
    CPeerItem() : CDovXMLItem(u"PeerItem", u"string") {}
};

} // namespace

extern "C" __attribute__((visibility("default"))) CDovXMLContainer* PeerMakeNode() {
    auto node = std::make_unique<CDovXMLContainer>(u"Peer", u"Node", 8);
    auto item = std::make_unique<CDovXMLItem>(u"Title", u"string");
    item->SetString(u"made elsewhere");
    node->AddItem(item.release());
    node->AddItem(new CPeerItem());
    auto children = std::make_unique<CDovXMLAggregate>(u"Children");
    children->AddContainer(new CDovXMLContainer(u"Sub", u"Node", 8));
    node->AddAggregate(children.release());
    return node.release();
}
