// The verbs that read: validate, tree, show, info and help. Each builds its view through the
// host core and prints it, as text or, with --json, as one JSON document.
#include "Verbs.h"
#include "navdovconfig/Ids.h"
#include "navdovhost/ObjectPath.h"
#include "navdovhost/Views.h"
#include "platform/fileio.h"
#include "platform/resource.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace fs = std::filesystem;

namespace navdov {

using navdovhost::CDocument;

// ---- validate ----

ExitCode RunValidate(CContext& context, const ValidateArgs& args) {
    const std::vector<std::string>& files = args.files;
    // Each open moves the current directory to its file's folder: fix every path first.
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const std::string& file : files) {
        paths.push_back(file == "-" ? file : navdovhost::AbsolutePath(file));
    }
    // Called once and outside the try below, so a plug-in failure ends the whole run instead of
    // marking each file as unreadable.
    context.PlugIn();
    ExitCode result = ExitCode::Ok;
    Json report = Json::array();
    int valid = 0;
    int withProblems = 0;
    int unreadable = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& file = files[i];
        Json entry;
        entry["file"] = file;
        // A failure of one file is caught for that file alone, so the others are still checked.
        // The document lives inside the try and is destroyed before the next one is opened.
        try {
            Result opened;
            std::unique_ptr<CDocument> document = context.View(paths[i], opened, file);
            ValidateExtras extras = CheckFurther(*document, args, opened);
            bool ok = opened.status == Status::Ok;
            entry["status"] = ok ? "valid" : "problems";
            entry["messages"] = MessagesJson(opened);
            if (args.strict) {
                // extras.attributes runs parallel to the messages: element m belongs to message m,
                // so neither may be sorted or filtered on its own. An empty name becomes JSON
                // null, which marks a message without an attribute.
                for (std::size_t m = 0; m < extras.attributes.size(); ++m) {
                    const std::string& attribute = extras.attributes[m];
                    entry["messages"][m]["attribute"] =
                        attribute.empty() ? Json() : Json(attribute);
                }
            }
            if (args.unusedScreens) {
                // Present only when asked for, so an empty list means that no unused screens were
                // found, and a missing key that the check was not requested.
                entry["unusedScreens"] = extras.unusedScreens;
            }
            if (!context.json) {
                // One write for all the lines: a file may have a message for every node.
                std::string lines;
                for (const navdovhost::Message& message : opened.messages) {
                    // A host message without a string id is printed bare; the other lines get the
                    // file name in front, so that the output of several files can be told apart.
                    bool aboutFile =
                        message.source != navdovhost::Source::Host || message.stringId != 0;
                    if (aboutFile) {
                        lines.append(file).append(": ");
                    }
                    lines.append(message.text).append("\n");
                }
                std::cerr << lines;
                for (const std::string& screen : extras.unusedScreens) {
                    std::cout << file << ": no node opens " << screen << '\n';
                }
                std::size_t count = opened.messages.size();
                std::cout << file << ": "
                          << (ok ? std::string("valid")
                                 : std::to_string(count) + (count == 1 ? " problem" : " problems"))
                          << '\n';
            }
            (ok ? valid : withProblems)++;
            result = Worse(result, ok ? ExitCode::Ok : ExitCode::Problems);
        } catch (const CFailure& failure) {
            ++unreadable;
            entry["status"] = "unreadable";
            entry["error"] = failure.what();
            // The failure is wrapped as an outcome, so that messages has the same form for an
            // unreadable file as for a checked one; error keeps the bare text.
            entry["messages"] = MessagesJson(navdovhost::Outcome(Status::Failed, failure.what()));
            if (!context.json) {
                Message(failure.what());
                std::cout << file << ": not checked\n";
            }
            result = Worse(result, failure.Code());
        }
        report.push_back(entry);
    }
    if (context.json) {
        Json out;
        out["version"] = kJsonVersion;
        out["files"] = report;
        out["summary"] = {{"valid", valid}, {"problems", withProblems}, {"unreadable", unreadable}};
        out["exitCode"] = static_cast<int>(result);
        PrintJson(out);
    } else if (files.size() > 1) {
        std::cout << files.size() << " files: " << valid << " valid, " << withProblems
                  << " with problems, " << unreadable << " not readable\n";
    }
    return result;
}

