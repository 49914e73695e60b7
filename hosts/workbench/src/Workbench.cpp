/*
 * Runs the workbench around one open document. A call names objects by number handles; Resolve
 * turns them into objects, the plug-in is asked where its consent is needed, the core makes the
 * edit, and Commit files an undo step and publishes the new state. Unsaved changes are found by
 * comparing revision with savedRevision. Steps and handles refer to the document's objects, so
 * Drop clears them before the document goes. Load has to succeed before calls that use the
 * plug-in, and refusals are thrown as CApiError with an HTTP status.
 */
#include "Workbench.h"

#include "Failure.h" // the core's host-side objects: the drag data of dropped files

#include "Pane.h"
#include "Png.h"
#include "ShallowUndo.h"
#include "TranslationEditor.h"
#include "navdovconfig/Ids.h"
#include "navdovhost/Checks.h"
#include "navdovhost/ObjectPath.h"
#include "navdovhost/Text.h"
#include "navdovhost/TranslationCheck.h"
#include "navdovhost/Views.h"
#include "platform/module.h"
#include "platform/resource.h"
#include "platform/text.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <unordered_map>

namespace fs = std::filesystem;
using navdovhost::Narrow;
using navdovhost::Wide;
using nlohmann::json;

namespace workbench {

namespace cmd = navdov::command;

namespace {

// The plug-in's icons follow the host's own five pictures in the host's image list.
constexpr int kFirstPlugInIcon = 5;
// The key colour of the plug-in's strips: their background.
constexpr long kStripKeyColour = 0xFF00FF;

bool IsType(const CDovXMLObj* object, const char16_t* type) {
    return navdovhost::IsOfType(object, type);
}

// The root is tested first, so that it is never reported as a plain container.
std::string KindOf(const CDovXMLObj* object) {
    if (dynamic_cast<const CDovXMLConfig*>(object) != nullptr) {
        return "root";
    }
    if (dynamic_cast<const CDovXMLContainer*>(object) != nullptr) {
        return "container";
    }
    if (dynamic_cast<const CDovXMLAggregate*>(object) != nullptr) {
        return "aggregate";
    }
    return "item";
}

// The objects shown below an object in the tree: a container's child containers, then its
// aggregates; an aggregate's members that are not items. Items are attributes.
std::vector<CDovXMLObj*> TreeChildren(CDovXMLObj* object) {
    std::vector<CDovXMLObj*> children;
    if (auto* container = dynamic_cast<CDovXMLContainer*>(object)) {
        children.assign(container->Containers().begin(), container->Containers().end());
        const CMapWideStringToPtr& map = container->Aggregates();
        for (POSITION at = map.GetStartPosition(); at != nullptr;) {
            const char16_t* key = nullptr;
            void* value = nullptr;
            map.GetNextAssoc(at, key, value);
            // The aggregates come in the order of the map. Children and Search both take their
            // order from this function, so hits appear in the order of the tree.
            children.push_back(static_cast<CDovXMLObj*>(value));
        }
    } else if (auto* aggregate = dynamic_cast<CDovXMLAggregate*>(object)) {
        for (CDovXMLObj* member : aggregate->Members()) {
            if (dynamic_cast<CDovXMLItem*>(member) == nullptr) {
                children.push_back(member);
            }
        }
    }
    return children;
}

// Has to agree with TreeChildren on what counts as a child. It builds no list and stops at the
// first member that is not an item, since it is asked for each entry of a level.
bool HasTreeChildren(const CDovXMLObj* object) {
    if (const auto* container = dynamic_cast<const CDovXMLContainer*>(object)) {
        return container->GetContainerCount() > 0 || container->GetAggregateCount() > 0;
    }
    if (const auto* aggregate = dynamic_cast<const CDovXMLAggregate*>(object)) {
        for (const CDovXMLObj* member : aggregate->Members()) {
            if (dynamic_cast<const CDovXMLItem*>(member) == nullptr) {
                return true;
            }
        }
    }
    return false;
}

// The holder of each container and aggregate below the root (items left out).
std::unordered_map<const CDovXMLObj*, CDovXMLObj*> Holders(CDovXMLConfig* root) {
    // The walk keeps its own stack, so deep nesting does not use up the call stack. The root gets
    // no entry; HandleVia tests for it before looking here.
    std::unordered_map<const CDovXMLObj*, CDovXMLObj*> holders;
    std::vector<CDovXMLObj*> pending{root};
    while (!pending.empty()) {
        CDovXMLObj* object = pending.back();
        pending.pop_back();
        for (CDovXMLObj* child : TreeChildren(object)) {
            holders.emplace(child, object);
            pending.push_back(child);
        }
    }
    return holders;
}

// Where objects are created or pasted for a selected object: a node stands for its Children.
CDovXMLObj* ListFor(CDovXMLObj* object) {
    if (IsType(object, navdov::schema::Node)) {
        // A node without such a list stands for itself.
        if (CDovXMLAggregate* children = navdovhost::ChildrenOf(object)) {
            return children;
        }
    }
    return object;
}

// Where attributes are added or pasted: a node stands for its Variables.
CDovXMLObj* AttributesFor(CDovXMLObj* object) {
    if (IsType(object, navdov::schema::Node)) {
        auto* node = dynamic_cast<CDovXMLContainer*>(object);
        // A node that has no such container yet stands for itself, so the result is never null for
        // a valid object.
        if (CDovXMLContainer* variables = node->FindContainerByType(navdov::schema::Variables)) {
            return variables;
        }
    }
    return object;
}

// One message per line with no line break at the end. No messages give an empty string, for which
// ThrowUnlessDone has a text of its own.
std::string Join(const std::vector<navdovhost::Message>& messages) {
    std::string text;
    for (const navdovhost::Message& message : messages) {
        text += (text.empty() ? "" : "\n") + message.text;
    }
    return text;
}

} // namespace

// One step of the history: the record that takes the change back, and how to make it again.
struct CWorkbench::CStep {
    std::string label;
    // Empty while the step waits to be redone: Undo throws the used record away, and Redo puts in
    // the one that the repeated edit returns.
    std::unique_ptr<navdovhost::CUndo> undo;
    // Finds its objects by handle each time it runs, because pointers from the first run may be
    // out of date after an undo.
    std::function<navdovhost::Edit()> again;
    // The handles to report as changed, the same ones for the edit, its undo and its redo.
    std::vector<std::int64_t> changed;
};

CWorkbench::CWorkbench(WorkbenchSettings options, CEvents& hub, CHostThread& thread)
    : settings(std::move(options)), events(hub), host(thread) {}

CWorkbench::~CWorkbench() {
    Unload();
}

// The order counts: the plug-in comes first, with this object as its host, then the editor
// component is registered, and the pane is made and handed over last, through an export of the
// loaded plug-in.
void CWorkbench::Load() {
    navdovhost::Result result;
    plugIn = navdovhost::CPlugIn::Load(settings.plugIn, *this, result);
    if (plugIn == nullptr) {
        throw std::runtime_error(Join(result.messages));
    }
    translation = std::make_unique<CTranslationEditorHost>(events);
    if (!translation->Register()) {
        throw std::runtime_error("the translation editor could not be registered");
    }
    pane = std::make_unique<CPane>(host.MainWindow(), events);
    // The export is optional; a plug-in without it gets no pane, though the pane object exists all
    // the same.
    if (auto create = plugIn->Exports().CreatePlugInPane) {
        create(pane.get());
    }
}

// The document goes first, while its plug-in is still loaded. The pane and the editor go after the
// plug-in, which was given a pointer to the pane and may use it until it is closed. The destructor
// calls this too; a second call finds nothing left to do.
void CWorkbench::Unload() {
    Drop(false);
    plugIn.reset(); // closes the screen browser and waits for its thread
    pane.reset();
    translation.reset();
}

// A new document counts as unsaved even without an edit. Since an undo raises the revision as
// well, going back to the saved content still counts as a change.
std::optional<std::string> CWorkbench::UnsavedDocument() const {
    if (document != nullptr && (revision != savedRevision || neverSaved)) {
        return Relative(document->Path());
    }
    return std::nullopt;
}

// ---- paths ----

namespace {

// The first part of the path that is a symbolic link, or empty. In a path that
// weakly_canonical resolved, such a link is one that leads nowhere (yet).
fs::path DanglingLink(const fs::path& path) {
    fs::path prefix;
    for (const fs::path& part : path) {
        prefix /= part;
        std::error_code ignored;
        // symlink_status looks at the link itself, where status would follow it. An error, for
        // example for a part that does not exist, counts as no link.
        if (fs::is_symlink(fs::symlink_status(prefix, ignored))) {
            return prefix;
        }
    }
    return {};
}

} // namespace

// Open, New, Save and Drag send the paths they are given through here and go on with the resolved
// path it returns. An unusable path gives 400, one that leads out of the project folder 403.
std::string CWorkbench::InsideFolder(const std::string& path) const {
    if (path.empty()) {
        throw CApiError(400, "no path given");
    }
    // File calls take C strings and would stop at the null, so the path checked here and the path
    // opened would not be the same.
    if (path.find('\0') != std::string::npos) {
        throw CApiError(400, "the path holds a null character");
    }
    fs::path given(path);
    fs::path absolute = given.is_absolute() ? given : fs::path(settings.folder) / given;
    std::error_code error;
    // Symbolic links are followed as far as the path exists, so a link that leads out of the
    // folder is caught; the rest is taken lexically.
    fs::path resolved = fs::weakly_canonical(absolute, error);
    if (error) {
        resolved = absolute.lexically_normal();
    }
    // A link that leads nowhere yet stays in that form, and a file made through it would land
    // where it points: its target is followed too.
    for (int hops = 0;; ++hops) {
        // Each round replaces one such link by its target. With the folder /p and a link /p/out to
        // the missing /tmp/x, the path /p/out/a becomes /tmp/x/a and is refused below.
        fs::path link = DanglingLink(resolved);
        if (link.empty()) {
            break;
        }
        fs::path target = fs::read_symlink(link, error);
        // The bound ends a circle of links: 40 are followed, and the next one is refused.
        if (error || hops == 40) {
            throw CApiError(403, path + ": a symbolic link on the way cannot be followed");
        }
        fs::path rest = resolved.lexically_relative(link);
        // Joining with an absolute target replaces the left side, so absolute and relative targets
        // both come out right.
        fs::path next = link.parent_path() / target;
        // The rest is "." when the link is the last part of the path; then nothing is left to
        // append.
        if (rest != ".") {
            next /= rest;
        }
        resolved = fs::weakly_canonical(next, error);
        if (error) {
            resolved = next.lexically_normal();
        }
    }
    // Compares part by part and follows no links, so settings.folder has to be in resolved form as
    // well. With the folder /p, /p/a/b gives a/b and passes, while /q gives ../q and is refused. A
    // file named "..x" passes, because the whole first part is compared.
    fs::path relative = resolved.lexically_relative(settings.folder);
    if (relative.empty() || *relative.begin() == "..") {
        throw CApiError(403, path + ": lies outside the project folder " + settings.folder);
    }
    return resolved.string();
}

// Meant for display: unlike in InsideFolder, a path outside the folder is no error and comes back
// unchanged.
std::string CWorkbench::Relative(const std::string& absolute) const {
    fs::path relative = fs::path(absolute).lexically_relative(settings.folder);
    if (relative.empty() || *relative.begin() == "..") {
        return absolute;
    }
    return relative.string();
}

// ---- the document ----

navdovhost::CDocument& CWorkbench::Doc() const {
    // Calls that need a document reach it through this check, so they answer 404 instead of using
    // a null pointer.
    if (document == nullptr) {
        throw CApiError(404, "no document is open");
    }
    return *document;
}

// The pointer is good for the work at hand only. Whatever is to run again later keeps the handle
// and resolves it anew.
CDovXMLObj* CWorkbench::Resolve(std::int64_t handle) const {
    CDovXMLObj* object = handles.Resolve(handle, Doc().Root());
    if (object == nullptr) {
        throw CApiError(404, "unknown or stale handle " + std::to_string(handle) +
                                 ": the object is no longer in the document (reload its "
                                 "parent's children)");
    }
    return object;
}

// Gives handles to the holders first, from the root downwards, because a handle is made together
// with that of its parent. Each level looks for its holder anew, which is costly for many objects;
// HandleVia serves those. The result 0 means that the object is not in the document.
std::int64_t CWorkbench::HandleOf(CDovXMLObj* object) {
    CDovXMLConfig* root = Doc().Root();
    if (object == root) {
        return handles.Of(root, 0);
    }
    CDovXMLObj* holder = navdovhost::HolderOf(root, object);
    if (holder == nullptr) {
        return 0;
    }
    return handles.Of(object, HandleOf(holder));
}

// An empty path would name nothing to the core, so it is turned into a 404 here.
std::string CWorkbench::PathOf(CDovXMLObj* object) const {
    std::string path = navdovhost::PathOf(Doc().Root(), object);
    if (path.empty()) {
        throw CApiError(404, "the object is no longer in the document");
    }
    return path;
}

// Climbs to the root through the map and gives out handles on the way back. A 0 from a holder is
// passed down, so that no handle is made below an object that has none.
std::int64_t CWorkbench::HandleVia(CDovXMLObj* object, const HolderMap& holders) {
    CDovXMLConfig* root = Doc().Root();
    if (object == root) {
        return handles.Of(root, 0);
    }
    auto found = holders.find(object);
    if (found == holders.end()) {
        return HandleOf(object); // an item: found by a walk of its own
    }
    std::int64_t holder = HandleVia(found->second, holders);
    return holder != 0 ? handles.Of(object, holder) : 0;
}

json CWorkbench::MessagesJson(const std::vector<navdovhost::Message>& messages) {
    json out = json::array();
    // The holders of every container and aggregate, from one walk, for messages that name
    // objects: a walk per message would cost the document's size for each.
    HolderMap holders;
    bool walked = false;
    for (const navdovhost::Message& message : messages) {
        json entry = {{"text", message.text},
                      {"source", message.source == navdovhost::Source::PlugIn ? "plugin" : "host"}};
        if (!message.objectPath.empty() && document != nullptr) {
            navdovhost::Result found;
            navdovhost::ObjectRef ref =
                navdovhost::FindObject(document->Root(), message.objectPath, found);
            // A message whose path finds no object is still listed, with its text and source but
            // without a handle.
            if (ref.object != nullptr) {
                if (!walked) {
                    holders = Holders(document->Root());
                    walked = true;
                }
                entry["handle"] = HandleVia(ref.object, holders);
                entry["path"] = message.objectPath;
            }
        }
        out.push_back(entry);
    }
    return out;
}

json CWorkbench::Document() const {
    navdovhost::CDocument& doc = Doc();
    // Describing the document gives out handles and fills the stores of names, which a const
    // method may not do; the document itself is not changed.
    auto* self = const_cast<CWorkbench*>(this);
    CDovXMLConfig* root = doc.Root();
    bool changedOnDisk = false;
    struct stat now {};
    const navdovhost::FileStamp& stamp = doc.Stamp();
    if (::stat(doc.Path().c_str(), &now) == 0) {
        std::int64_t mtime =
            static_cast<std::int64_t>(now.st_mtim.tv_sec) * 1000000000 + now.st_mtim.tv_nsec;
        // Size and modification time are compared with what was noted for the file. A file that
        // has appeared since then counts as changed, and so does one that has vanished.
        changedOnDisk = !stamp.exists || static_cast<std::uint64_t>(now.st_size) != stamp.size ||
                        mtime != stamp.mtimeNs;
    } else {
        changedOnDisk = stamp.exists;
    }
    // A root without a name is shown under the schema's name, while the "name" field below keeps
    // what is stored.
    std::u16string rootName =
        root->Name().empty() ? std::u16string(navdov::schema::RootName) : root->Name();
    json warnings = json::array();
    if (doc.Incomplete()) {
        warnings.push_back("the file holds elements this program does not understand; the rest "
                           "of the file was not read, and the document cannot be saved");
    }
    return {{"path", Relative(doc.Path())},
            {"root", self->handles.Of(root, 0)},
            {"name", Narrow(root->Name())},
            {"displayName", plugIn->FriendlyName(rootName)},
            {"icon", self->Entry(root, self->handles.Of(root, 0))["icon"]},
            {"modified", revision != savedRevision || neverSaved},
            {"incomplete", doc.Incomplete()},
            {"changedOnDisk", changedOnDisk},
            {"revision", revision},
            {"canUndo", !undoSteps.empty()},
            {"canRedo", !redoSteps.empty()},
            {"undo", undoSteps.empty() ? "" : undoSteps.back()->label},
            {"redo", redoSteps.empty() ? "" : redoSteps.back()->label},
            {"messages", self->MessagesJson(lastMessages)},
            {"warnings", warnings}};
}

// The answer carries "unsaved", which tells this conflict from the other 409 answers: the caller
// can ask the user and repeat the call with discard.
void CWorkbench::RequireUnsavedConfirmed(bool discard) const {
    if (!discard && UnsavedDocument()) {
        throw CApiError(409, "the open document " + *UnsavedDocument() + " has unsaved changes",
                        {{"unsaved", true}});
    }
}

// These steps can no longer be redone, but they are moved aside instead of being destroyed; Drop
// empties the list together with the document.
void CWorkbench::RetireRedoSteps() {
    for (std::unique_ptr<CStep>& step : redoSteps) {
        retired.push_back(std::move(step));
    }
    redoSteps.clear();
}

// Does nothing without a document. Adopt and Unload pass false for notify: the first publishes an
// event of its own, and the second shuts everything down.
void CWorkbench::Drop(bool notify) {
    if (document == nullptr) {
        return;
    }
    handles.Clear();
    // The steps go before the document, because their records point at its objects.
    undoSteps.clear();
    redoSteps.clear();
    retired.clear();
    document.reset();
    handles.Clear();
    lastMessages.clear();
    // Raised and not set back, so that a number seen earlier cannot stand for another state.
    // Making both equal leaves the workbench without unsaved changes.
    ++revision;
    savedRevision = revision;
    neverSaved = false;
    if (notify) {
        events.Publish("document", json{{"closed", true}, {"revision", revision}}.dump());
    }
}

// Called once the new document is complete, so the old one is still open when opening or making
// another fails.
void CWorkbench::Adopt(std::unique_ptr<navdovhost::CDocument> opened, bool isNew) {
    Drop(false);
    document = std::move(opened);
    ++revision;
    savedRevision = revision;
    neverSaved = isNew;
    lastMessages = document->CheckMessages();
    events.Publish(
        "document",
        json{{"opened", true}, {"revision", revision}, {"path", Relative(document->Path())}}
            .dump());
}

json CWorkbench::Open(const std::string& path, bool discard) {
    // The path is checked before the question about unsaved changes, so nobody is asked to give up
    // edits for a path that cannot be used anyway.
    std::string absolute = InsideFolder(path);
    RequireUnsavedConfirmed(discard);
    navdovhost::Result result;
    navdovhost::OpenOptions options;
    options.label = Relative(absolute);
    std::unique_ptr<navdovhost::CDocument> opened =
        navdovhost::CDocument::Open(*plugIn, absolute, options, result);
    if (opened == nullptr) {
        throw CApiError(422, Join(result.messages));
    }
    Adopt(std::move(opened), false);
    json answer = Document();
    // Just the host's own messages become warnings; those from the plug-in are left out of this
    // list.
    for (const navdovhost::Message& message : result.messages) {
        if (message.source == navdovhost::Source::Host) {
            answer["warnings"].push_back(message.text);
        }
    }
    return answer;
}

json CWorkbench::New(const std::string& path, bool discard, bool overwrite) {
    std::string absolute = InsideFolder(path);
    RequireUnsavedConfirmed(discard);
    std::error_code error;
    // The "exists" flag lets the caller ask the user and repeat the call with overwrite.
    if (fs::exists(absolute, error) && !overwrite) {
        throw CApiError(409, Relative(absolute) + " exists", {{"exists", true}});
    }
    navdovhost::Result result;
    navdovhost::OpenOptions options;
    options.label = Relative(absolute);
    std::unique_ptr<navdovhost::CDocument> made =
        navdovhost::CDocument::New(*plugIn, absolute, options, result);
    if (made == nullptr) {
        throw CApiError(422, Join(result.messages));
    }
    // The user has agreed to replace the file, so what is on disk now is taken as known. Otherwise
    // the first save would find a file it does not expect.
    if (overwrite) {
        made->AcceptDiskState();
    }
    Adopt(std::move(made), true);
    return Document();
}

json CWorkbench::Save(const std::optional<std::string>& path, bool overwrite) {
    navdovhost::CDocument& doc = Doc();
    // Writing a document that was read in part would lose the rest of the file, so it is refused
    // whatever the caller asks for.
    if (doc.Incomplete()) {
        throw CApiError(409, Relative(doc.Path()) +
                                 ": not saved, since parts of the file were not read; the file "
                                 "was left as it was");
    }
    std::string previousPath = doc.Path();
    // What the old file held when it was read: a save under another name that fails goes back
    // to it, so that another program's change there is still noticed.
    navdovhost::FileStamp previousStamp = doc.Stamp();
    if (path) {
        std::string absolute = InsideFolder(*path);
        std::error_code error;
        // Saving over another existing file needs consent; the document's own file is looked at
        // further down, where changes made by others count.
        if (absolute != doc.Path() && fs::exists(absolute, error) && !overwrite) {
            throw CApiError(409, Relative(absolute) + " exists", {{"exists", true}});
        }
        if (absolute != doc.Path()) {
            // Save writes to the document's own path, so the new name has to be set before it and
            // taken back when it fails.
            doc.Retarget(absolute, Relative(absolute));
            overwrite = true; // the user chose the new name knowing what is there
        }
    }
    // With overwrite, the present state of the file is accepted. Without it, a file that another
    // program has changed stops the save before anything is written.
    if (overwrite) {
        doc.AcceptDiskState();
    } else if (doc.ChangedOnDisk()) {
        throw CApiError(409,
                        Relative(doc.Path()) + " was changed on disk since it was opened; save "
                                               "over it (overwrite) or reload it",
                        {{"changedOnDisk", true}});
    }
    boxes.clear();
    navdovhost::Result result = doc.Save();
    if (!result.Ok()) {
        if (doc.Path() != previousPath) {
            doc.Retarget(previousPath, Relative(previousPath), previousStamp);
        }
        throw CApiError(500, Join(result.messages));
    }
    // Set only after the file was written, so that a failed save leaves the document marked as
    // changed.
    savedRevision = revision;
    neverSaved = false;
    lastMessages = doc.CheckMessages();
    json messages = MessagesJson(lastMessages);
    events.Publish("document", json{{"revision", revision},
                                    {"saved", true},
                                    {"modified", false},
                                    {"path", Relative(doc.Path())}}
                                   .dump());
    events.Publish("messages", json{{"messages", messages}}.dump());
    return {{"saved", Relative(doc.Path())}, {"revision", revision}, {"messages", messages}};
}

json CWorkbench::Reload(bool discard) {
    // A copy of the path, because Open drops the document it comes from.
    std::string path = Doc().Path();
    return Open(path, discard);
}

json CWorkbench::Close(bool discard) {
    // Called for its check alone: without a document the answer is 404.
    Doc();
    RequireUnsavedConfirmed(discard);
    Drop(true);
    return {{"closed", true}};
}

// ---- the session and the plug-in ----

json CWorkbench::Session() const {
    json answer = {{"folder", settings.folder},
                   {"language", Language()},
                   {"document", nullptr},
                   {"window",
                    {{"left", window.left},
                     {"top", window.top},
                     {"right", window.right},
                     {"bottom", window.bottom}}}};
    // Without a document the field stays null; Document would throw a 404 and spoil the whole
    // answer.
    if (document != nullptr) {
        answer["document"] = Document();
    }
    return answer;
}

std::string CWorkbench::Language() const {
    // The language the plug-in speaks is that of the language library it was given:
    // navdovconfig.<language>.so.
    if (plugIn != nullptr && plugIn->Exports().GetResourceDllInstance != nullptr) {
        std::string file =
            fs::path(platform::GetModuleFileName(plugIn->Exports().GetResourceDllInstance()))
                .filename()
                .string();
        const std::string prefix = "navdovconfig.";
        const std::string suffix = ".so";
        // The name must be longer than prefix and suffix together, so that a language is left
        // between them. For navdovconfig.de.so, 18 characters less 13 and 3 leave the 2 of "de".
        // Any other name falls back to the settings.
        if (file.size() > prefix.size() + suffix.size() && file.rfind(prefix, 0) == 0 &&
            file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return file.substr(prefix.size(), file.size() - prefix.size() - suffix.size());
        }
    }
    return settings.plugIn.language;
}

// The rectangle is only remembered here; MainWindowRect returns the last one set.
json CWorkbench::SetWindow(const WindowRect& rect) {
    window = rect;
    return {{"window",
             {{"left", window.left},
              {"top", window.top},
              {"right", window.right},
              {"bottom", window.bottom}}}};
}

void CWorkbench::MainWindowRect(std::int32_t& left, std::int32_t& top, std::int32_t& right,
                                std::int32_t& bottom) {
    left = window.left;
    top = window.top;
    right = window.right;
    bottom = window.bottom;
}

// Does not wait for the user. The text is published and also kept in boxes, from which
// ThrowUnlessDone adds it to an error. Operations therefore empty boxes before they call the
// plug-in, or they would report the texts of an earlier one.
int CWorkbench::MessageBox(const navdovhost::Message& message, std::uint32_t style,
                           std::uint32_t /*helpId*/) {
    // The icon bits of a message-box style.
    const char* icon = "none";
    // The mask leaves out the button bits: a style of 0x31 gives 0x30, a warning.
    switch (style & 0xF0U) {
    case 0x10:
        icon = "error";
        break;
    case 0x20:
        icon = "question";
        break;
    case 0x30:
        icon = "warning";
        break;
    case 0x40:
        icon = "information";
        break;
    default:
        break;
    }
    std::string caption;
    if (plugIn != nullptr && plugIn->Exports().GetPlugInName != nullptr) {
        caption = Narrow(plugIn->Exports().GetPlugInName());
    }
    boxes.push_back(message.text);
    events.Publish("messagebox",
                   json{{"text", message.text}, {"caption", caption}, {"icon", icon}}.dump());
    return platform::IDOK; // the plug-in shows only boxes with an OK button
}

void CWorkbench::Beep(std::uint32_t type) {
    events.Publish("beep", json{{"type", type}}.dump());
}

json CWorkbench::PlugIn() const {
    navdovhost::PlugInInfo info = navdovhost::Describe(*plugIn);
    json version = json::object();
    for (const auto& [key, value] : info.version) {
        version[key] = value;
    }
    platform::Toolbar toolbar;
    json buttons = json::array();
    int width = 16;
    if (platform::DecodeToolbar(platform::AfxFindResource("PLUGINTOOLBAR", platform::RT_TOOLBAR),
                                toolbar)) {
        width = toolbar.buttonWidth;
        int image = 0;
        for (std::uint16_t id : toolbar.items) {
            // A separator has no picture, so the image number moves on for real buttons only: the
            // ids 7, 0, 9 get image 0, a separator and image 1.
            if (id == 0) {
                buttons.push_back({{"separator", true}});
                continue;
            }
            std::optional<std::u16string> tip = plugIn->LanguageString(id);
            std::string text = tip ? Narrow(*tip) : std::string();
            // A command's string is its status-bar text, then "\n" and its tool tip.
            std::size_t newline = text.find('\n');
            // From "Checks the file\nCheck" the status is "Checks the file" and the tool tip
            // "Check". Without a line break both get the whole text, because substr with npos runs
            // to the end.
            buttons.push_back(
                {{"command", id},
                 {"image", image++},
                 {"toolTip", newline == std::string::npos ? text : text.substr(newline + 1)},
                 {"status", text.substr(0, newline)}});
        }
    }
    json friendly = json::object();
    json tips = json::object();
    for (const char16_t* key :
         {u"Navigation Configuration", u"Node", u"Computer", u"Variables", u"Children",
          u"ComputerIncludeList", u"ComputerExcludeList", u"ScriptArguments", u"ActionType",
          u"Overlay", u"Script", u"NoAction", u"ScreenName", u"EntryPointName", u"Title",
          u"LineTwo", u"Description", u"TranslationFile"}) {
        friendly[Narrow(key)] = plugIn->FriendlyName(key);
        tips[Narrow(key)] = plugIn->ToolTip(key);
    }
    int count = 0;
    // The export is optional, and it may return null; both cases leave the count at 0.
    if (platform::CBitmap* strip = plugIn->Exports().GetImageList != nullptr
                                       ? plugIn->Exports().GetImageList()
                                       : nullptr) {
        // The pictures are square and stand side by side, so a strip of 96 by 16 holds 6. The
        // height is tested first because it is the divisor.
        if (strip->HasImage() && strip->Image().height > 0) {
            count = strip->Image().width / strip->Image().height;
        }
    }
    return {{"name", info.name},
            {"helpFile", info.helpFile},
            {"help", "/help/dovnav/index.html"},
            {"version", version},
            {"template", info.docTemplate},
            {"images",
             {{"types", "/api/plugin/images/types.png"},
              {"iconSize", 16},
              {"count", count},
              {"firstPlugInIcon", kFirstPlugInIcon}}},
            {"toolbar",
             {{"image", "/api/plugin/images/toolbar.png"},
              {"buttonSize", width},
              {"buttons", buttons}}},
            {"friendlyNames", friendly},
            {"toolTips", tips}};
}

Reply CWorkbench::TypeImages() const {
    platform::CBitmap* strip =
        plugIn->Exports().GetImageList != nullptr ? plugIn->Exports().GetImageList() : nullptr;
    if (strip == nullptr || !strip->HasImage()) {
        throw CApiError(404, "the plug-in has no image strip");
    }
    return {200, EncodePng(strip->Image(), kStripKeyColour), "image/png"};
}

// Uses the same resource name as the button list in PlugIn, but of the bitmap type. The image
// numbers given there count the pictures in this strip.
Reply CWorkbench::ToolbarImage() const {
    const platform::ResourceEntry* bar =
        platform::AfxFindResource("PLUGINTOOLBAR", platform::RT_BITMAP);
    platform::Bitmap image;
    if (bar == nullptr || !platform::DecodeBmp(bar->data, bar->size, image)) {
        throw CApiError(404, "the plug-in has no toolbar bitmap");
    }
    return {200, EncodePng(image, kStripKeyColour), "image/png"};
}

// ---- the tree and the grid ----

const std::string& CWorkbench::Friendly(const std::u16string& key) {
    // Asked of the plug-in once per key and then kept, because the entries of a level need the
    // same few names over and over. Tip works the same way.
    auto found = friendlyNames.find(key);
    if (found == friendlyNames.end()) {
        found = friendlyNames.emplace(key, plugIn->FriendlyName(key)).first;
    }
    return found->second;
}

const std::string& CWorkbench::Tip(const std::u16string& key) {
    auto found = toolTips.find(key);
    if (found == toolTips.end()) {
        found = toolTips.emplace(key, plugIn->ToolTip(key)).first;
    }
    return found->second;
}

namespace {

// Appends text as a JSON string. The tree's levels are written by hand: a level of a thousand
// nodes built as a JSON document first takes longer than the rest of the answer.
void AppendString(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        navdovhost::AppendJsonByte(out, c);
    }
    out += '"';
}

} // namespace

