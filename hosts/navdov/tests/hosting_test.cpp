// Loading the plug-in: its identity, its images, its language, and clear failures.
#include "NavdovRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace fs = std::filesystem;
using namespace navdovtest;

namespace {

// Width and height from a PNG file's header chunk.
std::pair<unsigned, unsigned> PngSize(const std::string& bytes) {
    // A PNG file has its name in bytes 1 to 3 and its width and height at offsets 16 and 20, so 24
    // bytes are the least that can be read. Anything shorter or of another kind gives 0 by 0,
    // which fails the comparison instead of reading past the end.
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) {
        return {0, 0};
    }
    auto word = [&](std::size_t at) {
        unsigned value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            // PNG numbers are big-endian: the bytes 00 00 00 8C give 140. Without the cast, 8C
            // would be negative where char is signed, and the OR would set all the upper bits.
            value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
        }
        return value;
    };
    return {word(16), word(20)};
}

fs::path PlugInDir() {
    return fs::path(NAVDOV_PROGRAM).parent_path() / ".." / "lib";
}

} // namespace

TEST(Hosting, InfoNamesThePlugInAndWritesItsImagesAsPng) {
    CTempFolder images;
    // The test makes no img folder itself, so info has to create it.
    Result info = Navdov({"info", "--images", images / "img"});
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_NE(info.out.find("Screen Navigation Configuration Plug-in"), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("dovnav.chm"), std::string::npos) << info.out;
    EXPECT_EQ(PngSize(ReadFile(images / "img/navtypes.png")), std::make_pair(140U, 20U));
    EXPECT_EQ(PngSize(ReadFile(images / "img/toolbar.png")), std::make_pair(144U, 15U));
}

TEST(Hosting, LanguageComesFromTheOptionOrTheLocale) {
    Result english = Navdov({"info", "--json"});
    Result german = Navdov({"info", "--json", "--lang", "de"});
    // LC_ALL outranks LANG and the other LC_ variables, so the caller's own locale cannot decide
    // this run.
    Result byLocale = Navdov({"info", "--json"}, WithEnvironment({"LC_ALL=de_DE.UTF-8"}));
    ASSERT_EQ(english.code, 0) << english.err;
    ASSERT_EQ(german.code, 0) << german.err;
    ASSERT_EQ(byLocale.code, 0) << byLocale.err;
    auto name = [](const Result& r) {
        // Parsing throws on output that is not JSON, and so does get when the member is missing,
        // which is why the exit codes are asserted first.
        return nlohmann::json::parse(r.out)["languageLibrary"].get<std::string>();
    };
    EXPECT_NE(name(english).find("navdovconfig.en"), std::string::npos);
    EXPECT_NE(name(german).find("navdovconfig.de"), std::string::npos);
    EXPECT_EQ(name(byLocale), name(german));
    // A German library that is named but not used would pass the checks above; the plug-in's own
    // name must change with the language too.
    EXPECT_NE(nlohmann::json::parse(english.out)["name"],
              nlohmann::json::parse(german.out)["name"]);
}

TEST(Hosting, MissingPlugInOrLanguageLibraryIsSaidClearly) {
    CTempFolder empty;
    Result noPlugIn = Navdov({"info", "--plugin-dir", empty.Path().string()});
    EXPECT_EQ(noPlugIn.code, 2);
    EXPECT_NE(noPlugIn.err.find("was not found in " + empty.Path().string()), std::string::npos)
        << noPlugIn.err;

    Result noSuchLanguage = Navdov({"info", "--lang", "xx"});
    EXPECT_EQ(noSuchLanguage.code, 2);
    EXPECT_NE(noSuchLanguage.err.find("no language library for 'xx'"), std::string::npos)
        << noSuchLanguage.err;

    // The plug-in alone, without the language folder beside it, refuses to load.
    CTempFolder lonely;
    fs::copy_file(PlugInDir() / "NavDovConfig.so", lonely.Path() / "NavDovConfig.so");
    // This time the plug-in is found, so the message has to be about the language library, not
    // about a missing plug-in as in the first case.
    Result noLanguage = Navdov({"info", "--plugin-dir", lonely.Path().string()});
    EXPECT_EQ(noLanguage.code, 2);
    EXPECT_NE(noLanguage.err.find("language library"), std::string::npos) << noLanguage.err;
}

