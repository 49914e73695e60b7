#include "navdovhost/PlugIn.h"

#include "Failure.h"
#include "navdovconfig/Ids.h"
#include "navdovhost/ObjectPath.h"
#include "platform/fileio.h"
#include "platform/resource.h"
#include "platform/text.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <utility>

namespace fs = std::filesystem;

namespace navdovhost {

std::u16string Wide(const std::string& text) {
    return platform::NarrowToWide(text);
}
std::string Narrow(const char16_t* text) {
    return platform::WideToNarrow(text);
}
std::string Narrow(const std::u16string& text) {
    return platform::WideToNarrow(std::u16string_view(text));
}

namespace {

constexpr const char* kPlugInFileNames[] = {"libNavDovConfig.so", "NavDovConfig.so"};
constexpr const char* kLanguageBaseName = "navdovconfig";

// The plug-in's formats of messages that name a node as %1.
constexpr unsigned kNodeMessageIds[] = {
    navdov::stringid::LaterTopNodeHasChildren, navdov::stringid::LaterTopNodeHasNoAction,
    navdov::stringid::OverlayWithoutScreen,    navdov::stringid::ScriptWithoutEntryPoint,
    navdov::stringid::ScreenNotRelative,       navdov::stringid::ScreenMissing,
    navdov::stringid::ScreenNotAbsolute,       navdov::stringid::WalkFoundNothing,
};
// Formats without values.
constexpr unsigned kPlainMessageIds[] = {navdov::stringid::WalkStopped,
                                         navdov::stringid::ScriptNodeHasChildren};

fs::path DefaultPlugInDir() {
    std::string fromEnvironment = platform::FolderSetting("NAVDOV_PLUGIN_DIR");
    if (!fromEnvironment.empty()) {
        return fromEnvironment;
    }
    fs::path program = platform::GetModuleFileName(nullptr);
    return (program.parent_path() / ".." / "lib").lexically_normal();
}

fs::path LanguageDir(const fs::path& pluginFile) {
    std::string fromEnvironment = platform::FolderSetting("NAVDOV_LANG_DIR");
    if (!fromEnvironment.empty()) {
        return fromEnvironment;
    }
    return pluginFile.parent_path() / "lang";
}

// A language tag goes into a file name: letters, digits, "_" and "-" only.
bool IsLanguageTag(const std::string& tag) {
    if (tag.empty() || tag.size() > 16) {
        return false;
    }
    for (char c : tag) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool HasAnyLanguageLibrary(const fs::path& dir) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(std::string(kLanguageBaseName) + ".", 0) == 0 &&
            entry.path().extension() == ".so") {
            return true;
        }
    }
    return false;
}

// Sets LC_ALL for the time of the load, so that the host's language search picks the language
// asked for, and puts the previous value back afterwards.
class CLanguageOverride {
public:
    explicit CLanguageOverride(const std::string& language) {
        if (language.empty()) {
            return;
        }
        const char* old = std::getenv("LC_ALL");
        hadOld = old != nullptr;
        if (hadOld) {
            oldValue = old;
        }
        setenv("LC_ALL", language.c_str(), 1);
        active = true;
    }
    ~CLanguageOverride() {
        if (!active) {
            return;
        }
        if (hadOld) {
            setenv("LC_ALL", oldValue.c_str(), 1);
        } else {
            unsetenv("LC_ALL");
        }
    }
    CLanguageOverride(const CLanguageOverride&) = delete;
    CLanguageOverride& operator=(const CLanguageOverride&) = delete;

private:
    bool active = false;
    bool hadOld = false;
    std::string oldValue;
};

template <typename F> void Resolve(platform::HMODULE module, const char* name, F& function) {
    // The loader hands out symbol addresses as data pointers; POSIX guarantees that a function's
    // address survives the round trip.
    function = reinterpret_cast<F>(platform::GetProcAddress(module, name));
}

