// The verbs of navdov. Each loads the plug-in, does its work through the exports, and returns
// the exit status; failures come as CFailure exceptions, which main turns into a message and
// an exit status.
#pragma once

#include "Hosting.h"
#include "Output.h"

#include <string>
#include <vector>

namespace navdov {

struct NewArgs {
    std::string file;
    std::string screens; // empty: an empty navigation
    bool force = false;
};
ExitCode RunNew(const HostOptions& options, const NewArgs& args);

struct ValidateArgs {
    std::vector<std::string> files;
    bool json = false;
};
ExitCode RunValidate(const HostOptions& options, const ValidateArgs& args);

struct TreeArgs {
    std::string file;
    bool all = false;
    bool json = false;
};
ExitCode RunTree(const HostOptions& options, const TreeArgs& args);

struct ShowArgs {
    std::string file;
    std::string object;
    bool verbose = false;
    bool hidden = false;
    bool json = false;
};
ExitCode RunShow(const HostOptions& options, const ShowArgs& args);

struct InfoArgs {
    std::string images; // folder for the PNG files, or empty
    bool json = false;
};
ExitCode RunInfo(const HostOptions& options, const InfoArgs& args);

struct HelpArgs {
    bool path = false; // print where the help is instead of opening it
};
ExitCode RunHelp(const HostOptions& options, const HelpArgs& args);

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
ExitCode RunAdd(const HostOptions& options, const EditArgs& args);
ExitCode RunAddAttribute(const HostOptions& options, const EditArgs& args);
ExitCode RunSet(const HostOptions& options, const EditArgs& args);
ExitCode RunRename(const HostOptions& options, const EditArgs& args);
ExitCode RunRemove(const HostOptions& options, const EditArgs& args);
ExitCode RunCopy(const HostOptions& options, const EditArgs& args, bool move);

struct DropArgs {
    std::string file;
    std::string target;
    std::vector<std::string> screens;
};
ExitCode RunDrop(const HostOptions& options, const DropArgs& args);

// relative, absolute: the plug-in's path commands, then save.
ExitCode RunPaths(const HostOptions& options, const std::string& file, bool relative);

struct TranslateArgs {
    std::string file;
    bool edit = false;
};
ExitCode RunTranslate(const HostOptions& options, const TranslateArgs& args);

} // namespace navdov
