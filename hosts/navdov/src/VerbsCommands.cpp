// The verbs that make a navigation or run the plug-in's commands on it: new, relative,
// absolute and translate.
#include "Verbs.h"
#include "navdovconfig/Ids.h"
#include "navdovhost/Checks.h"
#include "navdovhost/Commands.h"
#include "navdovhost/Edit.h"
#include "navdovhost/ObjectPath.h"
#include "navdovhost/ScreenTree.h"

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

// The nodes of a folder of screens, made in the list (the root or a node's Children) in the
// order of the plan: a screen is dropped, as from a file browser; a folder becomes a node with
// no action, which holds its screens and subfolders.
class CScreenTreeBuilder {
public:
    CScreenTreeBuilder(CDocument& target, std::size_t screenCount)
        : document(target), total(screenCount),
          progress(ErrorIsTerminal() && screenCount > kProgressThreshold) {}
    ~CScreenTreeBuilder() {
        if (progress && done > 0) {
            std::cerr << '\n';
        }
    }
    CScreenTreeBuilder(const CScreenTreeBuilder&) = delete;
    CScreenTreeBuilder& operator=(const CScreenTreeBuilder&) = delete;

    void Make(CDovXMLObj* list, const std::vector<navdovhost::PlannedNode>& nodes) {
        // The list keeps its path while its members are made: only the nodes of lists below it
        // are added meanwhile. A path costs a walk of the document, so it is found once per list.
        std::string listPath = navdovhost::PathOf(document.Root(), list);
        for (const navdovhost::PlannedNode& planned : nodes) {
            CDovXMLObj* made = planned.IsFolder() ? Folder(listPath, planned.name)
                                                  : Screen(list, listPath, planned.screen);
            if (!planned.children.empty()) {
                CDovXMLObj* children = navdovhost::ChildrenOf(made);
                if (children == nullptr) {
                    throw Unusable("the node made for " + planned.name +
                                   " has no list of children; nothing was written");
                }
                Make(children, planned.children);
            }
        }
    }

private:
    CDovXMLObj* Folder(const std::string& listPath, const std::string& name) {
        navdovhost::Edit added = navdovhost::AddObject(document, listPath, name);
        if (!added.result.Ok() || added.result.objects.empty()) {
            throw CFailure(ExitOf(added.result.status), "no node could be made for the folder " +
                                                            name + "; nothing was written");
        }
        CDovXMLObj* node = added.result.objects.front();
        navdovhost::Edit set = navdovhost::SetValue(
            document, navdovhost::PathOf(document.Root(), node), "ActionType", "NoAction");
        if (!set.result.Ok()) {
            throw CFailure(ExitOf(set.result.status), "the node of the folder " + name +
                                                          " cannot be without an action; nothing "
                                                          "was written");
        }
        return node;
    }

    CDovXMLObj* Screen(CDovXMLObj* list, const std::string& listPath, const fs::path& screen) {
        navdovhost::Edit dropped = navdovhost::Drop(document, listPath, {screen.string()});
        CDovXMLObj* made = LastOf(list);
        if (!dropped.result.Ok() || made == nullptr) {
            throw CFailure(ExitOf(dropped.result.status), "the plug-in refused the drop of " +
                                                              screen.string() +
                                                              "; nothing was written");
        }
        ++done;
        if (progress && (done % 50 == 1 || done == total)) {
            std::cerr << "\rnavdov: " << done << " of " << total << " screens" << std::flush;
        }
        return made;
    }

    // The last node of a list, where a drop appends the node it makes.
    static CDovXMLObj* LastOf(CDovXMLObj* list) {
        if (auto* aggregate = dynamic_cast<CDovXMLAggregate*>(list)) {
            return aggregate->Members().empty() ? nullptr : aggregate->Members().back();
        }
        auto* container = dynamic_cast<CDovXMLContainer*>(list);
        return container == nullptr || container->Containers().empty()
                   ? nullptr
                   : container->Containers().back();
    }

    CDocument& document;
    std::size_t total;
    bool progress;
    std::size_t done = 0;
};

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
        std::vector<std::string> patterns = navdovhost::ScreenPatterns(plugIn);
        if (patterns.empty()) {
            throw Unusable("the plug-in's language library has no screen-file filter");
        }
        // A folder that cannot be read stops it: a navigation that silently lacks its screens
        // would pass for a complete one.
        navdovhost::ScreenListing found = navdovhost::ListScreens(screens, patterns);
        if (!found.error.empty()) {
            fs::path named =
                found.failedFolder == screens
                    ? fs::path(args.screens)
                    : fs::path(args.screens) / found.failedFolder.lexically_relative(screens);
            throw Unusable(named.string() + ": " + found.error + "; nothing was written");
        }
        if (found.files.empty()) {
            Message("no screen files in " + args.screens + "; the navigation is empty");
        }
        // Dropped screens are kept relative to the file, as after a workbench user's first
        // save; the whole navigation is built before it is written once.
        document->Announce();
        CScreenTreeBuilder builder(*document, found.files.size());
        builder.Make(document->Root(), navdovhost::PlanScreenTree(screens, found.files));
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