// Writes one tree entry as JSON text straight into out. Children uses it for whole levels, and
// Entry parses the same text, so it must stay a complete JSON object.
void CWorkbench::AppendEntry(std::string& out, CDovXMLObj* object, std::int64_t handle) {
    // Nodes and computers are shown under their own names. For other objects the name is a fixed
    // word of the schema, so the plug-in's friendly form is shown and the tool tip goes by the
    // name instead of the type.
    const bool named =
        IsType(object, navdov::schema::Node) || IsType(object, navdov::schema::Computer);
    std::u16string name = object->Name();
    // Concerns the display name and the tool tip; the "name" field is written from the stored
    // name, even when that is empty.
    if (dynamic_cast<CDovXMLConfig*>(object) != nullptr && name.empty()) {
        name = navdov::schema::RootName;
    }
    std::int32_t icon = 0;
    if (auto* container = dynamic_cast<CDovXMLContainer*>(object)) {
        icon = container->GetIcon();
    }
    // An icon of 0 means that the object has none of its own, so the plug-in is asked for that of
    // its type. An object without a type is looked up by its name.
    if (icon == 0 && plugIn->Exports().GetTypeIcon != nullptr) {
        icon = plugIn->Exports().GetTypeIcon(
            (object->Type().empty() ? object->Name() : object->Type()).c_str());
    }
    out += "{\"handle\":" + std::to_string(handle) + ",\"name\":";
    AppendString(out, Narrow(object->Name()));
    out += ",\"type\":";
    AppendString(out, Narrow(object->Type()));
    out += ",\"kind\":\"" + KindOf(object) + "\",\"displayName\":";
    AppendString(out, named ? Narrow(name) : Friendly(name));
    out += ",\"typeName\":";
    AppendString(out, Friendly(object->Type()));
    out += ",\"toolTip\":";
    AppendString(out, Tip(named ? object->Type() : name));
    out += ",\"icon\":" + std::to_string(icon);
    out += std::string(",\"hasChildren\":") + (HasTreeChildren(object) ? "true" : "false");
    out += std::string(",\"hidden\":") + (object->hidden ? "true" : "false") + "}";
}

