// The verbs that make a navigation or run the plug-in's commands on it: new, relative,
// absolute and translate.
#include "Verbs.h"
#include "navdovconfig/Ids.h"
#include "navdovhost/Commands.h"
#include "navdovhost/Edit.h"
#include "navdovhost/ObjectPath.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>

namespace fs = std::filesystem;

namespace navdov {

namespace {

// Folders with more screens than this show their progress on a terminal.
constexpr std::size_t kProgressThreshold = 200;

using navdovhost::CDocument;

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

} // namespace

ExitCode RunNew(CContext& context, const NewArgs& args) {
    std::string file = navdovhost::AbsolutePath(args.file);
    std::error_code error;
    if (fs::is_directory(file, error)) {
        throw Unusable(args.file + ": is a folder, not a navigation file");
    }
    fs::path screens =
        args.screens.empty() ? fs::path() : fs::path(navdovhost::AbsolutePath(args.screens));
    if (!screens.empty() && !fs::is_directory(screens, error)) {
        throw Unusable(args.screens + ": not a folder");
    }
    navdovhost::CPlugIn& plugIn = context.PlugIn();
    // Messages name the file as the user gave it; loading the plug-in leaves the current
    // directory where it was, so the path still resolves to the one checked above.
    navdovhost::OpenOptions options;
    options.label = args.file;
    options.hold = navdovhost::Hold::Lock;
    Result made;
    std::unique_ptr<CDocument> document = CDocument::New(plugIn, file, options, made);
    if (document == nullptr) {
        return context.Finish(made, args.file, nullptr);
    }
    if (document->Stamp().exists && !args.force) {
        throw Unusable(args.file + " exists already; give --force to replace it");
    }
    Result built;
    if (!screens.empty()) {
        std::optional<std::u16string> filter =
            plugIn.LanguageString(navdov::stringid::ScreenFilter);
        std::vector<std::string> patterns = filter.has_value()
                                                ? FirstPatterns(navdovhost::Narrow(*filter))
                                                : std::vector<std::string>();
        if (patterns.empty()) {
            throw Unusable("the plug-in's language library has no screen-file filter");
        }
        std::vector<fs::path> found = ScreenFiles(screens, args.screens, patterns);
        if (found.empty()) {
            Message("no screen files in " + args.screens + "; the navigation is empty");
        }
        // Dropped screens are kept relative to the file, as after a workbench user's first
        // save; the whole navigation is built before it is written once.
        document->Announce();
        bool progress = ErrorIsTerminal() && found.size() > kProgressThreshold;
        std::string childrenPath; // the first node's list of children
        for (std::size_t i = 0; i < found.size(); ++i) {
            // The first screen becomes the first top-level node; further screens of the folder
            // follow it, and those of subfolders become its children. Only the first top-level
            // node may have children, so the result is valid.
            std::string target = "/";
            if (i > 0 && found[i].parent_path() != screens) {
                if (childrenPath.empty()) {
                    childrenPath = navdovhost::PathOf(
                        document->Root(),
                        navdovhost::ChildrenOf(document->Root()->GetContainerAt(0)));
                }
                if (childrenPath.empty()) {
                    throw Unusable("the first node has no list of children");
                }
                target = childrenPath;
            }
            navdovhost::Edit dropped = navdovhost::Drop(*document, target, {found[i].string()});
            if (!dropped.result.Ok()) {
                throw CFailure(ExitOf(dropped.result.status), "the plug-in refused the drop of " +
                                                                  found[i].string() +
                                                                  "; nothing was written");
            }
            if (progress && (i % 50 == 0 || i + 1 == found.size())) {
                std::cerr << "\rnavdov: " << (i + 1) << " of " << found.size() << " screens"
                          << std::flush;
            }
        }
        if (progress) {
            std::cerr << '\n';
        }
    }
    built.Merge(document->Save());
    return context.Finish(built, args.file, document.get());
}

ExitCode RunTranslate(CContext& context, const TranslateArgs& args) {
    Result opened;
    std::unique_ptr<CDocument> document =
        context.Open(args.file, navdovhost::Hold::Nothing, opened);
    if (args.edit) {
        return context.Finish(navdovhost::EditTranslation(*document), args.file, nullptr);
    }
    std::string written;
    Result result = navdovhost::UpdateTranslation(*document, written);
    if (!result.Ok()) {
        return context.Finish(result, args.file, nullptr);
    }
    if (context.json) {
        Json out;
        out["version"] = kJsonVersion;
        out["file"] = args.file;
        out["translationFile"] = written;
        out["messages"] = MessagesJson(result);
        PrintJson(out);
    } else {
        std::cout << written << '\n';
    }
    return ExitCode::Ok;
}

} // namespace navdov
