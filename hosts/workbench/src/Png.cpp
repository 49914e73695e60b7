/*
 * Turns bitmaps into PNG files in memory and shrinks them for thumbnails. EncodePng checks the
 * bitmap, packs its pixels into rows of three or four channels and hands them to WriteRows, which
 * drives libpng while Append collects the output in a string. Failures seen on this way end in an
 * empty string, not in a partial picture. ScaledDown stands apart from the encoder: bitmap in,
 * bitmap out.
 */
#include "Png.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <vector>

namespace workbench {

namespace {

void Append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

// The string needs no flushing, but the function must exist: given a null one, libpng falls back
// to its own, which treats the output pointer as a FILE.
void Flush(png_structp /*png*/) {}

// Releases libpng's structures on each way out of EncodePng, also when only the first was made;
// libpng accepts a null info pointer here.
struct CPngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~CPngWriter() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
};

// libpng reports its errors by a long jump back here; nothing between owns memory of its own
// that the jump would skip.
bool WriteRows(CPngWriter& writer, const std::vector<png_byte>& rows, std::size_t width,
               std::size_t height, bool alpha, std::string& bytes) {
    // The jump lands here with a part of the file perhaps already in bytes, so the caller must
    // drop the string on false.
    if (setjmp(png_jmpbuf(writer.png)) != 0) {
        return false;
    }
    png_set_write_fn(writer.png, &bytes, &Append, &Flush);
    png_set_IHDR(writer.png, writer.info, static_cast<png_uint_32>(width),
                 static_cast<png_uint_32>(height), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer.png, writer.info);
    // The rows lie back to back without padding: a width of 10 gives 40 bytes a row with alpha and
    // 30 without.
    const std::size_t stride = width * (alpha ? 4 : 3);
    for (std::size_t row = 0; row < height; ++row) {
        png_write_row(writer.png, &rows[row * stride]);
    }
    png_write_end(writer.png, writer.info);
    return true;
}

} // namespace

std::string EncodePng(const platform::Bitmap& image, long keyColour) {
    const auto width = static_cast<std::size_t>(std::max(image.width, 0));
    const auto height = static_cast<std::size_t>(std::max(image.height, 0));
    // The size test keeps the pixel loop inside the source: a 2 by 1 image must bring exactly 6
    // bytes.
    if (width == 0 || height == 0 || image.rgb.size() != width * height * 3) {
        return {};
    }
    const bool alpha = keyColour >= 0;
    const std::size_t channels = alpha ? 4 : 3;
    std::vector<png_byte> rows(width * height * channels);
    for (std::size_t i = 0; i < width * height; ++i) {
        const std::uint8_t* in = &image.rgb[i * 3];
        png_byte* out = &rows[i * channels];
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        if (alpha) {
            // Packed as 0xRRGGBB to compare with the key: 255, 0, 255 gives 0xFF00FF, and only an
            // exact match becomes transparent.
            auto colour = static_cast<long>((static_cast<unsigned long>(in[0]) << 16U) |
                                            (static_cast<unsigned long>(in[1]) << 8U) | in[2]);
            out[3] = colour == keyColour ? 0 : 255;
        }
    }
    std::string bytes;
    CPngWriter writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (writer.png == nullptr) {
        return {};
    }
    writer.info = png_create_info_struct(writer.png);
    if (writer.info == nullptr) {
        return {};
    }
    if (!WriteRows(writer, rows, width, height, alpha, bytes)) {
        return {};
    }
    return bytes;
}

platform::Bitmap ScaledDown(const platform::Bitmap& image, int size) {
    if (image.width <= 0 || image.height <= 0 || size <= 0 ||
        (image.width <= size && image.height <= size)) {
        return image;
    }
    // The longer side decides: 400 by 200 into 100 gives a scale of 0.25 and an image of 100 by
    // 50. The lower bound of 1 keeps a very flat image, such as 1000 by 2, from losing its height.
    const double scale =
        static_cast<double>(size) / static_cast<double>(std::max(image.width, image.height));
    platform::Bitmap out;
    out.width = std::max(1, static_cast<int>(image.width * scale));
    out.height = std::max(1, static_cast<int>(image.height * scale));
    out.bitsPerPixel = 24;
    out.rgb.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
    // Each output pixel is the mean of the source pixels it covers.
    for (int y = 0; y < out.height; ++y) {
        const int y0 = y * image.height / out.height;
        // At least one source row, and below one column, is taken, so count is never zero in the
        // division.
        const int y1 = std::max(y0 + 1, (y + 1) * image.height / out.height);
        for (int x = 0; x < out.width; ++x) {
            const int x0 = x * image.width / out.width;
            const int x1 = std::max(x0 + 1, (x + 1) * image.width / out.width);
            unsigned long sum[3] = {0, 0, 0};
            unsigned long count = 0;
            for (int sy = y0; sy < y1; ++sy) {
                for (int sx = x0; sx < x1; ++sx) {
                    const std::size_t at =
                        (static_cast<std::size_t>(sy) * static_cast<std::size_t>(image.width) +
                         static_cast<std::size_t>(sx)) *
                        3;
                    for (std::size_t c = 0; c < 3; ++c) {
                        sum[c] += image.rgb[at + c];
                    }
                    ++count;
                }
            }
            const std::size_t to =
                (static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) +
                 static_cast<std::size_t>(x)) *
                3;
            for (std::size_t c = 0; c < 3; ++c) {
                out.rgb[to + c] = static_cast<std::uint8_t>(sum[c] / count);
            }
        }
    }
    return out;
}

} // namespace workbench
