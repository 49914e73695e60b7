// navdov for scripts and for several users at once: the edit verb, exit statuses, JSON, and
// edits of several processes on one file.
#include "Project.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <atomic>
#include <thread>

using namespace navdovtest;

namespace {

// Count of the text in the bytes.
std::size_t Count(const std::string& bytes, const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = bytes.find(text); at != std::string::npos;
         at = bytes.find(text, at + text.size())) {
        ++count;
    }
    return count;
}

} // namespace

using Script = ProjectTest;

TEST_F(Script, EditRunsAllOperationsWithOneSave) {
    WriteFile(project / "ops.txt", "# the plant's titles\n"
                                   "set Main Title \"Plant overview\"\n"
                                   "\n"
                                   "add / 'In/Out'\n"
                                   "set In\\/Out Title Pumps\n"
                                   "drop In\\/Out/ScreenName " +
                                       (project / "Screens/Main.scr") + "\n");
    Result edited = Navdov({"edit", Nav(), "--ops", project / "ops.txt"});
    ASSERT_EQ(edited.code, 0) << edited.err;
    EXPECT_NE(Bytes().find("value=\"Plant overview\""), std::string::npos);
    EXPECT_NE(Bytes().find("name=\"In/Out\""), std::string::npos);
    // The same as a JSON array of word lists.
    WriteFile(project / "ops.json", R"([["set", "Main/Sub/Detail", "Title", "Pump \"A\""],
                                        ["rename", "In\\/Out", "Pumps"]])");
    Result json = Navdov({"edit", Nav(), "--ops", project / "ops.json", "--json"});
    ASSERT_EQ(json.code, 0) << json.err << json.out;
    nlohmann::json report = nlohmann::json::parse(json.out);
    EXPECT_EQ(report["version"], 1);
    EXPECT_EQ(report["operations"].size(), 2U);
    EXPECT_NE(Bytes().find("value=\"Pump &quot;A&quot;\""), std::string::npos) << Bytes();
    EXPECT_NE(Bytes().find("name=\"Pumps\""), std::string::npos);
    // Operations on standard input.
    WriteFile(project / "ops.txt", "set Main Title Piped\n");
    RunOptions piped;
    piped.input = project / "ops.txt";
    EXPECT_EQ(Navdov({"edit", Nav()}, piped).code, 0);
    EXPECT_NE(Bytes().find("value=\"Piped\""), std::string::npos);
    // A file saved by an editor that begins with a byte-order mark, lines and JSON alike.
    WriteFile(project / "ops.txt", "\xEF\xBB\xBFset Main Title Marked\r\n");
    Result marked = Navdov({"edit", Nav(), "--ops", project / "ops.txt"});
    EXPECT_EQ(marked.code, 0) << marked.err;
    EXPECT_NE(Bytes().find("value=\"Marked\""), std::string::npos);
    WriteFile(project / "ops.json", "\xEF\xBB\xBF[[\"set\", \"Main\", \"Title\", \"Json\"]]");
    marked = Navdov({"edit", Nav(), "--ops", project / "ops.json"});
    EXPECT_EQ(marked.code, 0) << marked.err;
    EXPECT_NE(Bytes().find("value=\"Json\""), std::string::npos);
    // A folder is no list of operations.
    Result folder = Navdov({"edit", Nav(), "--ops", project / "Screens"});
    EXPECT_EQ(folder.code, 2);
    EXPECT_NE(folder.err.find("it is a folder"), std::string::npos) << folder.err;
}

