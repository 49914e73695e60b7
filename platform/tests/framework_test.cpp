/*
 * Tests bitmap decoding, the search for resources across registered modules, and the registered
 * application object. MakeBmp builds BMP files in memory from a pixel function, and the decoding
 * test calls the same function again to get the expected colour, reading the result through RgbAt.
 * The malformed files are mostly one valid file with a single field changed. Modules and the
 * application object are registered process-wide, so the tests remove them again before their
 * locals go away.
 */
#include "platform/framework.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using platform::Bitmap;
using platform::DecodeBmp;

namespace {

using Bytes = std::vector<unsigned char>;

// Low byte first, as BMP stores numbers: 0x1234 becomes 34 12. The caller makes sure that both
// bytes lie inside the vector.
void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<unsigned char>(v & 0xFF);
    b[at + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    // The low half comes first, so 0x11223344 is stored as 44 33 22 11.
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// A BMP file of width by height with the given bit depth and palette (BGR triples); pixel(x, y)
// gives the palette index or, for 24 bits, the RGB colour of each pixel, y = 0 the top row.
template <typename Pixel>
Bytes MakeBmp(int width, int height, int bits, const std::vector<std::uint32_t>& paletteRgb,
              Pixel pixel, bool topDown = false) {
    // Rows are padded to a multiple of four bytes. Three pixels of 24 bits are 72 bits: (72 + 31)
    // / 32 * 4 = 12 bytes, of which 9 carry pixels. Thirteen pixels of 1 bit fit in 4 bytes.
    const std::size_t stride =
        (static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) + 31) / 32 * 4;
    // The 14-byte file header and the 40-byte information header come first; the palette follows
    // with four bytes per colour.
    const std::size_t paletteAt = 54;
    const std::size_t pixelsAt = paletteAt + paletteRgb.size() * 4;
    Bytes b(pixelsAt + stride * static_cast<std::size_t>(height), 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, static_cast<std::uint32_t>(b.size()));
    Put32(b, 10, static_cast<std::uint32_t>(pixelsAt));
    Put32(b, 14, 40);
    Put32(b, 18, static_cast<std::uint32_t>(width));
    // A negative height marks a file whose first stored row is the top one.
    Put32(b, 22, static_cast<std::uint32_t>(topDown ? -height : height));
    Put16(b, 26, 1);
    Put16(b, 28, static_cast<std::uint32_t>(bits));
    Put32(b, 46, static_cast<std::uint32_t>(paletteRgb.size()));
    for (std::size_t i = 0; i < paletteRgb.size(); ++i) {
        b[paletteAt + i * 4] = static_cast<unsigned char>(paletteRgb[i] & 0xFF);
        b[paletteAt + i * 4 + 1] = static_cast<unsigned char>((paletteRgb[i] >> 8) & 0xFF);
        b[paletteAt + i * 4 + 2] = static_cast<unsigned char>((paletteRgb[i] >> 16) & 0xFF);
    }
    for (int y = 0; y < height; ++y) {
        // Without topDown the rows are stored from the bottom up: with height 3, y = 0 goes to
        // stored row 2.
        unsigned char* row =
            b.data() + pixelsAt + stride * static_cast<std::size_t>(topDown ? y : height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t value = pixel(x, y);
            const auto ux = static_cast<std::size_t>(x);
            if (bits == 24) {
                row[ux * 3] = static_cast<unsigned char>(value & 0xFF); // stored as BGR
                row[ux * 3 + 1] = static_cast<unsigned char>(value >> 8 & 0xFF);
                row[ux * 3 + 2] = static_cast<unsigned char>(value >> 16 & 0xFF);
            } else {
                const std::size_t bit = ux * static_cast<std::size_t>(bits);
                // The leftmost pixel takes the highest bits. At 4 bits, x = 0 is shifted by 8 - 4
                // - 0 = 4 and x = 1 by 8 - 4 - 4 = 0, so both share byte 0. The OR keeps pixels
                // already placed there, which relies on the buffer starting zeroed.
                row[bit / 8] = static_cast<unsigned char>(
                    row[bit / 8] | value << (8 - static_cast<std::size_t>(bits) - bit % 8));
            }
        }
    }
    return b;
}

std::uint32_t RgbAt(const Bitmap& image, int x, int y) {
    // Three bytes per pixel and no row padding: in an image 2 wide, pixel (1, 1) starts at (1 * 2
    // + 1) * 3 = 9. The result is 0xRRGGBB, the form the palettes use.
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                            static_cast<std::size_t>(x)) *
                           3;
    return static_cast<std::uint32_t>(image.rgb[at]) << 16 |
           static_cast<std::uint32_t>(image.rgb[at + 1]) << 8 | image.rgb[at + 2];
}

