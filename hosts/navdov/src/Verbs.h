// The verbs of navdov. Each does its work through the host core with the run's context and
// returns the exit status; failures that end a verb early come as CFailure exceptions, which
// main turns into a message and an exit status.
#pragma once

#include "Context.h"
#include "Output.h"

#include <string>
#include <vector>

namespace navdov {

struct NewArgs {
    std::string file;
    std::string screens; // empty: an empty navigation
    bool force = false;
};
ExitCode RunNew(CContext& context, const NewArgs& args);

struct ValidateArgs {
    std::vector<std::string> files;
};
ExitCode RunValidate(CContext& context, const ValidateArgs& args);

struct TreeArgs {
    std::string file;
    bool all = false;
};
ExitCode RunTree(CContext& context, const TreeArgs& args);

struct ShowArgs {
    std::string file;
    std::string object;
    bool verbose = false;
    bool hidden = false;
};
ExitCode RunShow(CContext& context, const ShowArgs& args);

struct InfoArgs {
    std::string images; // folder for the PNG files, or empty
};
ExitCode RunInfo(CContext& context, const InfoArgs& args);

struct HelpArgs {
    bool path = false; // print where the help is instead of opening it
};
ExitCode RunHelp(CContext& context, const HelpArgs& args);

// The edit verbs: each one is allowed only when the plug-in enables the host command it
// stands for.
struct EditArgs {
    std::string file;
    std::string object; // the object concerned (or the parent for add and add-attr)
    std::string name;   // new object, attribute, new name
    std::string value;  // set, add-attr
    bool hasValue = false;
    std::string target; // copy, move
};
ExitCode RunAdd(CContext& context, const EditArgs& args);
ExitCode RunAddAttribute(CContext& context, const EditArgs& args);
ExitCode RunSet(CContext& context, const EditArgs& args);
ExitCode RunRename(CContext& context, const EditArgs& args);
ExitCode RunRemove(CContext& context, const EditArgs& args);
ExitCode RunCopy(CContext& context, const EditArgs& args, bool move);

struct DropArgs {
    std::string file;
    std::string target;
    std::vector<std::string> screens;
};
ExitCode RunDrop(CContext& context, const DropArgs& args);
// The dropped files as a file browser hands them over: full paths.
std::vector<std::string> DroppedFiles(const std::vector<std::string>& screens);

// relative, absolute: the plug-in's path commands, then save.
ExitCode RunPaths(CContext& context, const std::string& file, bool relative);

struct TranslateArgs {
    std::string file;
    bool edit = false;
};
ExitCode RunTranslate(CContext& context, const TranslateArgs& args);

// edit: many operations on one file, one read and one save, all or nothing.
struct ScriptArgs {
    std::string file;
    std::string operations; // a file of operations, "-" or empty for standard input
    bool dryRun = false;
};
ExitCode RunScript(CContext& context, const ScriptArgs& args);

} // namespace navdov
