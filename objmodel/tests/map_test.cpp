/*
 * Checks two hash maps keyed by UTF-16 text, one holding pointers and one holding strings:
 * hashing, walk order, key identity, storage lifetime, refused arguments and the archive format.
 * The expected orders rest on one chain: the hash modulo the table size picks a bucket, a walk
 * goes through the buckets upwards, and within a bucket the newest entry comes first. WalkKeys
 * turns that order into a list the tests can compare, and ExpectEmptyWithoutStorage states what a
 * map looks like before its first entry and after its last. Tests that watch interned strings
 * compare against a count taken at their start, since that count is not tied to one map.
 */
#include "TreeBuilder.h"
#include "objmodel/DovMap.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Keys = std::vector<std::u16string>;

// Lists the keys in walk order by letting GetNextAssoc advance the position until it becomes null.
// An empty map starts at null, so the result is then an empty list.
template <typename Map> Keys WalkKeys(const Map& map) {
    Keys keys;
    POSITION position = map.GetStartPosition();
    while (position != nullptr) {
        // The two maps hand out keys and values in different types, so the choice has to be made
        // at compile time: the branch not taken would not compile for the other map.
        if constexpr (std::is_same_v<Map, CMapWideStringToPtr>) {
            const char16_t* key = nullptr;
            void* value = nullptr;
            map.GetNextAssoc(position, key, value);
            // The key arrives as a pointer and is copied here, so the list stays usable after the
            // map changes or is emptied.
            keys.emplace_back(key);
        } else {
            std::u16string key;
            std::u16string value;
            map.GetNextAssoc(position, key, value);
            keys.push_back(key);
        }
    }
    return keys;
}

// A count of 0 does not prove that the bucket array is gone: InitHashTable(5) leaves a map that is
// empty and still has one. That is why HasBucketArray is checked separately.
template <typename Map> void ExpectEmptyWithoutStorage(const Map& map) {
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_TRUE(map.IsEmpty());
    EXPECT_FALSE(map.HasBucketArray());
    EXPECT_EQ(map.GetStartPosition(), nullptr);
}

// Each step is hash * 33 + code unit, starting from 0. For "abc": 97, then 97 * 33 + 98 = 3299,
// then 3299 * 33 + 99 = 108966, which gives bucket 13 of 17 and bucket 1 of 37. A character
// outside the BMP counts as its two surrogates, and "Title" and "title" hash apart because case is
// kept.
TEST(MapHash, MultipliesBy33OverTheCodeUnits) {
    struct Case {
        std::u16string key;
        std::uint32_t hash;
        std::uint32_t bucketOf17;
        std::uint32_t bucketOf37;
    };
    const Case cases[] = {
        {u"abc", 108966, 13, 1},
        {u"", 0, 0, 0},
        {u"Title", 103520738, 3, 29},
        {u"ActionType", 3190371456U, 3, 21}, // wraps in 32 bits
        {u"ForegroundColor", 4052289082U, 0, 20},
        {u"title", 141470210, 1, 7},
        {u"\U0001F600", 0xD83DU * 33U + 0xDE00U, (0xD83DU * 33U + 0xDE00U) % 17U,
         (0xD83DU * 33U + 0xDE00U) % 37U},
    };
    // Both maps stay empty here: hashing and the table size need no entries.
    const CMapWideStringToPtr pointers;
    const CMapWideStringToWideString strings;
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::WideToNarrow(c.key));
        EXPECT_EQ(pointers.HashKey(c.key.c_str()), c.hash);
        EXPECT_EQ(strings.HashKey(c.key.c_str()), c.hash);
        EXPECT_EQ(c.hash % pointers.GetHashTableSize(), c.bucketOf17);
        EXPECT_EQ(c.hash % strings.GetHashTableSize(), c.bucketOf37);
    }
    EXPECT_EQ(pointers.GetHashTableSize(), 17U);
    EXPECT_EQ(strings.GetHashTableSize(), 37U);
}

