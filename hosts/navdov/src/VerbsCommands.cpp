// The verbs that make a navigation or run the plug-in's commands on it: new, relative,
// absolute and translate.
#include "ObjectPath.h"
#include "Session.h"
#include "Verbs.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>

namespace fs = std::filesystem;

namespace navdov {

namespace {

constexpr unsigned kScreenFilterId = 106;
// Folders with more screens than this show their progress on a terminal.
constexpr std::size_t kProgressThreshold = 200;

// The patterns of the first entry of a file-dialog filter ("Screens|*.scr;*.ovl|All|*.*").
std::vector<std::string> FirstPatterns(const std::string& filter) {
    std::vector<std::string> patterns;
    std::size_t bar = filter.find('|');
    if (bar == std::string::npos) {
        return patterns;
    }
    std::size_t end = filter.find('|', bar + 1);
    std::string_view list =
        std::string_view(filter).substr(bar + 1, end == std::string::npos ? end : end - bar - 1);
    for (std::string& pattern : SplitAt(list, ';')) {
        pattern.erase(0, pattern.find_first_not_of(' '));
        if (!pattern.empty()) {
            patterns.push_back(std::move(pattern));
        }
    }
    return patterns;
}

// The screen files below the folder, sorted: those of the folder itself first, then those of
// its subfolders. Links to folders are not followed. A folder that cannot be read ends the
// search: a navigation that silently lacks its screens would pass for a complete one. The
// folder is named in messages from shown, the form the user gave.
std::vector<fs::path> ScreenFiles(const fs::path& dir, const std::string& shown,
                                  const std::vector<std::string>& patterns) {
    std::vector<fs::path> top;
    std::vector<fs::path> nested;
    std::vector<fs::path> folders{dir};
    while (!folders.empty()) {
        fs::path folder = folders.back();
        folders.pop_back();
        std::error_code error;
        fs::directory_iterator it(folder, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            // An entry that vanished or cannot be looked at is no screen; only a folder that
            // cannot be listed counts as a failure.
            std::error_code entryError;
            if (it->symlink_status(entryError).type() == fs::file_type::directory) {
                folders.push_back(it->path());
                continue;
            }
            if (!it->is_regular_file(entryError)) {
                continue; // a link to nothing, a device: no screen
            }
            std::string name = it->path().filename().string();
            // Screen-file patterns come from Windows, where names match ignoring case.
            bool match = std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) {
                return fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
            });
            if (match) {
                (folder == dir ? top : nested).push_back(it->path());
            }
        }
        if (error) {
            fs::path named =
                folder == dir ? fs::path(shown) : fs::path(shown) / folder.lexically_relative(dir);
            throw Unusable(named.string() + ": " + error.message() + "; nothing was written");
        }
    }
    std::sort(top.begin(), top.end());
    std::sort(nested.begin(), nested.end());
    top.insert(top.end(), nested.begin(), nested.end());
    return top;
}

void Drop(CSession& session, CDovXMLObj* target, const fs::path& screen) {
    CFileDragData data({Wide(screen.string())});
    const PlugInExports& x = session.host.Exports();
    if (session.host.Need(x.OnDrag, "OnDrag")(&data, 0, target) == 0 ||
        session.host.Need(x.OnDrop, "OnDrop")(&data, 0, target) == 0) {
        throw Refused("the plug-in refused the drop of " + screen.string());
    }
}

// What tells one version of a file from the next: a file replaced by another has a new
// identity, and one rewritten in place a new modification time.
struct FileStamp {
    dev_t device;
    ino_t inode;
    std::int64_t seconds;
    long nanoseconds;
    bool operator==(const FileStamp& other) const {
        return device == other.device && inode == other.inode && seconds == other.seconds &&
               nanoseconds == other.nanoseconds;
    }
};

std::optional<FileStamp> StampOf(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return FileStamp{status.st_dev, status.st_ino, static_cast<std::int64_t>(status.st_mtim.tv_sec),
                     status.st_mtim.tv_nsec};
}

} // namespace

