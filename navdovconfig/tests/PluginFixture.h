// The fixture the plug-in's unit tests share: the plug-in attached as the loader would attach
// it (the language library of the build, the resource registration), a recording host
// application object, and helpers that build navigation trees.
#pragma once

#include "Factories.h"
#include "ModuleState.h"
#include "navdovconfig/NavDovConfig.h"
#include "objmodel/DovXML.h"
#include "platform/framework.h"
#include "platform/module.h"
#include "platform/text.h"

#include "testsupport/Environment.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace navdov::testing {

// The process's current directory; empty when it cannot be read.
inline std::string CurrentDirectory() {
    char cwd[PATH_MAX];
    return ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
}

// The folder of the language libraries this build made.
inline const char* BuildLanguageFolder() {
    return NAVDOV_TEST_LANG_DIR;
}

using testsupport::CScopedEnv;

// A host application object that records what the plug-in asks of it.
class CRecordingHostApplication final : public platform::IHostApplication {
public:
    struct MessageBox {
        std::u16string text;
        std::uint32_t style;
        std::uint32_t helpId;
    };

    int DoMessageBox(const char16_t* text, std::uint32_t style, std::uint32_t helpId) override {
        messageBoxes.push_back({text != nullptr ? text : u"", style, helpId});
        return messageBoxResult;
    }
    void MessageBeep(std::uint32_t type) override { beeps.push_back(type); }
    void GetMainWindowRect(std::int32_t& left, std::int32_t& top, std::int32_t& right,
                           std::int32_t& bottom) override {
        left = mainWindow[0];
        top = mainWindow[1];
        right = mainWindow[2];
        bottom = mainWindow[3];
    }

    std::vector<MessageBox> messageBoxes;
    std::vector<std::uint32_t> beeps;
    int messageBoxResult = 1; // IDOK
    std::int32_t mainWindow[4] = {100, 50, 900, 650};
};

// The host's drag data for a list of dropped files.
class CFileList final : public IDragData {
public:
    explicit CFileList(std::vector<std::u16string> dropped) : files(std::move(dropped)) {}
    bool IsDataAvailable(std::uint16_t format) const override { return format == CF_HDROP; }
    bool GetDroppedFiles(std::vector<std::u16string>& out) const override {
        out = files;
        return true;
    }

private:
    std::vector<std::u16string> files;
};

// Attaches the plug-in's objects linked into the test as the loader attaches the library, with
// the build's language libraries in English; detaches them again after each test, so that every
// test starts from a fresh module state. The current directory is restored as well.
class PluginFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        savedDirectory = cwd;
        languageFolder = std::make_unique<CScopedEnv>("NAVDOV_LANG_DIR", BuildLanguageFolder());
        language = std::make_unique<CScopedEnv>("LC_ALL", LanguageOfTest());
        ASSERT_EQ(DllMain(nullptr, platform::DLL_PROCESS_ATTACH), 1)
            << "no language library in " << BuildLanguageFolder();
        platform::AfxSetApp(WithHostApplication() ? &app : nullptr);
    }

    void TearDown() override {
        platform::AfxSetApp(nullptr);
        DllMain(nullptr, platform::DLL_PROCESS_DETACH);
        language.reset();
        languageFolder.reset();
        EXPECT_EQ(::chdir(savedDirectory.c_str()), 0);
    }

    // The locale the language library is picked by; a fixture for another language overrides it.
    virtual const char* LanguageOfTest() const { return "en_US.UTF-8"; }
    // Whether the host's application object is registered; off to test the fallbacks.
    virtual bool WithHostApplication() const { return true; }

    // The text of a string id in the loaded language library; empty when it has none.
    static std::u16string Text(unsigned id) {
        std::u16string text;
        LoadPluginString(text, id);
        return text;
    }

    // A new document as OnNew leaves it.
    static std::unique_ptr<CDovXMLConfig> NewDocument() {
        auto root = std::make_unique<CDovXMLConfig>();
        OnNew(root.get());
        return root;
    }

    // A Node as a drop makes it (type "Node", icon 8), filled by CreateNode, appended to the
    // root's child containers.
    static CDovXMLContainer* AddNode(CDovXMLConfig* root, const char16_t* name,
                                     const char16_t* screen = u"") {
        auto node = MakeNode(name, screen);
        root->AddContainer(node.get());
        return node.release();
    }

    // The same, appended to the Children aggregate of a node.
    static CDovXMLContainer* AddChildNode(CDovXMLContainer* parent, const char16_t* name,
                                          const char16_t* screen = u"") {
        CDovXMLAggregate* children = parent->FindAggregate(u"Children");
        EXPECT_NE(children, nullptr) << "the parent has no Children";
        if (children == nullptr) {
            return nullptr;
        }
        auto node = MakeNode(name, screen);
        children->AddContainer(node.get());
        return node.release();
    }

    // A Computer filter filled by CreateComputerFilter, appended to the node's include list
    // (or exclude list), with the given filter type and value.
    static CDovXMLContainer* AddComputer(CDovXMLContainer* node, const char16_t* name,
                                         const char16_t* filterType, const char16_t* filterValue,
                                         bool include = true) {
        CDovXMLAggregate* list =
            node->FindAggregate(include ? u"ComputerIncludeList" : u"ComputerExcludeList");
        EXPECT_NE(list, nullptr) << "the node has no computer list";
        if (list == nullptr) {
            return nullptr;
        }
        auto computer = std::make_unique<CDovXMLContainer>(name, u"Computer", 7);
        CreateComputerFilter(computer.get());
        computer->FindItem(u"FilterType")->SetEnum(filterType);
        computer->FindItem(u"FilterValue")->SetValue(filterValue);
        list->AddContainer(computer.get());
        return computer.release();
    }

    // The value of a node's item; fails the test when the item is missing.
    static std::u16string ValueOf(const CDovXMLContainer* container, const char16_t* item) {
        const CDovXMLItem* found = container->FindItem(item);
        EXPECT_NE(found, nullptr) << "no item " << platform::WideToNarrow(item);
        return found != nullptr ? found->Value() : std::u16string();
    }

    CRecordingHostApplication app;

private:
    static std::unique_ptr<CDovXMLContainer> MakeNode(const char16_t* name,
                                                      const char16_t* screen) {
        auto node = std::make_unique<CDovXMLContainer>(name, u"Node", 8);
        CreateNode(node.get(), screen);
        return node;
    }

    std::string savedDirectory;
    std::unique_ptr<CScopedEnv> languageFolder;
    std::unique_ptr<CScopedEnv> language;
};

} // namespace navdov::testing
