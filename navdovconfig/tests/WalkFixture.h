// A plug-in fixture with a project folder on disk (nav.xml beside Screens/a.scr and
// Screens/b.scr) and the expected texts of the walk's messages.
#pragma once

#include "PluginFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>

namespace navdov::testing {

// A Children list whose count cannot be read, to end a walk with an error.
class CBrokenChildren final : public CDovXMLAggregate {
public:
    CBrokenChildren() : CDovXMLAggregate(u"Children") {}
    std::int32_t GetCount() const override { throw std::runtime_error("broken list"); }
};

class WalkFixture : public PluginFixture {
protected:
    void SetUp() override {
        PluginFixture::SetUp();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "navdov-walk-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        std::filesystem::create_directory(folder / "Screens");
        std::ofstream(folder / "Screens" / "a.scr") << "a";
        std::ofstream(folder / "Screens" / "b.scr") << "b";
    }
    void TearDown() override {
        PluginFixture::TearDown();
        std::filesystem::remove_all(folder);
    }

    // A path below the project folder, as this platform writes it.
    std::u16string InProject(const char* relative) const {
        return platform::NarrowToWide((folder / relative).string());
    }
    std::u16string DocumentPath() const { return InProject("nav.xml"); }

    // The text of a message: its format from the language library with %1.. replaced by the
    // values in order. A format that is missing fails the test, so that no check compares two
    // empty texts.
    static std::u16string Message(unsigned id, std::initializer_list<std::u16string> values) {
        const std::u16string format = Text(id);
        EXPECT_FALSE(format.empty()) << "no text for message " << id;
        std::u16string text;
        for (std::size_t i = 0; i < format.size(); ++i) {
            if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] >= u'1' &&
                format[i + 1] <= u'9') {
                const auto index = static_cast<std::size_t>(format[i + 1] - u'1');
                if (index < values.size()) {
                    text += values.begin()[index];
                }
                ++i;
            } else {
                text += format[i];
            }
        }
        return text;
    }

    // Gives the node a Children list that breaks every walk that reaches it.
    static void BreakChildren(CDovXMLContainer* node) {
        std::unique_ptr<CDovXMLAggregate> old(node->FindAggregate(u"Children"));
        ASSERT_NE(old, nullptr);
        ASSERT_TRUE(node->RemoveAggregate(u"Children"));
        auto broken = std::make_unique<CBrokenChildren>();
        node->AddAggregate(broken.get());
        static_cast<void>(broken.release()); // the node owns it now
    }

    static void SetAction(CDovXMLContainer* node, const char16_t* action) {
        node->FindItem(u"ActionType")->SetValue(action);
    }

    // A text the plug-in returned, for comparisons.
    static std::u16string Wide(const char16_t* text) { return text != nullptr ? text : u""; }

    static std::u16string ErrorText() { return State().lastErrorText; }

    std::filesystem::path folder;
};

} // namespace navdov::testing