TEST(MapOrder, BucketsAscendAndTheNewestEntryOfABucketComesFirst) {
    CMapWideStringToPtr map;
    int a = 0;
    int b = 0;
    int c = 0;
    map.SetAt(u"Title", &a);
    map.SetAt(u"ActionType", &b);      // bucket 3, like Title
    map.SetAt(u"ForegroundColor", &c); // bucket 0
    // ForegroundColor went in last but sits in bucket 0, so it leads. ActionType and Title share
    // bucket 3, where the later ActionType stands before Title.
    EXPECT_EQ(WalkKeys(map), (Keys{u"ForegroundColor", u"ActionType", u"Title"}));

    // Replacing a value keeps the entry where it stands.
    map.SetAt(u"Title", &c);
    EXPECT_EQ(WalkKeys(map), (Keys{u"ForegroundColor", u"ActionType", u"Title"}));
    void* value = nullptr;
    ASSERT_TRUE(map.Lookup(u"Title", value));
    EXPECT_EQ(value, &c);
    EXPECT_EQ(map.GetCount(), 3);

    // With 37 buckets the same keys fall apart: 20, 21, 29.
    CMapWideStringToWideString strings;
    strings.SetAt(u"Title", u"t");
    strings.SetAt(u"ActionType", u"a");
    strings.SetAt(u"ForegroundColor", u"f");
    EXPECT_EQ(WalkKeys(strings), (Keys{u"ForegroundColor", u"ActionType", u"Title"}));
    strings.SetAt(u"abc", u"x"); // bucket 1
    // "abc" is the newest entry, yet it comes first because bucket 1 lies below 20, 21 and 29, not
    // because of its age.
    EXPECT_EQ(WalkKeys(strings).front(), u"abc");
}

TEST(MapOrder, ThousandsOfEntriesKeepTheirBucketsAndWalkInBucketOrder) {
    CMapWideStringToPtr map;
    std::map<std::u16string, int> inserted; // key -> insertion number
    for (int i = 0; i < 3000; ++i) {
        const std::u16string key = platform::NarrowToWide("key" + std::to_string(i));
        // Values start at 1, so even the entry for key0 differs from the null that the lookups
        // below start from.
        map.SetAt(key.c_str(), reinterpret_cast<void*>(static_cast<std::uintptr_t>(i + 1)));
        inserted[key] = i;
    }
    EXPECT_EQ(map.GetHashTableSize(), 17U);
    EXPECT_EQ(map.GetCount(), 3000);
    const Keys keys = WalkKeys(map);
    ASSERT_EQ(keys.size(), 3000U);
    // Neighbours in the walk are enough to prove the whole order: bucket numbers may not fall, and
    // inside one bucket the insertion numbers must fall strictly, which also rules out a key
    // listed twice.
    for (std::size_t i = 1; i < keys.size(); ++i) {
        const std::uint32_t previous = map.HashKey(keys[i - 1].c_str()) % 17U;
        const std::uint32_t current = map.HashKey(keys[i].c_str()) % 17U;
        ASSERT_LE(previous, current) << i;
        if (previous == current) {
            ASSERT_GT(inserted[keys[i - 1]], inserted[keys[i]]) << i;
        }
    }
    for (const auto& [key, number] : inserted) {
        void* value = nullptr;
        ASSERT_TRUE(map.Lookup(key.c_str(), value));
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(value), static_cast<std::uintptr_t>(number + 1));
    }
    // Removal runs in the sorted order of std::map, not in walk order, so entries leave from
    // different places in their chains. The last removal must also release the bucket array.
    for (const auto& entry : inserted) {
        ASSERT_TRUE(map.RemoveKey(entry.first.c_str()));
    }
    ExpectEmptyWithoutStorage(map);
}