// ---- tree ----

namespace {

using navdovhost::TreeEntry;

// The entry's name as its path names it below the path above it: escaped, with its index
// among namesakes, so that each line shows how to reach it.
std::string_view Segment(const TreeEntry& entry, std::string_view above) {
    // With above "Main", the path "Main/Pump" gives "Pump": the character at index 4 is the slash
    // and the rest starts at 5. The slash test keeps "Main2/Pump" from matching, and the size test
    // asks for at least one character after it. Otherwise the whole path is returned. The view
    // points into entry.path and must not outlive the entry.
    const std::string& path = entry.path;
    if (!above.empty() && path.size() > above.size() + 1 && path[above.size()] == '/' &&
        path.compare(0, above.size(), above) == 0) {
        return std::string_view(path).substr(above.size() + 1);
    }
    // A walk for lines leaves the name out; only an empty name makes an empty path.
    return path.empty() ? std::string_view() : std::string_view(path);
}

// Appends the pieces to the text, which grows once for all of them: a line of the tree is
// many short pieces.
void AppendPieces(std::string& text, std::initializer_list<std::string_view> pieces) {
    // The pieces must not point into text itself, because the resize below may move its storage
    // and leave them dangling.
    std::size_t at = text.size();
    std::size_t size = at;
    for (const std::string_view piece : pieces) {
        size += piece.size();
    }
    text.resize(size);
    for (const std::string_view piece : pieces) {
        // A default string_view has a null data pointer, which memcpy must not be given even for
        // zero bytes; Describe passes such views when nothing follows the display name.
        if (!piece.empty()) {
            std::memcpy(text.data() + at, piece.data(), piece.size());
            at += piece.size();
        }
    }
}

// Writes the tree as lines, one per entry, into a buffer that goes out in large blocks.
class CTreeLines : public navdovhost::ITreeVisitor {
public:
    explicit CTreeLines(COutput& to) : out(to) {}

    // Writes the entry's own line with the indent of its level, then lengthens the indent for
    // whatever is entered below it. Leave undoes exactly this, so each Enter needs its Leave, for
    // parts as well as for nodes.
    void Enter(const TreeEntry& entry, const TreeEntry* parent, bool last) override {
        std::string& line = out.Buffer();
        const std::string_view branch = last ? "└── " : "├── ";
        AppendPieces(line, {indent, branch});
        Describe(line, entry, parent != nullptr ? std::string_view(parent->path) : "");
        line += '\n';
        out.Written();
        // The length is stored, not computed from the level, because the two kinds of indent
        // differ in bytes: the four blanks take 4, the bar with three blanks takes 6 in UTF-8.
        // Below a last entry and then one with siblings to come, the lengths are 4 and 10.
        depths.push_back(indent.size());
        indent += last ? std::string_view("    ") : std::string_view("│   ");
    }
    void Leave(const TreeEntry&) override {
        indent.resize(depths.back());
        depths.pop_back();
    }

private:
    const std::string& Icon(const TreeEntry& entry) {
        // The test for an empty name forces the first lookup even when the first icon is 0, the
        // value iconShown starts with.
        if (entry.icon != iconShown || iconName.empty()) {
            iconName = navdovhost::IconName(entry.icon);
            iconShown = entry.icon;
        }
        return iconName;
    }