// Which of several nodes of one name a message of the check can be about, from what the check
// looks at: its action, its screen, its entry point.
std::function<bool(const CDovXMLObj*)> Fits(unsigned id, const std::vector<std::u16string>& v) {
    namespace schema = navdov::schema;
    auto is = [](const CDovXMLObj* node, const char16_t* name, std::u16string_view value) {
        return platform::EqualsNoCase(ItemValue(node, name), value);
    };
    switch (id) {
    case navdov::stringid::OverlayWithoutScreen:
        return [is](const CDovXMLObj* node) {
            return is(node, schema::ActionType, schema::Overlay) &&
                   ItemValue(node, schema::ScreenName).empty();
        };
    case navdov::stringid::ScriptWithoutEntryPoint:
        return [is](const CDovXMLObj* node) {
            return is(node, schema::ActionType, schema::Script) &&
                   ItemValue(node, schema::EntryPointName).empty();
        };
    case navdov::stringid::ScreenMissing:
    case navdov::stringid::ScreenNotAbsolute:
        return [screen = v[2]](const CDovXMLObj* node) {
            return ItemValue(node, schema::ScreenName) == screen;
        };
    case navdov::stringid::ScreenNotRelative:
        return [screen = v[3]](const CDovXMLObj* node) {
            return ItemValue(node, schema::ScreenName) == screen;
        };
    default:
        return {};
    }
}

// One of the plug-in's formats: the literal pieces between its %N values.
struct Format {
    unsigned id = 0;
    std::vector<std::u16string> pieces; // pieces[i] comes before value i (numbers[i])
    std::vector<int> numbers;
    // Line breaks of the format's own text: values never hold one, so a text can only be this
    // format when it has exactly as many.
    std::size_t lineBreaks = 0;
};

Format ParseFormat(unsigned id, std::u16string text) {
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) {
        text.pop_back();
    }
    Format format;
    format.id = id;
    std::u16string piece;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] >= u'1' && text[i + 1] <= u'9') {
            format.pieces.push_back(piece);
            format.numbers.push_back(text[i + 1] - u'0');
            piece.clear();
            ++i;
        } else {
            piece += text[i];
        }
    }
    format.pieces.push_back(piece);
    for (const std::u16string& literal : format.pieces) {
        format.lineBreaks +=
            static_cast<std::size_t>(std::count(literal.begin(), literal.end(), u'\n'));
    }
    return format;
}

// Matches the line against the pieces from piece k on at position at; fills values.
bool MatchFrom(const Format& format, std::u16string_view line, std::size_t k, std::size_t at,
               std::vector<std::u16string>& values) {
    const std::u16string& piece = format.pieces[k];
    if (k + 1 == format.pieces.size()) {
        // The last piece ends the line right where the last value ends.
        return line.size() - at == piece.size() && line.substr(at) == piece;
    }
    if (line.substr(at, piece.size()) != piece) {
        return false;
    }
    std::size_t valueStart = at + piece.size();
    const std::u16string& nextPiece = format.pieces[k + 1];
    // Values may hold the text of the next piece (a name with quotes): try every end.
    for (std::size_t end = valueStart; end <= line.size(); ++end) {
        if (!nextPiece.empty() && line.substr(end, nextPiece.size()) != nextPiece) {
            continue;
        }
        values.resize(k + 1);
        values[k] = std::u16string(line.substr(valueStart, end - valueStart));
        if (MatchFrom(format, line, k + 1, end, values)) {
            return true;
        }
    }
    return false;
}

} // namespace

// The host's application object: message boxes and beeps go to the host's ui and into the
// result of the operation that caused them.
class CApplication final : public platform::IHostApplication {
public:
    CApplication(CPlugInImpl& owner, IHostUi& hostUi) : impl(owner), ui(hostUi) {}
    int DoMessageBox(const char16_t* text, std::uint32_t style, std::uint32_t helpId) override;
    void MessageBeep(std::uint32_t type) override;
    void GetMainWindowRect(std::int32_t& left, std::int32_t& top, std::int32_t& right,
                           std::int32_t& bottom) override {
        ui.MainWindowRect(left, top, right, bottom);
    }

private:
    CPlugInImpl& impl;
    IHostUi& ui;
};