// Takes the way through text so that a single entry and those of a level cannot differ. The cost
// of parsing falls only on calls for one object.
json CWorkbench::Entry(CDovXMLObj* object, std::int64_t handle) {
    std::string text;
    AppendEntry(text, object, handle);
    return json::parse(text);
}

// Gives each child a handle with this object as its parent, so a caller can go down the tree level
// by level.
Reply CWorkbench::Children(std::int64_t handle) {
    CDovXMLObj* object = Resolve(handle);
    std::string out = "{\"handle\":" + std::to_string(handle) + ",\"children\":[";
    bool first = true;
    for (CDovXMLObj* child : TreeChildren(object)) {
        if (!first) {
            out += ',';
        }
        first = false;
        AppendEntry(out, child, handles.Of(child, handle));
    }
    out += "]}";
    return {200, std::move(out), "application/json"};
}

json CWorkbench::Object(std::int64_t handle) {
    CDovXMLObj* object = Resolve(handle);
    navdovhost::ObjectView view = navdovhost::ShowObjectOf(Doc(), object, true);
    json answer = Entry(object, handle);
    CDovXMLObj* holder = handles.Resolve(handles.ParentOf(handle), Doc().Root());
    answer["parent"] = handles.ParentOf(handle);
    answer["canRename"] = plugIn->IsEnabled(cmd::Rename, object, nullptr);
    // Removal concerns an object inside its holder. Without a holder, as for the root, the answer
    // is false and the plug-in is not asked.
    answer["canRemove"] = holder != nullptr && plugIn->IsEnabled(cmd::Delete, holder, object);
    json attributes = json::array();
    for (const navdovhost::AttributeView& attribute : view.attributes) {
        CDovXMLItem* item = attribute.item;
        json choices = json::array();
        if (!item->Values().empty()) {
            std::string all = Narrow(item->Values());
            std::size_t start = 0;
            // Splits at commas and keeps empty parts: "a,b," gives "a", "b" and an empty choice.
            // The start may equal the length, which is how the last empty part is reached.
            while (start <= all.size()) {
                std::size_t end = all.find(',', start);
                std::string value =
                    all.substr(start, end == std::string::npos ? std::string::npos : end - start);
                choices.push_back(
                    {{"value", value}, {"displayName", plugIn->FriendlyName(Wide(value))}});
                if (end == std::string::npos) {
                    break;
                }
                start = end + 1;
            }
        }
        json font = nullptr;
        // A font item keeps the face as its value and the rest in fields of its own. For other
        // items "font" stays null.
        if (platform::EqualsNoCase(item->Type(), u"font")) {
            font = {{"face", Narrow(item->Value())},
                    {"height", Narrow(item->FontSize())},
                    {"weight", Narrow(item->FontWeight())},
                    {"italic", Narrow(item->FontItalic())},
                    {"charset", Narrow(item->FontCharset())}};
        }
        attributes.push_back({{"handle", handles.Of(item, handle)},
                              {"name", attribute.name},
                              {"displayName", attribute.display},
                              {"toolTip", attribute.tip},
                              {"type", attribute.type},
                              {"value", attribute.value},
                              {"displayValue", attribute.displayValue},
                              {"choices", choices},
                              {"min", Narrow(item->Min())},
                              {"max", Narrow(item->Max())},
                              {"filter", Narrow(item->Filter())},
                              {"hidden", attribute.hidden},
                              {"canRename", plugIn->IsEnabled(cmd::Rename, object, item)},
                              {"canRemove", plugIn->IsEnabled(cmd::Delete, object, item)},
                              {"font", font}});
    }
    answer["attributes"] = attributes;
    return answer;
}

