/*
 * Exercises the component layer, from the text form of class ids and counted strings up to
 * creating objects through registered factories or registry files. CCounterFactory and CCounter
 * play the component: CoCreateInstance goes to the factory, the factory makes a counter, and the
 * tests follow reference counts and a destruction count to see who owns what. A registration holds
 * a reference to a factory on the test's stack, so the tests revoke its cookie before they end.
 * CComponentFolder points the registry at an empty temporary folder, so entries installed on the
 * machine cannot change a result.
 */
#include "platform/com.h"
#include "platform/fileio.h"
#include "testsupport/Environment.h"
#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace platform;

namespace {

// No two of the sixteen bytes are alike, so a swapped byte or field would show in the text form.
constexpr CLSID kClassA = {
    0x1B2C3D4E, 0x5F60, 0x7182, {0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9, 0x0A}};
// No test registers a factory or writes a registry entry for this id.
constexpr CLSID kClassMissing = {0x0BADC0DE, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr IID kIidCounter = {0x5A5A0001, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0, 0, 0, 1}};

// A component interface of the tests.
class ICounter : public IUnknown {
public:
    virtual int Tag() = 0;

protected:
    // Protected and not virtual: code holding an ICounter pointer cannot delete it and has to end
    // its use with Release.
    ~ICounter() = default;
};

// Counts its references and reports its destruction.
class CCounter final : public ICounter {
public:
    // The count is held by reference because it is read after the counter has deleted itself; the
    // int must outlive the counter.
    CCounter(int tagValue, int& destroyedCount) : tag(tagValue), destroyed(destroyedCount) {}
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == kIidCounter) {
            *object = static_cast<ICounter*>(this);
            // The pointer handed out is a reference of its own, which the receiver must release.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override {
        // Kept in a local because refs no longer exists once the object has deleted itself, while
        // the result is still to be returned.
        const std::uint32_t left = --refs;
        if (left == 0) {
            ++destroyed;
            delete this;
        }
        return left;
    }
    int Tag() override { return tag; }

private:
    std::uint32_t refs = 1;
    int tag;
    int& destroyed;
};

// A factory that makes counters with its tag; refuses aggregation.
class CCounterFactory final : public IClassFactory {
public:
    explicit CCounterFactory(int tagValue) : tag(tagValue) {}
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override { return --refs; } // lives on the test's stack
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        // Refused before anything is allocated, with the result nulled, so a failed call leaves
        // nothing to release.
        if (outer != nullptr) {
            *object = nullptr;
            return CLASS_E_NOAGGREGATION;
        }
        auto* counter = new CCounter(tag, instancesDestroyed);
        // The new counter starts with one reference, owned by this function. If the interface is
        // known, the query raises it to 2 and the Release below leaves 1 for the caller. If not,
        // the count stays at 1 and the Release drops it to 0, which deletes the counter and adds
        // to instancesDestroyed.
        const HRESULT hr = counter->QueryInterface(iid, object);
        counter->Release();
        return hr;
    }
    HRESULT LockServer(bool) override { return S_OK; }

    // Starts at 1 for the test that owns the object, so 2 means exactly one outside holder. It is
    // public so that tests can read it directly.
    std::uint32_t refs = 1;
    int instancesDestroyed = 0;

private:
    int tag;
};

// Sets NAVDOV_COMPONENT_DIR to a fresh folder for one test, and restores it.
class CComponentFolder {
public:
    // The folder member is declared before the setting and so is initialised first; the setting
    // needs its finished path.
    CComponentFolder() : folder(MakeFolder()), setting("NAVDOV_COMPONENT_DIR", folder.c_str()) {}
    // The body runs before the members are destroyed, so the folder is deleted while the variable
    // still names it, and the old value comes back after that.
    ~CComponentFolder() { testsupport::RemoveTree(folder); }
    CComponentFolder(const CComponentFolder&) = delete;
    CComponentFolder& operator=(const CComponentFolder&) = delete;

    void Register(const std::string& fileName, const std::string& content) {
        // Opening the stream truncates, so registering the same file name again replaces the
        // entry. The temporary stream closes at the end of the statement, which puts the content
        // on disk before the caller goes on.
        std::ofstream(folder + "/" + fileName, std::ios::binary) << content;
    }

    std::string folder;

private:
    static std::string MakeFolder() {
        // A writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/navdov-com-XXXXXX";
        const char* made = mkdtemp(pattern);
        return made != nullptr ? made : "";
    }

