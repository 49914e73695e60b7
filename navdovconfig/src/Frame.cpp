// The small exports of the frame: the friendly-name table, the plug-in's name and document
// template, the collected messages, the language library and the help file's name.
#include "ExportGuard.h"
#include "ModuleState.h"
#include "navdovconfig/Ids.h"
#include "navdovconfig/NavDovConfig.h"

namespace {

// Answers the host's small queries, mostly from the module state, after InitializePlugIn has
// filled the friendly-name table and the screens folder. The plug-in's name and the document
// template are loaded afresh at each request into strings that the state holds, so the returned
// pointers outlive the call, but not a later change to the string or the unload of the module.
// Exports that touch the state run through Guarded: an exception becomes an empty text, a null
// handle or, in InitializePlugIn, an early end.
struct FriendlyNameRow {
    const char16_t* key;
    unsigned stringId;
};

// The keys of the friendly-name table and their string ids. The order matters: a string that
// cannot be loaded leaves the previous row's text in the shared work text.
constexpr FriendlyNameRow kFriendlyNames[] = {
    {u"Navigation Configuration", 5000},
    {u"Node", 5017},
    {u"Title", 5046},
    {u"Children", 5025},
    {u"ComputerIncludeList", 5026},
    {u"ComputerExcludeList", 5027},
    {u"Variables", 5020},
    {u"ScriptArguments", 5021},
    {u"ProjectName", 5043},
    {u"Description", 5042},
    {u"ActionType", 5037},
    {u"ConfirmationMessage", 5038},
    {u"InheritVariables", 5035},
    {u"InheritPermissions", 5036},
    {u"FilterValue", 5030},
    {u"FilterType", 5031},
    {u"EntryPointName", 5049},
    {u"Overlay", 5018},
    {u"Script", 5019},
    {u"NoAction", 5014},
    {u"ScreenName", 5028},
    {u"Computer", 5022},
    {u"NoFilter", 5045},
    {u"RegExpr", 5032},
    {u"Contains", 5033},
    {u"Exact", 5034},
    {u"BeginsWith", 5048},
    {u"EndsWith", 5041},
    {u"true", 5015},
    {u"false", 5016},
    {u"ForegroundColor", 5061},
    {u"BackgroundColor", 5062},
    {u"LineTwo", 5063},
    {u"TranslationFile", 5064},
    {u"Font", 5066},
    {u"ButtonIcons", 5067},
};

constexpr unsigned kPluginNameId = navdov::stringid::PluginName;
constexpr unsigned kDocTemplateId = navdov::stringid::DocTemplate;
constexpr const char16_t* kHelpFileName = u"dovnav.chm";
constexpr const char16_t* kEmptyText = u"";

} // namespace

NAVDOV_API void InitializePlugIn() {
    navdov::Guarded([] {
        navdov::ModuleState& state = navdov::State();
        std::u16string work;
        for (const FriendlyNameRow& row : kFriendlyNames) {
            // If 5017 cannot be loaded, "Node" is stored with the text of 5000 from the row
            // before. A failure in the first row stores an empty text.
            navdov::LoadPluginString(work, row.stringId);
            state.friendlyNames.FindOrAdd(row.key) = work;
        }
        // Empty when SITE_ROOT is not set; a SITE_ROOT of "/site/" gives "/site/Screens".
        state.screensFolder = navdov::SiteScreensFolder().value_or(u"");
    });
}

NAVDOV_API const char16_t* GetPlugInName() {
    return navdov::Guarded(kEmptyText, [] {
        navdov::ModuleState& state = navdov::State();
        // A failed load keeps the text of an earlier successful call, or the initial empty one.
        navdov::LoadPluginString(state.pluginNameText, kPluginNameId);
        return state.pluginNameText.c_str();
    });
}

NAVDOV_API const char16_t* GetDocTemplate() {
    return navdov::Guarded(kEmptyText, [] {
        navdov::ModuleState& state = navdov::State();
        navdov::LoadPluginString(state.docTemplateText, kDocTemplateId);
        return state.docTemplateText.c_str();
    });
}

// Hands out the stored text without clearing it, so repeated calls give the same messages until
// the text is changed elsewhere.
NAVDOV_API const char16_t* GetErrorString() {
    return navdov::Guarded(kEmptyText, [] { return navdov::State().lastErrorText.c_str(); });
}

NAVDOV_API platform::HMODULE GetResourceDllInstance() {
    // The cast makes Guarded deduce HMODULE as its result type, where a bare nullptr would give
    // std::nullptr_t. The module keeps ownership and frees the handle in Detach, so a caller must
    // not free it.
    return navdov::Guarded(static_cast<platform::HMODULE>(nullptr),
                           [] { return navdov::State().languageModule; });
}

// Returning a constant cannot throw, so no Guarded is needed here.
NAVDOV_API const char16_t* GetPlugInHelpFileName() {
    return kHelpFileName;
}
