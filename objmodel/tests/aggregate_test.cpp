/*
 * Exercises an aggregate as an ordered, owning list of members of mixed kinds: adding and
 * inserting, finding by name, removing, deleting, cloning, comparing and destroying. Small trees
 * come from literals through Build or from raw objects whose ownership passes to the aggregate
 * once they are added. Describe turns a tree into text, so a test takes it before an operation and
 * compares it afterwards to show that nothing changed. The tests that follow destruction share one
 * static record of lives, which must be reset before the first counted object is made.
 */
#include "TreeBuilder.h"
#include "objmodel/DovXML.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using objtest::Box;
using objtest::Cab;
using objtest::CountedItem;
using objtest::Describe;
using objtest::Key;

// Joins the names in index order, so with one-letter names a single string comparison checks both
// content and order.
std::u16string MemberNames(const CDovXMLAggregate& aggregate) {
    std::u16string names;
    for (std::int32_t i = 0; i < aggregate.GetCount(); ++i) {
        names += aggregate.GetAt(i)->Name();
    }
    return names;
}

TEST(AggregateMembers, EveryAddAppendsAndInsertPlacesAtTheIndex) {
    CDovXMLAggregate cab(u"Children");
    EXPECT_EQ(cab.Type(), u"");
    cab.AddItem(new CDovXMLItem(u"b", u"string"));
    cab.AddContainer(new CDovXMLContainer(u"d", u"Node", 0));
    cab.AddAggregate(new CDovXMLAggregate(u"e"));
    cab.AddItem(new CDovXMLContainer(u"f", u"Node", 0)); // any kind is a member
    // The four adds leave b, d, e, f. Inserting at 0 gives a, b, d, e, f, and inserting at 2 puts
    // c before d. An index equal to the count is valid and appends, which places g last.
    cab.InsertChild(new CDovXMLItem(u"a", u"string"), 0);
    cab.InsertChild(new CDovXMLItem(u"c", u"string"), 2);
    cab.InsertChild(new CDovXMLItem(u"g", u"string"), cab.GetCount());
    EXPECT_EQ(MemberNames(cab), u"abcdefg");
    EXPECT_EQ(cab.Members().size(), 7U);
    EXPECT_NE(dynamic_cast<CDovXMLContainer*>(cab.GetAt(3)), nullptr);
}

TEST(AggregateMembers, SameNamesAreKeptAndFindingIgnoresCaseAndTakesTheFirst) {
    auto aggregate = objtest::Build(Cab(u"Args", {Key(u"Arg"), Key(u"ARG"), Key(u"Other")}));
    auto* cab = dynamic_cast<CDovXMLAggregate*>(aggregate.get());
    ASSERT_NE(cab, nullptr);
    // Indices 0 and 1 both match when case is ignored, so the result shows that the lowest index
    // wins.
    EXPECT_EQ(cab->FindMember(u"arg"), cab->GetAt(0));
    EXPECT_EQ(cab->FindMemberA("ARG"), cab->GetAt(0));
    EXPECT_EQ(cab->FindMember(u"other"), cab->GetAt(2));
    EXPECT_EQ(cab->FindMember(u"none"), nullptr);
    EXPECT_THROW(cab->FindMember(nullptr), std::invalid_argument);
    EXPECT_THROW(cab->FindMemberA(nullptr), std::invalid_argument);
}

TEST(AggregateMembers, RemoveAtHandsTheMemberBack) {
    CDovXMLAggregate cab(u"Args");
    cab.AddItem(new CDovXMLItem(u"a", u"string"));
    cab.AddItem(new CDovXMLItem(u"b", u"string"));
    cab.AddItem(new CDovXMLItem(u"c", u"string"));
    // The pointer must be fetched before the removal, because index 1 holds c afterwards. RemoveAt
    // gives up ownership without destroying the member, so from then on this pointer is the sole
    // owner.
    std::unique_ptr<CDovXMLObj> b(cab.GetAt(1));
    cab.RemoveAt(1);
    EXPECT_EQ(MemberNames(cab), u"ac");
    EXPECT_FALSE(b->IsAttached());
    CDovXMLAggregate other(u"Other");
    other.AddItem(b.release());
    EXPECT_EQ(MemberNames(other), u"b");
}