    // The line of an entry between its branch and its end.
    void Describe(std::string& line, const TreeEntry& entry, std::string_view above) {
        const std::string& icon = Icon(entry);
        switch (entry.kind) {
        case TreeEntry::Kind::Node: {
            // The line of most entries, appended in one piece.
            std::string_view display = entry.typeDisplay;
            std::string_view after;
            std::string_view what;
            // A node of type Node is labelled by its action instead of its type. Overlay adds the
            // screen after a colon and Script the entry point; for other actions and types after
            // and what stay empty and add nothing.
            if (std::string_view(entry.type) == "Node") {
                display = entry.actionDisplay;
                if (std::string_view(entry.action) == "Overlay") {
                    after = ": ";
                    what = entry.screen;
                } else if (std::string_view(entry.action) == "Script") {
                    after = ": ";
                    what = entry.entryPoint;
                }
            }
            AppendPieces(line, {Segment(entry, above), " [", icon, "] ", display, after, what});
            return;
        }
        case TreeEntry::Kind::Variables:
            line.append(entry.typeDisplay).append(" [").append(icon).append("] ");
            line.append(std::to_string(entry.count)).append(" variable(s)");
            return;
        case TreeEntry::Kind::Computer:
            // A computer's path runs through the list that holds it, so that list is added to the
            // prefix first. With above "Main" and list "L" the prefix is "Main/L", and "Main/L/X"
            // is shown as X. The text is built in a member, so its storage is reused from one
            // computer to the next.
            list.assign(above);
            if (!above.empty()) {
                list += '/';
            }
            list += entry.list;
            line.append(entry.listDisplay).append(": ").append(Segment(entry, list));
            line.append(" [").append(icon).append("] ").append(entry.filterTypeDisplay);
            if (!entry.filterValue.empty()) {
                line.append(" ").append(entry.filterValue);
            }
            return;
        case TreeEntry::Kind::Arguments:
            line.append(entry.typeDisplay).append(":");
            for (const std::string& value : entry.values) {
                line.append(" ").append(value);
            }
            return;
        }
    }

    COutput& out;
    std::string indent;
    std::vector<std::size_t> depths;
    std::string list;
    // The name of the icon of the entry before, which most entries share.
    std::int32_t iconShown = 0;
    std::string iconName;
};

// Writes the tree's entries as JSON: each node with its parts (variables, computers,
// arguments), if any, then its child nodes.
class CTreeJson : public navdovhost::ITreeVisitor {
public:
    // The writer must write into the buffer of the same COutput, as in RunTree, because Written is
    // called on it between the writer's steps.
    CTreeJson(COutput& to, CJsonWriter& writer) : out(to), json(writer) {}

    void Enter(const TreeEntry& entry, const TreeEntry* parent, bool) override {
        const bool node = entry.kind == TreeEntry::Kind::Node;
        // The top frame is the parent's, because parts push none and finished nodes have popped
        // theirs. Entries without a parent go straight into the array that RunTree has opened.
        if (parent != nullptr) {
            Frame& frame = frames.back();
            // The first part opens parts; the first child node closes it and opens children. The
            // parts of a node must therefore come before its child nodes, as the parts array is
            // not opened again. One variables entry and two child nodes give parts with one object
            // and children with two.
            if (!node && !frame.parts) {
                json.Key("parts");
                json.BeginArray();
                frame.parts = true;
            } else if (node && !frame.children) {
                if (frame.parts) {
                    json.EndArray();
                }
                json.Key("children");
                json.BeginArray();
                frame.children = true;
            }
        }
        json.BeginObject();
        json.Member("path", entry.path);
        json.Member("name", entry.name);
        json.Member("type", entry.type);
        json.Member("display", entry.typeDisplay);
        json.Key("icon");
        json.Integer(entry.icon);
        json.Member("iconName", navdovhost::IconName(entry.icon));
        switch (entry.kind) {
        case TreeEntry::Kind::Node:
            json.Member("kind", "node");
            if (entry.type == "Node") {
                json.Member("action", entry.action);
                json.Member("screen", entry.screen);
                json.Member("entryPoint", entry.entryPoint);
                json.Member("title", entry.title);
            }
            // A node's object stays open for its parts and children, and Leave closes it. The
            // other kinds break out of the switch and are closed right away, so they can hold no
            // entries of their own.
            frames.push_back({});
            out.Written();
            return;
        case TreeEntry::Kind::Variables:
            json.Member("kind", "variables");
            json.Key("count");
            json.Unsigned(entry.count);
            break;
        case TreeEntry::Kind::Computer:
            json.Member("kind", "computer");
            json.Member("list", entry.list);
            json.Member("filterType", entry.filterType);
            json.Member("filterValue", entry.filterValue);
            break;
        case TreeEntry::Kind::Arguments:
            json.Member("kind", "arguments");
            json.Key("values");
            json.BeginArray();
            for (const std::string& value : entry.values) {
                json.String(value);
            }
            json.EndArray();
            break;
        }
        json.EndObject();
    }