    testsupport::CScopedEnv setting;
};

std::string PlatformLibraryPath() {
    // Asks the dynamic linker which loaded file contains the address of SysAllocString, so the
    // tests need no fixed install path. The result is empty if no file name is found.
    Dl_info info{};
    dladdr(reinterpret_cast<const void*>(&SysAllocString), &info);
    return info.dli_fname != nullptr ? info.dli_fname : "";
}

} // namespace

TEST(Guid, FormatsBracedUpperCaseAndReadsBackEitherCase) {
    EXPECT_EQ(StringFromGUID(kClassA), "{1B2C3D4E-5F60-7182-93A4-B5C6D7E8F90A}");
    EXPECT_EQ(StringFromGUID(IID_IClassFactory), "{00000001-0000-0000-C000-000000000046}");
    EXPECT_EQ(GUIDFromString("{1b2c3d4e-5f60-7182-93a4-b5c6d7e8f90a}"), kClassA);
    // The last eight bytes of this id contain zeros, so the round trip also shows that leading
    // zeros are written and read.
    EXPECT_EQ(GUIDFromString(StringFromGUID(kIidCounter)), kIidCounter);

    const char* const refused[] = {
        "",
        "1B2C3D4E-5F60-7182-93A4-B5C6D7E8F90A",    // no braces
        "{1B2C3D4E-5F60-7182-93A4-B5C6D7E8F90A",   // no closing brace
        "{1B2C3D4E-5F60-7182-93A4-B5C6D7E8F90A} ", // text after
        "{1B2C3D4E5-F60-7182-93A4-B5C6D7E8F90A}",  // groups of the wrong length
        "{1B2C3D4E-5F60-7182-93A4-B5C6D7E8F90G}",  // not hexadecimal
        "{1B2C3D4E-5F60-7182-93A4+B5C6D7E8F90A}",  // wrong separator
        "{+B2C3D4E-5F60-7182-93A4-B5C6D7E8F90A}",  // a sign is no digit
    };
    // A refusal is an empty optional, so no id value has to be set aside to mean failure.
    for (const char* text : refused) {
        EXPECT_FALSE(GUIDFromString(text).has_value()) << text;
    }
}

TEST(ComponentString, KeepsLengthAndEmbeddedNulls) {
    // The null at index 1 would end a search for a terminator after one character; a length of 4
    // shows that the stored count is used.
    const char16_t text[] = {u'a', u'\0', u'\u00fc', u'z'};
    BSTR s = SysAllocStringLen(text, 4);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 4U);
    EXPECT_EQ(BstrView(s), std::u16string_view(text, 4));
    // The terminator lies behind the four counted characters and is not part of the length.
    EXPECT_EQ(s[4], u'\0');
    SysFreeString(s);

    BSTR plain = SysAllocString(u"Haupt\u00fcbersicht");
    EXPECT_EQ(BstrView(plain), u"Haupt\u00fcbersicht");
    SysFreeString(plain);

    // A null source still gives an allocated string of length 0, which has to be freed. A null
    // string is accepted too: it counts as empty, and freeing it does nothing.
    BSTR empty = SysAllocString(nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0U);
    SysFreeString(empty);
    EXPECT_EQ(SysStringLen(nullptr), 0U);
    EXPECT_TRUE(BstrView(nullptr).empty());
    SysFreeString(nullptr);
}

