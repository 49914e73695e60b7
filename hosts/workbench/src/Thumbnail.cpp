/*
 * Makes the small picture shown for a file. ThumbnailImage limits the size and, for a name ending
 * in bmp, reads, decodes and scales the file itself; for other names, or when that does not
 * succeed, DrawnPage paints a page from the name alone. The page is drawn on a CCanvas with a
 * built-in letter table, so no font is needed. ThumbnailPng encodes the same picture.
 */
#include "Thumbnail.h"

#include "Png.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>

namespace workbench {

namespace {

// A bitmap larger than this is not read for a thumbnail: a drawn picture stands for it.
constexpr std::streamoff kMaxBitmapBytes = 64LL * 1024 * 1024;

// Capital letters, digits and a few signs, 5 pixels wide and 7 high, one row per byte (the
// lowest 5 bits, leftmost pixel highest).
struct Glyph {
    char c;
    std::uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'A', {14, 17, 17, 31, 17, 17, 17}}, {'B', {30, 17, 17, 30, 17, 17, 30}},
    {'C', {14, 17, 16, 16, 16, 17, 14}}, {'D', {30, 17, 17, 17, 17, 17, 30}},
    {'E', {31, 16, 16, 30, 16, 16, 31}}, {'F', {31, 16, 16, 30, 16, 16, 16}},
    {'G', {14, 17, 16, 23, 17, 17, 15}}, {'H', {17, 17, 17, 31, 17, 17, 17}},
    {'I', {14, 4, 4, 4, 4, 4, 14}},      {'J', {7, 2, 2, 2, 2, 18, 12}},
    {'K', {17, 18, 20, 24, 20, 18, 17}}, {'L', {16, 16, 16, 16, 16, 16, 31}},
    {'M', {17, 27, 21, 21, 17, 17, 17}}, {'N', {17, 17, 25, 21, 19, 17, 17}},
    {'O', {14, 17, 17, 17, 17, 17, 14}}, {'P', {30, 17, 17, 30, 16, 16, 16}},
    {'Q', {14, 17, 17, 17, 21, 18, 13}}, {'R', {30, 17, 17, 30, 20, 18, 17}},
    {'S', {15, 16, 16, 14, 1, 1, 30}},   {'T', {31, 4, 4, 4, 4, 4, 4}},
    {'U', {17, 17, 17, 17, 17, 17, 14}}, {'V', {17, 17, 17, 17, 17, 10, 4}},
    {'W', {17, 17, 17, 21, 21, 21, 10}}, {'X', {17, 17, 10, 4, 10, 17, 17}},
    {'Y', {17, 17, 17, 10, 4, 4, 4}},    {'Z', {31, 1, 2, 4, 8, 16, 31}},
    {'0', {14, 17, 19, 21, 25, 17, 14}}, {'1', {4, 12, 4, 4, 4, 4, 14}},
    {'2', {14, 17, 1, 2, 4, 8, 31}},     {'3', {31, 2, 4, 2, 1, 17, 14}},
    {'4', {2, 6, 10, 18, 31, 2, 2}},     {'5', {31, 16, 30, 1, 1, 17, 14}},
    {'6', {6, 8, 16, 30, 17, 17, 14}},   {'7', {31, 1, 2, 4, 8, 8, 8}},
    {'8', {14, 17, 17, 14, 17, 17, 14}}, {'9', {14, 17, 17, 15, 1, 2, 12}},
    {'.', {0, 0, 0, 0, 0, 12, 12}},      {'-', {0, 0, 0, 31, 0, 0, 0}},
    {'_', {0, 0, 0, 0, 0, 0, 31}},       {'?', {14, 17, 1, 2, 4, 0, 4}},
};

// Small letters are drawn as capitals, and a space gives null, so that nothing is drawn for it.
// Other unknown characters become a question mark, whose entry must stay in the table: without it
// this call would repeat without end.
const Glyph* GlyphOf(char c) {
    if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
    }
    for (const Glyph& glyph : kGlyphs) {
        if (glyph.c == c) {
            return &glyph;
        }
    }
    return c == ' ' ? nullptr : GlyphOf('?');
}

