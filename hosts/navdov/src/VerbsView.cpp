// The verbs that read: validate, tree, show, info and help.
#include "ObjectPath.h"
#include "Session.h"
#include "Verbs.h"
#include "platform/resource.h"
#include "platform/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace fs = std::filesystem;
using nlohmann::json;

namespace navdov {

// ---- validate ----

ExitCode RunValidate(const HostOptions& options, const ValidateArgs& args) {
    const std::vector<std::string>& files = args.files;
    // Each open moves the current directory to its file's folder: fix every path first.
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const std::string& file : files) {
        paths.push_back(AbsolutePath(file));
    }
    CPlugInHost host(options);
    ExitCode result = ExitCode::Ok;
    json report = json::array();
    int valid = 0;
    int withProblems = 0;
    int unreadable = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& file = files[i];
        json entry = {{"file", file}};
        try {
            std::unique_ptr<CDocument> document = CDocument::Open(host, paths[i], file);
            std::vector<std::string> messages = document->ReadWarnings();
            for (const std::string& message : document->OpenMessages()) {
                messages.push_back(message);
            }
            bool ok = document->OpenMessages().empty() && !document->Incomplete();
            entry["status"] = ok ? "valid" : "problems";
            entry["messages"] = messages;
            if (!args.json) {
                ShowMessages(*document, messages);
                std::cout << file << ": "
                          << (ok ? std::string("valid")
                                 : std::to_string(messages.size()) +
                                       (messages.size() == 1 ? " problem" : " problems"))
                          << '\n';
            }
            (ok ? valid : withProblems)++;
            result = Worse(result, ok ? ExitCode::Ok : ExitCode::Problems);
        } catch (const CFailure& failure) {
            ++unreadable;
            entry["status"] = "unreadable";
            entry["error"] = failure.what();
            entry["messages"] = json::array();
            if (!args.json) {
                Message(failure.what());
                std::cout << file << ": not checked\n";
            }
            result = Worse(result, failure.Code());
        }
        report.push_back(entry);
    }
    if (args.json) {
        json out = {
            {"files", report},
            {"summary", {{"valid", valid}, {"problems", withProblems}, {"unreadable", unreadable}}},
            {"exitCode", static_cast<int>(result)}};
        std::cout << out.dump(2) << '\n';
    } else if (files.size() > 1) {
        std::cout << files.size() << " files: " << valid << " valid, " << withProblems
                  << " with problems, " << unreadable << " not readable\n";
    }
    return result;
}

// ---- tree ----

namespace {

// The host's image list: its own five pictures, then the plug-in's strip of seven.
std::string IconName(std::int32_t icon) {
    switch (icon) {
    case 0:
        return "none";
    case 3:
        return "plain";
    case 5:
        return "house";
    case 6:
        return "computer-off";
    case 7:
        return "computer";
    case 8:
        return "screen";
    case 9:
        return "script";
    case 10:
        return "link";
    case 11:
        return "list";
    default:
        return "icon-" + std::to_string(icon);
    }
}

std::int32_t IconOf(const CDovXMLObj* object) {
    const auto* container = dynamic_cast<const CDovXMLContainer*>(object);
    return container != nullptr ? container->GetIcon() : 0;
}

struct CTreePrinter {
    const CPlugInHost& host;
    bool all;

    std::string Describe(CDovXMLObj* node) const {
        std::string line = Narrow(node->Name()) + " [" + IconName(IconOf(node)) + "]";
        if (!IsOfType(node, u"Node")) {
            return line + " " + host.FriendlyName(node->Type());
        }
        std::u16string action = ItemValue(node, u"ActionType");
        line += " " + host.FriendlyName(action);
        if (platform::EqualsNoCase(action, u"Overlay")) {
            line += ": " + Narrow(ItemValue(node, u"ScreenName"));
        } else if (platform::EqualsNoCase(action, u"Script")) {
            line += ": " + Narrow(ItemValue(node, u"EntryPointName"));
        }
        return line;
    }