    void Leave(const TreeEntry& entry) override {
        // Parts pushed no frame and are already closed; popping here would take the frame of the
        // node that holds them.
        if (entry.kind != TreeEntry::Kind::Node) {
            return;
        }
        const Frame frame = frames.back();
        frames.pop_back();
        // A node without child nodes still gets an empty children array, so a reader can rely on
        // the key. Its parts array, if begun, is still open and must be closed first; with child
        // nodes, Enter has done that already.
        if (!frame.children) {
            if (frame.parts) {
                json.EndArray();
            }
            json.Key("children");
            json.BeginArray();
        }
        json.EndArray();
        json.EndObject();
    }

private:
    // Which lists of an open node's object have begun.
    struct Frame {
        bool parts = false;
        bool children = false;
    };
    COutput& out;
    CJsonWriter& json;
    std::vector<Frame> frames;
};

// Says on standard error that the document has problems, which validate lists.
void HintProblems(const Result& opened, const std::string& label) {
    // Host messages are printed in full; the others are only counted and summed up in one line, so
    // a document with many problems does not bury the output of the verb.
    std::size_t count = 0;
    for (const navdovhost::Message& message : opened.messages) {
        if (message.source == navdovhost::Source::Host) {
            std::cerr << message.text << '\n';
        } else {
            ++count;
        }
    }
    if (count > 0) {
        std::cerr << label << ": " << count << (count == 1 ? " problem" : " problems")
                  << " (navdov validate " << label << " lists them)\n";
    }
}

} // namespace

// The exit code is Ok even for a document with problems, which show only as messages or as the
// hint.
ExitCode RunTree(CContext& context, const TreeArgs& args) {
    Result opened;
    std::unique_ptr<CDocument> document = context.View(args.file, opened);
    const navdovhost::TreeView view = navdovhost::TreeHeading(*document);
    COutput out;
    if (context.json) {
        // Writer, visitor and direct appends share the one buffer, so the order of the calls is
        // the order of the answer. The walk must run between BeginArray and EndArray, because its
        // top entries are the elements of nodes.
        CJsonWriter json(out.Buffer());
        BeginFileAnswer(json, args.file);
        json.Member("name", view.name);
        json.Member("display", view.display);
        json.Member("path", "/");
        json.Embedded("messages", MessagesJson(opened));
        json.Key("nodes");
        json.BeginArray();
        CTreeJson nodes(out, json);
        navdovhost::WalkTree(*document, args.all, nodes);
        json.EndArray();
        json.EndObject();
        out.Buffer() += '\n';
    } else {
        HintProblems(opened, args.file);
        out.Buffer().append(view.display).append("\n");
        CTreeLines lines(out);
        navdovhost::WalkTree(*document, args.all, lines, navdovhost::TreeDetail::Lines);
    }
    out.Flush();
    return ExitCode::Ok;
}

// ---- show ----