json CWorkbench::Commands(std::optional<std::int64_t> context,
                          std::optional<std::int64_t> subject) {
    // Ends the call with 404 when no document is open, before any handle is looked at.
    Doc();
    CDovXMLObj* selected = context ? Resolve(*context) : Doc().Root();
    std::int64_t selectedHandle = context ? *context : handles.Of(Doc().Root(), 0);
    CDovXMLObj* item = subject ? Resolve(*subject) : nullptr;
    CDovXMLObj* holder = handles.Resolve(handles.ParentOf(selectedHandle), Doc().Root());
    // With an attribute chosen in the grid, the edit commands concern it inside its object;
    // otherwise the selected object inside its holder.
    CDovXMLObj* inside = item != nullptr ? selected : holder;
    CDovXMLObj* concerned = item != nullptr ? item : selected;
    auto enabled = [&](std::uint32_t command, CDovXMLObj* a, CDovXMLObj* b) {
        // A missing context, such as the holder of the root, simply disables the command.
        return a != nullptr && plugIn->IsEnabled(command, a, b);
    };
    // An attribute on the clipboard goes where attributes go, anything else into the list. Paste
    // chooses in the same way, so both must change together, or the command would be offered where
    // it is refused.
    CDovXMLObj* pasteTarget = clipboard == nullptr ? nullptr
                              : dynamic_cast<CDovXMLItem*>(clipboard.get()) != nullptr
                                  ? AttributesFor(selected)
                                  : ListFor(selected);
    json state = {
        {"delete", enabled(cmd::Delete, inside, concerned)},
        {"rename", item != nullptr ? enabled(cmd::Rename, selected, item)
                                   : enabled(cmd::Rename, selected, nullptr)},
        {"newObject", enabled(cmd::NewObject, ListFor(selected), nullptr)},
        {"newAttribute", enabled(cmd::NewAttribute, AttributesFor(selected), nullptr)},
        {"copy", enabled(cmd::Copy, inside, concerned)},
        {"cut", enabled(cmd::Cut, inside, concerned)},
        {"paste", clipboard != nullptr && enabled(cmd::Paste, pasteTarget, clipboard.get())},
        {"help", true},
        {"6001", enabled(cmd::Validate, selected, nullptr)},
        {"6002", enabled(cmd::MakeRelative, selected, nullptr)},
        {"6003", enabled(cmd::MakeAbsolute, selected, nullptr)},
        // The plug-in leaves the translation commands to the host: always there with a document.
        {"6004", true},
        {"6005", true},
    };
    return {{"context", context ? json(*context) : json(nullptr)},
            {"subject", subject ? json(*subject) : json(nullptr)},
            {"enabled", state},
            {"undo", !undoSteps.empty()},
            {"redo", !redoSteps.empty()}};
}

