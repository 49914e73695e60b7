#include "Translation.h"

#include "ModuleState.h"
#include "Paths.h"
#include "TranslationComponents.h"
#include "mavrtl/mavrtl.h"
#include "platform/com.h"
#include "platform/framework.h"
#include "platform/path.h"
#include "platform/text.h"

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace navdov {

namespace {

// The components may run in-process, in a local or in a remote server.
constexpr std::uint32_t kAnyServer = platform::CLSCTX_SERVER;

// The items of a Node whose values operators read, in the order the writer receives them.
const char16_t* const kNodeTextItems[] = {u"LineTwo", u"Title", u"Description"};

// A component string for the length of one call.
class CComponentString {
public:
    explicit CComponentString(std::u16string_view text)
        : bstr(platform::SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()))) {
        if (bstr == nullptr) {
            throw std::bad_alloc();
        }
    }
    ~CComponentString() { platform::SysFreeString(bstr); }
    CComponentString(const CComponentString&) = delete;
    CComponentString& operator=(const CComponentString&) = delete;

    platform::BSTR Get() const { return bstr; }

private:
    platform::BSTR bstr;
};

// The host run-time's path of an existing file, given back with cor_free after its last use.
class CFoundPath {
public:
    explicit CFoundPath(const std::u16string& path)
        : found(cor_path_find(platform::WideToNarrow(path).c_str())) {}
    ~CFoundPath() {
        if (found != nullptr) {
            cor_free(found);
        }
    }
    CFoundPath(const CFoundPath&) = delete;
    CFoundPath& operator=(const CFoundPath&) = delete;

    bool Exists() const { return found != nullptr; }
    std::u16string Wide() const { return platform::NarrowToWide(found); }

private:
    char* const found;
};

struct WindowRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The host's main window in screen coordinates; an empty rectangle at the origin when the host
// registered no application object.
WindowRect MainWindowRect() {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    if (platform::IHostApplication* app = platform::AfxGetApp()) {
        app->GetMainWindowRect(left, top, right, bottom);
    }
    // Computed in 64 bits: a host may report any rectangle, and the difference of two 32-bit
    // coordinates need not fit 32 bits.
    auto extent = [](std::int32_t from, std::int32_t to) {
        return static_cast<std::int32_t>(
            static_cast<std::uint32_t>(static_cast<std::int64_t>(to) - from));
    };
    return {left, top, extent(left, right), extent(top, bottom)};
}

void AddText(TranslationWriter* writer, std::u16string_view text) {
    CComponentString bstr(text);
    writer->AddText(bstr.Get(), 0);
}

// Whether the value names its file from the current directory: a path that is neither a logical
// name nor absolute.
bool IsRelativeToCurrentFolder(const std::u16string& value) {
    if (cor_path_contains_logical(platform::WideToNarrow(value).c_str()) != 0) {
        return false;
    }
    const std::optional<std::string> name = platform::ToFileSystemPath(value);
    return name && !name->empty() && name->front() != '/';
}

// Opens the file the value names in the editor; false when the value is empty, the host's
// run-time finds no such file, or the editor refuses it.
bool OpenFoundFile(TranslationEditor* editor, const std::u16string& value,
                   const std::u16string& documentPath, const WindowRect& rect) {
    if (value.empty()) {
        return false;
    }
    const CFoundPath found(value);
    if (!found.Exists()) {
        return false;
    }
    // Not converted (a logical name, a document never saved): the found path as it is.
    std::u16string absolute;
    MakeAbsolutePath(found.Wide().c_str(), documentPath.c_str(), absolute);
    const CComponentString path(absolute);
    return editor->OpenFile(path.Get(), rect.left, rect.top, rect.width, rect.height) ==
           platform::S_OK;
}

} // namespace

void AddNodeTexts(TranslationWriter* writer, CDovXMLContainer* node) {
    // Depth-first through the Children aggregates with a stack of its own, so that however deep
    // a stored tree nests its nodes the walk cannot exhaust the thread's stack. Each level keeps
    // its aggregate and the next index; the member count is read afresh before each step.
    struct Level {
        const CDovXMLAggregate* children;
        std::int32_t next;
    };
    std::vector<Level> levels;
    CDovXMLContainer* current = node;
    while (true) {
        if (current != nullptr) {
            AddText(writer, NameOf(current));
            for (const char16_t* itemName : kNodeTextItems) {
                if (const CDovXMLItem* item = current->FindItem(itemName)) {
                    AddText(writer, item->Value());
                }
            }
            if (const CDovXMLAggregate* children = current->FindAggregate(u"Children")) {
                levels.push_back({children, 0});
            }
            current = nullptr;
        }
        if (levels.empty()) {
            return;
        }
        Level& level = levels.back();
        if (level.next >= level.children->GetCount()) {
            levels.pop_back();
            continue;
        }
        // A member that is not a container carries no node texts.
        current = dynamic_cast<CDovXMLContainer*>(level.children->GetAt(level.next++));
    }
}

void UpdateTranslationFile(CDovXMLConfig* root) {
    // A relative translation file lies beside its own document, whichever the host opened last.
    const bool inDocumentFolder = ChangeToDocumentFolder(root);
    const CDovXMLItem* file = root->FindItem(u"TranslationFile");
    if (file == nullptr) {
        return;
    }
    // Out of its document's folder a relative path would read and replace another folder's file.
    if (!inDocumentFolder && IsRelativeToCurrentFolder(file->Value())) {
        return;
    }
    platform::CComPtr<TranslationWriter> writer;
    if (platform::CoCreateInstance(CLSID_TranslationWriter, nullptr, kAnyServer,
                                   IID_TranslationWriter, writer.Out()) != platform::S_OK ||
        !writer) {
        return;
    }
    const std::u16string value = file->Value();
    CFoundPath found(value);
    if (found.Exists()) {
        CComponentString path(found.Wide());
        if (writer->Open(path.Get()) != platform::S_OK) {
            writer->Create(path.Get());
        }
    } else {
        CComponentString path(value);
        writer->Create(path.Get());
    }
    for (std::int32_t i = 0; i < root->GetContainerCount(); ++i) {
        AddNodeTexts(writer.Get(), root->GetContainerAt(i));
    }
    writer->Commit();
}

void EditTranslationFile(CDovXMLConfig* root) {
    const bool inDocumentFolder = ChangeToDocumentFolder(root);
    platform::CComPtr<TranslationEditor> editor;
    if (platform::CoCreateInstance(CLSID_TranslationEditor, nullptr, kAnyServer,
                                   IID_TranslationEditor, editor.Out()) != platform::S_OK ||
        !editor) {
        return;
    }
    const CDovXMLItem* file = root->FindItem(u"TranslationFile");
    if (file == nullptr) {
        return;
    }
    const WindowRect rect = MainWindowRect();
    const std::u16string value = file->Value();
    // Out of its document's folder a relative path would open another folder's file.
    const bool found = (inDocumentFolder || !IsRelativeToCurrentFolder(value)) &&
                       OpenFoundFile(editor.Get(), value, DocumentPathOf(root), rect);
    if (!found) {
        editor->OpenEmpty(rect.left, rect.top, rect.width, rect.height);
    }
}

} // namespace navdov