ExitCode RunShow(CContext& context, const ShowArgs& args) {
    Result opened;
    std::unique_ptr<CDocument> document = context.View(args.file, opened);
    Result found;
    navdovhost::ObjectView view =
        navdovhost::ShowObject(*document, args.object, args.hidden, found);
    // No such object: found holds the reason, and Finish turns it into the answer and the exit
    // code. The hint is for text output only.
    if (view.object == nullptr) {
        if (!context.json) {
            HintProblems(opened, args.file);
        }
        return context.Finish(found, args.file, nullptr);
    }
    if (context.json) {
        Json attributes = Json::array();
        for (const navdovhost::AttributeView& row : view.attributes) {
            Json attribute;
            attribute["name"] = row.name;
            attribute["path"] = row.path;
            attribute["display"] = row.display;
            attribute["type"] = row.type;
            attribute["value"] = row.value;
            attribute["displayValue"] = row.displayValue;
            attribute["choices"] = row.choices;
            attribute["tip"] = row.tip;
            attribute["hidden"] = row.hidden;
            attributes.push_back(attribute);
        }
        Json out;
        out["version"] = kJsonVersion;
        out["file"] = args.file;
        out["path"] = view.path;
        out["object"] = view.heading;
        out["name"] = view.name;
        out["type"] = view.type;
        out["messages"] = MessagesJson(opened);
        out["attributes"] = attributes;
        PrintJson(out);
        return ExitCode::Ok;
    }
    HintProblems(opened, args.file);
    // A property grid lists attributes by display name; a script's arguments keep their order.
    std::vector<navdovhost::AttributeView> rows = view.attributes;
    if (dynamic_cast<CDovXMLAggregate*>(view.object) == nullptr) {
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto& a, const auto& b) { return a.display < b.display; });
    }
    const std::string& kind = view.typeDisplay;
    std::cout << view.heading << (kind.empty() || kind == view.heading ? "" : " (" + kind + ")")
              << '\n';
    std::size_t width = 0;
    for (const auto& row : rows) {
        width = std::max(width, row.display.size());
    }
    for (const auto& row : rows) {
        // Pads to the longest name plus two blanks: with names of 5 and 12 bytes the shorter is
        // followed by 12 - 5 + 2 = 9 blanks. The width is the maximum over the same rows, so the
        // difference cannot go below zero.
        std::cout << "  " << row.display << std::string(width - row.display.size() + 2, ' ')
                  << row.displayValue << (row.hidden ? "  (hidden)" : "") << '\n';
        if (args.verbose) {
            std::cout << "      " << row.name << " (" << row.type << ")"
                      << (row.tip.empty() ? "" : ": " + row.tip) << '\n';
        }
    }
    if (rows.empty()) {
        std::cout << "  (no attributes)\n";
    }
    return ExitCode::Ok;
}

// ---- info ----

namespace {

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return out;
}

// Writes the image as a PNG file of the folder and returns its path; throws CFailure when it
// cannot be written.
std::string WriteImage(const fs::path& dir, const char* name, const platform::Bitmap& image) {
    std::string file = (dir / name).string();
    std::string why = WritePng(file, image.width, image.height, image.rgb);
    if (!why.empty()) {
        throw Unusable(file + ": " + why);
    }
    return file;
}

} // namespace

