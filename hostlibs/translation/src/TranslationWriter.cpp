// The translation writer component: keeps a project's translation file (TranslationTable.h)
// behind the TranslationWriter interface, created through the component system.
#include "RegularFile.h"
#include "TranslationComponents.h"
#include "TranslationTable.h"

#include "mavrtl/mavrtl.h"
#include "platform/com.h"
#include "platform/path.h"
#include "platform/safefile.h"
#include "platform/text.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <optional>

namespace translation {

namespace {

using navdov::TRANSLATION_E_FILEEXISTS;
using navdov::TRANSLATION_E_MALFORMED;
using navdov::TRANSLATION_E_NOFILE;
using platform::BSTR;
using platform::HRESULT;

// Text the file can carry without change: no null character, no lone surrogate.
bool IsFaithfulText(std::u16string_view text) {
    // Works on UTF-16 units: D83D followed by DE00 is one character and passes, while either of
    // them alone would have no valid UTF-8 form.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\0') {
            return false;
        }
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return false;
            }
            // Skips the low half just checked, which the branch below would otherwise take for a
            // lone surrogate.
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

HRESULT ReturnString(const std::string& text, BSTR* out) {
    // Tested before the conversion, so a null out pointer costs no allocation. On success the new
    // string is handed over through out.
    if (out == nullptr) {
        return platform::E_POINTER;
    }
    const std::u16string wide = platform::NarrowToWide(text);
    *out = platform::SysAllocStringLen(wide.data(), static_cast<std::uint32_t>(wide.size()));
    return *out != nullptr ? platform::S_OK : platform::E_OUTOFMEMORY;
}

// The language columns a new table starts with.
std::vector<std::string> ConfiguredLanguages() {
    std::vector<std::string> languages;
    // Without the variable a new table starts with no language columns, and AddLanguage can supply
    // them later.
    const char* setting = std::getenv("NAVDOV_TRANSLATION_LANGUAGES");
    if (setting == nullptr) {
        return languages;
    }
    const std::string_view list = setting;
    std::size_t start = 0;
    // "en, de,,fr" gives en, de and fr: blanks around a name are trimmed and empty names dropped.
    // The last name sets end to the list's size, so start passes it by one and the loop ends.
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos) {
            end = list.size();
        }
        std::string_view name = list.substr(start, end - start);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) {
            name.remove_prefix(1);
        }
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
            name.remove_suffix(1);
        }
        if (!name.empty()) {
            languages.emplace_back(name);
        }
        start = end + 1;
    }
    return languages;
}

