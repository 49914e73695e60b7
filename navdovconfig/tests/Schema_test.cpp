// The navigation schema: what may be created where, icons, display names, tool tips and the
// image strip of the object types.
#include "ModuleLifetime.h"
#include "PluginFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using navdov::State;
using navdov::testing::PluginFixture;

enum class Kind { Document, Container, Aggregate, Item };

// Every kind comes back as a base-class pointer, so the tests pass all of them to the schema
// functions the same way. A document takes no name in its constructor and is renamed afterwards,
// which lets a row use another spelling such as "NAVIGATION configuration". The final return is
// reached just for a value outside the enumeration.
std::unique_ptr<CDovXMLObj> Make(Kind kind, const char16_t* name) {
    switch (kind) {
    case Kind::Document: {
        auto document = std::make_unique<CDovXMLConfig>();
        document->SetName(name);
        return document;
    }
    case Kind::Container:
        return std::make_unique<CDovXMLContainer>(name, u"Node", 8);
    case Kind::Aggregate:
        return std::make_unique<CDovXMLAggregate>(name);
    case Kind::Item:
        return std::make_unique<CDovXMLItem>(name, u"string");
    }
    return nullptr;
}

// An object of the host's own classes that has no name at all.
class CNamelessItem final : public CDovXMLItem {
public:
    // The base class receives the name "Variables", for which the schema would allow "string"
    // items. A lookup that bypassed the virtual GetName would therefore return "string" instead of
    // null, and the test would notice.
    CNamelessItem() : CDovXMLItem(u"Variables", u"string") {}
    const char16_t* GetName() const override { return nullptr; }
};

// Comparing two char16_t pointers would compare addresses, and a string cannot be built from null.
// The marker "(null)" also keeps a missing answer apart from an empty one.
std::u16string OrNull(const char16_t* text) {
    return text != nullptr ? text : u"(null)";
}

struct NameCase {
    Kind kind;
    const char16_t* name;
    const char16_t* objectTypes;    // null: nothing may be created under it
    const char16_t* attributeTypes; // null: no items may be added
};

// The decisions go by the name alone, ignoring case, whatever kind of object carries it.
const NameCase kNameCases[] = {
    {Kind::Document, u"Navigation Configuration", u"Node", u"string"},
    {Kind::Document, u"NAVIGATION configuration", u"Node", u"string"},
    {Kind::Aggregate, u"Children", u"Node", nullptr},
    {Kind::Item, u"children", u"Node", nullptr},
    {Kind::Aggregate, u"ComputerIncludeList", u"Computer", nullptr},
    {Kind::Aggregate, u"computerincludelist", u"Computer", nullptr},
    {Kind::Aggregate, u"ComputerExcludeList", u"Computer", nullptr},
    {Kind::Container, u"Variables", nullptr, u"string"},
    {Kind::Aggregate, u"VARIABLES", nullptr, u"string"},
    {Kind::Aggregate, u"ScriptArguments", nullptr, u"expression"},
    {Kind::Container, u"Main", nullptr, nullptr},
    {Kind::Container, u"Node", nullptr, nullptr},
    {Kind::Container, u"Computer", nullptr, nullptr},
    {Kind::Aggregate, u"Children ", nullptr, nullptr},
    {Kind::Item, u"", nullptr, nullptr},
};

TEST(Schema, ObjectAndAttributeTypesGoByTheObjectsName) {
    for (const NameCase& c : kNameCases) {
        const auto object = Make(c.kind, c.name);
        SCOPED_TRACE(platform::WideToNarrow(c.name));
        EXPECT_EQ(OrNull(GetObjectTypes(object.get())), OrNull(c.objectTypes));
        EXPECT_EQ(OrNull(GetAttributeTypes(object.get())), OrNull(c.attributeTypes));
    }
    // A null object and an object whose name is null both get null as the answer, so callers may
    // ask without checking first.
    EXPECT_EQ(GetObjectTypes(nullptr), nullptr);
    EXPECT_EQ(GetAttributeTypes(nullptr), nullptr);
    CNamelessItem nameless;
    EXPECT_EQ(GetObjectTypes(&nameless), nullptr);
    EXPECT_EQ(GetAttributeTypes(&nameless), nullptr);
}