// The palette: index i is the colour 0x10 * i in each channel, with red marking odd indices.
std::vector<std::uint32_t> Palette(std::size_t count) {
    std::vector<std::uint32_t> palette;
    for (std::size_t i = 0; i < count; ++i) {
        // The level wraps after 16 entries. Index 2 gives 0x202020 and index 3 gives 0xFF3030,
        // while index 16 is black again like index 0.
        const auto level = static_cast<std::uint32_t>(i * 0x10 % 0x100);
        palette.push_back((i % 2 == 1 ? 0xFF0000u : level << 16) | level << 8 | level);
    }
    return palette;
}

// Does nothing; the test needs only the address of a valid application object.
struct RecordingApp final : platform::IHostApplication {
    int DoMessageBox(const char16_t*, std::uint32_t, std::uint32_t) override { return 1; }
    void MessageBeep(std::uint32_t) override {}
    void GetMainWindowRect(std::int32_t&, std::int32_t&, std::int32_t&, std::int32_t&) override {}
};

} // namespace

TEST(DecodeBmp, DecodesEveryDepthToTopRowFirstRgb) {
    struct Case {
        int bits;
        std::size_t colours;
        int width;
    };
    // Widths that leave partial bytes and padded rows at each depth.
    const Case cases[] = {{1, 2, 13}, {4, 16, 7}, {8, 256, 5}, {8, 3, 6}, {24, 0, 3}};
    for (const Case& c : cases) {
        for (bool topDown : {false, true}) {
            SCOPED_TRACE(std::to_string(c.bits) + " bits, width " + std::to_string(c.width) +
                         (topDown ? ", top-down" : ""));
            const auto palette = Palette(c.colours);
            // Divides by the number of colours, which is 0 in the 24-bit row, so it may be called
            // for palette depths only. Both conditional expressions below see to that.
            auto index = [&c](int x, int y) {
                return static_cast<std::uint32_t>(x + 3 * y) %
                       static_cast<std::uint32_t>(c.colours);
            };
            // The three channels differ, so swapped bytes are noticed: x = 0, y = 1 gives
            // 0x410203.
            auto colour = [](int x, int y) {
                return static_cast<std::uint32_t>(0x010203 * (x + 1) + 0x400000 * y);
            };
            const Bytes bmp = c.bits == 24 ? MakeBmp(c.width, 3, 24, {}, colour, topDown)
                                           : MakeBmp(c.width, 3, c.bits, palette, index, topDown);
            Bitmap image;
            ASSERT_TRUE(DecodeBmp(bmp.data(), bmp.size(), image));
            EXPECT_EQ(image.width, c.width);
            EXPECT_EQ(image.height, 3);
            EXPECT_EQ(image.bitsPerPixel, c.bits);
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < c.width; ++x) {
                    const std::uint32_t expected =
                        c.bits == 24 ? colour(x, y) : palette[index(x, y)];
                    ASSERT_EQ(RgbAt(image, x, y), expected) << "x " << x << " y " << y;
                }
            }
        }
    }
}

TEST(DecodeBmp, RefusesMalformedFilesAndLeavesTheTargetAlone) {
    const auto palette = Palette(4);
    // Four palette entries and two rows of 4 bytes: the pixels start at 54 + 16 = 70 and the file
    // has 78 bytes. The indices 0 to 3 all lie inside the palette.
    const Bytes good = MakeBmp(4, 2, 8, palette, [](int x, int) { return std::uint32_t(x); });
    struct Case {
        const char* what;
        Bytes data;
    };
    // Returns a copy with one field overwritten, in 32 bits if wide and in 16 otherwise, so each
    // row breaks a single thing.
    auto changed = [&good](std::size_t at, std::uint32_t value, bool wide) {
        Bytes b = good;
        wide ? Put32(b, at, value) : Put16(b, at, value);
        return b;
    };
    // The width 0xFFFFFFFF reads as -1, and 0x7FFFFFFF would overflow a 32-bit row size. Pixel
    // data at offset 20 would overlap the headers. The last row uses index 9 with a palette of
    // four colours.
    const Case bad[] = {
        {"empty", {}},
        {"not BM", changed(0, 0x4D42 + 1, false)},
        {"cut pixel data", Bytes(good.begin(), good.end() - 1)},
        {"cut header", Bytes(good.begin(), good.begin() + 30)},
        {"compressed", changed(30, 1, true)},
        {"two planes", changed(26, 2, false)},
        {"16 bits", changed(28, 16, false)},
        {"zero width", changed(18, 0, true)},
        {"huge width", changed(18, 0x7FFFFFFF, true)},
        {"negative width", changed(18, 0xFFFFFFFF, true)},
        {"zero height", changed(22, 0, true)},
        {"pixels beyond the file", changed(10, 0xFFFFFF00, true)},
        {"pixels inside the headers", changed(10, 20, true)},
        {"header size", changed(14, 20, true)},
        {"index beyond the palette", MakeBmp(2, 1, 8, palette, [](int, int) { return 9u; })},
    };
    for (const Case& c : bad) {
        Bitmap image;
        // A marker value: if it is still 77 after the refusal, the decoder did not write a width
        // before giving up.
        image.width = 77;
        EXPECT_FALSE(DecodeBmp(c.data.data(), c.data.size(), image)) << c.what;
        EXPECT_EQ(image.width, 77) << c.what;
    }
    Bitmap image;
    EXPECT_FALSE(DecodeBmp(nullptr, 100, image));
    // The unchanged file decodes, so the refusals above come from the changes and not from the
    // base file.
    EXPECT_TRUE(DecodeBmp(good.data(), good.size(), image));
}

