// New documents and the factories of new Nodes and Computer filters: every object a navigation
// needs, with its default values.
#include "Factories.h"

#include "ExportGuard.h"
#include "ModuleState.h"
#include "navdovconfig/Ids.h"
#include "navdovconfig/NavDovConfig.h"
#include "platform/defaultfont.h"
#include "platform/text.h"

#include <memory>
#include <string>

namespace {

// Builds default content by attaching child objects to a container and then setting their values
// through the pointers that AddItem and AddAggregate return. OnNew fills a document root, while
// OnAddConfigObject picks a factory by the container's type. Filter texts come from the language
// library, so the module state must hold its handle before these exports run. The factories add
// attributes without looking for existing ones, so they expect a container that has not been
// filled before.
constexpr unsigned kTranslationFilterId = navdov::stringid::TranslationFilter;
// OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR: a translation file may not exist yet.
constexpr std::uint32_t kTranslationFileFlags = 526344;
constexpr std::uint8_t kButtonFaceColour = 15;
constexpr std::uint8_t kButtonTextColour = 18;
constexpr const char16_t* kNewDocumentResult = u" ";

// Attaches a new child at once, so that the parent owns it from then on; the child is destroyed
// when the parent refuses it.
template <typename Child, typename AttachFn>
Child* Attach(std::unique_ptr<Child> child, AttachFn&& attach) {
    // Ownership is given up only after attach returns. If attach throws, the unique_ptr still
    // frees the child; releasing first would leak it. The pointer returned is a borrowed one.
    attach(child.get());
    return child.release();
}

CDovXMLItem* AddItem(CDovXMLContainer* parent, const char16_t* name, const char16_t* type) {
    return Attach(std::make_unique<CDovXMLItem>(name, type),
                  [parent](CDovXMLObj* item) { parent->AddItem(item); });
}

CDovXMLAggregate* AddAggregate(CDovXMLContainer* parent, const char16_t* name) {
    return Attach(std::make_unique<CDovXMLAggregate>(name),
                  [parent](CDovXMLObj* aggregate) { parent->AddAggregate(aggregate); });
}

// LoadPluginString leaves its argument alone on failure, and text starts empty, so a string that
// cannot be loaded gives an empty filter rather than an error.
std::u16string LoadedText(unsigned id) {
    std::u16string text;
    navdov::LoadPluginString(text, id);
    return text;
}

} // namespace

namespace navdov {

// The node need not be in a tree yet: AppendNode fills one before attaching it, so a failure in
// here leaves no half-built node in the list.
void CreateNode(CDovXMLContainer* node, const char16_t* screen) {
    AddItem(node, u"LineTwo", u"string")->SetStringA("");
    AddItem(node, u"Title", u"string")->SetStringA("");
    AddItem(node, u"InheritVariables", u"bool")->SetBool(false);
    CDovXMLItem* action = AddItem(node, u"ActionType", u"enum");
    action->SetEnumValues(u"Overlay,Script,NoAction");
    // One of the names listed just above. Drop compares this value with "Overlay" before it lets a
    // file dropped on the node replace ScreenName.
    action->SetEnum(u"Overlay");
    AddItem(node, u"ConfirmationMessage", u"string")->SetStringA("");
    AddItem(node, u"ProjectName", u"string")->SetStringA("");
    AddItem(node, u"Description", u"string")->SetStringA("");
    AddItem(node, u"InheritPermissions", u"bool")->SetBool(false);
    AddItem(node, u"BackgroundColor", u"color")->SetColor(kButtonFaceColour);
    AddItem(node, u"ForegroundColor", u"color")->SetColor(kButtonTextColour);

    CDovXMLItem* screenName = AddItem(node, u"ScreenName", u"file");
    // A null screen becomes an empty value, so callers may pass either.
    screenName->SetValue(screen != nullptr ? screen : u"");
    screenName->SetFilter(LoadedText(navdov::kScreenFilterId).c_str());

    AddAggregate(node, u"Children");
    Attach(std::make_unique<CDovXMLContainer>(u"Variables", u"Variables", 11),
           [node](CDovXMLObj* variables) { node->AddContainer(variables); });

    // A new node's action is "Overlay": the attributes of a script start hidden.
    CDovXMLItem* entryPoint = AddItem(node, u"EntryPointName", u"string");
    entryPoint->SetString(u"");
    entryPoint->hidden = true;
    AddAggregate(node, u"ScriptArguments")->hidden = true;

    AddAggregate(node, u"ComputerIncludeList");
    AddAggregate(node, u"ComputerExcludeList");
}

void CreateComputerFilter(CDovXMLContainer* computer) {
    AddItem(computer, u"FilterValue", u"string");
    CDovXMLItem* filterType = AddItem(computer, u"FilterType", u"enum");
    filterType->SetEnumValues(u"NoFilter,Exact,BeginsWith,EndsWith,Contains,RegExpr");
    filterType->SetEnum(u"NoFilter");
}

} // namespace navdov

// The same single space is returned for success, a null root and an exception, so the result does
// not tell them apart. An exception midway skips the remaining steps, among them the clearing of
// the path.
NAVDOV_API const char16_t* OnNew(CDovXMLConfig* root) {
    return navdov::Guarded(kNewDocumentResult, [root] {
        if (root == nullptr) {
            return kNewDocumentResult;
        }
        root->SetName(navdov::kRootName);

        CDovXMLItem* translation = AddItem(root, u"TranslationFile", u"file");
        translation->SetValue(u"");
        translation->SetFilter(LoadedText(kTranslationFilterId).c_str());
        translation->SetFlags(kTranslationFileFlags);

        platform::LOGFONTA font;
        platform::GetDefaultGuiFont(font);
        AddItem(root, u"Font", u"font")->SetFontA(font);

        AddItem(root, u"ButtonIcons", u"bool")->SetBool(false);

        // With this path empty, MakeRelativePath has no base and hands its input back, so a screen
        // dropped on a Node keeps the path it was dropped with.
        navdov::State().configFilePath.clear();
        return kNewDocumentResult;
    });
}

NAVDOV_API void OnAddConfigObject(CDovXMLContainer* container) {
    navdov::Guarded([container] {
        if (container == nullptr) {
            return;
        }
        // The type decides, not the name, and case is ignored: "node" is filled like "Node". A
        // container of another type is left as it is.
        const char16_t* type = container->GetType();
        if (platform::EqualsNoCase(type, u"Node")) {
            navdov::CreateNode(container, u"");
        } else if (platform::EqualsNoCase(type, u"Computer")) {
            navdov::CreateComputerFilter(container);
        }
    });
}