// ---- edits ----

void CWorkbench::RequireEnabled(std::uint32_t command, CDovXMLObj* context, CDovXMLObj* subject,
                                const char* what) const {
    // A null context is refused like a command that is not enabled. This stops cutting the root,
    // which has no holder.
    if (context == nullptr || !plugIn->IsEnabled(command, context, subject)) {
        throw CApiError(409, std::string("the plug-in does not allow to ") + what + " here");
    }
}

// Adds the texts of the boxes the plug-in showed during the operation, leaving out those the
// message already contains, so that no sentence appears twice. It relies on the caller having
// emptied boxes beforehand.
void CWorkbench::ThrowUnlessDone(const navdovhost::Result& result, int status) {
    if (result.Ok()) {
        return;
    }
    std::string text = Join(result.messages);
    for (const std::string& box : boxes) {
        if (text.find(box) == std::string::npos) {
            text += (text.empty() ? "" : "\n") + box;
        }
    }
    throw CApiError(status, text.empty() ? "refused" : text);
}

// Builds the common end of the answer and publishes the same facts. The revision has to be raised
// before the call, since both carry it.
json CWorkbench::Changed(std::vector<std::int64_t> changed, json answer) {
    // Sorting brings equal handles together, as unique needs it; then 0, which stands for no
    // object, is taken out: 5, 0, 5, 2 becomes 2, 5.
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    changed.erase(std::remove(changed.begin(), changed.end(), 0), changed.end());
    answer["revision"] = revision;
    answer["changed"] = changed;
    answer["undo"] = undoSteps.empty() ? "" : undoSteps.back()->label;
    answer["redo"] = redoSteps.empty() ? "" : redoSteps.back()->label;
    events.Publish("document", json{{"revision", revision},
                                    {"changed", changed},
                                    {"modified", revision != savedRevision || neverSaved},
                                    {"path", Relative(Doc().Path())}}
                                   .dump());
    return answer;
}

// Called after an edit has succeeded. The new edit ends the line of steps that could be redone,
// because they were made for a state that no longer follows from this one.
json CWorkbench::Commit(const std::string& label, navdovhost::Edit edit,
                        std::function<navdovhost::Edit()> again,
                        std::vector<std::int64_t> changed) {
    ++revision;
    RetireRedoSteps();
    auto step = std::make_unique<CStep>();
    step->label = label;
    step->undo = std::move(edit.undo);
    step->again = std::move(again);
    step->changed = changed;
    // An edit without a record cannot be taken back, so it raises the revision but adds no step.
    if (step->undo != nullptr) {
        undoSteps.push_back(std::move(step));
    }
    json answer = json::object();
    std::vector<navdovhost::Message> plugInMessages;
    // What the plug-in had to say about a successful edit is passed on; messages of the host are
    // left out.
    for (const navdovhost::Message& message : edit.result.messages) {
        if (message.source == navdovhost::Source::PlugIn) {
            plugInMessages.push_back(message);
        }
    }
    if (!plugInMessages.empty()) {
        answer["messages"] = MessagesJson(plugInMessages);
    }
    return Changed(std::move(changed), answer);
}

json CWorkbench::SetValue(std::int64_t handle, const std::optional<std::string>& name,
                          const std::string& value, const std::optional<FontFields>& font) {
    CDovXMLObj* object = Resolve(handle);
    std::int64_t ownerHandle = handle;
    std::string attribute;
    // An attribute is addressed either by its object and name or by its own handle. In the second
    // case the object is the parent of that handle.
    if (name) {
        attribute = *name;
    } else {
        if (dynamic_cast<CDovXMLItem*>(object) == nullptr) {
            throw CApiError(400, "name the attribute to set (\"name\")");
        }
        attribute = Narrow(object->Name());
        ownerHandle = handles.ParentOf(handle);
    }
    CDovXMLObj* owner = Resolve(ownerHandle);
    // The plug-in's reaction to a changed action also changes which attributes are hidden and
    // the node's icon: the record keeps the whole state of the one object.
    auto again = [this, ownerHandle, attribute, value, font] {
        // Runs now and again on each redo, so the object is resolved anew. The record is taken
        // before the value is set, because it has to hold the old state.
        CDovXMLObj* at = Resolve(ownerHandle);
        auto record = std::make_unique<CShallowUndo>(std::vector<CDovXMLObj*>{at});
        std::string label = at == Doc().Root() ? "/" : Narrow(at->Name());
        navdovhost::Edit edit = navdovhost::SetValueOf(Doc(), at, label, attribute, value);
        if (edit.result.Ok()) {
            auto* item = edit.result.objects.empty()
                             ? nullptr
                             : dynamic_cast<CDovXMLItem*>(edit.result.objects.front());
            // The font fields are written after the value and only for an item of the font type;
            // for others they are ignored.
            if (font && item != nullptr && platform::EqualsNoCase(item->Type(), u"font")) {
                item->SetFontSize(Wide(font->height).c_str());
                item->SetFontWeight(Wide(font->weight).c_str());
                item->SetFontItalic(Wide(font->italic).c_str());
                item->SetFontCharset(Wide(font->charset).c_str());
            }
            // Replaces the record that came with the edit: this one also covers the icon, the
            // hidden flags and the font fields written just above. A refused edit does not receive
            // it.
            edit.undo = std::move(record);
        }
        return edit;
    };
    boxes.clear();
    navdovhost::Edit edit = again();
    if (!edit.result.Ok()) {
        // A box shown during the try is taken as the sign that the plug-in itself refused the
        // value. The flag ends up in "refusedBy".
        bool byPlugIn = !boxes.empty();
        ThrowUnlessDoneAs(edit.result, byPlugIn);
    }
    json answer = Commit("Set " + attribute, std::move(edit), again, {ownerHandle});
    if (auto* container = dynamic_cast<CDovXMLContainer*>(owner)) {
        // The plug-in may have changed the icon in reply to the new value, so the present one is
        // sent along.
        answer["icon"] = container->GetIcon();
    }
    return answer;
}

