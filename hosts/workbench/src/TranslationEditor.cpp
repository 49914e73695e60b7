/*
 * Connects the plug-in's translation editor component to the one table the workbench holds.
 * CEditorFactory makes CTranslationEditor objects, which keep no state and pass their calls to the
 * same CTranslationEditorHost, so they all act on one editor. The calls made for the component
 * report failure by their return value and lastError, while those of the API throw CApiError.
 * Opening replaces the table and clears modified, an edit sets it, and a save that succeeds clears
 * it again.
 */
#include "TranslationEditor.h"

#include "Reply.h"
#include "TranslationComponents.h"
#include "platform/safefile.h"
#include "platform/text.h"

#include <cstring>

using nlohmann::json;

namespace workbench {

namespace {

using platform::HRESULT;

// The reference count and interface lookup of a component of one interface besides IUnknown.
template <typename Interface, const platform::IID& kInterfaceId>
class CComponent : public Interface {
public:
    // A reference handed out is counted, so the caller has to release it. For an unknown interface
    // the caller's pointer is set to null.
    HRESULT QueryInterface(platform::REFIID iid, void** object) override {
        if (object == nullptr) {
            return platform::E_POINTER;
        }
        if (iid == platform::IID_IUnknown || iid == kInterfaceId) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return platform::S_OK;
        }
        *object = nullptr;
        return platform::E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override {
        // The count is kept in a local variable, because the member is gone after delete this.
        std::uint32_t left = --refs;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    // Virtual, so that delete this in Release destroys the derived object.
    virtual ~CComponent() = default;

private:
    // Starts at 1: whoever creates the component holds the first reference and must release it.
    std::uint32_t refs = 1;
};

// One editor component: the plug-in's handle on the host's editor window.
class CTranslationEditor final
    : public CComponent<navdov::TranslationEditor, navdov::IID_TranslationEditor> {
public:
    explicit CTranslationEditor(CTranslationEditorHost& owner) : host(owner) {}
    // The text is allocated for the caller, who frees it as usual for a BSTR.
    HRESULT GetLastErrorText(platform::BSTR* message) override {
        if (message == nullptr) {
            return platform::E_POINTER;
        }
        *message = platform::SysAllocString(platform::NarrowToWide(host.LastError()).c_str());
        return platform::S_OK;
    }
    HRESULT IsModified(bool* modified) override {
        if (modified == nullptr) {
            return platform::E_POINTER;
        }
        *modified = host.Modified();
        return platform::S_OK;
    }
    HRESULT OpenFile(platform::BSTR file, std::int32_t left, std::int32_t top, std::int32_t width,
                     std::int32_t height) override {
        if (file == nullptr) {
            return platform::E_INVALIDARG;
        }
        // The length comes from the BSTR itself and not from a search for a null character.
        std::string narrow =
            platform::WideToNarrow(std::u16string_view(file, platform::SysStringLen(file)));
        return host.OpenFile(narrow, left, top, width, height) ? platform::S_OK : platform::E_FAIL;
    }
    HRESULT OpenEmpty(std::int32_t left, std::int32_t top, std::int32_t width,
                      std::int32_t height) override {
        host.OpenEmpty(left, top, width, height);
        return platform::S_OK;
    }
    HRESULT Save() override { return host.SaveToFile() ? platform::S_OK : platform::E_FAIL; }
    HRESULT Close() override {
        host.CloseWindow();
        return platform::S_OK;
    }

private:
    CTranslationEditorHost& host;
};

class CEditorFactory final
    : public CComponent<platform::IClassFactory, platform::IID_IClassFactory> {
public:
    explicit CEditorFactory(CTranslationEditorHost& owner) : host(owner) {}
    HRESULT CreateInstance(platform::IUnknown* outer, platform::REFIID iid,
                           void** object) override {
        if (object == nullptr) {
            return platform::E_POINTER;
        }
        *object = nullptr;
        if (outer != nullptr) {
            return platform::CLASS_E_NOAGGREGATION;
        }
        // The editor starts with one reference and QueryInterface adds a second. Releasing the
        // first leaves the caller with exactly one, or destroys the editor when the interface is
        // unknown.
        auto* editor = new CTranslationEditor(host);
        HRESULT result = editor->QueryInterface(iid, object);
        editor->Release();
        return result;
    }
    HRESULT LockServer(bool /*lock*/) override { return platform::S_OK; }

private:
    CTranslationEditorHost& host;
};

} // namespace

CTranslationEditorHost::CTranslationEditorHost(CEvents& hub) : events(hub) {}

CTranslationEditorHost::~CTranslationEditorHost() {
    // The registered factory refers to this host, so it has to be revoked before the host is gone.
    // The cookie means something only after a successful registration.
    if (registered) {
        platform::CoRevokeClassObject(cookie);
    }
}

bool CTranslationEditorHost::Register() {
    auto* factory = new CEditorFactory(*this);
    HRESULT result = platform::CoRegisterClassObject(navdov::CLSID_TranslationEditor, factory,
                                                     platform::CLSCTX_INPROC_SERVER, 0, &cookie);
    factory->Release(); // the registry keeps its own reference
    registered = result == platform::S_OK;
    return registered;
}

// The last step of both ways to open: table and path are set before, so that whoever reacts to the
// event finds the new state.
void CTranslationEditorHost::Opened(std::int32_t left, std::int32_t top, std::int32_t width,
                                    std::int32_t height) {
    open = true;
    modified = false;
    rect[0] = left;
    rect[1] = top;
    rect[2] = width;
    rect[3] = height;
    events.Publish("translation", json{{"open", true}}.dump());
}

bool CTranslationEditorHost::OpenFile(const std::string& file, std::int32_t left, std::int32_t top,
                                      std::int32_t width, std::int32_t height) {
    // Read and parsed into local variables first. When either step fails, the table, path and
    // flags of the editor stay as they were and only lastError changes.
    std::string bytes;
    if (int error = platform::ReadWholeFile(file, bytes); error != 0) {
        lastError = file + ": " + std::strerror(error);
        return false;
    }
    translation::CTranslationTable read;
    std::string why;
    if (!translation::CTranslationTable::Parse(bytes, read, why)) {
        // A table that cannot be kept whole is never shown for editing: saving it would lose
        // what could not be read.
        lastError = file + ": " + why;
        return false;
    }
    table = std::move(read);
    path = file;
    lastError.clear();
    Opened(left, top, width, height);
    return true;
}

void CTranslationEditorHost::OpenEmpty(std::int32_t left, std::int32_t top, std::int32_t width,
                                       std::int32_t height) {
    table = translation::CTranslationTable();
    // With no path, SaveToFile refuses until Save is given one.
    path.clear();
    Opened(left, top, width, height);
}

bool CTranslationEditorHost::SaveToFile() {
    if (path.empty()) {
        lastError = "the editor has no file: give the path to save to";
        return false;
    }
    if (int error = platform::SafeReplaceFile(path, table.Format()); error != 0) {
        lastError = path + ": cannot be saved: " + std::strerror(error) +
                    "; the old file was left as it was";
        return false;
    }
    // Cleared only once the file has been replaced, so edits still count as unsaved after a failed
    // save.
    modified = false;
    lastError.clear();
    return true;
}

// Closing twice publishes one event. Unsaved edits are dropped without a question here; the API's
// Close asks first.
void CTranslationEditorHost::CloseWindow() {
    if (open) {
        open = false;
        modified = false;
        events.Publish("translation", json{{"open", false}}.dump());
    }
}

void CTranslationEditorHost::RequireOpen() const {
    if (!open) {
        throw CApiError(409, "the translation editor is not open");
    }
}

json CTranslationEditorHost::Json() const {
    // While closed, the last error is still given, so that the reason for a failed opening can be
    // shown.
    if (!open) {
        json closed = {{"open", false}};
        if (!lastError.empty()) {
            closed["error"] = lastError;
        }
        return closed;
    }
    json rows = json::array();
    for (std::size_t i = 0; i < table.TextCount(); ++i) {
        const std::string& source = table.SourceAt(i);
        json texts = json::array();
        // One text per language in the order of the columns, empty where a translation is missing,
        // so that rows and headings line up.
        for (const std::string& language : table.Languages()) {
            const std::string* text = table.Translation(source, language);
            texts.push_back(text != nullptr ? *text : std::string());
        }
        rows.push_back({{"source", source}, {"texts", texts}});
    }
    json answer = {
        {"open", true},
        {"path", path},
        {"rect", {{"left", rect[0]}, {"top", rect[1]}, {"width", rect[2]}, {"height", rect[3]}}},
        {"languages", table.Languages()},
        {"rows", rows},
        {"modified", modified}};
    if (!lastError.empty()) {
        answer["error"] = lastError;
    }
    return answer;
}

json CTranslationEditorHost::SetText(std::int64_t row, const std::string& language,
                                     const std::string& text) {
    RequireOpen();
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (row < 0 || static_cast<std::size_t>(row) >= table.TextCount()) {
        throw CApiError(404, "no row " + std::to_string(row));
    }
    if (text.find('\0') != std::string::npos) {
        throw CApiError(400, "a translation cannot hold a null character");
    }
    // The table finds its rows by source text, so the row number is turned into that first.
    if (!table.SetTranslation(table.SourceAt(static_cast<std::size_t>(row)), language, text)) {
        throw CApiError(404, "no language column " + language);
    }
    modified = true;
    return Json();
}

json CTranslationEditorHost::AddLanguage(const std::string& language) {
    RequireOpen();
    // The length 5 is given because the set itself holds a null character, at which a plain C
    // string would end.
    if (language.find_first_of(std::string(",\"\r\n\0", 5)) != std::string::npos) {
        throw CApiError(400, "a language name holds no comma, quote, line break or null");
    }
    if (!table.AddLanguage(language)) {
        // The table refuses an empty name and a known one alike; the test for empty picks the
        // right message.
        throw CApiError(409,
                        language.empty() ? "give the language" : language + " is there already");
    }
    modified = true;
    return Json();
}

json CTranslationEditorHost::Save(const std::optional<std::string>& target) {
    RequireOpen();
    if (path.empty()) {
        if (!target) {
            throw CApiError(400, "the editor has no file: give the path to save to");
        }
        // SaveToFile writes to path, so it is set first, and emptied again on failure so that the
        // next try may name another file. An editor that has a file does not use target.
        path = *target;
        if (!SaveToFile()) {
            path.clear();
            throw CApiError(500, lastError);
        }
        return Json();
    }
    if (!SaveToFile()) {
        throw CApiError(500, lastError);
    }
    return Json();
}

json CTranslationEditorHost::Close(bool discard) {
    RequireOpen();
    if (modified && !discard) {
        // The unsaved flag tells this conflict from others: the caller can ask the user and call
        // again with discard.
        throw CApiError(409, "the translation has unsaved changes", {{"unsaved", true}});
    }
    CloseWindow();
    return {{"open", false}};
}

} // namespace workbench
