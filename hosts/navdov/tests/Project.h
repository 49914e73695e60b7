// A project folder as users keep one: screens in subfolders and a navigation made from them.
#pragma once

#include "NavdovRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace navdovtest {

// The value attribute of the Key of that name inside the Box of that name.
inline std::string KeyValue(const std::string& bytes, const std::string& box,
                            const std::string& key) {
    std::size_t at = bytes.find("name=\"" + box + "\" icon=");
    if (at == std::string::npos) {
        return "<no box " + box + ">";
    }
    std::size_t keyAt = bytes.find("<Key name=\"" + key + "\" value=\"", at);
    if (keyAt == std::string::npos) {
        return "<no key " + key + ">";
    }
    std::size_t start = bytes.find("value=\"", keyAt) + 7;
    return bytes.substr(start, bytes.find('"', start) - start);
}

// Screens/Main.scr, Screens/Overview.scr and Screens/Sub/Detail.scr, and nav.xml made by
// "new --screens": Main first, holding the folder node Sub with its child Detail, then
// Overview.
class ProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        MakeScreens(project.Path(), {"Screens/Main.scr", "Screens/Overview.scr",
                                     "Screens/Sub/Detail.scr", "Screens/readme.txt"});
        Result made = Navdov({"new", Nav(), "--screens", project / "Screens"});
        ASSERT_EQ(made.code, 0) << made.err;
    }
    std::string Nav() const { return project / "nav.xml"; }
    std::string Bytes() const { return ReadFile(Nav()); }

    // Expects the verb to be refused (exit status 3) with the fragment in its message, and the
    // file to stay byte for byte.
    void ExpectRefusedUnchanged(const std::vector<std::string>& args, const std::string& fragment) {
        std::string joined;
        for (const std::string& arg : args) {
            joined += " " + arg;
        }
        SCOPED_TRACE("navdov" + joined);
        std::string before = Bytes();
        Result refused = Navdov(args);
        EXPECT_EQ(refused.code, 3) << refused.err;
        EXPECT_NE(refused.err.find(fragment), std::string::npos) << refused.err;
        EXPECT_EQ(Bytes(), before);
    }

    CTempFolder project;
};

} // namespace navdovtest
