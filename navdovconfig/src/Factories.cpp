// New documents and the factories of new Nodes and Computer filters: every object a navigation
// needs, with its default values.
#include "Factories.h"

#include "ExportGuard.h"
#include "ModuleState.h"
#include "navdovconfig/Ids.h"
#include "navdovconfig/NavDovConfig.h"
#include "platform/defaultfont.h"
#include "platform/text.h"

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr unsigned kTranslationFilterId = navdov::stringid::TranslationFilter;
// OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR: a translation file may not exist yet.
constexpr std::uint32_t kTranslationFileFlags = 526344;
constexpr std::uint8_t kButtonFaceColour = 15;
constexpr std::uint8_t kButtonTextColour = 18;
constexpr const char16_t* kNewDocumentResult = u" ";

// The children one fill attaches to its parent. A fill that does not finish (memory ran out)
// takes them off and destroys them again, so that a node, a computer filter or a document is
// filled whole or not at all: the host never finds a half-made one in its tree.
//
// An item or aggregate of the same name already in the parent is displaced by the new one, as
// attaching by name does. The displaced one then belongs to no one: a finished fill destroys it,
// one that does not finish puts it back in place of the new one.
class CFill {
public:
    explicit CFill(CDovXMLContainer* parent_) : parent(parent_) {}
    ~CFill() {
        if (!finished) {
            Undo();
        }
    }
    CFill(const CFill&) = delete;
    CFill& operator=(const CFill&) = delete;

    CDovXMLItem* Item(const char16_t* name, const char16_t* type) {
        return Attach(std::make_unique<CDovXMLItem>(name, type), parent->FindItem(name),
                      [this](CDovXMLObj* item) { parent->AddItem(item); });
    }
    CDovXMLAggregate* Aggregate(const char16_t* name) {
        return Attach(std::make_unique<CDovXMLAggregate>(name), parent->FindAggregate(name),
                      [this](CDovXMLObj* aggregate) { parent->AddAggregate(aggregate); });
    }
    CDovXMLContainer* Container(const char16_t* name, const char16_t* type, std::int32_t icon) {
        // Child containers are a list: an earlier one of the same name stays beside the new one.
        return Attach(std::make_unique<CDovXMLContainer>(name, type, icon), nullptr,
                      [this](CDovXMLObj* container) { parent->AddContainer(container); });
    }
    void Finish() noexcept {
        finished = true;
        for (std::size_t i = 0; i < count; ++i) {
            delete displaced[i];
            displaced[i] = nullptr;
        }
    }

private:
    // A new node has seventeen children, a document three.
    static constexpr std::size_t kMostChildren = 20;

    // Attaches a new child at once, so that the parent owns it from then on; the child is
    // destroyed when the parent refuses it. The namesake is what the parent held under the
    // child's name before; it counts as displaced only when the parent let it go.
    template <typename Child, typename AttachFn>
    Child* Attach(std::unique_ptr<Child> child, CDovXMLObj* namesake, AttachFn&& attach) {
        if (count == kMostChildren) {
            throw std::logic_error("a fill attaches more children than it can take back");
        }
        attach(child.get());
        added[count] = child.get();
        displaced[count] = namesake != nullptr && !namesake->IsAttached() ? namesake : nullptr;
        ++count;
        return child.release();
    }

    // Removing by name and by index allocates nothing, and neither does putting a displaced
    // namesake back under the name its successor holds, so the undo itself cannot fail.
    void Undo() noexcept {
        while (count > 0) {
            --count;
            CDovXMLObj* child = added[count];
            CDovXMLObj* old = displaced[count];
            if (old != nullptr) {
                Restore(old); // displaces the child in turn
            }
            if (child->IsAttached()) {
                Detach(child);
            }
            delete child;
            if (old != nullptr && !old->IsAttached()) {
                delete old; // could not be put back: at least it is not leaked
            }
        }
    }

    void Detach(CDovXMLObj* child) noexcept {
        if (dynamic_cast<CDovXMLItem*>(child) != nullptr) {
            parent->RemoveItem(child->GetName());
        } else if (dynamic_cast<CDovXMLAggregate*>(child) != nullptr) {
            parent->RemoveAggregate(child->GetName());
        } else {
            const std::vector<CDovXMLContainer*>& containers = parent->Containers();
            for (std::size_t i = containers.size(); i-- > 0;) {
                if (containers[i] == child) {
                    parent->RemoveContainerAt(static_cast<std::int32_t>(i));
                    break;
                }
            }
        }
    }

