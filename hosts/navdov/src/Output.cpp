#include "Output.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace navdov {

void Message(std::string_view text) {
    std::cerr << "navdov: " << text << '\n';
}

std::vector<std::string> SplitMessages(std::string_view text) {
    std::vector<std::string> lines;
    for (std::string& line : SplitAt(text, '\n')) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.find_first_not_of(" \t") != std::string::npos) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

void PluginMessages(std::string_view prefix, std::string_view text) {
    for (const std::string& line : SplitMessages(text)) {
        std::cerr << prefix << line << '\n';
    }
}

bool ErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

std::string ErrorText(int error) {
    // strerror_r's GNU form may return a static text instead of filling the buffer.
    char buffer[256] = {};
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : "error " + std::to_string(error);
}

namespace {

struct PngFile {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngFile() {
        if (png != nullptr) {
            png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        }
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};

} // namespace

std::string WritePng(const std::string& path, std::int32_t width, std::int32_t height,
                     const std::vector<std::uint8_t>& rgb) {
    if (width <= 0 || height <= 0 ||
        rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
        return "the image is empty";
    }
    PngFile out;
    out.file = std::fopen(path.c_str(), "wb");
    if (out.file == nullptr) {
        return ErrorText(errno);
    }
    out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (out.png == nullptr) {
        return "libpng cannot start";
    }
    out.info = png_create_info_struct(out.png);
    if (out.info == nullptr) {
        return "libpng cannot start";
    }
    // libpng reports its errors by a long jump back here.
    if (setjmp(png_jmpbuf(out.png)) != 0) {
        return "libpng failed to write the image";
    }
    png_init_io(out.png, out.file);
    png_set_IHDR(out.png, out.info, static_cast<png_uint_32>(width),
                 static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(out.png, out.info);
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    for (std::int32_t row = 0; row < height; ++row) {
        png_write_row(out.png, rgb.data() + static_cast<std::size_t>(row) * stride);
    }
    png_write_end(out.png, out.info);
    if (std::fflush(out.file) != 0 || std::ferror(out.file) != 0) {
        return ErrorText(errno);
    }
    return {};
}

} // namespace navdov
