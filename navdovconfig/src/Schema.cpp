// The navigation schema laid over the generic configuration tree: what may be created where,
// the icon of each type, display names and tool tips, and the image strip of the types.
#include "ExportGuard.h"
#include "ModuleState.h"
#include "navdovconfig/Ids.h"
#include "navdovconfig/NavDovConfig.h"
#include "platform/text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// One rule of a schema table: an object or type name, compared ignoring case, and its answer.
template <typename Answer> struct SchemaRule {
    const char16_t* name;
    Answer answer;
};

// What may be created under an object, decided by its name alone.
constexpr SchemaRule<const char16_t*> kObjectTypes[] = {
    {u"Navigation Configuration", u"Node"},
    {u"Children", u"Node"},
    {u"ComputerIncludeList", u"Computer"},
    {u"ComputerExcludeList", u"Computer"},
};

// The value type of the items the user may add to an object, decided by its name alone.
constexpr SchemaRule<const char16_t*> kAttributeTypes[] = {
    {u"Navigation Configuration", u"string"},
    {u"Variables", u"string"},
    {u"ScriptArguments", u"expression"},
};

// Icon numbers are positions in the host's image list; 0 is no particular icon.
constexpr SchemaRule<int> kTypeIcons[] = {
    {u"Node", 8},
    {u"Computer", 7},
    {u"Variables", 11},
    {u"ScriptArguments", 11},
};

constexpr int kNoIcon = 0;
constexpr std::uint32_t kImageStripId = navdov::stringid::ImageStrip;

template <typename Answer, std::size_t Count>
Answer Decide(const SchemaRule<Answer> (&rules)[Count], std::u16string_view name,
              Answer otherwise) {
    for (const SchemaRule<Answer>& rule : rules) {
        if (platform::EqualsNoCase(name, rule.name)) {
            return rule.answer;
        }
    }
    return otherwise;
}

// The token of a friendly-name text at the index (0: display name, 1: tool tip). Line feeds are
// the only separators and runs of them count as one, so empty tokens never occur; a missing
// token is the empty text.
std::u16string FriendlyNameToken(const std::u16string& text, int index) {
    std::size_t at = 0;
    for (int token = 0;; ++token) {
        at = text.find_first_not_of(u'\n', at);
        if (at == std::u16string::npos) {
            return {};
        }
        std::size_t end = text.find(u'\n', at);
        if (end == std::u16string::npos) {
            end = text.size();
        }
        if (token == index) {
            return text.substr(at, end - at);
        }
        at = end;
    }
}

} // namespace

NAVDOV_API const char16_t* GetObjectTypes(CDovXMLObj* object) {
    return navdov::Guarded(static_cast<const char16_t*>(nullptr), [object] {
        return Decide(kObjectTypes, navdov::NameOf(object), static_cast<const char16_t*>(nullptr));
    });
}

NAVDOV_API const char16_t* GetAttributeTypes(CDovXMLObj* object) {
    return navdov::Guarded(static_cast<const char16_t*>(nullptr), [object] {
        return Decide(kAttributeTypes, navdov::NameOf(object),
                      static_cast<const char16_t*>(nullptr));
    });
}

NAVDOV_API int GetTypeIcon(const char16_t* typeName) {
    return navdov::Guarded(kNoIcon, [typeName] {
        if (typeName == nullptr) {
            return kNoIcon;
        }
        return Decide(kTypeIcons, typeName, kNoIcon);
    });
}

NAVDOV_API void GetFriendlyName(const std::u16string& key, std::u16string& name) {
    navdov::Guarded([&key, &name] {
        std::u16string text;
        if (navdov::State().friendlyNames.Lookup(key.c_str(), text)) {
            name = FriendlyNameToken(text, 0);
        } else {
            name = key;
        }
    });
}

NAVDOV_API void GetToolTip(const std::u16string& key, std::u16string& tip) {
    navdov::Guarded([&key, &tip] {
        std::u16string text;
        if (navdov::State().friendlyNames.Lookup(key.c_str(), text)) {
            tip = FriendlyNameToken(text, 1);
        } else {
            tip.clear();
        }
    });
}

NAVDOV_API platform::CBitmap* GetImageList() {
    return navdov::Guarded(static_cast<platform::CBitmap*>(nullptr), [] {
        navdov::ModuleState& state = navdov::State();
        // A failed load leaves the object empty, so the next call tries again.
        if (!state.imageStrip.HasImage()) {
            state.imageStrip.LoadBitmap(kImageStripId);
        }
        return &state.imageStrip;
    });
}
