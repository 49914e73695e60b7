// navdov: the reference host of the navigation configuration plug-in on the command line.
#include "Suggest.h"
#include "Verbs.h"
#include "navdov/Version.h"

#include <CLI/CLI.hpp>
#ifdef NAVDOV_HAVE_WORKBENCH
#include "Serve.h"
#endif

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <iostream>
#include <string>

using namespace navdov;

namespace {

// The message for a first word that names no verb, or for no verb at all, or empty: the verb
// it was probably meant to be, or where the verbs are listed. Words that follow an option taking a
// value are that option's value.
std::string UnknownVerb(const CLI::App& app, int argc, char** argv) {
    // The names come from the app itself, so a verb added in Run is known here without a second
    // list. The empty filter asks CLI11 for every registered subcommand; the overload without an
    // argument would give only those already parsed, which are none yet.
    std::vector<std::string> verbs;
    for (const CLI::App* verb : app.get_subcommands({})) {
        verbs.push_back(verb->get_name());
    }
    bool asksForHelp = false;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        // These are the app's own options that take a value. In "--lang de tree nav.x" the word de
        // is skipped and tree is looked up. The form --lang=de is one word and falls to the dash
        // test below. A new option of the app that takes a value belongs in this test too, or its
        // value would be taken for the verb.
        if (word == "--plugin-dir" || word == "--lang") {
            ++i;
            continue;
        }
        // An empty word counts as an option here and so never as a misspelled verb. The request
        // for help or the version is only remembered, because a wrong verb may still follow it.
        if (word.empty() || word[0] == '-') {
            asksForHelp = asksForHelp || word == "-h" || word == "--help" || word == "--version";
            continue;
        }
        // Only the first word that is not an option is judged. Once it is a verb, the later words
        // are left to the parser, whatever they look like.
        if (std::find(verbs.begin(), verbs.end(), word) != verbs.end()) {
            return {};
        }
        std::string closest = ClosestWord(word, verbs);
        return "'" + word + "' is not a verb" +
               (closest.empty() ? std::string("; navdov --help lists them")
                                : "; did you mean " + closest + "?");
    }
    // Reached when no word could be a verb. With "navdov --version" the empty result lets the
    // parse go on and answer it; "navdov" alone gets the message.
    return asksForHelp ? std::string() : "a verb is required; navdov --help lists them";
}

// --before, --after and --index of copy and move: one of them places the object among the
// members of the target list.
void PlacementOptions(CLI::App& verb, navdovhost::Placement& placement) {
    // --before and --after write to the same field, so the path alone does not tell which was
    // given. FinishPlacement finds that out from the option counts.
    auto* before = verb.add_option("--before", placement.siblingPath,
                                   "Place it before this member of the target list (a path)");
    auto* after = verb.add_option("--after", placement.siblingPath,
                                  "Place it after this member of the target list (a path)");
    auto* index = verb.add_option("--index", placement.position,
                                  "Place it at this position of the target list (1 is the first)")
                      ->check(CLI::PositiveNumber);
    // CLI11 enters an exclusion on both options, so these three calls cover the three pairs:
    // before and after, before and index, after and index. FinishPlacement relies on it: at most
    // one of its counts is above zero.
    before->excludes(after)->excludes(index);
    after->excludes(index);
}

// Call this from the verb's final callback, when PlacementOptions has run and the words are read.
// Asking CLI11 for the count of an option that does not exist yet throws.
void FinishPlacement(const CLI::App& verb, navdovhost::Placement& placement) {
    using Kind = navdovhost::Placement::Kind;
    // Without any of the three options the object goes to the end of the target list.
    placement.kind = verb.count("--before") > 0  ? Kind::Before
                     : verb.count("--after") > 0 ? Kind::After
                     : verb.count("--index") > 0 ? Kind::Index
                                                 : Kind::End;
}

// The options of a verb are made when the parse comes to its words: a run needs those of one
// verb, and the list of verbs shows only their names. Every verb can answer in JSON: its data, or
// its status and messages.
void OptionsWhenParsed(CLI::App& verb, bool& json, std::function<void()> add) {
    // CLI11 calls this once, before it reads the verb's own words, so the options exist in time to
    // receive them. The closure owns add but refers to verb and json, and add itself refers to
    // locals of Run; all of them must live until the parse is over.
    verb.preparse_callback([&verb, &json, add = std::move(add)](std::size_t) {
        add();
        verb.add_flag("--json", json, "Write the result as JSON on standard output");
    });
}

