// A project folder as users keep one: screens in subfolders and a navigation made from them.
#pragma once

#include "NavdovRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace navdovtest {

// Screens/Main.scr, Screens/Overview.scr and Screens/Sub/Detail.scr, and nav.xml made by
// "new --screens": Main first with Detail as its child, then Overview.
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