ExitCode RunNew(const HostOptions& options, const NewArgs& args) {
    std::string file = AbsolutePath(args.file);
    std::error_code error;
    if (fs::is_directory(file, error)) {
        throw Unusable(args.file + ": is a folder, not a navigation file");
    }
    if (fs::exists(file, error) && !args.force) {
        throw Unusable(args.file + " exists already; give --force to replace it");
    }
    fs::path screens = args.screens.empty() ? fs::path() : fs::path(AbsolutePath(args.screens));
    if (!screens.empty() && !fs::is_directory(screens, error)) {
        throw Unusable(args.screens + ": not a folder");
    }
    CSession session(options);
    // Messages name the file as the user gave it; loading the plug-in leaves the current
    // directory where it was, so the path still resolves to the one checked above.
    session.document = CDocument::New(session.host, args.file);
    if (!screens.empty()) {
        std::optional<std::u16string> filter = session.host.LanguageString(kScreenFilterId);
        std::vector<std::string> patterns =
            filter.has_value() ? FirstPatterns(Narrow(*filter)) : std::vector<std::string>();
        if (patterns.empty()) {
            throw Unusable("the plug-in's language library has no screen-file filter");
        }
        std::vector<fs::path> found = ScreenFiles(screens, args.screens, patterns);
        if (found.empty()) {
            Message("no screen files in " + args.screens + "; the navigation is empty");
        }
        // A workbench user saves the new document first, so that dropped screens are kept
        // relative to the file; the drops below do the same.
        if (!found.empty()) {
            session.document->Save();
        }
        bool progress = ErrorIsTerminal() && found.size() > kProgressThreshold;
        for (std::size_t i = 0; i < found.size(); ++i) {
            // The first screen becomes the first top-level node; further screens of the folder
            // follow it, and those of subfolders become its children. Only the first top-level
            // node may have children, so the result is valid.
            CDovXMLObj* target = session.Root();
            if (i > 0 && found[i].parent_path() != screens) {
                target = ChildrenOf(session.Root()->GetContainerAt(0));
                if (target == nullptr) {
                    throw Unusable("the first node has no list of children");
                }
            }
            Drop(session, target, found[i]);
            if (progress && (i % 50 == 0 || i + 1 == found.size())) {
                std::cerr << "\rnavdov: " << (i + 1) << " of " << found.size() << " screens"
                          << std::flush;
            }
        }
        if (progress) {
            std::cerr << '\n';
        }
    }
    return session.SaveAndReport();
}

ExitCode RunPaths(const HostOptions& options, const std::string& file, bool relative) {
    CSession session(options);
    session.document = CDocument::Open(session.host, file);
    std::uint32_t id = relative ? command::MakeRelative : command::MakeAbsolute;
    session.Require(id, session.Root(), nullptr, "the paths of " + file + " cannot be rewritten");
    session.Command(id, session.Root());
    std::vector<std::string> messages = session.ErrorMessages();
    ShowMessages(*session.document, messages);
    ExitCode saved = session.SaveAndReport(messages);
    return Worse(saved, messages.empty() ? ExitCode::Ok : ExitCode::Problems);
}

ExitCode RunTranslate(const HostOptions& options, const TranslateArgs& args) {
    CSession session(options);
    session.document = CDocument::Open(session.host, args.file);
    std::u16string translation = ItemValue(session.Root(), u"TranslationFile");
    if (translation.empty() && !args.edit) {
        throw Refused(args.file + " names no translation file; set one first: navdov set " +
                      args.file + " / TranslationFile FILE");
    }
    if (args.edit) {
        session.Command(command::EditTranslation, session.Root());
        return ExitCode::Ok;
    }
    // The plug-in reports nothing: look for the file where the writer puts it, relative to
    // the navigation's folder, a Windows-form relative path read with "\" as "/".
    std::string text = Narrow(translation);
    std::replace(text.begin(), text.end(), '\\', '/');
    fs::path written = fs::path(text);
    if (written.is_relative()) {
        written = fs::path(session.document->Path()).parent_path() / written;
    }
    written = written.lexically_normal();
    // The writer replaces the file as a whole when it commits, so a written file is a new one;
    // one it refused (unreadable, not a translation file, a folder it cannot write) stays as it
    // was.
    std::optional<FileStamp> before = StampOf(written);
    session.Command(command::UpdateTranslation, session.Root());
    std::optional<FileStamp> after = StampOf(written);
    if (!after.has_value()) {
        throw Unusable("the translation file " + written.string() +
                       " was not written (is the translation writer installed?)");
    }
    if (before.has_value() && *before == *after) {
        throw Unusable("the translation file " + written.string() +
                       " was not updated; it was left as it was");
    }
    std::cout << written.string() << '\n';
    return ExitCode::Ok;
}

} // namespace navdov
