// edit: many operations on one file in one run: one read, one check and one save, all or
// nothing. Operations come one per line in the words of the verbs (without the file), or as a
// JSON array of such word lists.
#include "Verbs.h"
#include "navdovhost/Edit.h"
#include "navdovhost/ObjectPath.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <unordered_map>

namespace navdov {

namespace {

using navdovhost::CDocument;

// The first word is the verb and the rest are its arguments. ParseOperations skips blank lines and
// refuses empty lists, so words is not empty when Apply reads words[0].
struct Operation {
    std::size_t line = 0; // of the text; for JSON, the index in the array from 1
    std::vector<std::string> words;
};

// Splits a line into words: blanks separate, "..." quotes with \" and \\ inside, '...' quotes
// without escapes. A line that is blank or starts with # holds no operation.
std::vector<std::string> Words(const std::string& line, std::string& error) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (true) {
        // A carriage return counts as a blank, because a file is read in binary and a line that
        // ended in CR LF still carries the CR after getline.
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) {
            ++i;
        }
        // The # opens a comment only while no word has been read: in "set Main Title #5" the last
        // word is plain text. The same test ends the loop after trailing blanks.
        if (i == line.size() || (words.empty() && line[i] == '#')) {
            return words;
        }
        std::string word;
        // One word may be built from bare and quoted pieces that touch: a"b c"d becomes the single
        // word ab cd. Blanks end a word only outside quotes, since the inner loop consumes a
        // quoted piece as a whole.
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            char c = line[i];
            if (c == '"' || c == '\'') {
                std::size_t close = i + 1;
                for (; close < line.size() && line[close] != c; ++close) {
                    // A backslash is dropped only before a double quote or another backslash;
                    // "C:\data" keeps its own. The ++close here lands on the escaped character and
                    // the loop's ++close steps past it, so an escaped quote does not end the
                    // piece.
                    if (c == '"' && line[close] == '\\' && close + 1 < line.size() &&
                        (line[close + 1] == '"' || line[close + 1] == '\\')) {
                        word += line[++close];
                        continue;
                    }
                    word += line[close];
                }
                if (close == line.size()) {
                    error = std::string("a quote ") + c + " is not closed";
                    return {};
                }
                i = close + 1;
                continue;
            }
            word += c;
            ++i;
        }
        // Added even when it has no characters, so that "" can be given as an empty value: set
        // Main Title "" has three arguments, not two.
        words.push_back(std::move(word));
    }
}

// Picks the format by the first character that is not blank: [ means JSON, anything else means
// lines, and text without content gives an empty list. One malformed operation refuses them all by
// throwing Unusable.
std::vector<Operation> ParseOperations(const std::string& text) {
    std::vector<Operation> operations;
    std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && text[first] == '[') {
        Json list;
        try {
            list = Json::parse(text);
        } catch (const Json::exception& error) {
            throw Unusable(std::string("the operations are not a JSON array: ") + error.what());
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            Operation operation;
            operation.line = i + 1;
            if (!list[i].is_array() || list[i].empty()) {
                throw Unusable("operation " + std::to_string(i + 1) +
                               ": each operation is a list of words, as [\"set\", \"Main\", "
                               "\"Title\", \"Plant\"]");
            }
            for (const Json& word : list[i]) {
                if (!word.is_string()) {
                    throw Unusable("operation " + std::to_string(i + 1) +
                                   ": every word is a JSON string");
                }
                operation.words.push_back(word.get<std::string>());
            }
            operations.push_back(std::move(operation));
        }
        return operations;
    }
    std::istringstream lines(text);
    std::string line;
    // The number advances on blank and comment lines too, so that it matches the line an editor
    // shows.
    for (std::size_t number = 1; std::getline(lines, line); ++number) {
        std::string error;
        std::vector<std::string> words = Words(line, error);
        if (!error.empty()) {
            throw Unusable("line " + std::to_string(number) + ": " + error);
        }
        if (!words.empty()) {
            operations.push_back({number, std::move(words)});
        }
    }
    return operations;
}

// The usage of each verb an operation may name, for the message of a wrong one.
const char* UsageOf(const std::string& verb) {
    if (verb == "add") {
        return "add PARENT NAME";
    }
    if (verb == "add-attr") {
        return "add-attr OBJECT NAME [VALUE]";
    }
    if (verb == "set") {
        return "set OBJECT ATTRIBUTE VALUE";
    }
    if (verb == "rename") {
        return "rename OBJECT NAME";
    }
    if (verb == "remove") {
        return "remove OBJECT";
    }
    if (verb == "copy") {
        return "copy OBJECT TARGET [--before SIBLING | --after SIBLING | --index N]";
    }
    if (verb == "move") {
        return "move OBJECT TARGET [--before SIBLING | --after SIBLING | --index N]";
    }
    if (verb == "drop") {
        return "drop TARGET SCREEN...";
    }
    if (verb == "relative") {
        return "relative";
    }
    if (verb == "absolute") {
        return "absolute";
    }
    // Apply takes this null as the sign of an unknown verb, so a new verb must be listed here
    // before it can be reached.
    return nullptr;
}