TEST(MapKeys, MatchExactlyAndTheEmptyKeyIsAKey) {
    CMapWideStringToWideString map;
    map.SetAt(u"Title", u"upper");
    map.SetAt(u"title", u"lower");
    map.SetAt(u"", u"empty");
    EXPECT_EQ(map.GetCount(), 3);
    std::u16string value;
    ASSERT_TRUE(map.Lookup(u"Title", value));
    EXPECT_EQ(value, u"upper");
    ASSERT_TRUE(map.Lookup(u"title", value));
    EXPECT_EQ(value, u"lower");
    EXPECT_FALSE(map.Lookup(u"TITLE", value));
    const char16_t* stored = nullptr;
    ASSERT_TRUE(map.LookupKey(u"", stored));
    EXPECT_EQ(std::u16string(stored), u"");
    // The empty key hashes to 0 and so lands in bucket 0, ahead of "title" in bucket 7 and "Title"
    // in bucket 29, though it was added last.
    EXPECT_EQ(WalkKeys(map).front(), u""); // bucket 0
    EXPECT_FALSE(map.RemoveKey(u"TITLE"));
    EXPECT_TRUE(map.RemoveKey(u"title"));
    EXPECT_FALSE(map.RemoveKey(u"title"));
    EXPECT_EQ(map.GetCount(), 2);

    // Long keys of one length and one hash ("Ab" and "BA" sum alike) are told apart by their
    // text.
    CMapWideStringToWideString alike;
    // 'A' * 33 + 'b' is 65 * 33 + 98 = 2243, and 'B' * 33 + 'A' is 66 * 33 + 65 = 2243. After the
    // common "Pump" the full hashes are therefore equal, not just the buckets.
    alike.SetAt(u"PumpAb", u"first");
    // The lookup comes before the second key is added, so a match on hash and length alone would
    // wrongly find "PumpAb".
    EXPECT_FALSE(alike.Lookup(u"PumpBA", value));
    alike.SetAt(u"PumpBA", u"second");
    EXPECT_EQ(alike.GetCount(), 2);
    ASSERT_TRUE(alike.Lookup(u"PumpAb", value));
    EXPECT_EQ(value, u"first");
    ASSERT_TRUE(alike.Lookup(u"PumpBA", value));
    EXPECT_EQ(value, u"second");
}

// Short keys live in the entry, long ones are shared strings; a key given as a shared string
// and the same key given as text are one key either way.
TEST(MapKeys, TextAndSharedKeysOfEveryLengthAreOneKey) {
    const Keys texts = {u"", u"a", u"ab", u"abc", u"abcd", u"abcde", u"ConfirmationMessage"};
    CMapWideStringToPtr mixed;
    CMapWideStringToPtr reference;
    // Sized once and not changed afterwards, because both maps keep the addresses of its elements.
    std::vector<int> values(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        void* value = &values[i];
        reference.SetAt(texts[i].c_str(), value);
        // Even positions go in as text and odd ones as shared strings, so "ab" is text and "abc"
        // is shared. The reference map takes all of them as text in the same order.
        if (i % 2 == 0) {
            mixed.SetAt(texts[i].c_str(), value);
        } else {
            mixed.FindOrAdd(CDovSharedString::Intern(texts[i])) = value;
        }
    }
    // Equal walks show that a shared key reaches the same bucket, and the same place in it, as its
    // text would.
    EXPECT_EQ(WalkKeys(mixed), WalkKeys(reference));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(platform::WideToNarrow(texts[i]));
        void* value = nullptr;
        ASSERT_TRUE(mixed.Lookup(texts[i].c_str(), value));
        EXPECT_EQ(value, &values[i]);
        // Finding the stored value through a shared key, also for entries added as text, means
        // that no second entry was made. The count after the loop confirms it.
        EXPECT_EQ(mixed.FindOrAdd(CDovSharedString::Intern(texts[i])), &values[i]);
        const char16_t* stored = nullptr;
        ASSERT_TRUE(mixed.LookupKey(texts[i].c_str(), stored));
        EXPECT_EQ(std::u16string(stored), texts[i]);
        // One unit more than a stored key, and equal to none of the others, so a comparison that
        // stopped at the stored length would show up here.
        const std::u16string longer = texts[i] + u"x";
        EXPECT_FALSE(mixed.Lookup(longer.c_str(), value));
    }
    EXPECT_EQ(mixed.GetCount(), static_cast<std::int32_t>(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_TRUE(mixed.RemoveKey(texts[i].c_str()));
        EXPECT_FALSE(mixed.RemoveKey(texts[i].c_str()));
    }
    ExpectEmptyWithoutStorage(mixed);
}

