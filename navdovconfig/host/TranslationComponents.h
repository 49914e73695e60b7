// The two translation components the plug-in drives through the component system: the
// translation writer, which keeps the project's translation file, and the translation editor,
// in which a translator works on it.
//
// Both are created by class id with CoCreateInstance (platform/com.h) and asked for their one
// interface. The order of the operations of each interface is ABI: a component built apart calls
// and implements them by position, so they are never reordered and new ones only go at the end.
// Path and text arguments are component strings (BSTR) that stay owned by the caller; strings
// handed out through a BSTR* pass to the caller, who frees them with SysFreeString.
// Every status is an HRESULT: S_OK (0) is success; the plug-in treats any other value, S_FALSE
// included, as "did not work" where it looks at one.
//
// Thread: a component is used by the thread that created it. [host-thread] in the plug-in.
#pragma once

#include "platform/com.h"

#include <cstdint>

namespace navdov {

// ---- The translation writer ----
//
// A translation file is a table: one row per source text (each text once), one column per
// language holding the translations. The writer reads an existing file with everything in it,
// adds the texts it is given, and writes the table back, keeping every row, column and
// translation it found. Relative paths are read against the process's current directory.

// {7DEF68EB-3D6D-4987-AB80-76394AF137AD}
constexpr platform::CLSID CLSID_TranslationWriter = {
    0x7DEF68EB, 0x3D6D, 0x4987, {0xAB, 0x80, 0x76, 0x39, 0x4A, 0xF1, 0x37, 0xAD}};
// {33C8A1CD-1346-4DD9-99E5-0E7487CC6142}
constexpr platform::IID IID_TranslationWriter = {
    0x33C8A1CD, 0x1346, 0x4DD9, {0x99, 0xE5, 0x0E, 0x74, 0x87, 0xCC, 0x61, 0x42}};

// Failures of the writer besides those of the system (HResultFromErrno for a failed file
// operation, E_INVALIDARG, E_OUTOFMEMORY).
// The file is not a translation table the writer can keep whole; it is left as it is.
constexpr platform::HRESULT TRANSLATION_E_MALFORMED =
    platform::MakeFailure(platform::FACILITY_ITF, 0x0201);
// Create was asked for a path where a file already exists; the file is left as it is.
constexpr platform::HRESULT TRANSLATION_E_FILEEXISTS =
    platform::MakeFailure(platform::FACILITY_ITF, 0x0202);
// Commit without a file: neither Open nor Create has succeeded.
constexpr platform::HRESULT TRANSLATION_E_NOFILE =
    platform::MakeFailure(platform::FACILITY_ITF, 0x0203);

class TranslationWriter : public platform::IUnknown {
public:
    // ---- operations, in ABI order ----

    // The description of the writer's last failure (file, line and reason, or the system's
    // error text); empty when nothing has failed.
    virtual platform::HRESULT GetLastErrorText(platform::BSTR* message) = 0;
    // Reads the translation file at path as the table to update; Commit writes it back there.
    // S_OK when it was read; otherwise a failure (the file is missing, unreadable or malformed)
    // and the writer holds no table: what it held before is dropped.
    virtual platform::HRESULT Open(platform::BSTR path) = 0;
    // The number of language columns of the table.
    virtual platform::HRESULT GetLanguageCount(std::int32_t* count) = 0;
    // The name of a language column (as in its header, for example "de"), index 0 upwards.
    virtual platform::HRESULT GetLanguage(std::int32_t index, platform::BSTR* language) = 0;
    // Adds a language column with empty translations at the end; S_FALSE when it exists.
    virtual platform::HRESULT AddLanguage(platform::BSTR language) = 0;
    // Writes the table to its file: the whole file is replaced at once, or, on any failure, left
    // as it was. The table stays open for further texts.
    virtual platform::HRESULT Commit() = 0;
    // Starts a new, empty table that Commit writes at path, with the language columns of the
    // setting NAVDOV_TRANSLATION_LANGUAGES (comma-separated, none when unset). Refuses with
    // TRANSLATION_E_FILEEXISTS when a file is at path already, so that a file Open could not
    // read is never replaced by an empty table; the writer then holds no table.
    virtual platform::HRESULT Create(platform::BSTR path) = 0;
    // The number of source texts (rows) of the table.
    virtual platform::HRESULT GetTextCount(std::int32_t* count) = 0;
    // Adds a source text as a new row with empty translations, at the end; S_FALSE when the text
    // has a row already (its translations stay) or is empty (nothing to translate). flags: 0, the
    // only value defined; others are refused with E_INVALIDARG. Text that the file cannot carry
    // faithfully (a null character, a lone surrogate) is refused with E_INVALIDARG.
    virtual platform::HRESULT AddText(platform::BSTR text, std::int32_t flags) = 0;
    // The translation of a source text into a language: S_OK with the text, S_FALSE with an empty
    // string when the row or the column does not exist.
    virtual platform::HRESULT GetTranslation(platform::BSTR text, platform::BSTR language,
                                             platform::BSTR* translation) = 0;

protected:
    ~TranslationWriter() = default;
};

// ---- The translation editor ----
//
// The workbench's window in which a translator edits a translation file, placed by the caller
// over a rectangle of the screen (left, top, width, height in screen pixels).

// {55064083-3B6D-41A1-BFD3-A3849B94B312}
constexpr platform::CLSID CLSID_TranslationEditor = {
    0x55064083, 0x3B6D, 0x41A1, {0xBF, 0xD3, 0xA3, 0x84, 0x9B, 0x94, 0xB3, 0x12}};
// {F9728915-0B69-4B9C-8144-DF79E7468D79}
constexpr platform::IID IID_TranslationEditor = {
    0xF9728915, 0x0B69, 0x4B9C, {0x81, 0x44, 0xDF, 0x79, 0xE7, 0x46, 0x8D, 0x79}};

class TranslationEditor : public platform::IUnknown {
public:
    // ---- operations, in ABI order ----

    // The description of the editor's last failure; empty when nothing has failed.
    virtual platform::HRESULT GetLastErrorText(platform::BSTR* message) = 0;
    // True in *modified when the open table has changes not yet saved.
    virtual platform::HRESULT IsModified(bool* modified) = 0;
    // Shows the editor over the rectangle with the translation file at path (an absolute path)
    // open in it. S_OK when the file is open; a failure when it cannot be read, and the editor
    // is then not shown.
    virtual platform::HRESULT OpenFile(platform::BSTR path, std::int32_t left, std::int32_t top,
                                       std::int32_t width, std::int32_t height) = 0;
    // Shows the editor over the rectangle without a file, so that the translator opens or
    // starts one in it.
    virtual platform::HRESULT OpenEmpty(std::int32_t left, std::int32_t top, std::int32_t width,
                                        std::int32_t height) = 0;
    // Saves the open table to its file.
    virtual platform::HRESULT Save() = 0;
    // Closes the editor's window; unsaved changes are dropped.
    virtual platform::HRESULT Close() = 0;

protected:
    ~TranslationEditor() = default;
};

} // namespace navdov