// Builds the command line, parses it and runs the verb chosen.
int Run(int argc, char** argv) {
    CLI::App app{"navdov: makes, checks and edits screen-navigation configurations through the "
                 "navigation configuration plug-in, as a workbench does.\n"
                 "Exit status: 0 done, 1 done but the document has problems, 2 the file or the "
                 "request could not be handled, 3 the request was refused and nothing changed."};
    // With a fixed name the usage text does not depend on argv[0], which CLI11 would use
    // otherwise.
    app.name("navdov");
    // Lets the app's options follow the verb, as in "navdov tree nav.x --lang de". Subcommands
    // inherit this setting when they are created, so it has to stand before the first
    // add_subcommand.
    app.fallthrough();
    // Exactly one verb. The upper limit matters as well: once a verb is found, a later word that
    // equals a verb's name is an ordinary argument, so a node can be called tree or copy.
    app.require_subcommand(1);
    // The text is joined from neighbouring literals, so NAVDOV_VERSION must be a string literal.
    app.set_version_flag("--version", "navdov " NAVDOV_VERSION);

    navdovhost::PlugInOptions host;
    // One flag for all verbs: the chosen verb's --json sets it, and both the context and the
    // failure report below read it.
    bool json = false;
    app.add_option("--plugin-dir", host.pluginDir,
                   "Folder of the plug-in (default: $NAVDOV_PLUGIN_DIR, else ../lib next to "
                   "navdov)");
    app.add_option("--lang", host.language,
                   "Language of the plug-in's texts, for example de (default: the locale)");

    // The chosen verb's callback only stores its work here; it is done after the parse, when the
    // context exists. The stored functions refer to the argument structs of this function, so they
    // must not outlive it.
    std::function<ExitCode(CContext&)> run;

    NewArgs newArgs;
    auto* newVerb = app.add_subcommand("new", "Make a new navigation, with --screens one node "
                                              "per screen file of a folder");
    // The pattern of all verbs: the struct of arguments, the options that fill it when the verb is
    // parsed, and a callback that puts the matching Run function into run. A verb without such a
    // callback would leave run empty.
    OptionsWhenParsed(*newVerb, json, [&] {
        newVerb->add_option("FILE", newArgs.file, "The navigation file to write")->required();
        newVerb->add_option("--screens", newArgs.screens,
                            "Drop every screen file of this folder (and its subfolders)");
        newVerb->add_flag("--force", newArgs.force, "Replace FILE when it exists");
    });
    newVerb->callback([&] { run = [&](CContext& c) { return RunNew(c, newArgs); }; });

    ValidateArgs validateArgs;
    auto* validate = app.add_subcommand("validate", "Check navigation files as the plug-in does "
                                                    "when it opens them");
    OptionsWhenParsed(*validate, json, [&] {
        validate
            ->add_option("FILE", validateArgs.files, "The files to check (- reads standard input)")
            ->required();
        validate->add_flag(
            "--strict", validateArgs.strict,
            "Also run navdov's own checks: values as the stations read them, computer "
            "filters, names");
        validate->add_flag(
            "--unused-screens", validateArgs.unusedScreens,
            "Also list the screen files below the screens folder that no node opens");
    });
    validate->callback([&] { run = [&](CContext& c) { return RunValidate(c, validateArgs); }; });

    TreeArgs treeArgs;
    auto* tree = app.add_subcommand("tree", "Show the tree of nodes");
    OptionsWhenParsed(*tree, json, [&] {
        tree->add_option("FILE", treeArgs.file, "The navigation file (- reads standard input)")
            ->required();
        tree->add_flag("--all", treeArgs.all,
                       "Also show variables, computer filters and arguments");
    });
    tree->callback([&] { run = [&](CContext& c) { return RunTree(c, treeArgs); }; });

    FindArgs findArgs;
    auto* find = app.add_subcommand("find", "List the exact paths of the objects whose name, "
                                            "title or screen matches");
    OptionsWhenParsed(*find, json, [&] {
        find->add_option("FILE", findArgs.file, "The navigation file (- reads standard input)")
            ->required();
        find->add_option("PATTERN", findArgs.pattern,
                         "A shell wildcard pattern (Pump*, *.scr), ignoring case; a word without "
                         "wildcards matches anywhere")
            ->required();
    });
    find->callback([&] { run = [&](CContext& c) { return RunFind(c, findArgs); }; });

    auto* schema = app.add_subcommand("schema", "List the object types with their attributes, "
                                                "value types, choices, limits and value forms");
    // No words of its own; the call is still needed because it adds --json.
    OptionsWhenParsed(*schema, json, [] {});
    schema->callback([&] { run = [&](CContext& c) { return RunSchema(c); }; });

    ShowArgs showArgs;
    auto* show = app.add_subcommand("show", "Show an object's attributes as a property grid "
                                            "does");
    OptionsWhenParsed(*show, json, [&] {
        show->add_option("FILE", showArgs.file, "The navigation file (- reads standard input)")
            ->required();
        show->add_option("OBJECT", showArgs.object,
                         "Path of names from the root, e.g. Main/Detail; "
                         "/ for the root")
            ->required();
        show->add_flag("-v,--verbose", showArgs.verbose, "Also show names, types and tool tips");
        show->add_flag("--hidden", showArgs.hidden, "Also show attributes the action does not use");
    });
    show->callback([&] { run = [&](CContext& c) { return RunShow(c, showArgs); }; });

    EditArgs addArgs;
    auto* add = app.add_subcommand("add", "Add a node or a computer filter");
    OptionsWhenParsed(*add, json, [&] {
        add->add_option("FILE", addArgs.file, "The navigation file")->required();
        add->add_option("PARENT", addArgs.object, "Where: / , a node, or a computer list")
            ->required();
        add->add_option("NAME", addArgs.name, "Name of the new object")->required();
    });
    add->callback([&] { run = [&](CContext& c) { return RunAdd(c, addArgs); }; });

    EditArgs attrArgs;
    auto* addAttr = app.add_subcommand("add-attr", "Add an attribute: a project-wide one, a "
                                                   "variable or a script argument");
    OptionsWhenParsed(*addAttr, json, [&] {
        addAttr->add_option("FILE", attrArgs.file, "The navigation file")->required();
        addAttr
            ->add_option("OBJECT", attrArgs.object,
                         "/ , a node (its variables), or "
                         "NODE/ScriptArguments")
            ->required();
        addAttr->add_option("NAME", attrArgs.name, "Name of the attribute")->required();
        addAttr->add_option("VALUE", attrArgs.value, "Its value");
    });
    addAttr->callback([&] {
        // Tells an omitted VALUE from one given as an empty string, since attrArgs.value is empty
        // in both cases. The count is taken here because the option exists only once the verb is
        // parsed.
        attrArgs.hasValue = addAttr->count("VALUE") > 0;
        run = [&](CContext& c) { return RunAddAttribute(c, attrArgs); };
    });

    EditArgs setArgs;
    auto* set = app.add_subcommand("set", "Set an attribute's value");
    OptionsWhenParsed(*set, json, [&] {
        // Positional words are filled in the order of these calls: "set nav.x Main Title Plant"
        // gives file nav.x, object Main, name Title and value Plant. Reordering the calls changes
        // the command line.
        set->add_option("FILE", setArgs.file, "The navigation file")->required();
        set->add_option("OBJECT", setArgs.object, "The object")->required();
        set->add_option("ATTRIBUTE", setArgs.name, "The attribute, e.g. Title")->required();
        set->add_option("VALUE", setArgs.value, "The new value")->required();
    });
    set->callback([&] { run = [&](CContext& c) { return RunSet(c, setArgs); }; });

    EditArgs renameArgs;
    auto* rename = app.add_subcommand("rename", "Rename a node, a computer filter or an "
                                                "attribute that is not fixed");
    OptionsWhenParsed(*rename, json, [&] {
        rename->add_option("FILE", renameArgs.file, "The navigation file")->required();
        rename->add_option("OBJECT", renameArgs.object, "The object")->required();
        rename->add_option("NAME", renameArgs.name, "The new name")->required();
    });
    rename->callback([&] { run = [&](CContext& c) { return RunRename(c, renameArgs); }; });

#ifdef NAVDOV_HAVE_WORKBENCH
    navdovworkbench::ServeOptions serveArgs;
    auto* serve = app.add_subcommand("serve", "Serve the workbench of a project folder to a "
                                              "browser on this computer");
    OptionsWhenParsed(*serve, json, [&] {
        serve->add_option("FOLDER", serveArgs.folder,
                          "The project folder (default: the current one)");
        serve->add_option("--port", serveArgs.port, "The port (default 0: a free one)")
            ->check(CLI::Range(0, 65535));
        serve->add_flag("--open", serveArgs.open, "Open the workbench in the browser");
        serve->add_option("--listen", serveArgs.listen,
                          "Listen on this address instead of 127.0.0.1 only (a warning is shown)");
    });
    serve->callback([&] {
        run = [&](CContext&) {
            // Copied when the verb runs, not when it is set up: the two options belong to the app
            // and have their values only after the parse. The context passed in is not used by
            // this verb.
            serveArgs.pluginDir = host.pluginDir;
            serveArgs.language = host.language;
            return static_cast<ExitCode>(navdov::RunServe(serveArgs));
        };
    });
#endif

    EditArgs removeArgs;
    auto* remove = app.add_subcommand("remove", "Remove an object");
    OptionsWhenParsed(*remove, json, [&] {
        remove->add_option("FILE", removeArgs.file, "The navigation file")->required();
        remove->add_option("OBJECT", removeArgs.object, "The object")->required();
    });
    remove->callback([&] { run = [&](CContext& c) { return RunRemove(c, removeArgs); }; });

    EditArgs copyArgs;
    auto* copy = app.add_subcommand("copy", "Copy an object to another place");
    OptionsWhenParsed(*copy, json, [&] {
        copy->add_option("FILE", copyArgs.file, "The navigation file")->required();
        copy->add_option("OBJECT", copyArgs.object, "The object")->required();
        copy->add_option("TARGET", copyArgs.target, "Where to: / , a node, a list")->required();
        PlacementOptions(*copy, copyArgs.placement);
    });
    copy->callback([&] {
        // The placement is settled before the work is stored, from the counts of this verb's own
        // options. Copy and move share RunCopy; its last argument is false for a copy and true for
        // a move.
        FinishPlacement(*copy, copyArgs.placement);
        run = [&](CContext& c) { return RunCopy(c, copyArgs, false); };
    });

    EditArgs moveArgs;
    auto* move = app.add_subcommand("move", "Move an object to another place");
    OptionsWhenParsed(*move, json, [&] {
        move->add_option("FILE", moveArgs.file, "The navigation file")->required();
        move->add_option("OBJECT", moveArgs.object, "The object")->required();
        move->add_option("TARGET", moveArgs.target, "Where to: / , a node, a list")->required();
        PlacementOptions(*move, moveArgs.placement);
    });
    move->callback([&] {
        FinishPlacement(*move, moveArgs.placement);
        run = [&](CContext& c) { return RunCopy(c, moveArgs, true); };
    });

    DropArgs dropArgs;
    auto* drop = app.add_subcommand("drop", "Drop screen files on an object, as from a file "
                                            "browser");
    OptionsWhenParsed(*drop, json, [&] {
        drop->add_option("FILE", dropArgs.file, "The navigation file")->required();
        drop->add_option("TARGET", dropArgs.target, "/ , NODE/Children, a node or NODE/ScreenName")
            ->required();
        drop->add_option("SCREEN", dropArgs.screens, "The dropped files (the first one counts)")
            ->required();
    });
    drop->callback([&] { run = [&](CContext& c) { return RunDrop(c, dropArgs); }; });

    std::string relativeFile;
    auto* relative = app.add_subcommand("relative", "Make screen and translation paths relative "
                                                    "to the file, then save");
    OptionsWhenParsed(*relative, json, [&] {
        relative->add_option("FILE", relativeFile, "The navigation file")->required();
    });
    // The same function serves relative and absolute; the flag is true for relative paths.
    relative->callback([&] { run = [&](CContext& c) { return RunPaths(c, relativeFile, true); }; });

    std::string absoluteFile;
    auto* absolute = app.add_subcommand("absolute", "Make screen and translation paths absolute, "
                                                    "then save");
    OptionsWhenParsed(*absolute, json, [&] {
        absolute->add_option("FILE", absoluteFile, "The navigation file")->required();
    });
    absolute->callback(
        [&] { run = [&](CContext& c) { return RunPaths(c, absoluteFile, false); }; });

    TranslateArgs translateArgs;
    auto* translate = app.add_subcommand("translate", "Write the texts of every node into the "
                                                      "translation file");
    // One list takes both the languages and the file, because the file comes last and the number
    // of languages varies. The callback below splits it.
    std::vector<std::string> translateWords;
    OptionsWhenParsed(*translate, json, [&] {
        translate
            ->add_option(
                "FILE", translateWords,
                "The navigation file; with --check, the language columns to check may come "
                "first (default: all)")
            ->required();
        translate->add_flag("--edit", translateArgs.edit, "Open the translation editor instead");
        translate->add_flag(
            "--check", translateArgs.check,
            "Report the node texts without a translation (exit 1 when there are) and "
            "the rows no node uses; write nothing");
    });
    translate->callback([&] {
        // The option is required, so the list has at least one word and back() is valid.
        // "translate --check de fr nav.x" gives the file nav.x and the languages de and fr; a
        // single word leaves the languages empty.
        translateArgs.file = translateWords.back();
        translateArgs.languages.assign(translateWords.begin(), translateWords.end() - 1);
        // Languages have a meaning only with --check. Without it, "translate de nav.x" is reported
        // as a usage error that names de. The callback runs inside app.parse, so the exception
        // reaches the ParseError handler below like any mistake the parser finds itself.
        if (!translateArgs.check && !translateArgs.languages.empty()) {
            throw CLI::ExtrasError("translate", {translateArgs.languages.front()});
        }
        run = [&](CContext& c) {
            return translateArgs.check ? RunTranslateCheck(c, translateArgs)
                                       : RunTranslate(c, translateArgs);
        };
    });

    HelpArgs helpArgs;
    auto* help = app.add_subcommand("help", "Open the plug-in's help, or say where it is");
    OptionsWhenParsed(*help, json, [&] {
        help->add_flag("--path", helpArgs.path, "Print the path of the help's first page");
    });
    help->callback([&] { run = [&](CContext& c) { return RunHelp(c, helpArgs); }; });

    InfoArgs infoArgs;
    auto* info = app.add_subcommand("info", "Show the plug-in's name, version and document "
                                            "template");
    OptionsWhenParsed(*info, json, [&] {
        info->add_option("--images", infoArgs.images,
                         "Write the image strip and the toolbar as PNG files into this folder");
    });
    info->callback([&] { run = [&](CContext& c) { return RunInfo(c, infoArgs); }; });

    ScriptArgs scriptArgs;
    auto* script = app.add_subcommand(
        "edit", "Run many edits on one file: one read, one check, one save; all or nothing");
    OptionsWhenParsed(*script, json, [&] {
        script->add_option("FILE", scriptArgs.file, "The navigation file")->required();
        script->add_option(
            "--ops", scriptArgs.operations,
            "The operations, one per line in the verbs' words (set Main Title "
            "\"Plant\") or a JSON array of word lists; default or -: standard input");
        script->add_flag("--dry-run", scriptArgs.dryRun, "Show what would change; save nothing");
    });
    script->callback([&] { run = [&](CContext& c) { return RunScript(c, scriptArgs); }; });

    // A failure as --json promises it (one document on standard output), or as a message.
    auto fail = [&](const std::string& text, ExitCode code) {
        // The flag is captured by reference, so its value at the time of the failure decides, not
        // the one at this definition.
        if (json) {
            Json out;
            out["version"] = kJsonVersion;
            // The status is the exit code's number read as a Status, so the two enumerations must
            // keep matching values.
            out["status"] = StatusName(static_cast<Status>(code));
            out["exitCode"] = static_cast<int>(code);
            out["messages"] = Json::array({MessageJson({navdovhost::Source::Host, 0, {}, text})});
            PrintJson(out);
        } else {
            Message(text);
        }
        return static_cast<int>(code);
    };
    // Done before the parse, so that a mistyped verb gets a suggestion instead of the parser's
    // general message.
    if (std::string unknown = UnknownVerb(app, argc, argv); !unknown.empty()) {
        return fail(unknown, ExitCode::Failed);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // The flag may come after the mistake, which stops the parse before it is read.
        for (int i = 1; i < argc && !json; ++i) {
            // Only the exact word counts, and a flag the parse has already set stays set.
            json = std::string(argv[i]) == "--json";
        }
        // CLI11 also reports --help and --version as exceptions, with exit code 0. They are no
        // failures, so they are printed as text even with --json.
        if (json && error.get_exit_code() != 0) {
            return fail(std::string("usage: ") + error.what(), ExitCode::Failed);
        }
        // Prints the help, the version or the error and returns CLI11's own number. Numbers other
        // than 0 become Failed, because callers are promised only the statuses listed in the help
        // text.
        int code = app.exit(error);
        return code == 0 ? 0 : static_cast<int>(ExitCode::Failed);
    }
    // Made only now, when --plugin-dir and --lang have been read; help requests and usage errors
    // have returned before this.
    CContext context(host);
    context.SetJson(json);
    try {
        // The parse succeeds only with one verb, and each verb's callback sets run, so it is never
        // empty here.
        return static_cast<int>(run(context));
    } catch (const CFailure& failure) {
        // Handlers are tried in order, so this one stands before the general one: it keeps the
        // exit code the failure carries, while any other exception is reported as an internal
        // error with Failed.
        return fail(failure.what(), failure.Code());
    } catch (const std::exception& error) {
        return fail(std::string("internal error: ") + error.what(), ExitCode::Failed);
    }
}

} // namespace

int main(int argc, char** argv) {
    // An exception that left main would end the process through std::terminate, and the caller
    // would see an abort instead of an exit status.
    try {
        return Run(argc, argv);
    } catch (...) {
        // Out of memory while building the command line, or a message that could not be written.
        std::fputs("navdov: internal error\n", stderr);
        return static_cast<int>(ExitCode::Failed);
    }
}
