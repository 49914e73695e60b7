// The loaded plug-in: its library, its exports, and the host's application object through which
// it shows message boxes and beeps.
//
// Thread: the exports run on the thread that loaded the plug-in (the host's thread of the
// plug-in's contract); a CPlugIn and the documents opened with it are used by that thread only.
// One CPlugIn per process: the plug-in keeps module-wide state.
#pragma once

#include "navdovconfig/NavDovConfig.h"
#include "navdovhost/Result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace navdovhost {

// The exports of the plug-in, in the order of its export table. Each name appears only here;
// the export table, its loading and every "missing export" message are built from this list.
#define NAVDOVHOST_EXPORTS(X)                                                                      \
    X(InitializePlugIn)                                                                            \
    X(UninitializePlugIn)                                                                          \
    X(GetPlugInName)                                                                               \
    X(GetDocTemplate)                                                                              \
    X(GetObjectTypes)                                                                              \
    X(GetAttributeTypes)                                                                           \
    X(GetTypeIcon)                                                                                 \
    X(OnNew)                                                                                       \
    X(OnOpen)                                                                                      \
    X(OnSave)                                                                                      \
    X(OnSaveComplete)                                                                              \
    X(GetErrorString)                                                                              \
    X(GetResourceDllInstance)                                                                      \
    X(GetFriendlyName)                                                                             \
    X(GetToolTip)                                                                                  \
    X(OnCommandUpdate)                                                                             \
    X(OnPlugInCommand)                                                                             \
    X(GetPlugInHelpFileName)                                                                       \
    X(CreatePlugInPane)                                                                            \
    X(OnDrag)                                                                                      \
    X(OnDrop)                                                                                      \
    X(OnAddConfigObject)                                                                           \
    X(GetImageList)

// The exports by the types of the plug-in's header; one the library lacks is null.
struct PlugInExports {
// NOLINTNEXTLINE(bugprone-macro-parentheses): a declaration, not an expression
#define NAVDOVHOST_EXPORT_MEMBER(name) decltype(&::name) name = nullptr;
    NAVDOVHOST_EXPORTS(NAVDOVHOST_EXPORT_MEMBER)
#undef NAVDOVHOST_EXPORT_MEMBER
};

// The number of exports of the list.
inline constexpr int kExportCount = 0
// NOLINTNEXTLINE(bugprone-macro-parentheses): one term of a sum
#define NAVDOVHOST_EXPORT_COUNT(name) +1
    NAVDOVHOST_EXPORTS(NAVDOVHOST_EXPORT_COUNT)
#undef NAVDOVHOST_EXPORT_COUNT
    ;

// Where the plug-in is and which language it speaks.
struct PlugInOptions {
    // The folder of the plug-in; empty: the folder of NAVDOV_PLUGIN_DIR as the process found it
    // at start (platform::FolderSetting), else ../lib next to the program.
    std::string pluginDir;
    // The language of its texts; empty: the locale (LC_ALL, LC_MESSAGES, LANG).
    std::string language;
};

// What the host does with the plug-in's message boxes and beeps. The host supplies it; the
// core also records every message box in the result of the operation that caused it.
class IHostUi {
public:
    virtual ~IHostUi() = default;
    // A message box of the plug-in; the message carries its text (and string id when known).
    // Returns the button pressed (1, OK, for the plug-in's only kind of box).
    virtual int MessageBox(const Message& message, std::uint32_t style, std::uint32_t helpId) = 0;
    virtual void Beep(std::uint32_t type) = 0;
    // The main window's rectangle, for components placed over it.
    virtual void MainWindowRect(std::int32_t& left, std::int32_t& top, std::int32_t& right,
                                std::int32_t& bottom) {
        left = 0;
        top = 0;
        right = 1280;
        bottom = 800;
    }
};

// A host that shows nothing: message boxes only go into the results.
class CQuietUi : public IHostUi {
public:
    int MessageBox(const Message&, std::uint32_t, std::uint32_t) override { return 1; }
    void Beep(std::uint32_t) override {}
};

class CPlugInImpl;

// The loaded, initialised plug-in. Load gives it or says why not; destruction uninitialises and
// unloads it.
class CPlugIn {
public:
    // Loads and initialises the plug-in; on failure the result says why (status Failed). The
    // ui must outlive the plug-in.
    static std::unique_ptr<CPlugIn> Load(const PlugInOptions& options, IHostUi& ui, Result& result);
    ~CPlugIn();
    CPlugIn(const CPlugIn&) = delete;
    CPlugIn& operator=(const CPlugIn&) = delete;

    const PlugInExports& Exports() const;
    const std::string& LibraryPath() const;
    platform::HMODULE Module() const;

    // The display name and tool tip of a key, as the plug-in gives them.
    std::string FriendlyName(const std::u16string& key) const;
    std::string ToolTip(const std::u16string& key) const;
    // A string of the plug-in's language library; nullopt when it has none.
    std::optional<std::u16string> LanguageString(unsigned id) const;
    // Whether the plug-in enables the command for the selection; no decision counts as
    // disabled.
    bool IsEnabled(std::uint32_t command, CDovXMLObj* context, CDovXMLObj* subject) const;
    // OnPlugInCommand.
    int Command(std::uint32_t command, CDovXMLObj* root, CDovXMLObj* selected,
                CDovXMLObj* item = nullptr) const;
    // The plug-in's current messages (GetErrorString), as messages: string id and the node's
    // exact path where the text is one of the plug-in's formats. The root maps the plug-in's
    // names of nodes to exact paths; null leaves objectPath empty.
    std::vector<Message> ErrorMessages(CDovXMLObj* root) const;
    // Splits a text of the plug-in into messages, as ErrorMessages does.
    std::vector<Message> Messages(const std::u16string& text, CDovXMLObj* root) const;

    // For a program that ends when its work is done: the tree of a closed document is not
    // destroyed but left to the process's end (destroying a large tree costs a tenth of its
    // load), and a tree left before is destroyed when the next document is read or made, so
    // that at most one is kept. Its locks and files are released as always. A build under the
    // sanitizers destroys every tree all the same, so that a leak check sees only real leaks.
    // Turning it off destroys the tree kept.
    void LeaveTreesToProcessEnd(bool leave);
    // Whether trees are left so now (never in a sanitizer build).
    bool LeavesTreesToProcessEnd() const;
    // The tree of a closed document: kept, as above, or destroyed now.
    void Discard(std::unique_ptr<CDovXMLConfig> tree);
    // Destroys the tree kept, if any: a document is about to be read or made.
    void DestroyKeptTree();

    // Message boxes and beeps since load.
    int MessageBoxes() const;
    int Beeps() const;
    // Collects the message boxes shown from now on into the result, until the collector ends.
    class CCollector {
    public:
        CCollector(const CPlugIn& plugIn, Result& result);
        ~CCollector();
        CCollector(const CCollector&) = delete;
        CCollector& operator=(const CCollector&) = delete;

    private:
        const CPlugIn& plugIn;
        Result* previous;
    };

private:
    CPlugIn();
    std::unique_ptr<CPlugInImpl> impl;
};

// Text conversions at the export boundary.
std::u16string Wide(const std::string& text);
std::string Narrow(const char16_t* text);
std::string Narrow(const std::u16string& text);

} // namespace navdovhost
