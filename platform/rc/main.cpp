// dovrc: compiles a resource script or a language text file into the C++ source of a resource
// table.
//
//   dovrc module <script.rc> <out.cpp> [<out.d>]     the hidden table of a module
//   dovrc language <file.txt> <out.cpp> [<out.d>]    the exported table of a language library
//
// Errors go to standard error as "file:line: message"; any error fails the run and writes
// nothing. The optional depfile lists every file read, for the build's dependency tracking.
#include "dovrc.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

bool WriteFile(const std::string& path, const std::string& content) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        out.flush();
        if (!out) {
            return false;
        }
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

std::string DepfilePath(const std::string& path) {
    std::string escaped;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\') {
            escaped += '\\';
        }
        escaped += c == '$' ? std::string("$$") : std::string(1, c);
    }
    return escaped;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::cerr << "usage: dovrc module|language <input> <out.cpp> [<out.d>]\n";
        return 2;
    }
    const std::string mode = argv[1];
    const std::string input = argv[2];
    const std::string output = argv[3];
    if (mode != "module" && mode != "language") {
        std::cerr << "dovrc: unknown mode \"" << mode << "\" (module or language)\n";
        return 2;
    }
    std::string content;
    if (!dovrc::ReadFile(input, content)) {
        std::cerr << input << ": cannot be read\n";
        return 1;
    }
    dovrc::Errors errors;
    dovrc::ResourceSet set;
    if (mode == "module") {
        set = dovrc::ParseResourceScript(content, input, errors);
    } else {
        set.strings = dovrc::ParseLanguageText(content, input, errors);
        set.inputs.push_back(input);
    }
    for (const std::string& error : errors) {
        std::cerr << error << "\n";
    }
    if (!errors.empty()) {
        return 1;
    }
    const auto kind = mode == "module" ? dovrc::TableKind::Module : dovrc::TableKind::Exported;
    if (!WriteFile(output, dovrc::GenerateTable(set, kind, input))) {
        std::cerr << output << ": cannot be written\n";
        return 1;
    }
    if (argc == 5) {
        std::string depfile = DepfilePath(output) + ":";
        for (const std::string& path : set.inputs) {
            depfile += " " + DepfilePath(path);
        }
        if (!WriteFile(argv[4], depfile + "\n")) {
            std::cerr << argv[4] << ": cannot be written\n";
            return 1;
        }
    }
    return 0;
}