TEST(Schema, TypeIconsIgnoreCase) {
    const struct {
        const char16_t* type;
        int icon;
    } cases[] = {
        {u"Node", 8},     {u"NODE", 8},       {u"Computer", 7},
        {u"computer", 7}, {u"Variables", 11}, {u"ScriptArguments", 11},
        {u"Children", 0}, {u"", 0},           {u"Nodes", 0},
        {nullptr, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetTypeIcon(c.type), c.icon) << platform::WideToNarrow(c.type);
    }
}

class FriendlyNames : public PluginFixture {};

// Before initialisation the table holds no text for "Node", so the name falls back to the key
// itself and the tool tip is emptied. The stale value in tip proves that a miss still writes the
// result.
TEST_F(FriendlyNames, MissBeforeInitialisationAndMatchKeysExactlyAfter) {
    std::u16string name;
    std::u16string tip = u"stale";
    GetFriendlyName(u"Node", name);
    GetToolTip(u"Node", tip);
    EXPECT_EQ(name, u"Node");
    EXPECT_EQ(tip, u"");

    InitializePlugIn();
    const std::u16string text = Text(5017);
    const std::size_t split = text.find(u'\n');
    // The test has to stop here when there is no line feed: npos + 1 wraps to 0, and the whole
    // text would then be taken for the tool tip.
    ASSERT_NE(split, std::u16string::npos) << "string 5017 has no tool tip";
    GetFriendlyName(u"Node", name);
    GetToolTip(u"Node", tip);
    EXPECT_EQ(name, text.substr(0, split));
    EXPECT_EQ(tip, text.substr(split + 1));

    // These keys are case-sensitive, unlike the type names given to GetTypeIcon: "node" misses
    // although "Node" is present, and the miss behaves as it did before initialisation.
    GetFriendlyName(u"node", name);
    GetToolTip(u"node", tip);
    EXPECT_EQ(name, u"node");
    EXPECT_EQ(tip, u"");
}

TEST_F(FriendlyNames, SplitAtLineFeedsSkippingEmptyTokens) {
    const struct {
        const char16_t* text;
        const char16_t* name;
        const char16_t* tip;
    } cases[] = {
        {u"Name\nTip", u"Name", u"Tip"},
        {u"Name", u"Name", u""},
        {u"", u"", u""},
        {u"\nTip", u"Tip", u""},
        {u"Name\n\nTip", u"Name", u"Tip"},
        {u"\n\nName\n\n\nTip\n", u"Name", u"Tip"},
        {u"Name\r\nTip\r", u"Name\r", u"Tip\r"},
        {u"A\nB\nC", u"A", u"B"},
        {u"\n\n", u"", u""},
        {u"Name\n", u"Name", u""},
    };
    // Empty tokens do not count, so the first non-empty token is the name and the second the tip:
    // "\nTip" yields the name "Tip" and no tip. A key that is present with an empty text yields an
    // empty name, not the key. Carriage returns stay in the token.
    for (const auto& c : cases) {
        State().friendlyNames.FindOrAdd(u"Key") = c.text;
        std::u16string name = u"stale";
        std::u16string tip = u"stale";
        GetFriendlyName(u"Key", name);
        GetToolTip(u"Key", tip);
        EXPECT_EQ(name, c.name) << platform::WideToNarrow(c.text);
        EXPECT_EQ(tip, c.tip) << platform::WideToNarrow(c.text);
    }
}

TEST_F(FriendlyNames, KeyAndResultMayBeTheSameString) {
    State().friendlyNames.FindOrAdd(u"Key") = u"Name\nTip";
    std::u16string text = u"Key";
    // The key and the result are one string here. An implementation that cleared or wrote the
    // result before it finished the lookup would destroy its own key.
    GetFriendlyName(text, text);
    EXPECT_EQ(text, u"Name");
    text = u"Key";
    GetToolTip(text, text);
    EXPECT_EQ(text, u"Tip");
}