// A key short enough to live in the entry is a C string: given as a shared string with a NUL
// inside, it is the key up to the NUL, as it is when given as text.
TEST(MapKeys, ASharedKeyWithANulInsideEndsAtTheNul) {
    CMapWideStringToPtr map;
    int value = 0;
    // The length 3 is given explicitly because a view built from the literal alone would end at
    // the NUL and the test would lose its point.
    map.FindOrAdd(CDovSharedString::Intern(std::u16string_view(u"a\0c", 3))) = &value;
    void* found = nullptr;
    ASSERT_TRUE(map.Lookup(u"a", found));
    EXPECT_EQ(found, &value);
    EXPECT_EQ(map.FindOrAdd(CDovSharedString::Intern(u"a")), &value);
    EXPECT_EQ(map.GetCount(), 1);
}

TEST(MapKeys, AKeyOutlivesTheStringItWasGiven) {
    const std::size_t before = CDovSharedString::InternedCount();
    CMapWideStringToPtr map;
    {
        std::u16string text(30, u'q');
        map.SetAt(text.c_str(), nullptr);
        // The shared string is a temporary that is gone after this statement, so from then on the
        // entry relies on the map's own hold on it.
        map.FindOrAdd(CDovSharedString::Intern(u"ComputerIncludeList"));
        // Overwrites the text before it is destroyed, so a map that had kept a pointer into it
        // would not find the key of q's below.
        text.assign(30, u'z');
    }
    const char16_t* stored = nullptr;
    ASSERT_TRUE(map.LookupKey(std::u16string(30, u'q').c_str(), stored));
    EXPECT_EQ(std::u16string(stored), std::u16string(30, u'q'));
    ASSERT_TRUE(map.LookupKey(u"ComputerIncludeList", stored));
    EXPECT_EQ(std::u16string(stored), u"ComputerIncludeList");
    EXPECT_EQ(CDovSharedString::InternedCount(), before + 2); // the map holds both
    map.RemoveAll();
    EXPECT_EQ(CDovSharedString::InternedCount(), before);
}

TEST(MapKeys, FindOrAddAddsAnAbsentKeyWithAnEmptyValue) {
    CMapWideStringToPtr pointers;
    EXPECT_EQ(pointers[u"x"], nullptr);
    EXPECT_EQ(pointers.GetCount(), 1);
    int target = 0;
    // The subscript yields a reference to the value inside the entry, so the assignment changes
    // the map itself; the lookup below reads it back.
    pointers[u"x"] = &target;
    void* value = nullptr;
    ASSERT_TRUE(pointers.Lookup(u"x", value));
    EXPECT_EQ(value, &target);

    CMapWideStringToWideString strings;
    EXPECT_EQ(strings.FindOrAdd(u"y"), u"");
    strings[u"y"] += u"abc";
    std::u16string text;
    ASSERT_TRUE(strings.Lookup(u"y", text));
    EXPECT_EQ(text, u"abc");
    // A null value is accepted, unlike a null key, and is stored as an empty string. The variable
    // still holds "abc" from the lookup before, so the check also shows that Lookup overwrites it.
    strings.SetAt(u"z", nullptr);
    ASSERT_TRUE(strings.Lookup(u"z", text));
    EXPECT_EQ(text, u"");
}

TEST(MapStorage, IsAbsentUntilUsedReleasedWithTheLastEntryAndMadeAgain) {
    CMapWideStringToPtr map;
    void* value = nullptr;
    // Looking up and removing in a map that was not yet used must simply report false, without
    // creating the bucket array.
    EXPECT_FALSE(map.Lookup(u"a", value));
    EXPECT_FALSE(map.RemoveKey(u"a"));
    ExpectEmptyWithoutStorage(map);

    int dummy = 0;
    map.SetAt(u"a", &dummy);
    map.SetAt(u"b", &dummy);
    EXPECT_TRUE(map.HasBucketArray());
    EXPECT_TRUE(map.RemoveKey(u"a"));
    EXPECT_TRUE(map.HasBucketArray());
    EXPECT_TRUE(map.RemoveKey(u"b"));
    ExpectEmptyWithoutStorage(map);

    map.SetAt(u"c", &dummy);
    EXPECT_TRUE(map.HasBucketArray());
    EXPECT_EQ(map.GetHashTableSize(), 17U);
    map.RemoveAll();
    ExpectEmptyWithoutStorage(map);
    EXPECT_EQ(map.GetHashTableSize(), 17U);
}