class CPlugInImpl {
public:
    explicit CPlugInImpl(IHostUi& hostUi) : application(*this, hostUi) {}
    CApplication application;
    platform::HMODULE module = nullptr;
    std::string libraryPath;
    PlugInExports exports;
    std::vector<Format> formats;
    int messageBoxes = 0;
    int beeps = 0;
    Result* collector = nullptr;
    bool leaveTrees = false;
    // The tree left to the process's end, deliberately never destroyed once the process ends.
    CDovXMLConfig* keptTree = nullptr;

    // The string id and values of a line, when it is one of the plug-in's formats.
    // Only formats with as many line breaks as the text are tried: a check's answer of many
    // lines is never matched as a whole against a one-line format, which would cost the square
    // of its length.
    const Format* Match(std::u16string_view line, std::vector<std::u16string>& values) const {
        const auto breaks = static_cast<std::size_t>(std::count(line.begin(), line.end(), u'\n'));
        for (const Format& format : formats) {
            if (format.lineBreaks != breaks) {
                continue;
            }
            values.clear();
            if (MatchFrom(format, line, 0, 0, values)) {
                return &format;
            }
        }
        return nullptr;
    }

    std::vector<Message> Messages(const std::u16string& text, CDovXMLObj* root) const {
        // A message that names a node: the format and values it was matched with, so that the
        // paths are found once the nodes of every message are known.
        struct Named {
            std::size_t message;
            const Format* format;
            std::vector<std::u16string> byNumber;
        };
        std::vector<Message> messages;
        std::vector<Named> named;
        auto* config = dynamic_cast<CDovXMLConfig*>(root);
        // A message of several lines (a message box) may be one format as a whole.
        std::vector<std::u16string> values;
        std::u16string whole = text;
        while (!whole.empty() && (whole.back() == u'\n' || whole.back() == u'\r')) {
            whole.pop_back();
        }
        const Format* wholeFormat =
            whole.find(u'\n') != std::u16string::npos ? Match(whole, values) : nullptr;
        // Several messages, one per line, can also fit one format when a value swallows the
        // lines after it; a message of several lines has its breaks in the format, never in a
        // value, so such a fit is taken line by line.
        if (wholeFormat != nullptr &&
            std::any_of(values.begin(), values.end(), [](const std::u16string& value) {
                return value.find(u'\n') != std::u16string::npos;
            })) {
            wholeFormat = nullptr;
        }
        for (std::u16string& line : SplitAt(std::u16string_view(text), u'\n')) {
            if (!line.empty() && line.back() == u'\r') {
                line.pop_back();
            }
            if (line.find_first_not_of(u" \t") == std::u16string::npos) {
                continue;
            }
            Message message;
            message.source = Source::PlugIn;
            message.text = Narrow(line);
            const Format* format = wholeFormat;
            if (format == nullptr) {
                format = Match(line, values);
            }
            if (format != nullptr) {
                message.stringId = format->id;
                std::vector<std::u16string> byNumber(10);
                for (std::size_t i = 0; i < format->numbers.size() && i < values.size(); ++i) {
                    byNumber[static_cast<std::size_t>(format->numbers[i])] = values[i];
                }
                if (config != nullptr && !byNumber[1].empty()) {
                    named.push_back({messages.size(), format, std::move(byNumber)});
                }
            }
            messages.push_back(std::move(message));
        }
        if (!named.empty()) {
            // Paths only for the nodes the messages name, handed out in the messages' order.
            std::vector<std::u16string> names;
            names.reserve(named.size());
            for (const Named& each : named) {
                names.push_back(each.byNumber[1]);
            }
            CPlugInPathMap map(config, names);
            for (const Named& each : named) {
                messages[each.message].objectPath =
                    map.Take(each.byNumber[1], Fits(each.format->id, each.byNumber));
            }
        }
        return messages;
    }
};

int CApplication::DoMessageBox(const char16_t* text, std::uint32_t style, std::uint32_t helpId) {
    ++impl.messageBoxes;
    std::vector<Message> messages = impl.Messages(text != nullptr ? text : u"", nullptr);
    Message whole;
    whole.source = Source::Box;
    whole.stringId = messages.empty() ? 0 : messages.front().stringId;
    whole.text = Narrow(text != nullptr ? text : u"");
    if (impl.collector != nullptr) {
        for (Message& message : messages) {
            message.source = Source::Box;
            impl.collector->messages.push_back(std::move(message));
        }
    }
    ui.MessageBox(whole, style, helpId);
    return 1; // IDOK: the only button of the plug-in's messages
}

