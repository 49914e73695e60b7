#include "Paths.h"

#include "mavrtl/mavrtl.h"
#include "platform/path.h"
#include "platform/text.h"

#include <optional>

namespace navdov {

namespace {

// A logical name ("SITE:\Screens\a.scr") only the host's run-time can resolve, so no path
// rule may touch it.
bool ContainsLogicalName(const std::u16string& path) {
    return cor_path_contains_logical(platform::WideToNarrow(path).c_str()) != 0;
}

// On failure the result is the path as given: callers store it back unchanged.
bool Converted(const std::optional<std::u16string>& converted, const std::u16string& path,
               std::u16string& result) {
    result = converted ? *converted : path;
    return converted.has_value();
}

} // namespace

bool MakeRelativePath(const char16_t* path, const char16_t* basePath, std::u16string& result) {
    const std::u16string text = path != nullptr ? path : u"";
    const std::u16string base = basePath != nullptr ? basePath : u"";
    result = text;
    if (ContainsLogicalName(text) || base.empty()) {
        return false;
    }
    // The configuration file decides the form: a station's file relates Windows-form paths,
    // a file on this platform POSIX paths.
    return Converted(platform::PathRelativePathToW(base, text, platform::DeducePathStyle(base)),
                     text, result);
}

bool MakeAbsolutePath(const char16_t* path, const char16_t* basePath, std::u16string& result) {
    const std::u16string text = path != nullptr ? path : u"";
    const std::u16string base = basePath != nullptr ? basePath : u"";
    result = text;
    if (ContainsLogicalName(text) || base.empty()) {
        return false;
    }
    const platform::PathStyle style = platform::DeducePathStyle(base);
    return Converted(platform::ResolvePath(text, platform::ParentFolderOf(base, style), style),
                     text, result);
}

std::u16string FileNameOf(const std::u16string& path) {
    // "/" counts as well as "\": a path dropped on this platform is a POSIX path, and no name of
    // a Windows file holds a "/", so Windows-form paths give the same names as on a station.
    const std::size_t last = path.find_last_of(u"\\/");
    return last == std::u16string::npos ? path : path.substr(last + 1);
}

std::u16string NodeNameFromPath(const std::u16string& path) {
    std::u16string name = FileNameOf(path);
    const std::size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos) {
        name.erase(dot);
    }
    return name;
}

} // namespace navdov
