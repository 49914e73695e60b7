/*
 * Loads small test modules through the platform loader and checks their handles, symbols, file
 * names and error text. The entry points of the modules add to one record that outlives them, and
 * the tests read it back to see when an attach (reason 1) or a detach (reason 0) ran. A module
 * attaches only on its first load, so each test frees what it loaded; a handle still held would
 * leave the next test without the attach it expects.
 */
#include "modules/probe.h"
#include "platform/module.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

using platform::FreeLibrary;
using platform::GetModuleFileName;
using platform::GetProcAddress;
using platform::HMODULE;
using platform::LastLoadError;
using platform::LoadLibrary;

namespace {

// Clears the record before each test, because it belongs to the process and not to the fixture.
// Calls() copies the text, so a value already taken does not change with a later entry-point call.
class ModuleLoader : public ::testing::Test {
protected:
    void SetUp() override { ProbeReset(); }
    static std::string Calls() { return ProbeCalls(); }
};

using ValueFunction = int (*)();

// Gives -1 for a symbol that is not found, so a failed lookup shows as a mismatch with 42 or 43
// instead of a call through a null pointer.
int CallValue(HMODULE module, const char* name) {
    auto function = reinterpret_cast<ValueFunction>(GetProcAddress(module, name));
    return function != nullptr ? function() : -1;
}

} // namespace

TEST_F(ModuleLoader, AttachesOnLoadAndDetachesOnFreeExactlyOnce) {
    HMODULE module = LoadLibrary(TEST_MODULE_ACCEPTING);
    ASSERT_NE(module, nullptr) << LastLoadError();
    EXPECT_EQ(Calls(), "accepting:1");
    EXPECT_EQ(CallValue(module, "AcceptingValue"), 42);

    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(Calls(), "accepting:1 accepting:0");
    EXPECT_FALSE(FreeLibrary(module)) << "a freed handle is no longer loaded";
    EXPECT_EQ(Calls(), "accepting:1 accepting:0");
    EXPECT_EQ(GetProcAddress(module, "AcceptingValue"), nullptr);
    EXPECT_EQ(GetModuleFileName(module), "");
}

TEST_F(ModuleLoader, RepeatedLoadsShareOneHandleAndAttachOnce) {
    HMODULE first = LoadLibrary(TEST_MODULE_ACCEPTING);
    HMODULE second = LoadLibrary(TEST_MODULE_ACCEPTING);
    ASSERT_NE(first, nullptr) << LastLoadError();
    EXPECT_EQ(first, second);
    EXPECT_EQ(Calls(), "accepting:1");

    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_EQ(Calls(), "accepting:1") << "one load is still held";
    // The code must still be mapped here: the second handle was given back, but it equals the
    // first one.
    EXPECT_EQ(CallValue(first, "AcceptingValue"), 42);

    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(Calls(), "accepting:1 accepting:0");
}

TEST_F(ModuleLoader, RefusedOrThrowingAttachFailsTheLoadAfterADetach) {
    struct Case {
        const char* path;
        const char* calls;
    };
    const Case cases[] = {
        {TEST_MODULE_REFUSING, "refusing:1 refusing:0"},
        {TEST_MODULE_THROWING, "throwing:1 throwing:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Without this reset the second case would also see "refusing:1 refusing:0" in front of
        // its own calls.
        ProbeReset();
        EXPECT_EQ(LoadLibrary(c.path), nullptr);
        EXPECT_EQ(Calls(), c.calls);
        EXPECT_NE(LastLoadError().find("refused"), std::string::npos) << LastLoadError();
        // The refused module was closed: loading it again runs its attach again.
        ProbeReset();
        EXPECT_EQ(LoadLibrary(c.path), nullptr);
        EXPECT_EQ(Calls(), c.calls);
    }
}

TEST_F(ModuleLoader, MissingOrEmptyPathFailsWithAReason) {
    EXPECT_EQ(LoadLibrary(""), nullptr);
    EXPECT_FALSE(LastLoadError().empty());
    EXPECT_EQ(LoadLibrary("/nonexistent/libnothing.so"), nullptr);
    EXPECT_NE(LastLoadError().find("libnothing.so"), std::string::npos) << LastLoadError();
    EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST_F(ModuleLoader, OnlyTheModulesOwnSymbolsAndEntryPointCount) {
    HMODULE plain = LoadLibrary(TEST_MODULE_PLAIN);
    ASSERT_NE(plain, nullptr) << LastLoadError();
    // The dependency came in through the dynamic linker, not as a module of ours.
    EXPECT_EQ(Calls(), "");
    // 42 from the accepting module plus 1: the dependency is loaded and works, although its entry
    // point never ran.
    EXPECT_EQ(CallValue(plain, "PlainValue"), 43);
    // The dependency exports this name and the C library exports malloc, so a lookup that also
    // searched dependencies would find both.
    EXPECT_EQ(GetProcAddress(plain, "AcceptingValue"), nullptr);
    EXPECT_EQ(GetProcAddress(plain, "DllMain"), nullptr);
    EXPECT_EQ(GetProcAddress(plain, "malloc"), nullptr);
    EXPECT_EQ(GetProcAddress(plain, nullptr), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "PlainValue"), nullptr);
    EXPECT_TRUE(FreeLibrary(plain));
    EXPECT_EQ(Calls(), "");
}

TEST_F(ModuleLoader, ModuleFileNameIsAbsolute) {
    HMODULE module = LoadLibrary(TEST_MODULE_ACCEPTING);
    ASSERT_NE(module, nullptr) << LastLoadError();
    EXPECT_EQ(GetModuleFileName(module), TEST_MODULE_ACCEPTING);
    EXPECT_TRUE(FreeLibrary(module));

    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self);
    ASSERT_GT(length, 0);
    // readlink does not terminate the text, so the string is built from the returned length.
    EXPECT_EQ(GetModuleFileName(nullptr), std::string(self, static_cast<std::size_t>(length)));
}

TEST_F(ModuleLoader, RelativePathResolvesAgainstTheCurrentDirectory) {
    const std::string full = TEST_MODULE_ACCEPTING;
    const std::string folder = full.substr(0, full.rfind('/'));
    const std::string name = full.substr(full.rfind('/') + 1);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    HMODULE module = LoadLibrary("./" + name);
    // Goes back before the handle is asserted: a failed ASSERT leaves the test at once, and later
    // tests would run in the wrong folder.
    EXPECT_EQ(chdir(cwd), 0);
    ASSERT_NE(module, nullptr) << LastLoadError();
    EXPECT_EQ(GetModuleFileName(module).front(), '/');
    EXPECT_EQ(CallValue(module, "AcceptingValue"), 42);
    EXPECT_TRUE(FreeLibrary(module));
}