// Fills the JSON answer first even when text is wanted, because the text part later takes the
// paths of the written images from it. Images are written before anything is printed, so a failure
// there leaves standard output empty.
ExitCode RunInfo(CContext& context, const InfoArgs& args) {
    navdovhost::CPlugIn& plugIn = context.PlugIn();
    navdovhost::PlugInInfo info = navdovhost::Describe(plugIn);
    Json out;
    out["version"] = kJsonVersion;
    out["name"] = info.name;
    out["file"] = info.file;
    out["docTemplate"] = info.docTemplate;
    out["helpFile"] = info.helpFile;
    if (!info.languageLibrary.empty()) {
        out["languageLibrary"] = info.languageLibrary;
    }
    // An object from the start, so a library without version information gives {} and not null.
    Json version = Json::object();
    for (const auto& [key, value] : info.version) {
        version[key] = value;
    }
    out["versionInfo"] = version;
    out["toolbar"] = info.toolbar;

    if (!args.images.empty()) {
        fs::path dir = args.images;
        std::error_code error;
        fs::create_directories(dir, error);
        if (error) {
            throw Unusable(dir.string() + ": " + error.message());
        }
        auto getImageList = plugIn.Exports().GetImageList;
        platform::CBitmap* strip = getImageList != nullptr ? getImageList() : nullptr;
        if (strip == nullptr || !strip->HasImage()) {
            throw Unusable("the plug-in has no image strip");
        }
        std::string stripFile = WriteImage(dir, "navtypes.png", strip->Image());
        const platform::ResourceEntry* bar =
            platform::AfxFindResource("PLUGINTOOLBAR", platform::RT_BITMAP);
        platform::Bitmap barImage;
        if (bar == nullptr || !platform::DecodeBmp(bar->data, bar->size, barImage)) {
            throw Unusable("the plug-in has no toolbar bitmap");
        }
        std::string barFile = WriteImage(dir, "toolbar.png", barImage);
        out["images"] = {stripFile, barFile};
    }

    if (context.json) {
        PrintJson(out);
        return ExitCode::Ok;
    }
    std::cout << "Name:              " << info.name << '\n'
              << "Library:           " << info.file << '\n';
    for (const auto& [key, value] : info.version) {
        // Pads the key and its colon to 19 characters, where the other values start:
        // "ProductName:" has 12 and gets 19 - 12 = 7 blanks. The min leaves one blank after a long
        // key and keeps the unsigned subtraction from wrapping.
        std::cout << (key + ":").append(19 - std::min<std::size_t>(18, key.size() + 1), ' ')
                  << value << '\n';
    }
    std::cout << "Document template: " << Escaped(info.docTemplate) << '\n'
              << "Help file:         " << info.helpFile << '\n';
    if (!info.languageLibrary.empty()) {
        std::cout << "Language library:  " << info.languageLibrary << '\n';
    }
    // One blank shorter than the other labels, because each id brings its own in front.
    std::cout << "Toolbar:          ";
    for (std::uint16_t id : info.toolbar) {
        std::cout << ' ' << (id == 0 ? std::string("|") : std::to_string(id));
    }
    std::cout << '\n';
    if (out.contains("images")) {
        for (const auto& path : out["images"]) {
            std::cout << "Wrote:             " << path.get<std::string>() << '\n';
        }
    }
    return ExitCode::Ok;
}

// ---- help ----

namespace {

// Where the run-time library looks for the help: $NAVDOV_HELP_DIR, else ../share/navdov/help
// next to the library folder.
fs::path HelpIndex(const navdovhost::CPlugIn& plugIn) {
    // Without the setting the folder is derived from the library: /opt/lib/x.so leads to
    // /opt/share/navdov/help. The .. is resolved in the text alone, so the file need not exist
    // yet.
    const std::string dir = platform::FolderSetting("NAVDOV_HELP_DIR");
    fs::path base = !dir.empty() ? fs::path(dir)
                                 : fs::path(plugIn.LibraryPath()).parent_path() / ".." / "share" /
                                       "navdov" / "help";
    return (base / "dovnav" / "index.html").lexically_normal();
}

} // namespace

ExitCode RunHelp(CContext& context, const HelpArgs& args) {
    navdovhost::CPlugIn& plugIn = context.PlugIn();
    fs::path index = HelpIndex(plugIn);
    std::error_code error;
    // Asked before the plug-in is called, so a missing help ends in a message that names the file.
    // With the error_code overload a path that cannot be examined counts as missing instead of
    // throwing.
    if (!fs::is_regular_file(index, error)) {
        throw Unusable("the help is not installed: " + index.string() +
                       " does not exist (set NAVDOV_HELP_DIR to its folder)");
    }
    if (args.path) {
        if (context.json) {
            Json out;
            out["version"] = kJsonVersion;
            out["help"] = index.string();
            PrintJson(out);
        } else {
            std::cout << index.string() << '\n';
        }
        return ExitCode::Ok;
    }
    // The path is not passed on: the plug-in looks for the help itself, so HelpIndex has to follow
    // the same search order as the library.
    plugIn.Command(navdov::command::Help, nullptr, nullptr, nullptr);
    return ExitCode::Ok;
}

} // namespace navdov