// An owner destroys the objects of its map through RemoveAll: each value exactly once, in the
// order a walk gives, with every key (inline or shared) released and the map as good as new.
TEST(MapStorage, RemoveAllHandsEveryValueOverOnceInWalkOrder) {
    // Static so that the lambda given to RemoveAll can reach it without a capture. It outlives the
    // test body, hence the clear before use.
    static std::vector<std::u16string> released;
    released.clear();
    const std::size_t before = CDovSharedString::InternedCount();
    CMapWideStringToPtr map(10, MapBlocks::Growing);
    std::vector<std::u16string> texts;
    texts.reserve(60);
    for (int i = 0; i < 60; ++i) {
        // short inline keys, long shared ones, and colliding buckets among them
        texts.push_back(i % 3 == 0
                            ? std::u16string(1, static_cast<char16_t>(u'a' + i))
                            : u"Attribute" + std::u16string(1, static_cast<char16_t>(u'A' + i)));
    }
    // The map stores pointers into these strings as its values, so the vector is filled completely
    // first and must not grow or change until RemoveAll has run.
    for (const std::u16string& text : texts) {
        map.SetAt(text.c_str(), const_cast<char16_t*>(text.c_str()));
    }
    ASSERT_TRUE(map.RemoveKey(texts[4].c_str())); // a freed entry is not handed over
    // Has to be taken before RemoveAll, which leaves nothing to walk. Each value is the text of
    // its own key, so the list of released values can be compared directly with this list of keys:
    // 60 were added, one was removed and 59 remain.
    const Keys walk = WalkKeys(map);
    map.RemoveAll([](void* value) { released.emplace_back(static_cast<const char16_t*>(value)); });
    EXPECT_EQ(released, walk);
    ExpectEmptyWithoutStorage(map);
    EXPECT_EQ(CDovSharedString::InternedCount(), before);

    int dummy = 0;
    map.SetAt(u"again", &dummy);
    void* value = nullptr;
    EXPECT_TRUE(map.Lookup(u"again", value));
    EXPECT_EQ(value, &dummy);
}

TEST(MapStorage, InitHashTableSetsTheBucketsOfAnEmptyMap) {
    CMapWideStringToWideString strings;
    // With false as the second argument only the size is set; the call with 5 below leaves it out
    // and creates the bucket array at once.
    strings.InitHashTable(0, false);
    EXPECT_EQ(strings.GetHashTableSize(), 17U); // 0 means 17 for both maps
    EXPECT_FALSE(strings.HasBucketArray());
    strings.InitHashTable(5);
    EXPECT_TRUE(strings.HasBucketArray());
    EXPECT_EQ(strings.GetCount(), 0);
    strings.SetAt(u"abc", u"1"); // 108966 % 5 == 1
    strings.SetAt(u"", u"0");
    // The empty key is in bucket 0 and "abc" in bucket 1, so the walk reverses the order in which
    // they were added.
    EXPECT_EQ(WalkKeys(strings), (Keys{u"", u"abc"}));
    // Entries are placed by the old table size, so a map that holds some refuses a new one and
    // keeps both its size and its entries.
    EXPECT_THROW(strings.InitHashTable(7), std::invalid_argument);
    EXPECT_EQ(strings.GetHashTableSize(), 5U);
    EXPECT_EQ(strings.GetCount(), 2);
}