    // The lines below a node: its extra parts with --all, then its child nodes.
    std::vector<std::pair<std::string, CDovXMLObj*>> Below(CDovXMLObj* object) const {
        std::vector<std::pair<std::string, CDovXMLObj*>> rows;
        auto* container = dynamic_cast<CDovXMLContainer*>(object);
        if (container == nullptr) {
            return rows;
        }
        if (all && IsOfType(container, u"Node")) {
            for (CDovXMLContainer* child : container->Containers()) {
                if (child->GetItemCount() == 0) {
                    continue;
                }
                rows.emplace_back(host.FriendlyName(child->Name()) + " [" +
                                      IconName(child->GetIcon()) + "] " +
                                      std::to_string(child->GetItemCount()) + " variable(s)",
                                  nullptr);
            }
            for (const char16_t* list : {u"ComputerIncludeList", u"ComputerExcludeList"}) {
                CDovXMLAggregate* aggregate = container->FindAggregate(list);
                if (aggregate == nullptr) {
                    continue;
                }
                for (CDovXMLObj* computer : aggregate->Members()) {
                    std::string text = host.FriendlyName(list) + ": " + Narrow(computer->Name()) +
                                       " [" + IconName(IconOf(computer)) + "] " +
                                       host.FriendlyName(ItemValue(computer, u"FilterType"));
                    std::string filter = Narrow(ItemValue(computer, u"FilterValue"));
                    rows.emplace_back(filter.empty() ? text : text + " " + filter, nullptr);
                }
            }
            CDovXMLAggregate* arguments = container->FindAggregate(u"ScriptArguments");
            if (arguments != nullptr && !arguments->hidden && arguments->GetCount() > 0) {
                std::string text = host.FriendlyName(u"ScriptArguments") + ":";
                for (CDovXMLObj* argument : arguments->Members()) {
                    auto* item = dynamic_cast<CDovXMLItem*>(argument);
                    text += " " + Narrow(item != nullptr ? item->Value() : argument->Name());
                }
                rows.emplace_back(text, nullptr);
            }
        }
        std::vector<CDovXMLObj*> nodes;
        if (dynamic_cast<CDovXMLConfig*>(container) != nullptr) {
            nodes.assign(container->Containers().begin(), container->Containers().end());
        } else if (CDovXMLAggregate* children = ChildrenOf(container)) {
            nodes = children->Members();
        }
        for (CDovXMLObj* node : nodes) {
            rows.emplace_back(Describe(node), node);
        }
        return rows;
    }

    void Print(CDovXMLObj* object, const std::string& indent) const {
        std::vector<std::pair<std::string, CDovXMLObj*>> rows = Below(object);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            bool last = i + 1 == rows.size();
            std::cout << indent << (last ? "└── " : "├── ") << rows[i].first << '\n';
            if (rows[i].second != nullptr) {
                Print(rows[i].second, indent + (last ? "    " : "│   "));
            }
        }
    }

    json Json(CDovXMLObj* node) const {
        json out = {{"name", Narrow(node->Name())},
                    {"type", Narrow(node->Type())},
                    {"display", host.FriendlyName(node->Type())},
                    {"icon", IconOf(node)},
                    {"iconName", IconName(IconOf(node))}};
        if (IsOfType(node, u"Node")) {
            out["action"] = Narrow(ItemValue(node, u"ActionType"));
            out["screen"] = Narrow(ItemValue(node, u"ScreenName"));
            out["entryPoint"] = Narrow(ItemValue(node, u"EntryPointName"));
            out["title"] = Narrow(ItemValue(node, u"Title"));
        }
        json children = json::array();
        if (CDovXMLAggregate* list = ChildrenOf(node)) {
            for (CDovXMLObj* child : list->Members()) {
                children.push_back(Json(child));
            }
        }
        out["children"] = children;
        return out;
    }
};

void HintProblems(const CDocument& document) {
    ShowMessages(document, document.ReadWarnings());
    std::size_t count = document.OpenMessages().size();
    if (count > 0) {
        std::cerr << document.Label() << ": " << count << (count == 1 ? " problem" : " problems")
                  << " (navdov validate " << document.Label() << " lists them)\n";
    }
}

} // namespace

ExitCode RunTree(const HostOptions& options, const TreeArgs& args) {
    CSession session(options);
    session.document = CDocument::Open(session.host, args.file);
    HintProblems(*session.document);
    CTreePrinter printer{session.host, args.all};
    CDovXMLConfig* root = session.Root();
    // A file without a Config element is read as an unnamed, empty document.
    std::string heading = session.host.FriendlyName(
        root->Name().empty() ? std::u16string(u"Navigation Configuration") : root->Name());
    if (args.json) {
        json nodes = json::array();
        for (CDovXMLContainer* node : root->Containers()) {
            nodes.push_back(printer.Json(node));
        }
        json out = {{"name", Narrow(root->Name())}, {"display", heading}, {"nodes", nodes}};
        std::cout << out.dump(2) << '\n';
    } else {
        std::cout << heading << '\n';
        printer.Print(root, "");
    }
    return ExitCode::Ok;
}