json CWorkbench::Search(const std::string& text, std::size_t limit) {
    CDovXMLConfig* root = Doc().Root();
    auto lower = [](std::string value) {
        for (char& c : value) {
            // Folds ASCII letters only, so the bytes of other UTF-8 letters stay as they are and
            // have to match exactly.
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        return value;
    };
    const std::string wanted = lower(text);
    auto matches = [&](CDovXMLObj* object) {
        const bool named =
            IsType(object, navdov::schema::Node) || IsType(object, navdov::schema::Computer);
        std::vector<std::string> texts{Narrow(object->Name())};
        // Where the tree shows the friendly form of a name, a search has to find that form as well
        // as the stored one.
        if (!named) {
            texts.push_back(Friendly(object->Name()));
        }
        if (IsType(object, navdov::schema::Node)) {
            texts.push_back(Narrow(navdovhost::ItemValue(object, navdov::schema::Title)));
            texts.push_back(Narrow(navdovhost::ItemValue(object, navdov::schema::ScreenName)));
        }
        for (const std::string& each : texts) {
            if (lower(each).find(wanted) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    json hits = json::array();
    bool truncated = false;
    // Depth first in the tree's order, without recursion (a file may nest deeply); handles are
    // given only along the way to a hit.
    struct Level {
        // One object on the way down from the root, with the index of the child to visit next. The
        // stack of levels is thereby also the path to the current object.
        CDovXMLObj* object;
        std::vector<CDovXMLObj*> children;
        std::size_t next = 0;
    };
    std::vector<Level> way;
    // An empty text would match everything, so the walk is not started and there are no hits.
    if (!wanted.empty()) {
        way.push_back({root, TreeChildren(root)});
    }
    while (!way.empty() && !truncated) {
        Level& level = way.back();
        if (level.next == level.children.size()) {
            way.pop_back();
            continue;
        }
        // Read from level before the push below, which may move the elements of way and leave the
        // reference invalid.
        CDovXMLObj* object = level.children[level.next++];
        // Pushed before the test, so that the path of a hit includes the hit itself and its
        // children are visited in later rounds.
        way.push_back({object, TreeChildren(object)});
        if (!matches(object)) {
            continue;
        }
        // Tested when a further hit turns up: with a limit of 2, exactly two hits are not
        // truncated, and the third one sets the flag and ends the search.
        if (hits.size() >= limit) {
            truncated = true;
            break;
        }
        json path = json::array();
        std::int64_t parent = 0;
        // Each handle is made with the one before it as its parent, starting at the root with 0.
        // After the loop, parent holds the handle of the hit.
        for (const Level& step : way) {
            parent = handles.Of(step.object, parent);
            path.push_back(parent);
        }
        hits.push_back({{"handle", parent}, {"path", path}});
    }
    return {{"hits", hits}, {"truncated", truncated}};
}

// A failed call becomes 400 and a refused one 422; just the refusal is marked with who refused.
// The error is caught by reference, so the bare throw passes on the same object with the mark in
// it.
void CWorkbench::ThrowUnlessDoneAs(const navdovhost::Result& result, bool byPlugIn) {
    try {
        ThrowUnlessDone(result, result.status == navdovhost::Status::Failed ? 400 : 422);
    } catch (CApiError& error) {
        if (error.status == 422) {
            error.extra["refusedBy"] = byPlugIn ? "plugin" : "item";
        }
        throw;
    }
}

json CWorkbench::AddChild(std::int64_t handle, const std::string& name) {
    CDovXMLObj* object = Resolve(handle);
    CDovXMLObj* list = ListFor(object);
    RequireEnabled(cmd::NewObject, list, nullptr, "add an object");
    // The core names the place of a new node by the node (or the root), of a filter by its
    // list.
    const bool childList = dynamic_cast<CDovXMLAggregate*>(object) != nullptr &&
                           object->Name() == navdov::schema::Children;
    std::int64_t placeHandle = childList ? handles.ParentOf(handle) : handle;
    // The new object lies in the list and not directly in the selected node, so its handle needs
    // the list as its parent.
    std::int64_t listHandle = list == object ? handle : handles.Of(list, handle);
    // Shared by the first run and later redos. It is 0 until the first run gives the new object a
    // handle; a redo makes another object and binds the same handle to it, so that later steps
    // that use the handle still find it.
    auto created = std::make_shared<std::int64_t>(0);
    auto make = [this, placeHandle, listHandle, name, created]() {
        // The path is worked out at each run, since a redo has to name the place as it is then.
        navdovhost::Edit edit = navdovhost::AddObject(Doc(), PathOf(Resolve(placeHandle)), name);
        if (edit.result.Ok() && !edit.result.objects.empty()) {
            if (*created == 0) {
                *created = handles.Of(edit.result.objects.front(), listHandle);
            } else {
                handles.Rebind(*created, edit.result.objects.front(), listHandle);
            }
        }
        return edit;
    };
    boxes.clear();
    navdovhost::Edit edit = make();
    ThrowUnlessDone(edit.result, edit.result.status == navdovhost::Status::Failed ? 400 : 422);
    json answer = Commit("Add " + name, std::move(edit), make, {listHandle});
    answer["selected"] = *created;
    return answer;
}

json CWorkbench::AddAttribute(std::int64_t handle, const std::string& name,
                              const std::optional<std::string>& value) {
    CDovXMLObj* object = Resolve(handle);
    CDovXMLObj* target = AttributesFor(object);
    RequireEnabled(cmd::NewAttribute, target, nullptr, "add an attribute");
    // Where the node itself was chosen, the target is its Variables container, which gets a handle
    // below the node.
    std::int64_t targetHandle = target == object ? handle : handles.Of(target, handle);
    // A node's variables are added through the node.
    std::int64_t placeHandle =
        IsType(target, navdov::schema::Variables) && target != object ? handle : targetHandle;
    auto created = std::make_shared<std::int64_t>(0);
    auto make = [this, placeHandle, targetHandle, name, value, created]() {
        navdovhost::Edit edit =
            navdovhost::AddAttribute(Doc(), PathOf(Resolve(placeHandle)), name, value);
        if (edit.result.Ok() && !edit.result.objects.empty()) {
            if (*created == 0) {
                *created = handles.Of(edit.result.objects.front(), targetHandle);
            } else {
                handles.Rebind(*created, edit.result.objects.front(), targetHandle);
            }
        }
        return edit;
    };
    boxes.clear();
    navdovhost::Edit edit = make();
    ThrowUnlessDone(edit.result, edit.result.status == navdovhost::Status::Failed ? 400 : 422);
    // Both the holder of the new attribute and the object that was chosen are reported, since they
    // differ for a node.
    json answer = Commit("Add " + name, std::move(edit), make, {targetHandle, handle});
    answer["selected"] = *created;
    return answer;
}

json CWorkbench::Rename(std::int64_t handle, const std::string& name) {
    CDovXMLObj* object = Resolve(handle);
    std::int64_t parent = handles.ParentOf(handle);
    // For the redo: after an undo the object has its old name again, so its path must be built
    // afresh from the handle.
    auto make = [this, handle, name]() {
        return navdovhost::Rename(Doc(), PathOf(Resolve(handle)), name);
    };
    boxes.clear();
    navdovhost::Edit edit = navdovhost::Rename(Doc(), PathOf(object), name);
    ThrowUnlessDone(edit.result, edit.result.status == navdovhost::Status::Failed ? 400 : 409);
    // The parent is reported as well, because the list of its children shows the name.
    return Commit("Rename " + name, std::move(edit), make, {parent, handle});
}

json CWorkbench::Remove(std::int64_t handle) {
    CDovXMLObj* object = Resolve(handle);
    std::int64_t parent = handles.ParentOf(handle);
    // Taken before the removal, while the object is sure to be there.
    std::string label = "Remove " + Narrow(object->Name());
    // A redo needs the handle to find the object again after the undo; if it does not, Resolve
    // throws and Redo reports that the step cannot be repeated.
    auto make = [this, handle]() { return navdovhost::Remove(Doc(), PathOf(Resolve(handle))); };
    boxes.clear();
    navdovhost::Edit edit = navdovhost::Remove(Doc(), PathOf(object));
    ThrowUnlessDone(edit.result, edit.result.status == navdovhost::Status::Failed ? 400 : 409);
    json answer = Commit(label, std::move(edit), make, {parent});
    // The removed object can no longer be selected, so the selection moves to its parent.
    answer["selected"] = parent;
    return answer;
}

json CWorkbench::Move(std::int64_t handle, std::int64_t target, bool copy, bool check) {
    CDovXMLObj* object = Resolve(handle);
    CDovXMLObj* to = Resolve(target);
    if (check) {
        // Tried and taken back at once: the plug-in's and the core's rules decide, as for the
        // real move, at the cost of the move.
        navdovhost::Edit trial = navdovhost::CopyTo(Doc(), PathOf(object), PathOf(to), !copy);
        // A trial leaves no step, no new revision and no event. The answer is noted before the
        // undo, and the reason for a refusal is given as text.
        json answer = {{"allowed", trial.result.Ok()}};
        if (trial.undo != nullptr) {
            trial.undo->Undo(Doc());
        }
        if (!trial.result.Ok()) {
            answer["reason"] = Join(trial.result.messages);
        }
        return answer;
    }
    std::int64_t from = handles.ParentOf(handle);
    std::int64_t listHandle = ListFor(to) == to ? target : handles.Of(ListFor(to), target);
    // A move keeps the handle of the object, which is bound to its new place. A copy starts with 0
    // and gets a handle of its own in the first run, which a redo then uses again.
    auto moved = std::make_shared<std::int64_t>(copy ? 0 : handle);
    auto make = [this, handle, target, copy, listHandle, moved]() {
        navdovhost::Edit edit =
            navdovhost::CopyTo(Doc(), PathOf(Resolve(handle)), PathOf(Resolve(target)), !copy);
        if (edit.result.Ok() && !edit.result.objects.empty()) {
            CDovXMLObj* result = edit.result.objects.front();
            if (*moved == 0) {
                *moved = handles.Of(result, listHandle);
            } else {
                handles.Rebind(*moved, result, listHandle);
            }
        }
        return edit;
    };
    boxes.clear();
    std::string label = (copy ? "Copy " : "Move ") + Narrow(object->Name());
    navdovhost::Edit edit = make();
    ThrowUnlessDone(edit.result, edit.result.status == navdovhost::Status::Failed ? 400 : 409);
    // The old parent loses the object and the list gains it, so both are reported along with the
    // target.
    json answer = Commit(label, std::move(edit), make, {from, target, listHandle});
    answer["selected"] = *moved;
    return answer;
}

json CWorkbench::ClipboardCopy(std::int64_t handle, bool cut) {
    CDovXMLObj* object = Resolve(handle);
    CDovXMLObj* holder = handles.Resolve(handles.ParentOf(handle), Doc().Root());
    // Asked in terms of the holder, as for the menu state. The root has none and is therefore
    // refused.
    RequireEnabled(cut ? cmd::Cut : cmd::Copy, holder, object, cut ? "cut this" : "copy this");
    // Cloned before the removal, so the clipboard has an object of its own that does not depend on
    // the document or its undo steps.
    std::unique_ptr<CDovXMLObj> copied(object->Clone());
    if (copied == nullptr) {
        throw CApiError(500, "the object could not be copied");
    }
    json answer;
    if (cut) {
        answer = Remove(handle);
    }
    // Replaced as the last step: when the cut is refused, Remove throws and the earlier content of
    // the clipboard is kept.
    clipboard = std::move(copied);
    answer["clipboard"] = {{"name", Narrow(clipboard->Name())},
                           {"type", Narrow(clipboard->Type())}};
    return answer;
}

json CWorkbench::Paste(std::int64_t target) {
    if (clipboard == nullptr) {
        throw CApiError(409, "the clipboard is empty");
    }
    CDovXMLObj* object = Resolve(target);
    const bool isItem = dynamic_cast<CDovXMLItem*>(clipboard.get()) != nullptr;
    CDovXMLObj* place = isItem ? AttributesFor(object) : ListFor(object);
    RequireEnabled(cmd::Paste, place, clipboard.get(), "paste this here");
    std::int64_t placeHandle = place == object ? target : handles.Of(place, target);
    // The step keeps a copy of its own, since the clipboard may hold something else by the time of
    // a redo. It is shared because std::function needs a callable that can be copied, which a
    // unique_ptr inside would prevent.
    std::shared_ptr<CDovXMLObj> source(clipboard->Clone());
    if (source == nullptr) {
        throw CApiError(500, "the clipboard could not be copied");
    }
    auto created = std::make_shared<std::int64_t>(0);
    auto make = [this, placeHandle, source, isItem, created]() {
        navdovhost::Edit edit;
        CDovXMLObj* into = Resolve(placeHandle);
        // Attributes are found by name within their container, so a second one of the same name is
        // refused, before anything has been changed.
        if (isItem && dynamic_cast<CDovXMLContainer*>(into) != nullptr &&
            dynamic_cast<CDovXMLContainer*>(into)->FindItem(source->Name().c_str()) != nullptr) {
            edit.result = navdovhost::Outcome(navdovhost::Status::Refused,
                                              "an attribute named " + Narrow(source->Name()) +
                                                  " is there already");
            return edit;
        }
        // Recorded before the object is added, so that the undo can tell the new member from the
        // old ones.
        auto undo = std::make_unique<CShallowUndo>(std::vector<CDovXMLObj*>{into});
        // Each run puts in a fresh clone, and source itself stays out of the document, ready for
        // the next redo.
        CDovXMLObj* copy = source->Clone();
        if (copy == nullptr) {
            edit.result = navdovhost::Outcome(navdovhost::Status::Failed, "out of memory");
            return edit;
        }
        if (isItem) {
            into->AddItem(copy);
        } else {
            into->AddContainer(copy);
        }
        edit.result.objects.push_back(copy);
        edit.undo = std::move(undo);
        if (*created == 0) {
            *created = handles.Of(copy, placeHandle);
        } else {
            handles.Rebind(*created, copy, placeHandle);
        }
        return edit;
    };
    boxes.clear();
    navdovhost::Edit edit = make();
    ThrowUnlessDone(edit.result, edit.result.status == navdovhost::Status::Failed ? 500 : 409);
    json answer =
        Commit("Paste " + Narrow(source->Name()), std::move(edit), make, {placeHandle, target});
    answer["selected"] = *created;
    return answer;
}

// Takes back the newest step and moves it to the redo list. The revision goes up here too, because
// the document is different from what was last reported.
json CWorkbench::Undo() {
    Doc();
    if (undoSteps.empty()) {
        throw CApiError(409, "nothing to undo");
    }
    std::unique_ptr<CStep> step = std::move(undoSteps.back());
    undoSteps.pop_back();
    CDovXMLConfig* rootBefore = Doc().Root();
    navdovhost::Result result = step->undo->Undo(Doc());
    // The record is used up; a redo runs the edit again and receives a new one.
    step->undo.reset();
    ++revision;
    std::vector<std::int64_t> changed = step->changed;
    redoSteps.push_back(std::move(step));
    json answer = json::object();
    // A record may put another root in place. The handles then belong to a tree that is no longer
    // the document, so they are cleared, and "tree" tells the caller to load everything again from
    // the new root.
    if (Doc().Root() != rootBefore) {
        handles.Clear();
        answer["tree"] = true;
        answer["root"] = handles.Of(Doc().Root(), 0);
    }
    // After an incomplete undo the document may not be in the state from which the later steps
    // started. They can no longer be redone, and that includes this one, which was added just
    // above.
    if (!result.Ok()) {
        RetireRedoSteps();
        answer["warning"] = Join(result.messages);
    }
    return Changed(changed, answer);
}

// Runs the edit of the step again instead of restoring a stored state, so it can be refused like a
// new edit.
json CWorkbench::Redo() {
    Doc();
    if (redoSteps.empty()) {
        throw CApiError(409, "nothing to redo");
    }
    std::unique_ptr<CStep> step = std::move(redoSteps.back());
    redoSteps.pop_back();
    CDovXMLConfig* rootBefore = Doc().Root();
    navdovhost::Edit edit;
    try {
        // Throws when a handle of the step no longer leads to an object.
        edit = step->again();
    } catch (const CApiError& error) {
        // The step is already off the list, so it is retired by itself; the remaining ones were
        // built upon it and follow.
        retired.push_back(std::move(step));
        RetireRedoSteps();
        throw CApiError(409, std::string("cannot redo: ") + error.what());
    }
    // A step needs a record to go back to the undo list, so an edit that brings none ends the redo
    // as well.
    if (!edit.result.Ok() || edit.undo == nullptr) {
        retired.push_back(std::move(step));
        RetireRedoSteps();
        throw CApiError(409, "cannot redo: " + Join(edit.result.messages));
    }
    step->undo = std::move(edit.undo);
    ++revision;
    std::vector<std::int64_t> changed = step->changed;
    undoSteps.push_back(std::move(step));
    json answer = json::object();
    if (Doc().Root() != rootBefore) {
        handles.Clear();
        answer["tree"] = true;
        answer["root"] = handles.Of(Doc().Root(), 0);
    }
    return Changed(changed, answer);
}

// ---- commands ----

json CWorkbench::Command(std::uint32_t command, std::optional<std::int64_t> selected) {
    // Handled before the document is asked for, so that help works with none open.
    if (command == cmd::Help) {
        boxes.clear();
        plugIn->Command(cmd::Help, nullptr, nullptr, nullptr);
        return {{"command", command}, {"help", "/help/dovnav/index.html"}};
    }
    navdovhost::CDocument& doc = Doc();
    CDovXMLConfig* root = doc.Root();
    std::int64_t selectedHandle = selected ? *selected : handles.Of(root, 0);
    CDovXMLObj* object = Resolve(selectedHandle);
    boxes.clear();
    switch (command) {
    case cmd::Validate: {
        // The object selected decides whether the command is allowed; the messages are then read
        // for the whole tree from the root. The revision is not raised, because a check counts as
        // no edit.
        RequireEnabled(command, object, nullptr, "validate this");
        int result = plugIn->Command(command, root, object);
        lastMessages = plugIn->ErrorMessages(root);
        json messages = MessagesJson(lastMessages);
        events.Publish("messages", json{{"messages", messages}}.dump());
        return {{"command", command},
                {"result", result},
                {"revision", revision},
                {"changed", json::array()},
                {"messages", messages}};
    }
    case cmd::MakeRelative:
    case cmd::MakeAbsolute: {
        // The selection matters for the permission only: the paths are rewritten throughout the
        // document.
        RequireEnabled(command, object, nullptr, "rewrite the paths");
        const bool relative = command == cmd::MakeRelative;
        auto make = [this, relative]() { return navdovhost::RewritePaths(Doc(), relative); };
        navdovhost::Edit edit = make();
        ThrowUnlessDone(edit.result, 422);
        json answer = Commit(relative ? "Make paths relative" : "Make paths absolute",
                             std::move(edit), make, {});
        // No single objects are reported as changed, so "tree" asks the caller to load the tree
        // again from the root.
        answer["command"] = command;
        answer["tree"] = true;
        answer["root"] = handles.Of(Doc().Root(), 0);
        return answer;
    }
    case cmd::UpdateTranslation:
    case cmd::EditTranslation: {
        // The plug-in is called without asking whether the command is enabled, in line with
        // Commands, which shows both as available whenever a document is open.
        int result = plugIn->Command(command, root, object);
        json answer = {{"command", command}, {"result", result}};
        if (command == cmd::UpdateTranslation) {
            std::u16string file = navdovhost::ItemValue(root, navdov::schema::TranslationFile);
            if (!file.empty()) {
                fs::path path(platform::WideToNarrow(std::u16string_view(file)));
                for (char& c : const_cast<std::string&>(path.native())) {
                    c = c == '\\' ? '/' : c;
                }
                // A relative file name is meant from the folder of the document, not from the
                // directory the process runs in.
                if (path.is_relative()) {
                    path = fs::path(doc.Path()).parent_path() / path;
                }
                answer["file"] = Relative(path.lexically_normal().string());
            }
        }
        return answer;
    }
    default:
        throw CApiError(404, "no such command: " + std::to_string(command));
    }
}

// ---- the checks beyond the plug-in's ----

json CWorkbench::Check(std::optional<std::int64_t> selected,
                       const std::vector<std::string>& languages) {
    // Runs the plug-in's own validation first and then the stricter checks of the core, and
    // returns both in one list with a report on the translations.
    navdovhost::CDocument& doc = Doc();
    CDovXMLConfig* root = doc.Root();
    CDovXMLObj* object = Resolve(selected ? *selected : handles.Of(root, 0));
    boxes.clear();
    RequireEnabled(cmd::Validate, object, nullptr, "validate this");
    int result = plugIn->Command(cmd::Validate, root, object);
    lastMessages = plugIn->ErrorMessages(root);
    json messages = MessagesJson(lastMessages);
    auto stringId = [](unsigned id) { return id != 0 ? json(id) : json(); };
    // MessagesJson makes one entry per message in the same order, so the index fits both lists. A
    // stringId of 0 means none and becomes null.
    for (std::size_t i = 0; i < lastMessages.size(); ++i) {
        messages[i]["stringId"] = stringId(lastMessages[i].stringId);
        messages[i]["attribute"] = nullptr;
    }
    // The findings name their objects directly: an object with an empty name has a handle
    // although no path reaches it.
    HolderMap holders = Holders(root);
    std::vector<std::string> attributes;
    navdovhost::Result strict = navdovhost::CheckStrictly(doc, attributes);
    for (std::size_t i = 0; i < strict.messages.size(); ++i) {
        const navdovhost::Message& message = strict.messages[i];
        json entry = {{"text", message.text},
                      {"source", "host"},
                      {"stringId", stringId(message.stringId)},
                      {"path", message.objectPath},
                      {"attribute", attributes[i].empty() ? json() : json(attributes[i])}};
        // The list of objects may be shorter than the list of messages, and an entry may be null;
        // such a finding is listed without a handle.
        CDovXMLObj* named = i < strict.objects.size() ? strict.objects[i] : nullptr;
        std::int64_t handle = named != nullptr ? HandleVia(named, holders) : 0;
        if (handle != 0) {
            entry["handle"] = handle;
        }
        messages.push_back(std::move(entry));
    }
    // The strict findings go into this answer and the event but not into lastMessages, so Document
    // goes on to report the plug-in's messages alone.
    json answer = {{"result", result},
                   {"revision", revision},
                   {"messages", messages},
                   {"translations", Coverage(languages, holders)}};
    events.Publish("messages", json{{"messages", messages}}.dump());
    return answer;
}

json CWorkbench::Coverage(const std::vector<std::string>& languages, const HolderMap& holders) {
    navdovhost::CDocument& doc = Doc();
    std::string file = navdovhost::TranslationFilePath(doc);
    // A document that names no translation file has no coverage, and the answer is null and not an
    // error.
    if (file.empty()) {
        return nullptr;
    }
    json out = {{"file", Relative(file)}};
    navdovhost::TranslationCoverage coverage;
    navdovhost::Result checked = navdovhost::CheckTranslationFile(doc, languages, coverage);
    // The error is put beside the file name instead of being thrown, so that the other findings of
    // Check still reach the caller.
    if (checked.status == navdovhost::Status::Failed) {
        out["error"] = Join(checked.messages);
        return out;
    }
    // The nodes that show each untranslated text, in the order of the tree; handles are given
    // out for those nodes only.
    std::unordered_map<std::string, json> shownBy;
    for (const navdovhost::TranslationCoverage::Language& language : coverage.languages) {
        for (const std::string& text : language.untranslated) {
            // A text missing in several languages keeps a single list of nodes, since emplace
            // leaves an existing entry alone. The walk below then fills it once for all of them.
            shownBy.emplace(text, json::array());
        }
    }
    if (!shownBy.empty()) {
        navdovhost::WalkWithPaths(doc.Root(),
                                  [&](CDovXMLObj* each, CDovXMLObj*, const std::string& path) {
                                      auto* node = dynamic_cast<CDovXMLContainer*>(each);
                                      if (node == nullptr || !IsType(node, navdov::schema::Node)) {
                                          return true;
                                      }
                                      std::int64_t handle = 0;
                                      for (const std::string& text : navdovhost::TextsOf(*node)) {
                                          auto found = shownBy.find(text);
                                          if (found == shownBy.end()) {
                                              continue;
                                          }
                                          // Worked out at the first text that is wanted and used
                                          // again for the other texts of the same node. Nodes that
                                          // show no such text get no handle.
                                          handle = handle != 0 ? handle : HandleVia(node, holders);
                                          json& nodes = found->second;
                                          // A node that shows the same text twice is listed once.
                                          // Its entries for a text can only follow each other
                                          // directly, so a look at the last one is enough.
                                          if (nodes.empty() || nodes.back()["handle"] != handle) {
                                              nodes.push_back({{"handle", handle}, {"path", path}});
                                          }
                                      }
                                      return true;
                                  });
    }
    // The number of texts belongs to the document, so it is the same for each language and is
    // counted once.
    std::size_t texts = navdovhost::NodeTexts(*doc.Root()).size();
    json perLanguage = json::array();
    for (const navdovhost::TranslationCoverage::Language& language : coverage.languages) {
        json untranslated = json::array();
        for (const std::string& text : language.untranslated) {
            untranslated.push_back({{"text", text}, {"objects", shownBy[text]}});
        }
        perLanguage.push_back(
            {{"language", language.name}, {"texts", texts}, {"untranslated", untranslated}});
    }
    out["languages"] = perLanguage;
    out["unused"] = coverage.unused;
    return out;
}

// Serves both the hovering and the drop itself: with drop false it just reports the effect the
// plug-in would allow.
json CWorkbench::Drag(std::int64_t target, const std::vector<std::string>& files, bool fromPane,
                      std::uint32_t keyState, bool drop) {
    CDovXMLObj* object = Resolve(target);
    std::vector<std::u16string> dropped;
    // Files dragged from the screen browser are taken from the pane, whatever the caller sent.
    // Others have to lie inside the project folder, which InsideFolder checks one by one.
    if (fromPane) {
        dropped = pane != nullptr ? pane->DraggedFiles() : std::vector<std::u16string>();
        if (dropped.empty()) {
            throw CApiError(409, "nothing is being dragged from the screen browser");
        }
    } else {
        for (const std::string& file : files) {
            dropped.push_back(Wide(InsideFolder(file)));
        }
        if (dropped.empty()) {
            throw CApiError(400, "no files to drop");
        }
    }
    navdovhost::CFileDragData data(dropped);
    auto onDrag = plugIn->Exports().OnDrag;
    if (onDrag == nullptr) {
        throw CApiError(409, "the plug-in takes no drops");
    }
    boxes.clear();
    // An effect of 0 means that the plug-in does not accept the files here. It is returned as a
    // plain answer, and nothing is changed.
    int effect = onDrag(&data, keyState, object);
    if (!drop || effect == 0) {
        return {{"effect", effect}};
    }
    // The drop makes nodes in the list the target stands for, or sets the target's screen.
    CDovXMLObj* list = ListFor(object);
    std::int64_t listHandle = list == object ? target : handles.Of(list, target);
    std::int64_t holderHandle = handles.ParentOf(target);
    // Copied for the step, because the dragged list and the drag data end with this call while a
    // redo may come much later.
    std::vector<std::string> paths;
    paths.reserve(dropped.size());
    for (const std::u16string& file : dropped) {
        paths.push_back(Narrow(file));
    }
    // The handles of the nodes made, in their order. They are shared between runs in the same way
    // as the single handle in AddChild.
    auto made = std::make_shared<std::vector<std::int64_t>>();
    auto make = [this, target, listHandle, paths, made]() {
        navdovhost::Edit edit = navdovhost::Drop(Doc(), PathOf(Resolve(target)), paths);
        if (!edit.result.Ok()) {
            return edit;
        }
        CDovXMLObj* into = Resolve(listHandle);
        std::size_t index = 0;
        for (CDovXMLObj* node : edit.result.objects) {
            if (!HoldsDirectly(into, node)) {
                continue; // the target whose screen was set
            }
            // On a redo the handles exist already and are bound to the new nodes by position: with
            // two handles and three nodes, the third node gets a new one.
            if (index < made->size()) {
                handles.Rebind((*made)[index], node, listHandle);
            } else {
                made->push_back(handles.Of(node, listHandle));
            }
            ++index;
        }
        return edit;
    };
    navdovhost::Edit edit = make();
    // A drop that is refused at this point is answered like one the plug-in does not accept, with
    // the effect 0 and no error.
    if (!edit.result.Ok() || edit.undo == nullptr) {
        return {{"effect", 0}};
    }
    // The parent of the target is reported too, since a drop may set the target's own screen and
    // so change how it is shown there.
    json answer = Commit("Drop", std::move(edit), make, {listHandle, target, holderHandle});
    answer["effect"] = effect;
    // Empty when the drop only set a screen; otherwise the first new node becomes the selection.
    if (!made->empty()) {
        answer["selected"] = made->front();
    }
    return answer;
}

void CWorkbench::OnMainWindowMessage(platform::UINT message, platform::WPARAM /*wParam*/,
                                     platform::LPARAM /*lParam*/) {
    // Only a change of size concerns the pane. It is null before Load and after Unload, when a
    // message may still arrive.
    if (message == platform::WM_SIZE && pane != nullptr) {
        pane->Notice();
    }
}

} // namespace workbench