// One writer holds at most one table in memory together with the path it belongs to. Open or
// Create fills both, the other methods read or change the table alone, and nothing reaches the
// disk before Commit. Calls on the table take no lock; only the reference count is atomic.
class CTranslationWriter final : public navdov::TranslationWriter {
public:
    HRESULT QueryInterface(platform::REFIID iid, void** object) override {
        if (object == nullptr) {
            return platform::E_POINTER;
        }
        if (iid == platform::IID_IUnknown || iid == navdov::IID_TranslationWriter) {
            *object = static_cast<navdov::TranslationWriter*>(this);
            // The caller receives a reference of its own and has to release it.
            AddRef();
            return platform::S_OK;
        }
        *object = nullptr;
        return platform::E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override {
        // The count is kept in a local because refs is gone once the object has deleted itself.
        const std::uint32_t left = --refs;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    HRESULT GetLastErrorText(BSTR* message) override {
        return Guarded([&] { return ReturnString(lastError, message); });
    }

    HRESULT Open(BSTR path) override {
        return Guarded([&]() -> HRESULT {
            // The old table goes first, so after a failed Open no file is open and Commit cannot
            // write the previous table by mistake. Uncommitted changes are lost.
            Drop();
            const std::u16string wide(platform::BstrView(path));
            std::string why;
            const std::optional<std::string> file = FileSystemPath(wide, why);
            if (!file) {
                return Fail(platform::HResultFromErrno(ENOENT), Quoted(wide) + ": " + why);
            }
            std::string bytes;
            if (const int error = ReadRegularFile(*file, bytes, why); error != 0) {
                return Fail(platform::HResultFromErrno(error), Quoted(wide) + ": " + why);
            }
            // Parsed into a local table that is moved into the member only on success, so a
            // malformed file never becomes the open one.
            CTranslationTable read;
            if (!CTranslationTable::Parse(bytes, read, why)) {
                return Fail(TRANSLATION_E_MALFORMED,
                            Quoted(wide) + ": " + why + "; it is not changed");
            }
            table = std::move(read);
            // The resolved path is kept, not the caller's, so that Commit writes the file that was
            // read even if a logical name is set differently by then.
            target = *file;
            return platform::S_OK;
        });
    }

    HRESULT GetLanguageCount(std::int32_t* count) override {
        if (count == nullptr) {
            return platform::E_POINTER;
        }
        *count = table ? static_cast<std::int32_t>(table->Languages().size()) : 0;
        // Without an open file the count is still set, to 0, beside the error code.
        return table ? platform::S_OK : NoFile();
    }

    HRESULT GetLanguage(std::int32_t index, BSTR* language) override {
        return Guarded([&]() -> HRESULT {
            if (!table) {
                return NoFile();
            }
            // The sign is tested before the cast, which would turn -1 into a huge unsigned number.
            if (index < 0 || static_cast<std::size_t>(index) >= table->Languages().size()) {
                return platform::E_INVALIDARG;
            }
            return ReturnString(table->Languages()[static_cast<std::size_t>(index)], language);
        });
    }

    HRESULT AddLanguage(BSTR language) override {
        return Guarded([&]() -> HRESULT {
            if (!table) {
                return NoFile();
            }
            const std::u16string_view wide = platform::BstrView(language);
            // Empty names are refused here as bad arguments, so S_FALSE below can only mean that
            // the language has a column already.
            if (wide.empty() || !IsFaithfulText(wide)) {
                return platform::E_INVALIDARG;
            }
            return table->AddLanguage(platform::WideToNarrow(wide)) ? platform::S_OK
                                                                    : platform::S_FALSE;
        });
    }

    HRESULT Commit() override {
        return Guarded([&]() -> HRESULT {
            if (!table) {
                return NoFile();
            }
            // The whole table is formatted and written each time. It stays open afterwards,
            // whether or not the write succeeds, so a caller can go on editing or call Commit
            // again.
            if (const int error = platform::SafeReplaceFile(target, table->Format()); error != 0) {
                return Fail(platform::HResultFromErrno(error), "\"" + target +
                                                                   "\": " + std::strerror(error) +
                                                                   "; the file is not changed");
            }
            return platform::S_OK;
        });
    }

    HRESULT Create(BSTR path) override {
        return Guarded([&]() -> HRESULT {
            Drop();
            const std::u16string wide(platform::BstrView(path));
            std::string why;
            const std::optional<std::string> file = FileSystemPath(wide, why);
            if (!file) {
                return Fail(platform::HResultFromErrno(ENOENT), Quoted(wide) + ": " + why);
            }
            struct stat status {};
            // lstat does not follow links, so even a symbolic link that leads nowhere counts as an
            // existing file and is refused.
            if (::lstat(file->c_str(), &status) == 0) {
                return Fail(TRANSLATION_E_FILEEXISTS,
                            Quoted(wide) + ": a file exists there already; it is not replaced");
            }
            // Only ENOENT shows that the name is free. Another error, such as a folder that may
            // not be searched, leaves that open and is reported.
            if (errno != ENOENT) {
                // Copied at once, because building the message may change errno.
                const int error = errno;
                return Fail(platform::HResultFromErrno(error),
                            Quoted(wide) + ": " + std::strerror(error));
            }
            CTranslationTable fresh;
            for (const std::string& language : ConfiguredLanguages()) {
                // A language listed twice in the setting is added once; the second call returns
                // false, which is ignored here.
                fresh.AddLanguage(language);
            }
            // No file is created yet: the path comes into being with the first Commit, which does
            // not repeat the check for an existing file.
            table = std::move(fresh);
            target = *file;
            return platform::S_OK;
        });
    }

    HRESULT GetTextCount(std::int32_t* count) override {
        if (count == nullptr) {
            return platform::E_POINTER;
        }
        *count = table ? static_cast<std::int32_t>(table->TextCount()) : 0;
        return table ? platform::S_OK : NoFile();
    }

    HRESULT AddText(BSTR text, std::int32_t flags) override {
        return Guarded([&]() -> HRESULT {
            // No flag is defined here, so a value other than 0 is refused before the table is
            // looked at.
            if (flags != 0) {
                return platform::E_INVALIDARG;
            }
            if (!table) {
                return NoFile();
            }
            const std::u16string_view wide = platform::BstrView(text);
            if (!IsFaithfulText(wide)) {
                return platform::E_INVALIDARG;
            }
            // S_FALSE covers both an empty text and one that has a row already; the table is
            // unchanged in either case.
            return table->AddText(platform::WideToNarrow(wide)) ? platform::S_OK
                                                                : platform::S_FALSE;
        });
    }

    HRESULT GetTranslation(BSTR text, BSTR language, BSTR* translation) override {
        return Guarded([&]() -> HRESULT {
            if (translation == nullptr) {
                return platform::E_POINTER;
            }
            *translation = nullptr;
            // A missing table, text or language all lead to null here, so this method gives
            // S_FALSE without an open file where others give an error, and leaves the last error
            // text alone.
            const std::string* found =
                table ? table->Translation(platform::WideToNarrow(platform::BstrView(text)),
                                           platform::WideToNarrow(platform::BstrView(language)))
                      : nullptr;
            // The caller gets an empty string even when nothing was found. The result code tells
            // the cases apart: a translation that exists but is empty gives S_OK, a missing one
            // S_FALSE.
            const HRESULT hr = ReturnString(found != nullptr ? *found : std::string(), translation);
            if (platform::FAILED(hr)) {
                return hr;
            }
            return found != nullptr ? platform::S_OK : platform::S_FALSE;
        });
    }

private:
    // Private, so that a writer cannot live on the stack or be deleted from outside; its life ends
    // in Release.
    ~CTranslationWriter() = default;

    // No exception crosses the component boundary.
    template <typename Body> HRESULT Guarded(Body body) {
        try {
            return body();
        } catch (const std::bad_alloc&) {
            // The last error text is not touched on these two paths, so it may still describe an
            // earlier failure.
            return platform::E_OUTOFMEMORY;
        } catch (...) {
            return platform::E_FAIL;
        }
    }

    // The writer reports its failures on its own: the programs that drive it need not.
    HRESULT Fail(HRESULT hr, std::string message) {
        lastError = std::move(message);
        std::cerr << "translation writer: " << lastError << '\n' << std::flush;
        return hr;
    }

    // Unlike Fail this prints nothing: the text is kept for GetLastErrorText alone.
    HRESULT NoFile() {
        lastError = "no translation file is open";
        return TRANSLATION_E_NOFILE;
    }

    void Drop() {
        // Table and path are cleared together, as target has a meaning only while a table is open.
        table.reset();
        target.clear();
    }

    // The file a path names here; a logical name ("TRDIR:\\nav.csv") through the host
    // run-time, for a file that does not exist yet too, so that such a path never names a file
    // of the current directory. Nothing when it can name no file, with the reason in why.
    static std::optional<std::string> FileSystemPath(const std::u16string& path, std::string& why) {
        // Set in advance as the reason for the later return paths that find no file; the
        // logical-name branch replaces it with a more exact one.
        why = "names no file on this system";
        const std::string narrow = platform::WideToNarrow(path);
        if (cor_path_contains_logical(narrow.c_str()) != 0) {
            char* resolved = cor_path_resolve(narrow.c_str());
            if (resolved == nullptr) {
                // For "TRDIR:\nav.csv" the part before the colon, TRDIR, is named in the message.
                why = "its logical name \"" + narrow.substr(0, narrow.find(':')) +
                      "\" is not set, or the path names no file";
                return std::nullopt;
            }
            // The result is copied before cor_free gives the run-time's buffer back.
            std::string file = resolved;
            cor_free(resolved);
            return file;
        }
        std::optional<std::string> file = platform::ToFileSystemPath(path);
        // An empty path is treated like no path, so callers need to test only whether a value is
        // there.
        if (file && file->empty()) {
            return std::nullopt;
        }
        return file;
    }

    static std::string Quoted(const std::u16string& path) {
        return "\"" + platform::WideToNarrow(path) + "\"";
    }

    // Starts at 1 for the creator, who must call Release once.
    std::atomic<std::uint32_t> refs{1};
    // Having no value means that no file is open, which is not the same as an open table with no
    // rows.
    std::optional<CTranslationTable> table;
    std::string target; // the file-system path Commit writes
    std::string lastError;
};

// The class object: one for the library's lifetime, so its reference count is not kept.
class CTranslationWriterFactory final : public platform::IClassFactory {
public:
    HRESULT QueryInterface(platform::REFIID iid, void** object) override {
        if (object == nullptr) {
            return platform::E_POINTER;
        }
        if (iid == platform::IID_IUnknown || iid == platform::IID_IClassFactory) {
            *object = static_cast<platform::IClassFactory*>(this);
            return platform::S_OK;
        }
        *object = nullptr;
        return platform::E_NOINTERFACE;
    }
    // Fixed numbers suffice: nothing is counted, and Release never reports 0, so a caller cannot
    // take the object for destroyed.
    std::uint32_t AddRef() override { return 2; }
    std::uint32_t Release() override { return 1; }
    HRESULT CreateInstance(platform::IUnknown* outer, platform::REFIID iid,
                           void** object) override {
        if (object == nullptr) {
            return platform::E_POINTER;
        }
        *object = nullptr;
        // A writer cannot be made part of an outer object, so a non-null outer is refused before
        // anything is created.
        if (outer != nullptr) {
            return platform::CLASS_E_NOAGGREGATION;
        }
        // The nothrow form gives null instead of an exception, as this method has no Guarded
        // around it.
        auto* writer = new (std::nothrow) CTranslationWriter();
        if (writer == nullptr) {
            return platform::E_OUTOFMEMORY;
        }
        // On success the count goes from 1 to 2 and the Release below brings it back to 1, the
        // caller's reference. For an unknown interface it goes from 1 to 0, which deletes the
        // writer, and object stays null.
        const HRESULT hr = writer->QueryInterface(iid, object);
        writer->Release();
        return hr;
    }
    HRESULT LockServer(bool) override { return platform::S_OK; }
};

CTranslationWriterFactory writerFactory;

} // namespace

} // namespace translation

// The library's entry point: it hands out the factory for the one class served here, and the
// factory then makes the writers. C linkage keeps the symbol name plain so that it can be looked
// up by name, and the default visibility exports it.
extern "C" __attribute__((visibility("default"))) platform::HRESULT
DovGetClassObject(platform::REFCLSID clsid, platform::REFIID iid, void** object) {
    if (object == nullptr) {
        return platform::E_POINTER;
    }
    *object = nullptr;
    if (clsid != navdov::CLSID_TranslationWriter) {
        return platform::CLASS_E_CLASSNOTAVAILABLE;
    }
    // The factory decides on the interface itself; an unknown one gives E_NOINTERFACE and a null
    // object.
    return translation::writerFactory.QueryInterface(iid, object);
}