// The placement of "--before SIBLING", "--after SIBLING" or "--index N"; the end for anything
// else.
navdovhost::Placement PlacementOf(const std::string& option, const std::string& value) {
    using Kind = navdovhost::Placement::Kind;
    navdovhost::Placement placement;
    if (option == "--before" || option == "--after") {
        placement.kind = option == "--before" ? Kind::Before : Kind::After;
        placement.siblingPath = value;
    } else if (option == "--index" && !value.empty() && value.size() < 10 &&
               value.find_first_not_of("0123456789") == std::string::npos) {
        placement.kind = Kind::Index;
        // The tests above admit one to nine digits and no sign, so the largest value is 999999999,
        // which fits a 32-bit int, and stoi cannot throw here.
        placement.position = std::stoi(value);
    }
    return placement;
}

// Checks the verb and the number of its arguments, then calls the matching edit function. A wrong
// verb or count comes back as an Edit with a Failed result, not as an exception, so that RunScript
// reports it like any other failed edit.
navdovhost::Edit Apply(CDocument& document, const Operation& operation) {
    const std::vector<std::string>& w = operation.words;
    const std::string& verb = w[0];
    const char* usage = UsageOf(verb);
    if (usage == nullptr) {
        navdovhost::Edit wrong;
        wrong.result = navdovhost::Outcome(
            Status::Failed, "'" + verb +
                                "' is no operation (add, add-attr, set, rename, remove, copy, "
                                "move, drop, relative, absolute)");
        return wrong;
    }
    std::size_t n = w.size() - 1;
    auto wants = [&](std::size_t least, std::size_t most) { return n >= least && n <= most; };
    navdovhost::Placement placement;
    // Four arguments mean a placement option and its value. "move A B --index 3" sets the
    // placement and lowers n from 4 to 2, which then fits like the plain form. With "--index x"
    // the placement stays at the end, n becomes 0 and the usage is shown.
    if ((verb == "copy" || verb == "move") && n == 4) {
        placement = PlacementOf(w[3], w[4]);
        n = placement.kind == navdovhost::Placement::Kind::End ? 0 : 2; // a wrong option: usage
    }
    // Every index into w further down depends on this test. Only drop has no upper limit; the last
    // branch is for relative and absolute, because unknown verbs have already returned.
    bool fits = verb == "add" || verb == "rename" || verb == "copy" || verb == "move" ? wants(2, 2)
                : verb == "set"                                                       ? wants(3, 3)
                : verb == "add-attr"                                                  ? wants(2, 3)
                : verb == "remove"                                                    ? wants(1, 1)
                : verb == "drop"                                                      ? n >= 2
                                                                                      : wants(0, 0);
    if (!fits) {
        navdovhost::Edit wrong;
        wrong.result = navdovhost::Outcome(Status::Failed, std::string("usage: ") + usage);
        return wrong;
    }
    if (verb == "add") {
        return navdovhost::AddObject(document, w[1], w[2]);
    }
    if (verb == "add-attr") {
        // A missing value and an empty one differ: without a third argument nullopt is passed,
        // while a quoted empty word is passed as an empty string.
        return navdovhost::AddAttribute(document, w[1], w[2],
                                        n == 3 ? std::optional<std::string>(w[3]) : std::nullopt);
    }
    if (verb == "set") {
        return navdovhost::SetValue(document, w[1], w[2], w[3]);
    }
    if (verb == "rename") {
        return navdovhost::Rename(document, w[1], w[2]);
    }
    if (verb == "remove") {
        return navdovhost::Remove(document, w[1]);
    }
    if (verb == "copy" || verb == "move") {
        return navdovhost::CopyTo(document, w[1], w[2], verb == "move", placement);
    }
    if (verb == "drop") {
        return navdovhost::Drop(document, w[1],
                                DroppedFiles(std::vector<std::string>(w.begin() + 2, w.end())));
    }
    return navdovhost::RewritePaths(document, verb == "relative");
}

// The operations without the byte-order mark that editors of some systems put first.
std::string WithoutByteOrderMark(std::string text) {
    // A shorter text simply does not match. The mark has to go before parsing, because it would
    // hide a leading [ from ParseOperations or become part of the first verb.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text.erase(0, 3);
    }
    return text;
}

std::string ReadOperations(const std::string& source) {
    if (source.empty() || source == "-") {
        return WithoutByteOrderMark(std::string(std::istreambuf_iterator<char>(std::cin), {}));
    }
    std::error_code error;
    // Tested before the open because on some systems a folder opens as a stream and then reads as
    // empty, which would pass for a script without operations. A path that does not exist gives
    // false here and fails at the open.
    if (std::filesystem::is_directory(source, error)) {
        throw Unusable(source + ": the operations cannot be read: it is a folder");
    }
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        throw Unusable(source + ": the operations cannot be read");
    }
    return WithoutByteOrderMark(std::string(std::istreambuf_iterator<char>(in), {}));
}

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

} // namespace