TEST_F(Script, OneFailingOperationSavesNothingAndNamesItsLine) {
    std::string before = Bytes();
    struct Case {
        std::string operations;
        int code;
        std::string fragment;
    } cases[] = {
        {"set Main Title A\nset Main/Nothing Title B\n", 2, "line 2 (set Main/Nothing Title B)"},
        {"add / X\n\nset Main ActionType Jump\n", 3, "line 3"},
        {"set Main Title A\nfly away\n", 2, "'fly' is no operation"},
        {"set Main Title\n", 2, "usage: set OBJECT ATTRIBUTE VALUE"},
        {"set Main Title \"open\n", 2, "line 1: a quote \" is not closed"},
        {"[[\"set\", 1]]", 2, "every word is a JSON string"},
    };
    for (const Case& c : cases) {
        WriteFile(project / "ops.txt", c.operations);
        Result failed = Navdov({"edit", Nav(), "--ops", project / "ops.txt"});
        EXPECT_EQ(failed.code, c.code) << c.operations << failed.err;
        EXPECT_NE(failed.err.find(c.fragment), std::string::npos) << failed.err;
        EXPECT_EQ(Bytes(), before) << c.operations;
    }
    // A dry run shows the operations and saves nothing.
    WriteFile(project / "ops.txt", "set Main Title A\n");
    Result dry = Navdov({"edit", Nav(), "--ops", project / "ops.txt", "--dry-run"});
    EXPECT_EQ(dry.code, 0) << dry.err;
    EXPECT_NE(dry.out.find("line 1: set Main Title A"), std::string::npos) << dry.out;
    EXPECT_NE(dry.err.find("nothing was saved (dry run)"), std::string::npos) << dry.err;
    EXPECT_EQ(Bytes(), before);
}

TEST_F(Script, ARefusalExitsThreeAndDoneWithProblemsExitsOne) {
    // Refused: nothing changed.
    Result refused = Navdov({"remove", Nav(), "Main/"});
    EXPECT_EQ(refused.code, 2) << refused.err; // an empty name is no object, never skipped
    EXPECT_NE(refused.err.find("ends with '/'"), std::string::npos) << refused.err;
    Result empty = Navdov({"add", Nav(), "/", ""});
    EXPECT_EQ(empty.code, 3);
    EXPECT_NE(empty.err.find("empty name"), std::string::npos) << empty.err;
    // Done, but the new node still lacks its screen; the JSON names the message's id and node.
    Result added = Navdov({"add", Nav(), "Main", "Variables", "--json"});
    EXPECT_EQ(added.code, 1) << added.err;
    nlohmann::json report = nlohmann::json::parse(added.out);
    EXPECT_EQ(report["status"], "problems");
    EXPECT_EQ(report["objects"][0], "Main/Children/Variables");
    ASSERT_FALSE(report["messages"].empty());
    EXPECT_EQ(report["messages"][0]["stringId"], 5055);
    EXPECT_EQ(report["messages"][0]["path"], "Main/Children/Variables");
    // The node of a schema name stays reachable by its exact path.
    Result titled = Navdov({"set", Nav(), "Main/Children/Variables", "Title", "Vars"});
    EXPECT_EQ(titled.code, 1) << titled.err;
    EXPECT_NE(Bytes().find("value=\"Vars\""), std::string::npos);
}