// The server is a module beside the plug-in that only serve loads: a navdov without it still
// runs every other verb, and serve says what is missing and ends with status 2.
TEST(Hosting, ServeWithoutItsModuleSaysSoAndTheOtherVerbsRun) {
    // Without the module in the build, the plain installation already lacks it and the expected
    // texts about the workbench do not apply, so the test is skipped, not failed.
    if (!fs::exists(PlugInDir() / "navdov-serve.so")) {
        GTEST_SKIP() << "built without the workbench";
    }
    CTempFolder tree;
    fs::create_directories(tree.Path() / "bin");
    fs::create_directories(tree.Path() / "lib");
    // The program is copied while the libraries are only linked: a program that looks up its own
    // resolved path would follow a link back to the full installation and find the module there.
    fs::copy_file(NAVDOV_PROGRAM, tree.Path() / "bin" / "navdov");
    for (const fs::directory_entry& entry : fs::directory_iterator(PlugInDir())) {
        if (entry.path().filename() != "navdov-serve.so") {
            fs::create_symlink(entry.path(), tree.Path() / "lib" / entry.path().filename());
        }
    }
    RunOptions options;
    options.program = tree.Path() / "bin" / "navdov";
    Result info = Navdov({"info"}, options);
    // This is the control: info succeeding shows that the reduced tree is otherwise complete, so
    // the failure of serve comes from the one file left out.
    EXPECT_EQ(info.code, 0) << info.err;
    Result serve = Navdov({"serve", tree.Path().string()}, options);
    EXPECT_EQ(serve.code, 2);
    EXPECT_NE(serve.err.find("navdov serve: the workbench cannot be loaded"), std::string::npos)
        << serve.err;
    EXPECT_NE(serve.err.find("navdov-serve.so"), std::string::npos) << serve.err;
}

TEST(Hosting, HelpIsFoundByTheRunTimeLibrary) {
    Result where = Navdov({"help", "--path"});
    ASSERT_EQ(where.code, 0) << where.err;
    // Only the first line is the path. With no newline, find gives npos and substr keeps the whole
    // output.
    std::string index = where.out.substr(0, where.out.find('\n'));
    EXPECT_EQ(fs::path(index).filename(), "index.html");
    // Reading the file proves that the printed path leads to a real page, not just to a plausible
    // name.
    EXPECT_NE(ReadFile(index).find("<html"), std::string::npos);

    // Without a display the run-time library says where the help is.
    Result shown = Navdov({"help"});
    // Having no display is no failure: the status stays 0 and the place of the help goes to
    // standard error.
    EXPECT_EQ(shown.code, 0) << shown.err;
    EXPECT_NE(shown.err.find("index.html"), std::string::npos) << shown.err;

    CTempFolder nowhere;
    // The variable points the search at an empty folder, so help that is absent ends with 2,
    // unlike help that merely cannot be shown.
    Result missing =
        Navdov({"help"}, WithEnvironment({"NAVDOV_HELP_DIR=" + nowhere.Path().string()}));
    EXPECT_EQ(missing.code, 2);
    EXPECT_NE(missing.err.find("not installed"), std::string::npos) << missing.err;
}

TEST(Hosting, UsageErrorsEndWithStatusTwo) {
    // Three kinds of mistake share one status: no verb at all, an unknown verb, and a known verb
    // with too few words.
    EXPECT_EQ(Navdov({}).code, 2);
    EXPECT_EQ(Navdov({"frobnicate"}).code, 2);
    EXPECT_EQ(Navdov({"set", "only-a-file.xml"}).code, 2);
    Result help = Navdov({"validate", "--help"});
    // Help that was asked for is a success and goes to standard output, where a script can read
    // it.
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("--json"), std::string::npos);
    // With --json, before or after the mistake, the failure is a JSON document too.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"set", "--json", "only-a-file.xml"},
          std::vector<std::string>{"set", "only-a-file.xml", "--json"}}) {
        Result usage = Navdov(args);
        EXPECT_EQ(usage.code, 2);
        // The parse takes standard output as a whole, so usage text printed beside the document
        // would make it throw.
        nlohmann::json report = nlohmann::json::parse(usage.out);
        EXPECT_EQ(report["version"], 1);
        EXPECT_EQ(report["status"], "failed");
        EXPECT_EQ(report["exitCode"], 2);
        EXPECT_NE(report["messages"][0]["text"].get<std::string>().find("is required"),
                  std::string::npos)
            << usage.out;
    }
}