// Applies the operations in order to one document in memory and stops at the first that fails.
// Only when all are done does it save, or check instead in a dry run.
ExitCode RunScript(CContext& context, const ScriptArgs& args) {
    // The operations are read and parsed before the document is opened: malformed text then fails
    // without taking the lock, and a relative path is resolved before the open moves the current
    // directory.
    std::vector<Operation> operations = ParseOperations(ReadOperations(args.operations));
    Result opened;
    std::unique_ptr<CDocument> document = context.Open(args.file, navdovhost::Hold::Lock, opened);
    Result all;
    // Declared after the document, so the records are destroyed before it, and held to the end of
    // the run because touched keeps bare pointers to objects an operation may have detached.
    std::vector<std::unique_ptr<navdovhost::IUndo>> undos;
    for (const navdovhost::Message& message : opened.messages) {
        if (message.source == navdovhost::Source::Host) {
            all.messages.push_back(message);
        }
    }
    Json steps = Json::array();
    // The objects of each operation; their paths are looked up once, at the end.
    std::vector<std::vector<CDovXMLObj*>> touched;
    for (const Operation& operation : operations) {
        navdovhost::Edit edit = Apply(*document, operation);
        touched.push_back(edit.result.objects);
        // Undo records keep what an operation detached, so that later paths stay valid.
        undos.push_back(std::move(edit.undo));
        Json step;
        step["line"] = operation.line;
        step["operation"] = operation.words;
        step["status"] = StatusName(edit.result.status);
        step["messages"] = MessagesJson(edit.result);
        // Recorded before the status is tested, so on failure the last entry of operations is the
        // one that failed, and those not run are missing.
        steps.push_back(step);
        if (!navdovhost::Done(edit.result.status)) {
            // Nothing is saved: the document as read stays on disk.
            document->Release();
            Result failed;
            failed.status = edit.result.status;
            for (const navdovhost::Message& message : edit.result.messages) {
                navdovhost::Message named = message;
                named.text = "line " + std::to_string(operation.line) + " (" +
                             Joined(operation.words) + "): " + message.text;
                failed.messages.push_back(named);
            }
            failed.Say("nothing was saved; " + args.file + " was left as it was");
            if (context.json) {
                Json out = StatusJson(args.file, failed.status);
                out["dryRun"] = args.dryRun;
                out["failedLine"] = operation.line;
                out["operations"] = steps;
                out["messages"] = MessagesJson(failed);
                PrintJson(out);
                return ExitOf(failed.status);
            }
            Report(failed, args.file);
            return ExitOf(failed.status);
        }
        for (navdovhost::Message& message : edit.result.messages) {
            all.messages.push_back(std::move(message));
        }
        all.status = navdovhost::Worse(all.status, edit.result.status);
    }
    if (args.dryRun) {
        Result checked = document->Check();
        document->Release();
        all.status = navdovhost::Worse(all.status, checked.status);
        for (navdovhost::Message& message : checked.messages) {
            all.messages.push_back(std::move(message));
        }
        all.Say(std::to_string(operations.size()) + " operation(s) would change " + args.file +
                "; nothing was saved (dry run)");
    } else {
        Result saved = document->Save();
        // A save that failed decides the status alone; one that went through can only make it
        // worse.
        all.status = navdovhost::Done(saved.status) ? navdovhost::Worse(all.status, saved.status)
                                                    : saved.status;
        for (navdovhost::Message& message : saved.messages) {
            all.messages.push_back(std::move(message));
        }
    }
    if (context.json) {
        {
            std::vector<CDovXMLObj*> every;
            for (const std::vector<CDovXMLObj*>& objects : touched) {
                every.insert(every.end(), objects.begin(), objects.end());
            }
            std::unordered_map<const CDovXMLObj*, std::string> paths =
                navdovhost::ExactPaths(document->Root(), every);
            for (std::size_t i = 0; i < touched.size() && i < steps.size(); ++i) {
                Json objects = Json::array();
                for (const CDovXMLObj* object : touched[i]) {
                    // An object without a path is left out of the list. The lookup with [] gives
                    // an empty path for an object that the map does not hold.
                    if (!paths[object].empty()) {
                        objects.push_back(paths[object]);
                    }
                }
                steps[i]["objects"] = objects;
            }
        }
        Json out = StatusJson(args.file, all.status);
        out["dryRun"] = args.dryRun;
        out["operations"] = steps;
        out["messages"] = MessagesJson(all);
        PrintJson(out);
        return ExitOf(all.status);
    }
    if (args.dryRun) {
        for (const Operation& operation : operations) {
            std::cout << "line " << operation.line << ": " << Joined(operation.words) << '\n';
        }
    }
    Report(all, args.file);
    return ExitOf(all.status);
}

} // namespace navdov