    void Restore(CDovXMLObj* old) noexcept {
        try {
            if (dynamic_cast<CDovXMLItem*>(old) != nullptr) {
                parent->AddItem(old);
            } else {
                parent->AddAggregate(old);
            }
        } catch (...) {
            // Left detached: the undo destroys it.
        }
    }

    CDovXMLContainer* parent;
    std::array<CDovXMLObj*, kMostChildren> added{};
    std::array<CDovXMLObj*, kMostChildren> displaced{};
    std::size_t count = 0;
    bool finished = false;
};

std::u16string LoadedText(unsigned id) {
    std::u16string text;
    navdov::LoadPluginString(text, id);
    return text;
}

} // namespace

namespace navdov {

void CreateNode(CDovXMLContainer* node, const char16_t* screen) {
    CFill fill(node);
    fill.Item(u"LineTwo", u"string")->SetStringA("");
    fill.Item(u"Title", u"string")->SetStringA("");
    fill.Item(u"InheritVariables", u"bool")->SetBool(false);
    CDovXMLItem* action = fill.Item(u"ActionType", u"enum");
    action->SetEnumValues(u"Overlay,Script,NoAction");
    action->SetEnum(u"Overlay");
    fill.Item(u"ConfirmationMessage", u"string")->SetStringA("");
    fill.Item(u"ProjectName", u"string")->SetStringA("");
    fill.Item(u"Description", u"string")->SetStringA("");
    fill.Item(u"InheritPermissions", u"bool")->SetBool(false);
    fill.Item(u"BackgroundColor", u"color")->SetColor(kButtonFaceColour);
    fill.Item(u"ForegroundColor", u"color")->SetColor(kButtonTextColour);

    CDovXMLItem* screenName = fill.Item(u"ScreenName", u"file");
    screenName->SetValue(screen != nullptr ? screen : u"");
    screenName->SetFilter(LoadedText(navdov::kScreenFilterId).c_str());

    fill.Aggregate(u"Children");
    fill.Container(u"Variables", u"Variables", 11);

    // A new node's action is "Overlay": the attributes of a script start hidden.
    CDovXMLItem* entryPoint = fill.Item(u"EntryPointName", u"string");
    entryPoint->SetString(u"");
    entryPoint->hidden = true;
    fill.Aggregate(u"ScriptArguments")->hidden = true;

    fill.Aggregate(u"ComputerIncludeList");
    fill.Aggregate(u"ComputerExcludeList");
    fill.Finish();
}

void CreateComputerFilter(CDovXMLContainer* computer) {
    CFill fill(computer);
    fill.Item(u"FilterValue", u"string");
    CDovXMLItem* filterType = fill.Item(u"FilterType", u"enum");
    filterType->SetEnumValues(u"NoFilter,Exact,BeginsWith,EndsWith,Contains,RegExpr");
    filterType->SetEnum(u"NoFilter");
    fill.Finish();
}

} // namespace navdov

NAVDOV_API const char16_t* OnNew(CDovXMLConfig* root) {
    return navdov::Guarded(kNewDocumentResult, [root] {
        if (root == nullptr) {
            return kNewDocumentResult;
        }
        // A new document has no file yet, whatever file a document at this place had before.
        navdov::State().documentPaths[root].clear();
        CFill fill(root);
        CDovXMLItem* translation = fill.Item(u"TranslationFile", u"file");
        translation->SetValue(u"");
        translation->SetFilter(LoadedText(kTranslationFilterId).c_str());
        translation->SetFlags(kTranslationFileFlags);

        platform::LOGFONTA font;
        platform::GetDefaultGuiFont(font);
        fill.Item(u"Font", u"font")->SetFontA(font);

        fill.Item(u"ButtonIcons", u"bool")->SetBool(false);
        root->SetName(navdov::kRootName);
        fill.Finish();

        navdov::State().configFilePath.clear();
        return kNewDocumentResult;
    });
}

NAVDOV_API void OnAddConfigObject(CDovXMLContainer* container) {
    navdov::Guarded([container] {
        if (container == nullptr) {
            return;
        }
        const char16_t* type = container->GetType();
        if (platform::EqualsNoCase(type, u"Node")) {
            navdov::CreateNode(container, u"");
        } else if (platform::EqualsNoCase(type, u"Computer")) {
            navdov::CreateComputerFilter(container);
        }
    });
}