TEST(ComponentCreation, RegisteredFactoryMakesInstancesUntilRevoked) {
    CCounterFactory factory(7);
    std::uint32_t cookie = 0;
    ASSERT_EQ(
        CoRegisterClassObject(kClassA, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
        S_OK);
    EXPECT_EQ(factory.refs, 2U) << "the registration holds one reference";

    void* raw = nullptr;
    // The object arrives with a single reference, so the one Release below returns 0 and destroys
    // it.
    ASSERT_EQ(CoCreateInstance(kClassA, nullptr, CLSCTX_SERVER, kIidCounter, &raw), S_OK);
    auto* counter = static_cast<ICounter*>(raw);
    EXPECT_EQ(counter->Tag(), 7);
    EXPECT_EQ(counter->Release(), 0U) << "the caller held the only reference";
    EXPECT_EQ(factory.instancesDestroyed, 1);
    EXPECT_EQ(factory.refs, 2U) << "creation gives the factory's reference back";

    CComPtr<ICounter> held;
    EXPECT_EQ(CoCreateInstance(kClassA, nullptr, 0x15, kIidCounter, held.Out()), S_OK);
    ASSERT_TRUE(held);
    // The smart pointer held the only reference, so resetting it destroys the second counter and
    // the count goes from 1 to 2.
    held.Reset();
    EXPECT_EQ(factory.instancesDestroyed, 2);

    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(factory.refs, 1U);
    // A cookie is good for one revocation; the second attempt is refused and leaves the factory's
    // count alone.
    EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);

    CComponentFolder empty; // nothing in the registry either
    // Starts as a non-null pointer, so the null found afterwards must have been written by the
    // failing call.
    raw = &factory;
    EXPECT_EQ(CoCreateInstance(kClassA, nullptr, CLSCTX_SERVER, kIidCounter, &raw),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(raw, nullptr);
}

TEST(ComponentCreation, ReportsEachFailureWithNullResult) {
    CCounterFactory factory(1);
    CCounterFactory newer(2);
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    ASSERT_EQ(CoRegisterClassObject(kClassA, &factory, CLSCTX_INPROC_SERVER, 1, &first), S_OK);
    // Same class, but a later registration and another context. The tags 1 and 2 tell which
    // factory made an object.
    ASSERT_EQ(CoRegisterClassObject(kClassA, &newer, CLSCTX_LOCAL_SERVER, 1, &second), S_OK);
    CComponentFolder empty;

    struct Case {
        const char* what;
        CLSID clsid;
        IUnknown* outer;
        std::uint32_t context;
        IID iid;
        HRESULT expected;
        int tag; // of the instance made, for S_OK
    };
    // Lives on the stack with one reference, so it must not be released to zero, which would make
    // it delete itself. It serves only as a non-null outer object.
    CCounter outerObject(0, factory.instancesDestroyed);
    // CLSCTX_SERVER matches both registrations, and the newer one wins with tag 2. Asking for
    // in-process only leaves the first, with tag 1. The remaining rows fail for one reason each,
    // and their tag is not read.
    const Case cases[] = {
        {"newest registration serving the context", kClassA, nullptr, CLSCTX_SERVER, kIidCounter,
         S_OK, 2},
        {"only the in-process one serves in-process", kClassA, nullptr, CLSCTX_INPROC_SERVER,
         kIidCounter, S_OK, 1},
        {"interface the class lacks", kClassA, nullptr, CLSCTX_SERVER, IID_IClassFactory,
         E_NOINTERFACE, 0},
        {"aggregation refused by the class", kClassA, &outerObject, CLSCTX_SERVER, IID_IUnknown,
         CLASS_E_NOAGGREGATION, 0},
        {"unknown class", kClassMissing, nullptr, CLSCTX_SERVER, kIidCounter, REGDB_E_CLASSNOTREG,
         0},
        {"unknown class, no in-process context", kClassMissing, nullptr, CLSCTX_LOCAL_SERVER,
         kIidCounter, REGDB_E_CLASSNOTREG, 0},
        {"no context at all", kClassA, nullptr, 0, kIidCounter, E_INVALIDARG, 0},
    };
    for (const Case& c : cases) {
        void* raw = &factory; // must be overwritten with null on failure
        EXPECT_EQ(CoCreateInstance(c.clsid, c.outer, c.context, c.iid, &raw), c.expected) << c.what;
        if (c.expected == S_OK) {
            ASSERT_NE(raw, nullptr) << c.what;
            auto* counter = static_cast<ICounter*>(raw);
            EXPECT_EQ(counter->Tag(), c.tag) << c.what;
            // Drops the only reference, so each successful row destroys its counter before the
            // next one starts.
            counter->Release();
        } else {
            EXPECT_EQ(raw, nullptr) << c.what;
            EXPECT_FALSE(LastComponentError().empty()) << c.what;
        }
    }
    // Without a place for the result there is nothing to null, so this call stands outside the
    // table.
    EXPECT_EQ(CoCreateInstance(kClassA, nullptr, CLSCTX_SERVER, kIidCounter, nullptr), E_POINTER);
    std::uint32_t cookie = 0;
    EXPECT_EQ(CoRegisterClassObject(kClassA, nullptr, CLSCTX_INPROC_SERVER, 1, &cookie), E_POINTER);

    // Both registrations must end before the factories leave scope. The counts of 1 afterwards
    // show that neither the successful nor the failed creations kept a reference.
    EXPECT_EQ(CoRevokeClassObject(second), S_OK);
    EXPECT_EQ(CoRevokeClassObject(first), S_OK);
    EXPECT_EQ(factory.refs, 1U);
    EXPECT_EQ(newer.refs, 1U);
}

TEST(ComponentRegistry, FolderSettingComesFirstAndDefaultsNextToTheLibrary) {
    {
        CComponentFolder setting;
        EXPECT_EQ(ComponentFolders(), std::vector<std::string>{setting.folder});
    }
    std::vector<std::string> folders;
    {
        // A null value removes the variable for this block. The folders are copied out, so they
        // can be checked after it has been restored.
        const testsupport::CScopedEnv unset("NAVDOV_COMPONENT_DIR", nullptr);
        folders = ComponentFolders();
    }
    ASSERT_FALSE(folders.empty());
    std::string library = PlatformLibraryPath();
    // Cuts the file name off: "/a/lib/x.so" becomes "/a/lib", and the expected folder is
    // "/a/lib/../share/navdov/components", with the ".." left in place.
    library.erase(library.rfind('/'));
    EXPECT_EQ(folders.front(), library + "/../share/navdov/components");
}

TEST(ComponentRegistry, ARelativeFolderSettingIsNeverReadAgainstTheCurrentFolder) {
    // A document's folder, made the current directory as the plug-in's commands do, with a
    // registry entry and a library that whoever gave the document put beside it.
    const testsupport::CScratchFolder scratch("navdov-document");
    const std::string& document = scratch.path;
    ASSERT_FALSE(document.empty());
    // Takes the ending of the scratch folder's name, so a path ending in "-Ab3" gives
    // "planted-Ab3". A folder of that name is then unlikely to exist in the start directory, where
    // the setting should be looked up.
    const std::string setting = "planted-" + document.substr(document.rfind('-') + 1);
    ASSERT_TRUE(std::filesystem::create_directory(document + "/" + setting));
    const std::string planted = document + "/" + setting + "/planted.so";
    std::filesystem::copy_file(TEST_MODULE_ACCEPTING, planted);
    std::ofstream(document + "/" + setting + "/" + StringFromGUID(kClassA) + ".component")
        << "planted.so\n";
    const testsupport::CScopedEnv registry("NAVDOV_COMPONENT_DIR", setting.c_str());

    std::vector<std::string> folders;
    HRESULT hr = S_OK;
    ASSERT_TRUE(testsupport::RunInFolder(document, [&] {
        folders = ComponentFolders();
        void* raw = nullptr;
        hr = CoCreateInstance(kClassA, nullptr, CLSCTX_SERVER, kIidCounter, &raw);
    }));
    // The relative name is joined to the start directory, although the call ran with the
    // document's folder as the current one.
    EXPECT_EQ(folders, std::vector<std::string>{GetStartDirectory() + "/" + setting});
    EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
    // RTLD_NOLOAD returns a handle only for a library that is already loaded, so null proves that
    // the creation did not load it, and the check itself cannot load it either.
    EXPECT_EQ(dlopen(planted.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr)
        << "the library in the document's folder was loaded";
}

TEST(ComponentRegistry, BrokenEntriesFailWithTheirOwnResult) {
    CComponentFolder registry;
    const std::string name = StringFromGUID(kClassA) + ".component";
    const std::string platformLibrary = PlatformLibraryPath();

    struct Case {
        const char* what;
        std::string content;
        HRESULT expected;
        std::string named; // in the error text
    };
    // Each row gets one stage further: reading the entry, opening the library it names, finding
    // the entry point in it. A bare library name is looked up in the registry folder, and the last
    // row's "\r\n" must not become part of the path.
    const Case cases[] = {
        {"empty file", "", REGDB_E_INVALIDVALUE, registry.folder + "/" + name},
        {"library that does not exist", "no-such-library.so\n", CO_E_DLLNOTFOUND,
         registry.folder + "/no-such-library.so"},
        {"library without the entry point", platformLibrary + "\r\n", CO_E_ERRORINDLL,
         "DovGetClassObject"},
    };
    for (const Case& c : cases) {
        // The same file is overwritten in each round, so the class has just one entry at a time.
        registry.Register(name, c.content);
        void* raw = &registry;
        EXPECT_EQ(CoCreateInstance(kClassA, nullptr, CLSCTX_SERVER, kIidCounter, &raw), c.expected)
            << c.what;
        EXPECT_EQ(raw, nullptr) << c.what;
        EXPECT_NE(LastComponentError().find(c.named), std::string::npos)
            << c.what << ": " << LastComponentError();
    }
}