// Three bytes a pixel in the order red, green, blue, rows without padding, white at the start.
struct CCanvas {
    platform::Bitmap image;
    CCanvas(int width, int height) {
        image.width = width;
        image.height = height;
        image.bitsPerPixel = 24;
        image.rgb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3,
                         255);
    }
    // Points outside the image are dropped, so callers may draw past the edges; text that is too
    // long is cut this way.
    void Pixel(int x, int y, std::uint32_t colour) {
        if (x < 0 || y < 0 || x >= image.width || y >= image.height) {
            return;
        }
        // On a canvas 32 wide, the point (2, 1) starts at byte (1 * 32 + 2) * 3 = 102.
        std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                          static_cast<std::size_t>(x)) *
                         3;
        image.rgb[at] = static_cast<std::uint8_t>(colour >> 16U);
        image.rgb[at + 1] = static_cast<std::uint8_t>(colour >> 8U);
        image.rgb[at + 2] = static_cast<std::uint8_t>(colour);
    }
    // The ends x1 and y1 are not drawn, and an empty or reversed range draws nothing.
    void Fill(int x0, int y0, int x1, int y1, std::uint32_t colour) {
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                Pixel(x, y, colour);
            }
        }
    }
    // Text in the 5x7 glyphs, each pixel scale by scale; returns the width drawn.
    int Text(int x, int y, const std::string& text, int scale, std::uint32_t colour) {
        int at = x;
        for (char c : text) {
            if (const Glyph* glyph = GlyphOf(c)) {
                for (int row = 0; row < 7; ++row) {
                    for (int col = 0; col < 5; ++col) {
                        if ((glyph->rows[row] >> (4 - col)) & 1U) {
                            Fill(at + col * scale, y + row * scale, at + (col + 1) * scale,
                                 y + (row + 1) * scale, colour);
                        }
                    }
                }
            }
            // Five columns and a blank one: 12 pixels at scale 2. A space moves on by the same
            // width.
            at += 6 * scale;
        }
        return at - x;
    }
};

// Takes what follows the last dot: "a.b.BMP" gives "BMP", while "name" and "name." give an empty
// string.
std::string Extension(const std::string& name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot + 1 == name.size() ? std::string()
                                                              : name.substr(dot + 1);
}

bool IsBitmapName(const std::string& name) {
    std::string extension = Extension(name);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return extension == "bmp";
}

// A page with a folded corner, the type in large letters across a coloured band and the name
// (without its type) below, cut to the width.
platform::Bitmap DrawnPage(const std::string& name, int size) {
    CCanvas canvas(size, size);
    // At size 64 the margin is 6 and the fold 12, so the page spans the columns 6 to 57.
    const int margin = std::max(1, size / 10);
    const int fold = std::max(2, size / 5);
    const int left = margin;
    const int right = size - margin;
    const std::uint32_t edge = 0x5A6B7C;
    canvas.Fill(left, 0, right - fold, 1, edge);
    canvas.Fill(left, 0, left + 1, size, edge);
    canvas.Fill(right - 1, fold, right, size, edge);
    canvas.Fill(left, size - 1, right, size, edge);
    // Each step draws one point of the diagonal and one of either side of the fold.
    for (int i = 0; i < fold; ++i) {
        canvas.Pixel(right - fold + i, i, edge);
        canvas.Pixel(right - fold, i, edge);
        canvas.Pixel(right - fold + i, fold, edge);
    }
    std::string type = Extension(name);
    // Drops the type and its dot: "start.abc" has 9 characters, less 3 and 1 leaves "start".
    std::string stem = type.empty() ? name : name.substr(0, name.size() - type.size() - 1);
    // Cut only now, because the stem above needs the full length of the type.
    type = type.substr(0, 4);
    const int scale = std::max(1, size / 32);
    const int bandTop = size / 3;
    // Nine letter pixels high: seven for the glyphs and one each above and below.
    canvas.Fill(left + 1, bandTop, right - 1, bandTop + 9 * scale, 0x2E6DB4);
    int typeWidth = static_cast<int>(type.size()) * 6 * scale;
    // Centred; a type wider than the page starts just inside its left edge instead of left of it.
    canvas.Text(left + std::max(1, (right - left - typeWidth) / 2), bandTop + scale, type, scale,
                0xFFFFFF);
    // A letter takes 6 pixels at scale 1: at size 64 that is (58 - 6 - 4) / 6 = 8 letters a line.
    const int perLine = std::max(1, (right - left - 4) / 6);
    std::string shown = stem.substr(0, static_cast<std::size_t>(perLine));
    canvas.Text(left + 3, bandTop + 12 * scale, shown, 1, 0x20262C);
    // The second line takes the next letters; what does not fit in two lines is not shown.
    if (stem.size() > shown.size()) {
        canvas.Text(left + 3, bandTop + 12 * scale + 9,
                    stem.substr(shown.size(), static_cast<std::size_t>(perLine)), 1, 0x20262C);
    }
    return canvas.image;
}

} // namespace

platform::Bitmap ThumbnailImage(const std::string& path, const std::string& name, int size) {
    size = std::clamp(size, 16, 256);
    if (IsBitmapName(name)) {
        // Opened at its end, so that tellg gives the length before anything is read. A file that
        // does not open gives -1 and, like an empty or too large one, ends in the drawn page.
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        std::streamoff length = in ? static_cast<std::streamoff>(in.tellg()) : -1;
        if (length > 0 && length <= kMaxBitmapBytes) {
            in.seekg(0);
            std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
            platform::Bitmap image;
            if (platform::DecodeBmp(reinterpret_cast<const unsigned char*>(bytes.data()),
                                    bytes.size(), image)) {
                return ScaledDown(image, size);
            }
        }
    }
    return DrawnPage(name, size);
}

std::string ThumbnailPng(const std::string& path, const std::string& name, int size) {
    return EncodePng(ThumbnailImage(path, name, size));
}

} // namespace workbench
