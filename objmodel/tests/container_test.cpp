/*
 * Tests a container that keeps its items and aggregates in name-keyed maps and its child
 * containers in an ordered list. Box, Key and Cab literals are turned into trees by BuildBox, and
 * Describe gives a text form to compare before and after a call. Attaching hands a child to the
 * container, removing or replacing hands it back, and DeleteChild or the end of the container
 * destroys it. Counted objects report to one shared record, so tests that count call ResetLives
 * before creating the first object and pass true to BuildBox when the tree itself should be
 * counted.
 */
#include "TreeBuilder.h"
#include "objmodel/DovXML.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using objtest::Box;
using objtest::Cab;
using objtest::CountedAggregate;
using objtest::CountedContainer;
using objtest::CountedItem;
using objtest::Describe;
using objtest::Key;
using objtest::KeysOf;
using Keys = std::vector<std::u16string>;

// A node shaped as the navigation makes one, small enough to read in a failure.
objtest::Literal NodeLiteral() {
    // Builds nine objects: the node, three items, the aggregate Children holding Sub with its own
    // Title, the empty ComputerIncludeList and the child container Variables. Sub is a member of
    // the aggregate and not a child container, so GetContainerAt(0) on the node is Variables.
    return Box(u"Main", u"Node", 8,
               {Key(u"Title", u"string", u"Main screen"), Key(u"ActionType", u"enum", u"Overlay"),
                Key(u"ForegroundColor", u"color", u"301989888"),
                Cab(u"Children", {Box(u"Sub", u"Node", 8, {Key(u"Title", u"string", u"Sub")})}),
                Cab(u"ComputerIncludeList"), Box(u"Variables", u"Variables", 2)});
}

// The map holds one entry per key, so the second Title takes the place of the first. The replaced
// item is detached but not destroyed, which leaves the test to delete it; the second dies with the
// container at the end of the inner block.
TEST(ContainerItems, AnItemWithATakenNameReplacesTheEntryAndGoesBackToTheCaller) {
    auto& lives = objtest::ResetLives();
    auto* first = new CountedItem(u"Title", u"string");
    auto* second = new CountedItem(u"Title", u"string");
    {
        CDovXMLContainer box(u"Node", u"Node", 0);
        box.AddItem(first);
        box.AddItem(second);
        EXPECT_EQ(box.GetItemCount(), 1);
        EXPECT_EQ(box.FindItem(u"Title"), second);
        EXPECT_FALSE(first->IsAttached());
        EXPECT_TRUE(second->IsAttached());
    }
    EXPECT_EQ(lives.alive, 1); // the first item outlives the container
    EXPECT_EQ(lives.TimesDestroyed("Title"), 1);
    delete first;
    EXPECT_EQ(lives.alive, 0);
}

// Items and aggregates are looked up by exact key, while child containers are searched by name or
// type without regard to case. Title and title are therefore two entries, and Children is not
// found as children.
TEST(ContainerItems, KeysMatchExactlyWhileContainerNamesIgnoreCase) {
    auto box = objtest::BuildBox(
        Box(u"Node", u"Node", 0,
            {Key(u"Title"), Key(u"title"), Box(u"Variables", u"Vars", 0), Cab(u"Children")}));
    EXPECT_EQ(box->GetItemCount(), 2);
    CDovXMLItem* upper = box->FindItem(u"Title");
    CDovXMLItem* lower = box->FindItem(u"title");
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    EXPECT_NE(upper, lower);
    EXPECT_EQ(upper->Name(), u"Title");
    EXPECT_EQ(box->FindItem(u"TITLE"), nullptr);
    EXPECT_NE(box->FindAggregate(u"Children"), nullptr);
    EXPECT_EQ(box->FindAggregate(u"children"), nullptr);
    EXPECT_EQ(box->FindContainer(u"VARIABLES"), box->GetContainerAt(0));
    EXPECT_EQ(box->FindContainerByType(u"vars"), box->GetContainerAt(0));
    EXPECT_EQ(box->FindContainer(u"Other"), nullptr);
    EXPECT_EQ(box->FindContainerByType(u"Node"), nullptr);
}