// ---- show ----

namespace {

std::string ColourText(const std::u16string& value) {
    std::string text = Narrow(value);
    char* end = nullptr;
    unsigned long long number = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || end == nullptr || *end != '\0') {
        return text;
    }
    if (number >= (1ULL << 24)) {
        return "system colour " + std::to_string(number >> 24);
    }
    // A colour reference holds red in its low byte.
    static const char digits[] = "0123456789abcdef";
    std::string hex = "#";
    for (unsigned shift : {0U, 8U, 16U}) {
        unsigned byte = static_cast<unsigned>((number >> shift) & 0xFF);
        hex += digits[byte >> 4];
        hex += digits[byte & 0xF];
    }
    return hex + " (" + text + ")";
}

std::string DisplayValue(const CPlugInHost& host, const CDovXMLItem& item) {
    const std::u16string& type = item.Type();
    if (platform::EqualsNoCase(type, u"enum") || platform::EqualsNoCase(type, u"bool")) {
        return host.FriendlyName(item.Value());
    }
    if (platform::EqualsNoCase(type, u"color")) {
        return ColourText(item.Value());
    }
    if (platform::EqualsNoCase(type, u"font")) {
        return Narrow(item.Value()) + ", height " + Narrow(item.FontSize()) + ", weight " +
               Narrow(item.FontWeight()) + (Narrow(item.FontItalic()) == "1" ? ", italic" : "");
    }
    return Narrow(item.Value());
}

std::vector<CDovXMLItem*> ItemsOf(CDovXMLObj* object) {
    std::vector<CDovXMLItem*> items;
    if (auto* item = dynamic_cast<CDovXMLItem*>(object)) {
        items.push_back(item);
    } else if (auto* container = dynamic_cast<CDovXMLContainer*>(object)) {
        for (CDovXMLItem* each = container->GetFirstItem(); each != nullptr;
             each = container->GetNextItem()) {
            items.push_back(each);
        }
    } else if (auto* aggregate = dynamic_cast<CDovXMLAggregate*>(object)) {
        for (CDovXMLObj* member : aggregate->Members()) {
            if (auto* memberItem = dynamic_cast<CDovXMLItem*>(member)) {
                items.push_back(memberItem);
            }
        }
    }
    return items;
}

} // namespace

ExitCode RunShow(const HostOptions& options, const ShowArgs& args) {
    CSession session(options);
    session.document = CDocument::Open(session.host, args.file);
    HintProblems(*session.document);
    CDovXMLObj* object = FindObject(session.Root(), args.object).object;
    const CPlugInHost& host = session.host;

    struct Row {
        std::string display, value, tip, name, type;
        bool hidden;
    };
    std::vector<Row> rows;
    bool ordered = dynamic_cast<CDovXMLAggregate*>(object) != nullptr;
    for (CDovXMLItem* item : ItemsOf(object)) {
        if (item->hidden && !args.hidden) {
            continue;
        }
        rows.push_back({host.FriendlyName(item->Name()), DisplayValue(host, *item),
                        host.ToolTip(item->Name()), Narrow(item->Name()), Narrow(item->Type()),
                        item->hidden});
    }
    // A property grid lists attributes by display name; a script's arguments keep their order.
    if (!ordered) {
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Row& a, const Row& b) { return a.display < b.display; });
    }

    std::string heading = object->Name().empty() ? host.FriendlyName(u"Navigation Configuration")
                                                 : Narrow(object->Name());
    std::string kind = object->Type().empty() ? "" : host.FriendlyName(object->Type());
    if (args.json) {
        json attributes = json::array();
        for (const Row& row : rows) {
            attributes.push_back({{"name", row.name},
                                  {"display", row.display},
                                  {"type", row.type},
                                  {"value", row.value},
                                  {"tip", row.tip},
                                  {"hidden", row.hidden}});
        }
        json out = {
            {"object", heading}, {"type", Narrow(object->Type())}, {"attributes", attributes}};
        std::cout << out.dump(2) << '\n';
        return ExitCode::Ok;
    }
    std::cout << heading << (kind.empty() || kind == heading ? "" : " (" + kind + ")") << '\n';
    std::size_t width = 0;
    for (const Row& row : rows) {
        width = std::max(width, row.display.size());
    }
    for (const Row& row : rows) {
        std::cout << "  " << row.display << std::string(width - row.display.size() + 2, ' ')
                  << row.value << (row.hidden ? "  (hidden)" : "") << '\n';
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

// The version strings of the plug-in: pairs "key\0value\0" of its version resource.
std::vector<std::pair<std::string, std::string>> VersionStrings() {
    std::vector<std::pair<std::string, std::string>> pairs;
    const platform::ResourceEntry* entry =
        platform::AfxFindResource(platform::kVersionResourceId, platform::RT_VERSION);
    if (entry == nullptr) {
        return pairs;
    }
    std::string_view data(reinterpret_cast<const char*>(entry->data), entry->size);
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < data.size()) {
        std::size_t end = data.find('\0', start);
        if (end == std::string_view::npos) {
            end = data.size();
        }
        parts.emplace_back(data.substr(start, end - start));
        start = end + 1;
    }
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        pairs.emplace_back(parts[i], parts[i + 1]);
    }
    return pairs;
}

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