TEST_F(Script, JsonOutputCarriesExactPathsAndRawValues) {
    ASSERT_EQ(Navdov({"add", Nav(), "Main/Sub", "Detail"}).code, 1); // a second Detail
    Result tree = Navdov({"tree", "--json", Nav()});
    ASSERT_EQ(tree.code, 0) << tree.err;
    nlohmann::json nodes = nlohmann::json::parse(tree.out)["nodes"];
    nlohmann::json details = nodes[0]["children"][0]["children"];
    EXPECT_EQ(details[0]["path"], "Main/Sub/Detail[1]");
    EXPECT_EQ(details[1]["path"], "Main/Sub/Detail[2]");
    // The text tree names each node as its path does.
    EXPECT_NE(Navdov({"tree", Nav()}).out.find("└── Detail[2] [screen]"), std::string::npos);
    Result show = Navdov({"show", "--json", Nav(), "Main/Sub/Detail[2]"});
    ASSERT_EQ(show.code, 0) << show.err;
    nlohmann::json object = nlohmann::json::parse(show.out);
    EXPECT_EQ(object["path"], "Main/Sub/Detail[2]");
    for (const auto& attribute : object["attributes"]) {
        if (attribute["name"] == "InheritVariables") {
            EXPECT_EQ(attribute["value"], "false"); // what set takes, not "No"
            EXPECT_EQ(attribute["path"], "Main/Sub/Detail[2]/InheritVariables");
        }
    }
    // Attributes come in the document's order, whatever the language of the display names.
    auto order = [&](const std::vector<std::string>& language) {
        Result all =
            Navdov({"show", "--json", "--hidden", Nav(), "Main"}, WithEnvironment(language));
        nlohmann::json shown = nlohmann::json::parse(all.out);
        std::vector<std::string> names;
        for (const auto& attribute : shown["attributes"]) {
            names.push_back(attribute["name"]);
        }
        // The message names the new Detail, which has no screen, by its index.
        EXPECT_EQ(shown["messages"][0]["path"], "Main/Sub/Detail[2]");
        return names;
    };
    std::vector<std::string> english = order({});
    EXPECT_EQ(english.size(), 12U);
    EXPECT_EQ(order({"LC_ALL=de_DE.UTF-8"}), english);
    // The arguments of a script, shown as a list, carry the paths that reach each of them.
    ASSERT_EQ(Navdov({"set", Nav(), "Main/Sub/Detail[2]", "ActionType", "Script"}).code, 1);
    for (const char* argument : {"a/1", "b"}) {
        ASSERT_EQ(Navdov({"add-attr", Nav(), "Main/Sub/Detail[2]/ScriptArguments", argument}).code,
                  1);
    }
    Result list = Navdov({"show", "--json", Nav(), "Main/Sub/Detail[2]/ScriptArguments"});
    ASSERT_EQ(list.code, 0) << list.err;
    nlohmann::json arguments = nlohmann::json::parse(list.out)["attributes"];
    ASSERT_EQ(arguments.size(), 2U);
    EXPECT_EQ(arguments[0]["path"], "Main/Sub/Detail[2]/ScriptArguments/a\\/1");
    EXPECT_EQ(arguments[1]["path"], "Main/Sub/Detail[2]/ScriptArguments/b");
    // Every verb that prints takes --json, failures included.
    Result failed = Navdov({"show", "--json", Nav(), "Main/Sub/Detail"});
    EXPECT_EQ(failed.code, 2);
    EXPECT_EQ(nlohmann::json::parse(failed.out)["status"], "failed");
}

TEST_F(Script, NewWithScreensOverAFileSavesOnce) {
    // The old file stays until the whole new navigation replaces it in one save: with the
    // folder made read-only, the save fails and the old file is whole.
    std::string before = Bytes();
    MakeScreens(project.Path(), {"Screens/Extra.scr"});
    RunOptions limited;
    limited.fileSizeLimit = 300; // far below the size of the new navigation
    Result failed = Navdov({"new", Nav(), "--force", "--screens", project / "Screens"}, limited);
    EXPECT_EQ(failed.code, 2);
    EXPECT_NE(failed.err.find("the old file was left as it was"), std::string::npos) << failed.err;
    EXPECT_EQ(Bytes(), before);
    Result made = Navdov({"new", Nav(), "--force", "--screens", project / "Screens"});
    EXPECT_EQ(made.code, 0) << made.err;
    EXPECT_NE(Bytes().find("Extra.scr"), std::string::npos);
}

TEST_F(Script, PipesAreRefusedAndAPlugInFolderIsFixedAtStart) {
    std::string pipe = project / "fifo.xml";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    Result piped = Navdov({"validate", pipe});
    EXPECT_EQ(piped.code, 2);
    EXPECT_NE(piped.err.find("not a regular file"), std::string::npos) << piped.err;
    // A relative plug-in folder is read against the folder navdov started in.
    RunOptions relative = WithEnvironment({"NAVDOV_PLUGIN_DIR=lib"});
    relative.cwd = std::filesystem::path(NAVDOV_PROGRAM).parent_path().parent_path();
    Result tree = Navdov({"tree", Nav()}, relative);
    EXPECT_EQ(tree.code, 0) << tree.err;
}

TEST_F(Script, TranslationEditorMissingIsSaid) {
    ASSERT_EQ(Navdov({"set", Nav(), "/", "TranslationFile", "./texts.csv"}).code, 0);
    Result edit = Navdov({"translate", Nav(), "--edit"});
    EXPECT_EQ(edit.code, 2);
    EXPECT_NE(edit.err.find("no translation editor is installed"), std::string::npos) << edit.err;
}

using Lock = ProjectTest;