// Removal detaches a child and leaves its destruction to the caller. Absent names return false, or
// do nothing for RemoveContainer, and the text form shows that the tree stayed as it was.
TEST(ContainerItems, RemovingHandsTheChildBackAndAbsentNamesChangeNothing) {
    auto& lives = objtest::ResetLives();
    auto box = objtest::BuildBox(NodeLiteral(), true);
    const std::string before = Describe(box.get());
    EXPECT_FALSE(box->RemoveItem(u"title"));
    EXPECT_FALSE(box->RemoveAggregate(u"Missing"));
    EXPECT_FALSE(box->RemoveItemA("Missing"));
    box->RemoveContainer(u"Missing");
    EXPECT_EQ(Describe(box.get()), before);

    CDovXMLItem* title = box->FindItem(u"Title");
    EXPECT_TRUE(box->RemoveItem(u"Title"));
    EXPECT_EQ(box->FindItem(u"Title"), nullptr);
    EXPECT_FALSE(title->IsAttached());
    CDovXMLAggregate* children = box->FindAggregate(u"Children");
    EXPECT_TRUE(box->RemoveAggregateA("Children"));
    EXPECT_EQ(box->FindAggregate(u"Children"), nullptr);
    CDovXMLContainer* variables = box->GetContainerAt(0);
    box->RemoveContainerA("variables");
    EXPECT_EQ(box->GetContainerCount(), 0);

    const int removed = 1 + 3 + 1; // Title, Children with Sub and its Title, Variables
    box.reset();
    // Of the nine objects, the box, ActionType, ForegroundColor and ComputerIncludeList die with
    // the reset, so five remain: 9 - 4 = 5.
    EXPECT_EQ(lives.alive, removed);
    // What was removed is the caller's: it can be attached elsewhere.
    CDovXMLContainer other(u"Other", u"Node", 0);
    other.AddItem(title);
    other.AddAggregate(children);
    other.AddContainer(variables);
    EXPECT_EQ(other.FindItem(u"Title")->Value(), u"Main screen");
}

// Child containers sit in a list and not in a map, so a second one with the same name does not
// push out the first. Lookup and removal by name take the first match, here a before b, even
// though the names differ in case.
TEST(ContainerChildren, SameNamedChildrenAreAllKeptAndFoundFirstFirst) {
    CDovXMLContainer box(u"Root", u"Root", 0);
    auto* a = new CDovXMLContainer(u"Node", u"Node", 1);
    auto* b = new CDovXMLContainer(u"node", u"Node", 2);
    box.AddContainer(a);
    box.AddContainer(b);
    EXPECT_EQ(box.GetContainerCount(), 2);
    EXPECT_EQ(box.FindContainer(u"NODE"), a);
    box.RemoveContainer(u"Node");
    EXPECT_EQ(box.GetContainerCount(), 1);
    EXPECT_EQ(box.GetContainerAt(0), b);
    EXPECT_EQ(box.FindContainer(u"node"), b);
    delete a;
}

// Insertion positions run from 0 to the count, where the count itself appends, while access and
// removal accept 0 to count - 1. Inserting at an index shifts the later children up.
TEST(ContainerChildren, InsertAndRemoveByIndexKeepTheOrder) {
    CDovXMLContainer box(u"Root", u"Root", 0);
    auto names = [&box] {
        std::u16string out;
        for (const CDovXMLContainer* child : box.Containers()) {
            out += child->Name();
        }
        return out;
    };
    box.AddContainer(new CDovXMLContainer(u"b", u"", 0));
    // The list grows as ab, then abd, as index 2 equals the count and appends d, then abcd, as
    // index 2 now lies before d.
    box.InsertChild(new CDovXMLContainer(u"a", u"", 0), 0);
    box.InsertChild(new CDovXMLContainer(u"d", u"", 0), 2);
    box.InsertChild(new CDovXMLContainer(u"c", u"", 0), 2);
    EXPECT_EQ(names(), u"abcd");

    std::unique_ptr<CDovXMLContainer> second(box.GetContainerAt(1));
    box.RemoveContainerAt(1);
    EXPECT_EQ(names(), u"acd");
    EXPECT_FALSE(second->IsAttached());

    const std::string before = Describe(&box);
    // This child lives on the stack, so the box must not take hold of it: a rejected insert that
    // still attached it would leave two owners.
    CDovXMLContainer extra(u"x", u"", 0);
    EXPECT_THROW(box.InsertChild(&extra, -1), std::invalid_argument);
    // With three children left, 3 would still append and 4 is the first index past the end, while
    // for GetContainerAt and RemoveContainerAt 3 is already too high.
    EXPECT_THROW(box.InsertChild(&extra, 4), std::invalid_argument);
    EXPECT_THROW(box.GetContainerAt(3), std::invalid_argument);
    EXPECT_THROW(box.GetContainerAt(-1), std::invalid_argument);
    EXPECT_THROW(box.RemoveContainerAt(3), std::invalid_argument);
    EXPECT_THROW(box.RemoveContainerAt(-1), std::invalid_argument);
    EXPECT_EQ(Describe(&box), before);
    EXPECT_FALSE(extra.IsAttached());
}

