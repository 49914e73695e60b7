// Out of memory, one allocation at a time: every operation that allocates either completes or
// throws std::bad_alloc with the tree unchanged and the child still the caller's.
#include "FailingAllocator.h"
#include "TreeBuilder.h"
#include "objmodel/DovXMLFile.h"

#include <gtest/gtest.h>

namespace {

using objtest::Box;
using objtest::Cab;
using objtest::Describe;
using objtest::ForEachAllocationFailure;
using objtest::Key;

TEST(AllocationFailure, MapEntriesComeFromBlocksAndAreRecycled) {
    CMapWideStringToPtr map;
    int dummy = 0;
    auto allocationsOf = [](const auto& operation) {
        const std::int64_t before = objtest::AllocationCount();
        operation();
        return objtest::AllocationCount() - before;
    };
    // Short keys fit the string's own storage, so only the table and blocks allocate.
    EXPECT_EQ(allocationsOf([&] { map.SetAt(u"k0", &dummy); }), 2); // bucket array and block
    EXPECT_EQ(allocationsOf([&] {
                  for (char16_t c = u'1'; c <= u'9'; ++c) {
                      const char16_t key[] = {u'k', c, 0};
                      map.SetAt(key, &dummy);
                  }
              }),
              0);
    EXPECT_EQ(allocationsOf([&] { map.SetAt(u"k10", &dummy); }), 1); // the second block
    EXPECT_EQ(allocationsOf([&] {
                  map.RemoveKey(u"k3");
                  map.SetAt(u"k11", &dummy);
              }),
              0);
    EXPECT_EQ(map.GetCount(), 11);
}

// A container's maps hold a dozen entries or fewer: their blocks grow from 4 entries, so a
// node's items take two blocks of 4 and 8, and later blocks are of the full size again.
TEST(AllocationFailure, GrowingMapBlocksStartSmall) {
    CMapWideStringToPtr map(10, MapBlocks::Growing);
    int dummy = 0;
    int added = 0;
    auto allocationsToAdd = [&](int entries) {
        const std::int64_t before = objtest::AllocationCount();
        for (int i = 0; i < entries; ++i, ++added) {
            const char16_t key[] = {u'k', static_cast<char16_t>(u'A' + added), 0};
            map.SetAt(key, &dummy);
        }
        return objtest::AllocationCount() - before;
    };
    EXPECT_EQ(allocationsToAdd(1), 2); // bucket array and a block of 4
    EXPECT_EQ(allocationsToAdd(3), 0);
    EXPECT_EQ(allocationsToAdd(8), 1);  // a block of 8
    EXPECT_EQ(allocationsToAdd(10), 1); // a block of 10
    EXPECT_EQ(allocationsToAdd(1), 1);
    EXPECT_EQ(map.GetCount(), 23);
    // Emptied, it starts small again.
    map.RemoveAll();
    added = 0;
    EXPECT_EQ(allocationsToAdd(4), 2);
    EXPECT_EQ(allocationsToAdd(1), 1);
}

// The analyzer follows each callable into this program's operator new but loses it where the
// std::function temporary is destroyed, and reports a leak; the outstanding count checks that.
// NOLINTBEGIN(clang-analyzer-unix.Malloc)
TEST(AllocationFailure, FailedMapInsertionLeavesTheMapAsItWas) {
    CMapWideStringToWideString strings;
    CMapWideStringToPtr pointers;
    int dummy = 0;
    strings.SetAt(u"kept", u"value");
    pointers.SetAt(u"kept", &dummy);
    const std::u16string longKey(40, u'k'); // a key copy that must allocate
    const std::u16string longValue(40, u'v');
    const int stringFailures =
        ForEachAllocationFailure([&] { strings.SetAt(longKey.c_str(), longValue.c_str()); },
                                 [&](int n) {
                                     SCOPED_TRACE(n);
                                     EXPECT_EQ(strings.GetCount(), 1);
                                     std::u16string value;
                                     EXPECT_FALSE(strings.Lookup(longKey.c_str(), value));
                                 });
    EXPECT_GT(stringFailures, 0);
    // Keys are shared strings: a key the other map already holds would cost no allocation.
    const std::u16string otherLongKey(40, u'p');
    const int pointerFailures =
        ForEachAllocationFailure([&] { pointers.SetAt(otherLongKey.c_str(), &dummy); },
                                 [&](int n) {
                                     SCOPED_TRACE(n);
                                     EXPECT_EQ(pointers.GetCount(), 1);
                                 });
    EXPECT_GT(pointerFailures, 0);

    CMapWideStringToPtr fresh;
    ForEachAllocationFailure([&] { fresh.SetAt(longKey.c_str(), &dummy); },
                             [&](int n) {
                                 SCOPED_TRACE(n);
                                 EXPECT_TRUE(fresh.IsEmpty());
                                 EXPECT_FALSE(fresh.HasBucketArray());
                             });
    EXPECT_EQ(fresh.GetCount(), 1);
}
// NOLINTEND(clang-analyzer-unix.Malloc)

TEST(AllocationFailure, AttachingLeavesTheChildWithTheCallerWhenMemoryRunsOut) {
    auto root = objtest::BuildBox(
        Box(u"Node", u"Node", 3,
            {Key(u"Title", u"string", u"Main"), Cab(u"Children"), Box(u"Sub", u"Node", 1)}));
    const std::string before = Describe(root.get());
    CDovXMLAggregate* children = root->FindAggregate(u"Children");

    struct Attach {
        const char* what;
        std::function<CDovXMLObj*()> make;
        std::function<void(CDovXMLObj*)> attach;
    };
    // A map key shares its object's name, so an item or aggregate attaches without any
    // allocation while its map has a free entry: they go to a box whose maps are still empty.
    CDovXMLContainer* sub = root->FindContainer(u"Sub");
    const std::u16string longName(40, u'n');
    const Attach cases[] = {
        {"item", [&] { return new CDovXMLItem(longName.c_str(), u"string"); },
         [&](CDovXMLObj* o) { sub->AddItem(o); }},
        {"aggregate", [&] { return new CDovXMLAggregate(longName.c_str()); },
         [&](CDovXMLObj* o) { sub->AddAggregate(o); }},
        {"container", [&] { return new CDovXMLContainer(u"c", u"Node", 0); },
         [&](CDovXMLObj* o) { root->AddContainer(o); }},
        {"member", [&] { return new CDovXMLItem(u"m", u"string"); },
         [&](CDovXMLObj* o) { children->AddItem(o); }},
    };
    for (const Attach& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CDovXMLObj> child(c.make());
        const std::string treeBefore = Describe(root.get());
        const int failures =
            ForEachAllocationFailure([&] { c.attach(child.get()); },
                                     [&](int n) {
                                         SCOPED_TRACE(n);
                                         EXPECT_EQ(Describe(root.get()), treeBefore);
                                         EXPECT_FALSE(child->IsAttached());
                                     });
        EXPECT_GT(failures, 0);
        EXPECT_TRUE(child->IsAttached());
        static_cast<void>(child.release()); // attached: the tree owns it
    }
    EXPECT_NE(Describe(root.get()), before);
}

TEST(AllocationFailure, ASetterThatRunsOutOfMemoryAddsNoEmptyItem) {
    CDovXMLConfigFile file;
    file.root = new CDovXMLConfig(u"Doc", u"", 0);
    const std::unique_ptr<CDovXMLConfig> owner(file.root);
    const std::u16string value(200, u'v'); // the value's copy allocates
    const int failures = ForEachAllocationFailure(
        [&] { EXPECT_EQ(file.SetString(u"Created", value.c_str(), true), 0); },
        [&](int n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(file.root->FindItem(u"Created"), nullptr);
            EXPECT_EQ(file.root->GetItemCount(), 0);
        });
    EXPECT_GT(failures, 0);
    ASSERT_NE(file.root->FindItem(u"Created"), nullptr);
    EXPECT_EQ(file.root->FindItem(u"Created")->Value(), value);
}

TEST(AllocationFailure, CloneGivesNullAndLeaksNothing) {
    auto& lives = objtest::ResetLives();
    auto root = objtest::BuildBox(
        Box(u"Node", u"Node", 3,
            {Key(u"Title", u"string", u"Main"), Key(u"Description", u"string", u"Start"),
             Cab(u"Children", {Box(u"Sub", u"Node", 1, {Key(u"Title")})}),
             Box(u"Variables", u"Variables", 2)}),
        true);
    const std::string before = Describe(root.get());
    const int alive = lives.alive;
    std::unique_ptr<CDovXMLObj> copy;
    const int failures = ForEachAllocationFailure(
        [&] {
            copy.reset(root->Clone());
            if (!copy) {
                throw std::bad_alloc(); // Clone reports the failure as null
            }
        },
        [&](int n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(copy, nullptr);
            EXPECT_EQ(Describe(root.get()), before);
            EXPECT_EQ(lives.alive, alive);
        });
    EXPECT_GT(failures, 10);
    EXPECT_EQ(Describe(copy.get()), before);
}

TEST(AllocationFailure, InterningLeavesTheTableAsItWas) {
    const std::size_t before = CDovSharedString::InternedCount();
    const std::u16string text(40, u'i'); // record and text both allocate
    CDovSharedString interned;
    const int failures =
        ForEachAllocationFailure([&] { interned = CDovSharedString::Intern(text); },
                                 [&](int n) {
                                     SCOPED_TRACE(n);
                                     EXPECT_TRUE(interned.IsEmpty());
                                     EXPECT_EQ(CDovSharedString::InternedCount(), before);
                                 });
    EXPECT_GT(failures, 0);
    EXPECT_EQ(interned.Text(), text);
    EXPECT_EQ(CDovSharedString::InternedCount(), before + 1);
}

} // namespace