void CApplication::MessageBeep(std::uint32_t type) {
    ++impl.beeps;
    ui.Beep(type);
}

CPlugIn::CPlugIn() = default;

namespace {

// The tree a plug-in kept when it went, left to the process's end, which comes next
// (LeaveTreesToProcessEnd); held here so that a memory checker finds it reachable, not lost.
CDovXMLConfig* treeLeftToProcessEnd = nullptr;

} // namespace

CPlugIn::~CPlugIn() {
    if (impl->keptTree != nullptr) {
        // Another plug-in's tree left before is freed now: the process went on after all.
        delete std::exchange(treeLeftToProcessEnd, impl->keptTree);
        impl->keptTree = nullptr;
    }
    if (impl->exports.UninitializePlugIn != nullptr) {
        impl->exports.UninitializePlugIn();
    }
    if (impl->module != nullptr) {
        platform::FreeLibrary(impl->module);
    }
    platform::AfxSetApp(nullptr);
}

std::unique_ptr<CPlugIn> CPlugIn::Load(const PlugInOptions& options, IHostUi& ui, Result& result) {
    try {
        fs::path dir = options.pluginDir.empty() ? DefaultPlugInDir() : fs::path(options.pluginDir);
        if (dir.is_relative() && !platform::GetStartDirectory().empty()) {
            dir = fs::path(platform::GetStartDirectory()) / dir;
        }
        fs::path file;
        std::error_code error;
        for (const char* name : kPlugInFileNames) {
            if (fs::is_regular_file(dir / name, error)) {
                file = dir / name;
                break;
            }
        }
        if (file.empty()) {
            throw Unusable("the plug-in NavDovConfig was not found in " + dir.string() +
                           " (give its folder with --plugin-dir or NAVDOV_PLUGIN_DIR)");
        }
        std::unique_ptr<CPlugIn> plugIn(new CPlugIn());
        plugIn->impl = std::make_unique<CPlugInImpl>(ui);
        CPlugInImpl& impl = *plugIn->impl;
        impl.libraryPath = file.lexically_normal().string();

        fs::path languageDir = LanguageDir(file);
        if (!options.language.empty()) {
            if (!IsLanguageTag(options.language)) {
                throw Unusable("'" + options.language + "' is not a language (for example: de)");
            }
            fs::path languageFile =
                languageDir / (std::string(kLanguageBaseName) + "." + options.language + ".so");
            if (!fs::is_regular_file(languageFile, error)) {
                throw Unusable("the plug-in has no language library for '" + options.language +
                               "': " + languageFile.string() + " does not exist");
            }
        }

        platform::AfxSetApp(&impl.application);
        {
            CLanguageOverride language(options.language);
            impl.module = platform::LoadLibrary(impl.libraryPath);
        }
        if (impl.module == nullptr) {
            platform::AfxSetApp(nullptr);
            std::string why = platform::LastLoadError();
            std::string text = "the plug-in " + impl.libraryPath + " could not be loaded";
            if (!why.empty()) {
                text += ": " + why;
            }
            if (!HasAnyLanguageLibrary(languageDir)) {
                text += "; its language library " + std::string(kLanguageBaseName) +
                        ".<language>.so is missing from " + languageDir.string() +
                        " (give its folder with NAVDOV_LANG_DIR)";
            }
            throw Unusable(text);
        }
#define NAVDOVHOST_RESOLVE_EXPORT(name) Resolve(impl.module, #name, impl.exports.name);
        NAVDOVHOST_EXPORTS(NAVDOVHOST_RESOLVE_EXPORT)
#undef NAVDOVHOST_RESOLVE_EXPORT
        if (impl.exports.InitializePlugIn == nullptr) {
            throw Unusable("the library " + impl.libraryPath + " is not a NavDovConfig plug-in");
        }
        impl.exports.InitializePlugIn();
        for (unsigned id : kNodeMessageIds) {
            if (std::optional<std::u16string> text = plugIn->LanguageString(id)) {
                impl.formats.push_back(ParseFormat(id, *text));
            }
        }
        for (unsigned id : kPlainMessageIds) {
            if (std::optional<std::u16string> text = plugIn->LanguageString(id)) {
                impl.formats.push_back(ParseFormat(id, *text));
            }
        }
        return plugIn;
    } catch (const CFailure& failure) {
        result.Merge(failure.ToResult());
        return nullptr;
    }
}