// Runs one bad call after another on the same tree and demands std::invalid_argument with the text
// form unchanged after each. The cases cover null pointers, objects of the wrong kind, the box
// itself and objects that already have a parent.
TEST(ContainerErrors, BadArgumentsThrowAndChangeNothing) {
    auto box = objtest::BuildBox(NodeLiteral());
    const std::string before = Describe(box.get());
    CDovXMLItem item(u"Extra", u"string");
    CDovXMLAggregate aggregate(u"Extra");
    CDovXMLContainer container(u"Extra", u"Node", 0);
    CDovXMLItem* attached = box->FindItem(u"Title");
    CDovXMLContainer* attachedBox = box->GetContainerAt(0);
    struct Case {
        const char* what;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"AddItem(null)", [&] { box->AddItem(nullptr); }},
        {"AddItem(aggregate)", [&] { box->AddItem(&aggregate); }},
        {"AddItem(attached)", [&] { box->AddItem(attached); }},
        {"AddAggregate(null)", [&] { box->AddAggregate(nullptr); }},
        {"AddAggregate(item)", [&] { box->AddAggregate(&item); }},
        {"AddContainer(null)", [&] { box->AddContainer(nullptr); }},
        {"AddContainer(item)", [&] { box->AddContainer(&item); }},
        {"AddContainer(self)", [&] { box->AddContainer(box.get()); }},
        {"AddContainer(attached)", [&] { box->AddContainer(attachedBox); }},
        {"InsertChild(null)", [&] { box->InsertChild(nullptr, 0); }},
        {"FindItem(null)", [&] { box->FindItem(nullptr); }},
        {"FindAggregate(null)", [&] { box->FindAggregate(nullptr); }},
        {"FindContainer(null)", [&] { box->FindContainer(nullptr); }},
        {"FindContainerByType(null)", [&] { box->FindContainerByType(nullptr); }},
        {"RemoveItem(null)", [&] { box->RemoveItem(nullptr); }},
        {"RemoveItemA(null)", [&] { box->RemoveItemA(nullptr); }},
        {"RemoveAggregate(null)", [&] { box->RemoveAggregate(nullptr); }},
        {"RemoveAggregateA(null)", [&] { box->RemoveAggregateA(nullptr); }},
        {"RemoveContainer(null)", [&] { box->RemoveContainer(nullptr); }},
        {"RemoveContainerA(null)", [&] { box->RemoveContainerA(nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(c.call(), std::invalid_argument);
        EXPECT_EQ(Describe(box.get()), before);
    }
    EXPECT_FALSE(item.IsAttached() || aggregate.IsAttached() || container.IsAttached());
}

// Parents own their children, so accepting one of these calls would close a loop in which an
// object owns itself, and a walk down the tree would have no end. The check therefore has to reach
// beyond the direct parent.
TEST(ContainerErrors, AttachingAnObjectBelowItselfThrowsAndChangesNothing) {
    // Each candidate is a tree of its own; each call would attach it below one of its own
    // descendants, through child containers, aggregates and their members.
    auto root = objtest::BuildBox(
        Box(u"Root", u"Node", 0,
            {Cab(u"Children", {Box(u"Sub", u"Node", 0, {Box(u"Leaf", u"Node", 0)})}),
             Box(u"Variables", u"Variables", 0, {Cab(u"Inner")})}));
    CDovXMLAggregate* children = root->FindAggregate(u"Children");
    auto* sub = dynamic_cast<CDovXMLContainer*>(children->GetAt(0));
    ASSERT_NE(sub, nullptr);
    CDovXMLContainer* leaf = sub->GetContainerAt(0);
    CDovXMLAggregate* inner = root->FindContainer(u"Variables")->FindAggregate(u"Inner");
    auto list = std::make_unique<CDovXMLAggregate>(u"List");
    auto member = std::make_unique<CDovXMLContainer>(u"Member", u"Node", 0);
    list->AddContainer(member.get());
    // The unique_ptr lets go once the list holds the member, since keeping it would mean a second
    // owner. held stays a plain pointer for the checks below.
    CDovXMLContainer* held = member.release();
    struct Case {
        const char* what;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"a container below its grandchild", [&] { leaf->AddContainer(root.get()); }},
        {"a container below a member of its aggregate", [&] { sub->InsertChild(root.get(), 0); }},
        {"a container into its own aggregate", [&] { children->AddContainer(root.get()); }},
        {"a container into an aggregate of its child", [&] { inner->AddContainer(root.get()); }},
        {"an aggregate below its member", [&] { held->AddAggregate(list.get()); }},
        {"an aggregate into itself", [&] { list->AddAggregate(list.get()); }},
    };
    const std::string rootBefore = Describe(root.get());
    const std::string listBefore = Describe(list.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(c.call(), std::invalid_argument);
        EXPECT_EQ(Describe(root.get()), rootBefore);
        EXPECT_EQ(Describe(list.get()), listBefore);
        EXPECT_FALSE(root->IsAttached() || list->IsAttached());
    }
    const std::unique_ptr<CDovXMLObj> copy(root->Clone());
    EXPECT_EQ(Describe(copy.get()), rootBefore);

    // Below an object of another tree, however deep, attaching works.
    leaf->AddAggregate(list.get());
    static_cast<void>(list.release());
    EXPECT_EQ(Describe(leaf->FindAggregate(u"List")->GetAt(0)), Describe(held));
}

// DeleteChild both detaches and destroys, and destroying an aggregate takes its members with it.
// It is tried with an item, an aggregate and a child container.
TEST(ContainerDelete, DestroysTheVeryObjectOfEachKind) {
    auto& lives = objtest::ResetLives();
    auto box = objtest::BuildBox(NodeLiteral(), true);
    const int all = lives.alive;
    box->DeleteChild(box->FindItem(u"Title"));
    EXPECT_EQ(box->FindItem(u"Title"), nullptr);
    box->DeleteChild(box->FindAggregate(u"Children")); // with Sub and its Title
    EXPECT_EQ(box->FindAggregate(u"Children"), nullptr);
    box->DeleteChild(box->GetContainerAt(0));
    EXPECT_EQ(box->GetContainerCount(), 0);
    box->DeleteChild(nullptr);
    // One for Title, three for Children, Sub and the Title inside Sub, and one for Variables make
    // five; four of the nine objects stay alive.
    EXPECT_EQ(lives.alive, all - 5);
    EXPECT_EQ(lives.TimesDestroyed("Title"), 2);
    EXPECT_EQ(lives.TimesDestroyed("Variables"), 1);
}

// Deleting goes by the object's address and not by its name. The maps still hold the keys Title
// and Children after the renames, so a lookup by the current name would miss both entries.
TEST(ContainerDelete, FindsRenamedAndShadowedChildrenByIdentity) {
    auto& lives = objtest::ResetLives();
    CDovXMLContainer box(u"Root", u"Root", 0);
    auto* item = new CountedItem(u"Title", u"string");
    auto* aggregate = new CountedAggregate(u"Children");
    auto* first = new CountedContainer(u"Node", u"Node", 0);
    auto* second = new CountedContainer(u"Node", u"Node", 0);
    box.AddItem(item);
    box.AddAggregate(aggregate);
    box.AddContainer(first);
    box.AddContainer(second);
    item->SetName(u"Renamed");
    aggregate->SetName(u"Renamed");

    box.DeleteChild(item);
    box.DeleteChild(aggregate);
    box.DeleteChild(second); // not its earlier namesake
    EXPECT_EQ(box.GetItemCount(), 0);
    EXPECT_EQ(box.GetAggregateCount(), 0);
    ASSERT_EQ(box.GetContainerCount(), 1);
    EXPECT_EQ(box.GetContainerAt(0), first);
    EXPECT_EQ(lives.alive, 1);
}

// An object without a parent is simply destroyed, even when the box holds a child of the same name
// and kind, and that child stays. An object owned elsewhere is refused, because deleting it would
// leave the other parent with a dangling pointer.
TEST(ContainerDelete, DestroysAnUnattachedStrangerAndRefusesAnotherParentsChild) {
    auto& lives = objtest::ResetLives();
    auto box = objtest::BuildBox(NodeLiteral());
    const std::string before = Describe(box.get());
    box->DeleteChild(new CountedItem(u"Title", u"string")); // no entry is this object
    box->DeleteChild(new CountedContainer(u"Variables", u"Variables", 0));
    box->DeleteChild(new CountedAggregate(u"Children"));
    EXPECT_EQ(lives.alive, 0);
    EXPECT_EQ(Describe(box.get()), before);

    CDovXMLContainer other(u"Other", u"Node", 0);
    auto* held = new CountedItem(u"Title", u"string");
    other.AddItem(held);
    EXPECT_THROW(box->DeleteChild(held), std::invalid_argument);
    EXPECT_THROW(box->DeleteChild(box.get()), std::invalid_argument);
    EXPECT_EQ(Describe(box.get()), before);
    EXPECT_EQ(other.FindItem(u"Title"), held);
    EXPECT_EQ(lives.alive, 1);
}

// A walk starts with GetFirstItem and goes on with GetNextItem, with the position kept in the
// container. The order comes from the map and not from the order of adding, and it matches what
// Items gives.
TEST(ContainerWalk, FollowsTheMapOrderAndEndsForGood) {
    CDovXMLContainer empty(u"Empty", u"", 0);
    EXPECT_EQ(empty.GetFirstItem(), nullptr);
    EXPECT_EQ(empty.GetNextItem(), nullptr);
    EXPECT_EQ(empty.GetFirstAggregate(), nullptr);

    auto box = objtest::BuildBox(NodeLiteral());
    Keys walked;
    for (CDovXMLItem* item = box->GetFirstItem(); item != nullptr; item = box->GetNextItem()) {
        walked.push_back(item->Name());
    }
    // The literal adds Title, ActionType and ForegroundColor in that order. ActionType comes
    // before Title because the two share a bucket and a newer entry goes in front.
    EXPECT_EQ(walked, (Keys{u"ForegroundColor", u"ActionType", u"Title"}));
    EXPECT_EQ(walked, KeysOf(box->Items()));
    EXPECT_EQ(box->GetNextItem(), nullptr);
    EXPECT_EQ(box->GetNextItem(), nullptr);

    Keys aggregates;
    for (CDovXMLAggregate* a = box->GetFirstAggregate(); a != nullptr;
         a = box->GetNextAggregate()) {
        aggregates.push_back(a->Name());
    }
    EXPECT_EQ(aggregates, KeysOf(box->Aggregates()));
    EXPECT_EQ(aggregates.size(), 2U);
}

// Adding or removing an item ends an item walk: the next call gives nullptr instead of following
// an entry that may be gone. The walk has to be restarted with GetFirstItem.
TEST(ContainerWalk, ChangesAndMixedCallsEndTheWalkInsteadOfFollowingAStaleEntry) {
    auto box = objtest::BuildBox(NodeLiteral());
    ASSERT_NE(box->GetFirstItem(), nullptr);
    EXPECT_EQ(box->GetNextAggregate(), nullptr); // the walk in progress is over items
    // The wrong kind of call yields nothing but leaves the item walk where it was, so it can go
    // on.
    EXPECT_NE(box->GetNextItem(), nullptr);

    struct Case {
        const char* what;
        std::function<void(CDovXMLContainer&)> change;
    };
    const Case cases[] = {
        {"AddItem", [](CDovXMLContainer& b) { b.AddItem(new CDovXMLItem(u"New", u"string")); }},
        {"RemoveItem",
         [](CDovXMLContainer& b) {
             std::unique_ptr<CDovXMLItem> removed(b.FindItem(u"ActionType"));
             b.RemoveItem(u"ActionType");
         }},
        {"DeleteChild", [](CDovXMLContainer& b) { b.DeleteChild(b.FindItem(u"ActionType")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto node = objtest::BuildBox(NodeLiteral());
        // The walk now stands on ForegroundColor with ActionType next, which is the very entry
        // that two of the cases take away.
        ASSERT_NE(node->GetFirstItem(), nullptr);
        c.change(*node);
        EXPECT_EQ(node->GetNextItem(), nullptr);
        EXPECT_NE(node->GetFirstItem(), nullptr); // a new walk starts afresh
    }
}

// Items and aggregates live in separate maps, so a change to one does not disturb a walk over the
// other. Both directions are tried: aggregates change during an item walk, then items are added
// during an aggregate walk.
TEST(ContainerWalk, ChangingTheOtherMapLeavesTheWalkInProgress) {
    struct Case {
        const char* what;
        std::function<void(CDovXMLContainer&)> change;
    };
    const Case cases[] = {
        {"AddAggregate", [](CDovXMLContainer& b) { b.AddAggregate(new CDovXMLAggregate(u"New")); }},
        {"RemoveAggregate",
         [](CDovXMLContainer& b) {
             std::unique_ptr<CDovXMLAggregate> removed(b.FindAggregate(u"Children"));
             b.RemoveAggregate(u"Children");
         }},
        {"DeleteChild(aggregate)",
         [](CDovXMLContainer& b) { b.DeleteChild(b.FindAggregate(u"Children")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto node = objtest::BuildBox(NodeLiteral());
        Keys walked;
        for (CDovXMLItem* item = node->GetFirstItem(); item != nullptr;
             item = node->GetNextItem()) {
            walked.push_back(item->Name());
            if (walked.size() == 1) {
                c.change(*node);
            }
        }
        EXPECT_EQ(walked, KeysOf(node->Items()));
    }
    auto node = objtest::BuildBox(NodeLiteral());
    std::size_t aggregates = 0;
    for (CDovXMLAggregate* a = node->GetFirstAggregate(); a != nullptr;
         a = node->GetNextAggregate()) {
        // Adds ChildrenCount and ComputerIncludeListCount while the aggregate walk is under way;
        // the loop ends after two rounds, because the new entries go into the item map.
        node->AddItem(new CDovXMLItem((a->Name() + u"Count").c_str(), u"int"));
        ++aggregates;
    }
    EXPECT_EQ(aggregates, static_cast<std::size_t>(node->GetAggregateCount()));
}

// The copy owns objects of its own down to the last child, so changing it or destroying the source
// leaves the other side alone. The tree is chosen so that IsEqual can hold: its aggregate is empty
// and its items keep their walk order when copied.
TEST(ContainerClone, CopiesTheWholeTreeAndStaysIndependent) {
    auto source = objtest::BuildBox(
        Box(u"Root", u"Root", 4,
            {Key(u"Title", u"string", u"Nav"), Key(u"Description", u"string", u"d"),
             Cab(u"Children"), Box(u"A", u"Node", 1, {Key(u"Title")}), Box(u"B", u"Node", 2)}));
    source->hidden = true;
    source->hostFlag1 = true;
    source->hostFlag2 = true;
    source->GetFirstItem(); // a walk in progress is not copied
    std::unique_ptr<CDovXMLObj> object(source->Clone());
    auto* copy = dynamic_cast<CDovXMLContainer*>(object.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Describe(copy), Describe(source.get()));
    EXPECT_FALSE(copy->IsAttached());
    EXPECT_TRUE(copy->GetContainerAt(0)->IsAttached());
    EXPECT_NE(copy->FindItem(u"Title"), source->FindItem(u"Title"));
    EXPECT_TRUE(copy->IsEqual(source.get()));
    EXPECT_TRUE(source->IsEqual(copy));
    EXPECT_EQ(copy->GetNextItem(), nullptr);

    const std::string before = Describe(source.get());
    copy->FindItem(u"Title")->SetValue(u"changed");
    copy->DeleteChild(copy->GetContainerAt(1));
    copy->GetContainerAt(0)->SetIcon(9);
    EXPECT_EQ(Describe(source.get()), before);
    EXPECT_FALSE(copy->IsEqual(source.get()));

    const std::string copyBefore = Describe(copy);
    source.reset();
    EXPECT_EQ(Describe(copy), copyBefore);
}

TEST(ContainerClone, FillsTheCopyInWalkOrderSoSharedBucketsTurnAround) {
    // Title and ActionType share bucket 3 of 17: the copy adds them in the source's walk order
    // and so walks them the other way round.
    auto source = objtest::BuildBox(Box(u"Node", u"Node", 0, {Key(u"Title"), Key(u"ActionType")}));
    std::unique_ptr<CDovXMLObj> object(source->Clone());
    auto* copy = dynamic_cast<CDovXMLContainer*>(object.get());
    ASSERT_NE(copy, nullptr);
    // A new entry goes in front of others in its bucket. Adding Title and then ActionType gives
    // the walk ActionType, Title; the copy is filled in that order and therefore ends up with
    // Title in front.
    EXPECT_EQ(KeysOf(source->Items()), (Keys{u"ActionType", u"Title"}));
    EXPECT_EQ(KeysOf(copy->Items()), (Keys{u"Title", u"ActionType"}));
    EXPECT_FALSE(copy->IsEqual(source.get())); // entries are paired by walk position
}

// A map key shares the name its object had when it was attached; renaming the object later
// leaves the key, in the container and in its clone, as it was.
TEST(ContainerClone, KeepsTheKeysOfChildrenRenamedAfterAttaching) {
    auto source = objtest::BuildBox(Box(u"Node", u"Node", 0,
                                        {Key(u"ConfirmationMessage", u"string", u"m"),
                                         Key(u"Title"), Cab(u"ComputerIncludeList")}));
    source->FindItem(u"ConfirmationMessage")->SetName(u"Renamed message");
    source->FindAggregate(u"ComputerIncludeList")->SetName(u"Ab");
    // Sorting takes the walk order out of the comparison, since entries that share a bucket change
    // places in a clone and the point here is just which keys exist.
    const auto sorted = [](Keys keys) {
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    EXPECT_EQ(sorted(KeysOf(source->Items())), (Keys{u"ConfirmationMessage", u"Title"}));
    EXPECT_EQ(KeysOf(source->Aggregates()), Keys{u"ComputerIncludeList"});

    std::unique_ptr<CDovXMLObj> object(source->Clone());
    auto* copy = dynamic_cast<CDovXMLContainer*>(object.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(sorted(KeysOf(copy->Items())), (Keys{u"ConfirmationMessage", u"Title"}));
    EXPECT_EQ(KeysOf(copy->Aggregates()), Keys{u"ComputerIncludeList"});
    // The copy carries both names separately: the old key finds the entry, and the object found
    // reports its new name, which is not a key itself.
    ASSERT_NE(copy->FindItem(u"ConfirmationMessage"), nullptr);
    EXPECT_EQ(copy->FindItem(u"ConfirmationMessage")->Name(), u"Renamed message");
    EXPECT_EQ(copy->FindItem(u"Renamed message"), nullptr);
    ASSERT_NE(copy->FindAggregate(u"ComputerIncludeList"), nullptr);
    EXPECT_EQ(copy->FindAggregate(u"ComputerIncludeList")->Name(), u"Ab");
}

// Builds two trees from one literal for each case, changes the right one as the case says, and
// compares in both directions. Names ignore case, the type must match exactly, and the host flags
// do not count.
TEST(ContainerEqual, ChecksFieldsCountsAndChildrenInOrder) {
    struct Case {
        const char* what;
        std::function<void(CDovXMLContainer&)> change;
        bool equal;
    };
    const Case cases[] = {
        {"nothing", [](CDovXMLContainer&) {}, true},
        {"hidden", [](CDovXMLContainer& b) { b.hidden = true; }, false},
        {"host flags", [](CDovXMLContainer& b) { b.hostFlag1 = b.hostFlag2 = true; }, true},
        {"name case", [](CDovXMLContainer& b) { b.SetName(u"MAIN"); }, true},
        {"name", [](CDovXMLContainer& b) { b.SetName(u"Other"); }, false},
        {"type case", [](CDovXMLContainer& b) { b.SetType(u"node"); }, false},
        {"icon", [](CDovXMLContainer& b) { b.SetIcon(3); }, false},
        {"item value", [](CDovXMLContainer& b) { b.FindItem(u"Title")->SetValue(u"x"); }, false},
        {"item count", [](CDovXMLContainer& b) { b.AddItem(new CDovXMLItem(u"N", u"")); }, false},
        {"child container", [](CDovXMLContainer& b) { b.GetContainerAt(0)->SetIcon(5); }, false},
        {"container count", [](CDovXMLContainer& b) { b.AddContainer(new CDovXMLContainer()); },
         false},
        {"aggregate name case",
         [](CDovXMLContainer& b) {
             // Renaming alone would leave the old key in place, so the aggregate is taken out,
             // renamed and attached again. Key and name then differ from the left tree in case
             // alone, and that still counts as equal.
             CDovXMLAggregate* a = b.FindAggregate(u"ComputerIncludeList");
             b.RemoveAggregate(u"ComputerIncludeList");
             a->SetName(u"COMPUTERINCLUDELIST");
             b.AddAggregate(a);
         },
         true},
    };
    // The aggregate has to be empty: members are compared by identity, so with a member even the
    // unchanged pair would be unequal.
    const objtest::Literal literal =
        Box(u"Main", u"Node", 8,
            {Key(u"Title", u"string", u"Main"), Cab(u"ComputerIncludeList"),
             Box(u"Variables", u"Variables", 2)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto left = objtest::BuildBox(literal);
        auto right = objtest::BuildBox(literal);
        c.change(*right);
        EXPECT_EQ(left->IsEqual(right.get()), c.equal);
        EXPECT_EQ(right->IsEqual(left.get()), c.equal);
    }
    auto box = objtest::BuildBox(NodeLiteral());
    EXPECT_TRUE(box->IsEqual(box.get()));
    EXPECT_FALSE(box->IsEqual(nullptr));
    const CDovXMLItem item(u"Main", u"Node");
    EXPECT_FALSE(box->IsEqual(&item));
}

// Both trees hold the same two entries, but adding them in opposite order reverses their order
// within the shared bucket. IsEqual pairs entries by walk position, so ActionType meets Title and
// the result is false.
TEST(ContainerEqual, EqualEntriesInADifferentWalkOrderAreUnequal) {
    auto left = objtest::BuildBox(Box(u"Node", u"Node", 0, {Key(u"Title"), Key(u"ActionType")}));
    auto right = objtest::BuildBox(Box(u"Node", u"Node", 0, {Key(u"ActionType"), Key(u"Title")}));
    EXPECT_NE(KeysOf(left->Items()), KeysOf(right->Items()));
    EXPECT_FALSE(left->IsEqual(right.get()));
}

TEST(ContainerEqual, ACloneIsUnequalOnceAnAggregateHasAMember) {
    auto box = objtest::BuildBox(NodeLiteral()); // Children holds Sub
    std::unique_ptr<CDovXMLObj> copy(box->Clone());
    ASSERT_NE(copy, nullptr);
    auto* node = dynamic_cast<CDovXMLContainer*>(copy.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Describe(node->FindAggregate(u"Children")),
              Describe(box->FindAggregate(u"Children")));
    EXPECT_FALSE(box->IsEqual(copy.get())); // members are compared by identity
    EXPECT_FALSE(node->FindAggregate(u"Children")->IsEqual(box->FindAggregate(u"Children")));
    // The empty aggregates do compare equal, which pins the difference on the member Sub.
    EXPECT_TRUE(node->FindAggregate(u"ComputerIncludeList")
                    ->IsEqual(box->FindAggregate(u"ComputerIncludeList")));
}

// Checks that the root's destructor reaches each object once and in a fixed order, by comparing
// the names recorded by the counted objects with a list put together from the walk order.
TEST(ContainerLifetime, DestroyingTheRootDestroysEveryObjectOnceInOrder) {
    auto& lives = objtest::ResetLives();
    auto box = objtest::BuildBox(
        Box(u"Root", u"Root", 0,
            {Key(u"Title"), Key(u"ActionType"), Key(u"ForegroundColor"), Cab(u"Children"),
             Box(u"First", u"Node", 0, {Key(u"Inner"), Cab(u"InnerCab", {Key(u"Member")})}),
             Box(u"Second", u"Node", 0), Cab(u"Args", {Key(u"Arg1"), Key(u"Arg2")})}),
        true);
    const int all = lives.alive;
    // Root, its three items, Children, First with Inner, InnerCab and Member, Second, and Args
    // with Arg1 and Arg2: 1 + 3 + 1 + 4 + 1 + 3 = 13.
    EXPECT_EQ(all, 13);
    // The keys are collected before the reset, because the maps are gone afterwards.
    const std::vector<std::u16string> items = KeysOf(box->Items());
    const std::vector<std::u16string> aggregates = KeysOf(box->Aggregates());
    box.reset();
    EXPECT_EQ(lives.alive, 0);
    // Each object records itself before it destroys its children: containers in list order,
    // then aggregates in walk order, then items in walk order.
    std::vector<std::string> expected = {"Root", "First", "InnerCab", "Member", "Inner", "Second"};
    // The order of Children and Args depends on the map, so this part follows the recorded walk;
    // the members of Args come right after it.
    for (const auto& name : aggregates) {
        expected.push_back(platform::WideToNarrow(name));
        if (name == u"Args") {
            expected.insert(expected.end(), {"Arg1", "Arg2"});
        }
    }
    for (const auto& name : items) {
        expected.push_back(platform::WideToNarrow(name));
    }
    EXPECT_EQ(lives.destroyed, expected);
}

} // namespace