TEST(MapErrors, NullKeysAndTheEndPositionAreRefusedAndChangeNothing) {
    CMapWideStringToPtr pointers;
    CMapWideStringToWideString strings;
    int dummy = 0;
    pointers.SetAt(u"kept", &dummy);
    strings.SetAt(u"kept", u"v");
    void* value = nullptr;
    std::u16string text;
    const char16_t* key = nullptr;
    EXPECT_THROW(pointers.HashKey(nullptr), std::invalid_argument);
    EXPECT_THROW(pointers.Lookup(nullptr, value), std::invalid_argument);
    EXPECT_THROW(pointers.LookupKey(nullptr, key), std::invalid_argument);
    EXPECT_THROW(pointers.FindOrAdd(nullptr), std::invalid_argument);
    EXPECT_THROW(pointers.SetAt(nullptr, &dummy), std::invalid_argument);
    EXPECT_THROW(pointers.RemoveKey(nullptr), std::invalid_argument);
    EXPECT_THROW(strings.Lookup(nullptr, text), std::invalid_argument);
    EXPECT_THROW(strings.SetAt(nullptr, u"x"), std::invalid_argument);
    EXPECT_THROW(strings.RemoveKey(nullptr), std::invalid_argument);
    // Null is what a walk ends with, so asking for the next entry from there is an error and not
    // an empty result.
    POSITION end = nullptr;
    EXPECT_THROW(pointers.GetNextAssoc(end, key, value), std::invalid_argument);
    EXPECT_EQ(WalkKeys(pointers), Keys{u"kept"});
    EXPECT_EQ(WalkKeys(strings), Keys{u"kept"});

    // A never-used map refuses a null key too, without making storage.
    CMapWideStringToPtr fresh;
    EXPECT_THROW(fresh.Lookup(nullptr, value), std::invalid_argument);
    ExpectEmptyWithoutStorage(fresh);
}

TEST(MapSerialize, RoundTripsEveryEntryInWalkOrder) {
    CMapWideStringToWideString source;
    source.SetAt(u"Title", u"Gr\u00fc\u00dfe \U0001F600");
    source.SetAt(u"ActionType", u"");
    source.SetAt(u"", u"empty key");
    CDovArchive out;
    source.Serialize(out);

    CMapWideStringToWideString copy;
    // Loading adds to what the map already holds: this entry and the three loaded ones give the
    // count of 4.
    copy.SetAt(u"other", u"stays");
    CDovArchive in(out.Bytes());
    ASSERT_TRUE(in.IsLoading());
    copy.Serialize(in);
    EXPECT_EQ(copy.GetCount(), 4);
    for (const char16_t* key : {u"Title", u"ActionType", u""}) {
        std::u16string expected;
        std::u16string actual;
        ASSERT_TRUE(source.Lookup(key, expected));
        ASSERT_TRUE(copy.Lookup(key, actual));
        EXPECT_EQ(actual, expected);
    }
}

TEST(MapSerialize, WritesLittleEndianCountsAndCodeUnits) {
    CMapWideStringToWideString map;
    map.SetAt(u"k", u"\u00e9\U0001F600");
    CDovArchive out;
    map.Serialize(out);
    // The 20 bytes are the pair count (4), the key as a length and one unit (4 + 2), and the value
    // as a length and three units (4 + 6), the emoji being two surrogates. Lengths count code
    // units, not bytes. The size is passed because the data contains NULs.
    const std::string expected("\x01\x00\x00\x00"
                               "\x01\x00\x00\x00k\x00"
                               "\x03\x00\x00\x00\xE9\x00\x3D\xD8\x00\xDE",
                               20);
    EXPECT_EQ(out.Bytes(), expected);
}

TEST(MapSerialize, ACutOrLyingArchiveThrowsAndLeavesTheMapAsItWas) {
    CMapWideStringToWideString map;
    map.SetAt(u"a", u"1");
    map.SetAt(u"b", u"2");
    CDovArchive out;
    map.Serialize(out);
    const std::string bytes = out.Bytes();
    // The intact archive has 28 bytes: 4 for the count and 12 for each pair. The cut by one byte
    // and the count of 5 both let at least one whole pair be read before the data runs out.
    const std::string cases[] = {
        bytes.substr(0, 3),                                      // inside the count
        bytes.substr(0, bytes.size() - 1),                       // inside the last string
        bytes.substr(0, 4) + std::string("\xFF\xFF\xFF\x7F", 4), // a huge length, no data
        std::string("\x05\x00\x00\x00", 4) + bytes.substr(4),    // more pairs than present
    };
    for (const std::string& damaged : cases) {
        SCOPED_TRACE(damaged.size());
        CMapWideStringToWideString target;
        target.SetAt(u"kept", u"v");
        CDovArchive in(damaged);
        EXPECT_THROW(target.Serialize(in), std::out_of_range);
        // Holds only if pairs read before the failure do not stay in the map, so a load has to
        // succeed as a whole before its entries count.
        EXPECT_EQ(WalkKeys(target), Keys{u"kept"});
    }
}

} // namespace
