#include "Output.h"

#include "navdovhost/Document.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace navdov {

void Message(std::string_view text) {
    std::cerr << "navdov: " << text << '\n';
}

void Report(const Result& result, const std::string& label, const std::vector<std::string>& shown) {
    for (const navdovhost::Message& message : result.messages) {
        if (std::find(shown.begin(), shown.end(), message.text) != shown.end()) {
            continue;
        }
        switch (message.source) {
        case navdovhost::Source::Box:
            break; // the ui showed it when it came
        case navdovhost::Source::PlugIn:
            std::cerr << label << ": " << message.text << '\n';
            break;
        case navdovhost::Source::Host:
            Message(message.text);
            break;
        }
    }
}

std::vector<std::string> TextsOf(const Result& result) {
    std::vector<std::string> texts;
    for (const navdovhost::Message& message : result.messages) {
        texts.push_back(message.text);
    }
    return texts;
}

Json MessageJson(const navdovhost::Message& message) {
    const char* source = message.source == navdovhost::Source::Host     ? "host"
                         : message.source == navdovhost::Source::PlugIn ? "plugin"
                                                                        : "messagebox";
    Json out = Json::object();
    out["source"] = source;
    out["stringId"] = message.stringId != 0 ? Json(message.stringId) : Json();
    out["path"] = message.objectPath.empty() ? Json() : Json(message.objectPath);
    out["text"] = message.text;
    return out;
}

Json MessagesJson(const Result& result) {
    Json messages = Json::array();
    for (const navdovhost::Message& message : result.messages) {
        messages.push_back(MessageJson(message));
    }
    return messages;
}

std::string StatusName(Status status) {
    switch (status) {
    case Status::Ok:
        return "ok";
    case Status::Problems:
        return "problems";
    case Status::Failed:
        return "failed";
    case Status::Refused:
        return "refused";
    }
    return "failed";
}

Json StatusJson(const std::string& file, Status status) {
    Json out;
    out["version"] = kJsonVersion;
    out["file"] = file;
    out["status"] = StatusName(status);
    out["exitCode"] = static_cast<int>(ExitOf(status));
    return out;
}

void COutput::Flush() {
    if (!buffer.empty()) {
        // Standard output shares its stream with std::cout, which goes straight to it.
        std::fwrite(buffer.data(), 1, buffer.size(), stdout);
        buffer.clear();
    }
}

void PrintJson(const Json& document) {
    std::cout << document.dump(2) << '\n';
}

bool ErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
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
        return navdovhost::ErrorText(errno);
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
        return navdovhost::ErrorText(errno);
    }
    return {};
}

} // namespace navdov