TEST(AggregateErrors, BadIndicesAndObjectsThrowAndChangeNothing) {
    auto aggregate = objtest::Build(Cab(u"Args", {Key(u"a"), Key(u"b")}));
    auto* cab = dynamic_cast<CDovXMLAggregate*>(aggregate.get());
    ASSERT_NE(cab, nullptr);
    const std::string before = Describe(cab);
    // Lives on the stack, so no call may attach it: the aggregate would later delete an object
    // that did not come from the heap.
    CDovXMLItem loose(u"x", u"string");
    CDovXMLObj* member = cab->GetAt(0);
    struct Case {
        const char* what;
        std::function<void()> call;
    };
    // With two members, GetAt and RemoveAt accept 0 to 1 while InsertChild accepts 0 to 2, so 2
    // and 3 are the first bad indices above the range.
    const Case cases[] = {
        {"GetAt(count)", [&] { cab->GetAt(2); }},
        {"GetAt(-1)", [&] { cab->GetAt(-1); }},
        {"RemoveAt(count)", [&] { cab->RemoveAt(2); }},
        {"RemoveAt(-1)", [&] { cab->RemoveAt(-1); }},
        {"InsertChild(-1)", [&] { cab->InsertChild(&loose, -1); }},
        {"InsertChild(count+1)", [&] { cab->InsertChild(&loose, 3); }},
        {"AddItem(null)", [&] { cab->AddItem(nullptr); }},
        {"AddContainer(null)", [&] { cab->AddContainer(nullptr); }},
        {"AddAggregate(null)", [&] { cab->AddAggregate(nullptr); }},
        {"InsertChild(null)", [&] { cab->InsertChild(nullptr, 0); }},
        {"AddItem(member)", [&] { cab->AddItem(member); }},
        {"AddAggregate(self)", [&] { cab->AddAggregate(cab); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(c.call(), std::invalid_argument);
        // The cases share one aggregate, so each failed call must leave it as it was for the next.
        EXPECT_EQ(Describe(cab), before);
    }
    EXPECT_FALSE(loose.IsAttached());
}

TEST(AggregateDelete, DestroysMembersOnlyAndFindsThemByIdentity) {
    // Refers to the static record itself, so the counts read later include every change made since
    // the reset.
    auto& lives = objtest::ResetLives();
    CDovXMLAggregate cab(u"Children");
    auto* first = new CountedItem(u"Same", u"string");
    auto* second = new CountedItem(u"Same", u"string");
    cab.AddItem(first);
    cab.AddItem(second);
    // Both members have the same name, so only a comparison of pointers can pick the second one.
    cab.DeleteChild(second);
    ASSERT_EQ(cab.GetCount(), 1);
    EXPECT_EQ(cab.GetAt(0), first);

    CountedItem stranger(u"Same", u"string");
    cab.DeleteChild(&stranger); // not a member: neither removed nor destroyed
    cab.DeleteChild(nullptr);
    EXPECT_EQ(cab.GetCount(), 1);
    // The two alive are first and stranger; the aggregate itself is not a counted object. The one
    // recorded destruction is that of second.
    EXPECT_EQ(lives.alive, 2);
    EXPECT_EQ(lives.TimesDestroyed("Same"), 1);
}

TEST(AggregateClone, CopiesMembersDeeplyAndComparesThemByIdentity) {
    auto aggregate =
        objtest::Build(Cab(u"Children", {Box(u"Node", u"Node", 8, {Key(u"Title", u"string", u"t")}),
                                         Key(u"Arg", u"string", u"1"), Cab(u"Inner")}));
    auto* cab = dynamic_cast<CDovXMLAggregate*>(aggregate.get());
    ASSERT_NE(cab, nullptr);
    cab->SetType(u"list");
    cab->hidden = true;
    cab->hostFlag1 = true;
    cab->hostFlag2 = true;
    std::unique_ptr<CDovXMLObj> object(cab->Clone());
    auto* copy = dynamic_cast<CDovXMLAggregate*>(object.get());
    ASSERT_NE(copy, nullptr);
    // The picture includes the type and the three flags set above, so a field lost in cloning
    // would show here.
    EXPECT_EQ(Describe(copy), Describe(cab));
    EXPECT_NE(copy->GetAt(0), cab->GetAt(0));
    EXPECT_TRUE(copy->GetAt(0)->IsAttached());
    EXPECT_TRUE(copy->GetAt(1)->IsEqual(cab->GetAt(1)));
    EXPECT_FALSE(copy->IsEqual(cab)); // equal copies are not the same members
    EXPECT_TRUE(cab->IsEqual(cab));

    const std::string before = Describe(cab);
    copy->DeleteChild(copy->GetAt(0));
    // After the deletion, index 0 holds the copy of Arg. Changing its value would alter the
    // picture of the source if the two trees shared members.
    dynamic_cast<CDovXMLItem*>(copy->GetAt(0))->SetValue(u"2");
    EXPECT_EQ(Describe(cab), before);
}

TEST(AggregateEqual, ComparesFieldsThenMemberIdentity) {
    struct Case {
        const char* what;
        std::function<void(CDovXMLAggregate&)> change;
        bool equal;
    };
    // Each change is applied to one of two otherwise equal, empty aggregates. Host flags and the
    // case of the name do not count; hidden, the type and the number of members do.
    const Case cases[] = {
        {"nothing", [](CDovXMLAggregate&) {}, true},
        {"hidden", [](CDovXMLAggregate& a) { a.hidden = true; }, false},
        {"host flags", [](CDovXMLAggregate& a) { a.hostFlag1 = a.hostFlag2 = true; }, true},
        {"name case", [](CDovXMLAggregate& a) { a.SetName(u"CHILDREN"); }, true},
        {"name", [](CDovXMLAggregate& a) { a.SetName(u"Other"); }, false},
        {"type", [](CDovXMLAggregate& a) { a.SetType(u"x"); }, false},
        {"count", [](CDovXMLAggregate& a) { a.AddItem(new CDovXMLItem()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDovXMLAggregate left(u"Children");
        CDovXMLAggregate right(u"Children");
        c.change(right);
        EXPECT_EQ(left.IsEqual(&right), c.equal);
        // Equality must give the same answer from either side.
        EXPECT_EQ(right.IsEqual(&left), c.equal);
    }
    const CDovXMLAggregate cab(u"Children");
    // Has the same name and the same empty type as the aggregate, so only the kind of object tells
    // them apart.
    const CDovXMLContainer box(u"Children", u"", 0);
    EXPECT_FALSE(cab.IsEqual(nullptr));
    EXPECT_FALSE(cab.IsEqual(&box));
}

TEST(AggregateLifetime, DestroysMembersInListOrderOnce) {
    auto& lives = objtest::ResetLives();
    objtest::Build(
        Cab(u"Children", {Key(u"a"), Box(u"b", u"Node", 0, {Key(u"b1")}), Cab(u"c"), Key(u"d")}),
        true)
        .reset();
    EXPECT_EQ(lives.alive, 0);
    // A counted object records its name in its own destructor, which runs before the base
    // destructor releases the children. A parent therefore comes before its members, as b does
    // before b1.
    EXPECT_EQ(lives.destroyed, (std::vector<std::string>{"Children", "a", "b", "b1", "c", "d"}));
}

} // namespace