TEST_F(Lock, EditsOfManyProcessesAreAllKeptAndReadersSeeWholeFiles) {
    constexpr int kWriters = 8;
    constexpr int kSets = 50;
    // One variable per writer and set, so that every change leaves its own trace.
    std::string lock = "NAVDOV_LOCK_FILE=" + (project / "navdov.lock");
    std::atomic<int> writersLeft{kWriters};
    std::atomic<int> broken{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> threads;
    threads.reserve(kWriters + 4);
    std::vector<int> failures(kWriters, 0);
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            for (int s = 0; s < kSets; ++s) {
                std::string name = "v" + std::to_string(w) + "_" + std::to_string(s);
                Result set =
                    Navdov({"add-attr", Nav(), "Main", name, "x"}, WithEnvironment({lock}));
                failures[static_cast<std::size_t>(w)] += set.code == 0 ? 0 : 1;
            }
            --writersLeft;
        });
    }
    for (int r = 0; r < 4; ++r) {
        threads.emplace_back([&] {
            // Bounded: the writers end, and no reader loops longer than they run.
            for (int i = 0; i < 2000 && writersLeft > 0; ++i) {
                Result read = Navdov({"validate", Nav()}, WithEnvironment({lock}));
                broken += read.code == 2 ? 1 : 0;
                ++reads;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int w = 0; w < kWriters; ++w) {
        EXPECT_EQ(failures[static_cast<std::size_t>(w)], 0) << "writer " << w;
    }
    EXPECT_EQ(broken, 0);
    EXPECT_GT(reads, 0);
    std::string bytes = Bytes();
    EXPECT_EQ(Count(bytes, "<Key name=\"v"), static_cast<std::size_t>(kWriters * kSets));
}

TEST_F(Lock, TranslationUpdatesOfManyProcessesAreAllKept) {
    // Several navigations share one translation file; each update reads, adds and replaces it.
    constexpr int kNavigations = 6;
    std::string lock = "NAVDOV_LOCK_FILE=" + (project / "navdov.lock");
    for (int n = 0; n < kNavigations; ++n) {
        std::string nav = project / ("nav" + std::to_string(n) + ".xml");
        ASSERT_EQ(Navdov({"new", nav}).code, 0);
        std::string ops = project / "ops";
        WriteFile(ops, "set / TranslationFile texts.csv\nadd / Text" + std::to_string(n) +
                           "a\nadd / Text" + std::to_string(n) + "b\n");
        ASSERT_LE(Navdov({"edit", nav, "--ops", ops}).code, 1);
    }
    std::vector<std::thread> threads;
    std::vector<int> codes(kNavigations, -1);
    for (int n = 0; n < kNavigations; ++n) {
        threads.emplace_back([&, n] {
            std::string nav = project / ("nav" + std::to_string(n) + ".xml");
            codes[static_cast<std::size_t>(n)] =
                Navdov({"translate", nav}, WithEnvironment({lock})).code;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::string texts = ReadFile(project / "texts.csv");
    for (int n = 0; n < kNavigations; ++n) {
        EXPECT_EQ(codes[static_cast<std::size_t>(n)], 0) << "navigation " << n;
        EXPECT_EQ(Count(texts, "Text" + std::to_string(n) + "a\r\n"), 1U) << texts;
        EXPECT_EQ(Count(texts, "Text" + std::to_string(n) + "b\r\n"), 1U) << texts;
    }
}

TEST_F(Lock, EditsWithoutTheLockAreStillAllKept) {
    // A lock file that someone else made readable to all is refused, and every edit goes on
    // without it; the lock of the file's folder still keeps them from losing each other's work.
    constexpr int kWriters = 6;
    constexpr int kSets = 20;
    std::string planted = project / "planted.lock";
    WriteFile(planted, "");
    ASSERT_EQ(::chmod(planted.c_str(), 0644), 0);
    std::vector<std::thread> threads;
    std::vector<int> failures(kWriters, 0);
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            for (int s = 0; s < kSets; ++s) {
                std::string name = "u" + std::to_string(w) + "_" + std::to_string(s);
                Result set = Navdov({"add-attr", Nav(), "Main", name, "x"},
                                    WithEnvironment({"NAVDOV_LOCK_FILE=" + planted}));
                failures[static_cast<std::size_t>(w)] += set.code == 0 ? 0 : 1;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int w = 0; w < kWriters; ++w) {
        EXPECT_EQ(failures[static_cast<std::size_t>(w)], 0) << "writer " << w;
    }
    EXPECT_EQ(Count(Bytes(), "<Key name=\"u"), static_cast<std::size_t>(kWriters * kSets));
}