const PlugInExports& CPlugIn::Exports() const {
    return impl->exports;
}
const std::string& CPlugIn::LibraryPath() const {
    return impl->libraryPath;
}
platform::HMODULE CPlugIn::Module() const {
    return impl->module;
}
int CPlugIn::MessageBoxes() const {
    return impl->messageBoxes;
}
int CPlugIn::Beeps() const {
    return impl->beeps;
}

std::string CPlugIn::FriendlyName(const std::u16string& key) const {
    std::u16string name = key;
    if (impl->exports.GetFriendlyName != nullptr) {
        impl->exports.GetFriendlyName(key, name);
    }
    return Narrow(name);
}

std::string CPlugIn::ToolTip(const std::u16string& key) const {
    std::u16string tip;
    if (impl->exports.GetToolTip != nullptr) {
        impl->exports.GetToolTip(key, tip);
    }
    return Narrow(tip);
}

std::optional<std::u16string> CPlugIn::LanguageString(unsigned id) const {
    if (impl->exports.GetResourceDllInstance == nullptr) {
        return std::nullopt;
    }
    platform::HMODULE language = impl->exports.GetResourceDllInstance();
    const char16_t* text = platform::FindString(platform::GetModuleResources(language), id);
    if (text == nullptr) {
        return std::nullopt;
    }
    return std::u16string(text);
}

bool CPlugIn::IsEnabled(std::uint32_t id, CDovXMLObj* context, CDovXMLObj* subject) const {
    CCommandState state(id);
    Need(impl->exports.OnCommandUpdate, "OnCommandUpdate")(&state, context, subject);
    return state.Decision().value_or(false);
}

int CPlugIn::Command(std::uint32_t id, CDovXMLObj* root, CDovXMLObj* selected,
                     CDovXMLObj* item) const {
    return Need(impl->exports.OnPlugInCommand, "OnPlugInCommand")(static_cast<int>(id), root,
                                                                  selected, item);
}

std::vector<Message> CPlugIn::ErrorMessages(CDovXMLObj* root) const {
    const char16_t* text = Need(impl->exports.GetErrorString, "GetErrorString")();
    return Messages(text != nullptr ? std::u16string(text) : std::u16string(), root);
}

std::vector<Message> CPlugIn::Messages(const std::u16string& text, CDovXMLObj* root) const {
    return impl->Messages(text, root);
}

namespace {

// Whether leak checks or other sanitizers watch this build: trees are then always destroyed.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NAVDOVHOST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(leak_sanitizer)
#define NAVDOVHOST_SANITIZED 1
#endif
#endif
#ifdef NAVDOVHOST_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

} // namespace

void CPlugIn::LeaveTreesToProcessEnd(bool leave) {
    impl->leaveTrees = leave && !kSanitized;
    if (!impl->leaveTrees) {
        DestroyKeptTree();
    }
}

bool CPlugIn::LeavesTreesToProcessEnd() const {
    return impl->leaveTrees;
}

void CPlugIn::Discard(std::unique_ptr<CDovXMLConfig> tree) {
    if (!impl->leaveTrees || tree == nullptr) {
        return; // destroyed with the pointer
    }
    DestroyKeptTree();
    impl->keptTree = tree.release();
}

void CPlugIn::DestroyKeptTree() {
    delete impl->keptTree;
    impl->keptTree = nullptr;
}

CPlugIn::CCollector::CCollector(const CPlugIn& owner, Result& result)
    : plugIn(owner), previous(owner.impl->collector) {
    owner.impl->collector = &result;
}

CPlugIn::CCollector::~CCollector() {
    plugIn.impl->collector = previous;
}

} // namespace navdovhost