ExitCode RunInfo(const HostOptions& options, const InfoArgs& args) {
    CPlugInHost host(options);
    const PlugInExports& x = host.Exports();
    json out;
    out["name"] = x.GetPlugInName != nullptr ? Narrow(x.GetPlugInName()) : "";
    out["file"] = host.LibraryPath();
    out["docTemplate"] = x.GetDocTemplate != nullptr ? Narrow(x.GetDocTemplate()) : "";
    out["helpFile"] = x.GetPlugInHelpFileName != nullptr ? Narrow(x.GetPlugInHelpFileName()) : "";
    if (x.GetResourceDllInstance != nullptr) {
        out["languageLibrary"] = platform::GetModuleFileName(x.GetResourceDllInstance());
    }
    json version = json::object();
    for (const auto& [key, value] : VersionStrings()) {
        version[key] = value;
    }
    out["version"] = version;
    platform::Toolbar toolbar;
    json toolbarIds = json::array();
    if (platform::DecodeToolbar(platform::AfxFindResource("PLUGINTOOLBAR", platform::RT_TOOLBAR),
                                toolbar)) {
        for (std::uint16_t id : toolbar.items) {
            toolbarIds.push_back(id);
        }
    }
    out["toolbar"] = toolbarIds;

    if (!args.images.empty()) {
        fs::path dir = args.images;
        std::error_code error;
        fs::create_directories(dir, error);
        if (error) {
            throw Unusable(dir.string() + ": " + error.message());
        }
        platform::CBitmap* strip = host.Need(x.GetImageList, "GetImageList")();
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

    if (args.json) {
        std::cout << out.dump(2) << '\n';
        return ExitCode::Ok;
    }
    std::cout << "Name:              " << out["name"].get<std::string>() << '\n'
              << "Library:           " << out["file"].get<std::string>() << '\n';
    for (const auto& [key, value] : version.items()) {
        std::cout << (key + ":").append(19 - std::min<std::size_t>(18, key.size() + 1), ' ')
                  << value.get<std::string>() << '\n';
    }
    std::cout << "Document template: " << Escaped(out["docTemplate"].get<std::string>()) << '\n'
              << "Help file:         " << out["helpFile"].get<std::string>() << '\n';
    if (out.contains("languageLibrary")) {
        std::cout << "Language library:  " << out["languageLibrary"].get<std::string>() << '\n';
    }
    std::cout << "Toolbar:          ";
    for (std::uint16_t id : toolbar.items) {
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
fs::path HelpIndex(const CPlugInHost& host) {
    const char* dir = std::getenv("NAVDOV_HELP_DIR");
    fs::path base = dir != nullptr && *dir != '\0' ? fs::path(dir)
                                                   : fs::path(host.LibraryPath()).parent_path() /
                                                         ".." / "share" / "navdov" / "help";
    return (base / "dovnav" / "index.html").lexically_normal();
}

} // namespace

ExitCode RunHelp(const HostOptions& options, const HelpArgs& args) {
    CPlugInHost host(options);
    fs::path index = HelpIndex(host);
    std::error_code error;
    if (!fs::is_regular_file(index, error)) {
        throw Unusable("the help is not installed: " + index.string() +
                       " does not exist (set NAVDOV_HELP_DIR to its folder)");
    }
    if (args.path) {
        std::cout << index.string() << '\n';
        return ExitCode::Ok;
    }
    auto command = host.Need(host.Exports().OnPlugInCommand, "OnPlugInCommand");
    command(static_cast<int>(command::Help), nullptr, nullptr, nullptr);
    return ExitCode::Ok;
}

} // namespace navdov
