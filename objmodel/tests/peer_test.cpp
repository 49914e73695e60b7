// Objects made by another library: the host and the plug-in each make objects the other one
// downcasts, attaches, compares and destroys.
#include "TreeBuilder.h"
#include "objmodel/DovXML.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

extern "C" CDovXMLContainer* PeerMakeNode();

namespace {

TEST(PeerObjects, PassRunTimeTypeChecksOnBothSides) {
    std::unique_ptr<CDovXMLContainer> node(PeerMakeNode());
    ASSERT_NE(node, nullptr);
    CDovXMLObj* title = node->FindItem(u"Title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(typeid(*title), typeid(CDovXMLItem));
    EXPECT_NE(dynamic_cast<CDovXMLItem*>(title), nullptr);
    EXPECT_EQ(dynamic_cast<CDovXMLContainer*>(title), nullptr);
    CDovXMLObj* peerKind = node->FindItem(u"PeerItem"); // AddItem checked it in the model
    ASSERT_NE(peerKind, nullptr);
    EXPECT_NE(dynamic_cast<CDovXMLItem*>(peerKind), nullptr);
    CDovXMLObj* children = node->FindAggregate(u"Children");
    ASSERT_NE(dynamic_cast<CDovXMLAggregate*>(children), nullptr);
    EXPECT_NE(dynamic_cast<CDovXMLContainer*>(dynamic_cast<CDovXMLAggregate*>(children)->GetAt(0)),
              nullptr);

    // The model's own downcasts see the peer's objects for what they are.
    CDovXMLContainer root(u"Root", u"Root", 0);
    CDovXMLContainer* raw = node.release();
    root.AddContainer(raw);
    std::unique_ptr<CDovXMLObj> copy(root.Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(root.GetContainerAt(0)->FindItem(u"Title")->IsEqual(
        dynamic_cast<CDovXMLContainer*>(copy.get())->GetContainerAt(0)->FindItem(u"Title")));
    raw->DeleteChild(raw->FindAggregate(u"Children"));
    EXPECT_EQ(raw->GetAggregateCount(), 0);
    root.DeleteChild(raw);
    EXPECT_EQ(root.GetContainerCount(), 0);
}

} // namespace