class ImageStrip : public PluginFixture {};

using Rgb = std::vector<std::uint8_t>;

// The pixels of picture index of the strip, 20 by 20, row by row.
Rgb Picture(const platform::Bitmap& strip, int index) {
    Rgb pixels;
    for (int y = 0; y < 20; ++y) {
        // The strip stores whole rows of 3-byte pixels, so a picture's rows are not adjacent. Row
        // 1 of picture 2 starts at byte (1 * 140 + 2 * 20) * 3 = 540 and runs for 20 * 3 = 60
        // bytes.
        const std::size_t row = static_cast<std::size_t>(y * strip.width + index * 20) * 3;
        pixels.insert(pixels.end(), strip.rgb.begin() + static_cast<std::ptrdiff_t>(row),
                      strip.rgb.begin() + static_cast<std::ptrdiff_t>(row + 60));
    }
    return pixels;
}

// The position is a byte offset, not a pixel number, so callers advance it in steps of 3.
bool IsGreen(const Rgb& pixels, std::size_t at) {
    return pixels[at] == 0 && pixels[at + 1] == 255 && pixels[at + 2] == 0;
}

TEST_F(ImageStrip, IsOneObjectHoldingSevenDistinctPicturesOnGreen) {
    platform::CBitmap* strip = GetImageList();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(GetImageList(), strip);
    ASSERT_TRUE(strip->HasImage());
    const platform::Bitmap& image = strip->Image();
    EXPECT_EQ(image.width, 140);
    EXPECT_EQ(image.height, 20);
    EXPECT_EQ(image.bitsPerPixel, 24);
    // This must hold before Picture runs, because Picture forms iterators into the buffer without
    // a bounds check. The expected size is 8400 bytes.
    ASSERT_EQ(image.rgb.size(), 140U * 20U * 3U);

    std::set<Rgb> distinct;
    for (int index = 0; index < 7; ++index) {
        const Rgb pixels = Picture(image, index);
        std::size_t green = 0;
        for (std::size_t at = 0; at < pixels.size(); at += 3) {
            green += IsGreen(pixels, at) ? 1U : 0U;
        }
        EXPECT_TRUE(IsGreen(pixels, 0)) << "picture " << index << " has no green corner";
        // A picture has 400 pixels, so the two limits demand that more than a tenth and less than
        // nine tenths of it be background.
        EXPECT_GT(green, 40U) << "picture " << index << " has hardly any background";
        EXPECT_LT(green, 360U) << "picture " << index << " is nearly empty";
        distinct.insert(pixels);
    }
    // The set drops equal pictures, so a size of 7 means that no two of them share the same
    // pixels.
    EXPECT_EQ(distinct.size(), 7U);
}

TEST_F(ImageStrip, StaysEmptyAndRetriesWhileTheResourceCannotBeFound) {
    // Detached, the module is no longer registered: the framework's search finds no bitmap 5500.
    DllMain(nullptr, platform::DLL_PROCESS_DETACH);
    // A failed load still returns the bitmap object, just without an image. Callers have to ask
    // HasImage and cannot rely on a null check.
    platform::CBitmap* strip = GetImageList();
    ASSERT_NE(strip, nullptr);
    EXPECT_FALSE(strip->HasImage());

    // Registering the resources by hand makes the bitmap findable without running DllMain. The
    // next call must fill the object already handed out, so that pointers kept from the first call
    // stay valid.
    platform::AfxExtensionModule registration;
    ASSERT_TRUE(platform::AfxInitExtensionModule(registration, &platform::kModuleResources));
    EXPECT_EQ(GetImageList(), strip);
    EXPECT_TRUE(strip->HasImage()) << "the second call did not try again";
    platform::AfxTermExtensionModule(registration);

    // Attaching again restores what the start of the test took away, so the fixture's teardown
    // meets an attached module. The hand-made registration is ended before that.
    navdov::DestroyModuleState();
    ASSERT_EQ(DllMain(nullptr, platform::DLL_PROCESS_ATTACH), 1);
}

} // namespace