TEST(Framework, ResourcesAreFoundInTheNewestRegisteredModule) {
    // Two modules that both carry bitmap 7; the search finds the newer one first.
    const unsigned char older[] = "older";
    const unsigned char newer[] = "newer";
    // One entry is found by number, the other by name with its number left at 0. The arrays and
    // tables are locals, so both modules are terminated before the test returns.
    const platform::ResourceEntry olderEntries[] = {
        {platform::RT_BITMAP, 7, nullptr, older, sizeof older},
        {platform::RT_BITMAP, 0, "Named", older, sizeof older}};
    const platform::ResourceEntry newerEntries[] = {
        {platform::RT_BITMAP, 7, nullptr, newer, sizeof newer}};
    const platform::ResourceTable olderTable{olderEntries, 2, nullptr, nullptr, 0};
    const platform::ResourceTable newerTable{newerEntries, 1, nullptr, nullptr, 0};

    platform::AfxExtensionModule first;
    platform::AfxExtensionModule second;
    platform::AfxExtensionModule refused;
    ASSERT_TRUE(platform::AfxInitExtensionModule(first, &olderTable));
    ASSERT_TRUE(platform::AfxInitExtensionModule(second, &newerTable));
    // A module without a table is refused and stays unregistered, so it needs no termination.
    EXPECT_FALSE(platform::AfxInitExtensionModule(refused, nullptr));
    EXPECT_FALSE(refused.registered);
    EXPECT_TRUE(first.registered);

    // Compares addresses, not text, so it shows which module's data was returned.
    EXPECT_EQ(platform::AfxFindResource(7u, platform::RT_BITMAP)->data, newer);
    // The newer module has no such name, so the search goes on to the older one. Upper and lower
    // case do not matter, as the entry is called "Named".
    EXPECT_EQ(platform::AfxFindResource("NAMED", platform::RT_BITMAP)->data, older);
    EXPECT_EQ(platform::AfxFindResource(7u, platform::RT_TOOLBAR), nullptr);
    EXPECT_EQ(platform::AfxFindResource(nullptr, platform::RT_BITMAP), nullptr);

    // Taking the newer module away uncovers the older bitmap 7, and with both gone the search
    // returns null.
    platform::AfxTermExtensionModule(second);
    EXPECT_FALSE(second.registered);
    EXPECT_EQ(platform::AfxFindResource(7u, platform::RT_BITMAP)->data, older);
    platform::AfxTermExtensionModule(first);
    EXPECT_EQ(platform::AfxFindResource(7u, platform::RT_BITMAP), nullptr);
}

TEST(Framework, BitmapLoadsThroughTheResourceSearch) {
    platform::AfxExtensionModule module;
    ASSERT_TRUE(platform::AfxInitExtensionModule(module, &platform::kModuleResources));
    platform::CBitmap bitmap;
    EXPECT_FALSE(bitmap.HasImage());
    EXPECT_FALSE(bitmap.LoadBitmap(8)) << "no bitmap 8";
    EXPECT_FALSE(bitmap.HasImage());
    // Stops the test on failure, since the reference taken next is only useful with a loaded
    // image.
    ASSERT_TRUE(bitmap.LoadBitmap(7));
    // tests/data/tiny.bmp: red and green above blue and white.
    const Bitmap& image = bitmap.Image();
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(RgbAt(image, 0, 0), 0xFF0000u);
    EXPECT_EQ(RgbAt(image, 1, 0), 0x00FF00u);
    EXPECT_EQ(RgbAt(image, 0, 1), 0x0000FFu);
    EXPECT_EQ(RgbAt(image, 1, 1), 0xFFFFFFu);
    // With the module gone bitmap 7 can no longer be found, but the image loaded earlier stays
    // until DeleteObject.
    platform::AfxTermExtensionModule(module);
    EXPECT_FALSE(bitmap.LoadBitmap(7));
    EXPECT_TRUE(bitmap.HasImage()) << "a failed load keeps the image";
    bitmap.DeleteObject();
    EXPECT_FALSE(bitmap.HasImage());
}

TEST(Framework, ApplicationObjectIsWhatTheHostRegistered) {
    // Expects that nothing in this process has left an application object registered.
    EXPECT_EQ(platform::AfxGetApp(), nullptr);
    RecordingApp app;
    platform::AfxSetApp(&app);
    EXPECT_EQ(platform::AfxGetApp(), &app);
    // The object is a local, so its pointer is withdrawn before it goes out of scope.
    platform::AfxSetApp(nullptr);
    EXPECT_EQ(platform::AfxGetApp(), nullptr);
}
