/*
 * Runs three checks on an open navigation document and hands the outcome back as data without
 * printing it. The strict check turns the findings of StrictCheck into messages in the plug-in's
 * language. The translation check finds the file the document names, parses it and measures how
 * far it covers the node texts. The screen check gathers the screens the nodes open, lists the
 * screen files on disk and returns the difference. The checks share no state; each starts from the
 * document, and file trouble comes back as a Failed result with the reason.
 */
#include "navdovhost/Checks.h"

#include "TranslationTable.h"
#include "navdovconfig/Ids.h"
#include "navdovhost/ObjectPath.h"
#include "navdovhost/StrictChecks.h"
#include "platform/text.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <unordered_map>
#include <utility>

namespace fs = std::filesystem;

namespace navdovhost {

namespace {

// A message format of the language library with its values put in: %1 to %9.
std::string FormatText(const std::u16string& format, const std::vector<std::string>& values) {
    std::string text = Narrow(format);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // One digit is read, so "%12" is the first value followed by a "2". The text is scanned
        // once and values go straight to the output, so a "%2" inside a value stays as it is. A
        // number beyond the values given leaves nothing in its place.
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            auto index = static_cast<std::size_t>(text[i + 1] - '1');
            out += index < values.size() ? values[index] : std::string();
            ++i;
        } else {
            out += text[i];
        }
    }
    // A message's text is one line, so line ends closing the library's format are dropped.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

// Screen paths as the stations write them ("\" separators), relative ones against the folder.
fs::path Resolve(const std::u16string& value, const fs::path& folder) {
    std::string text = Narrow(value);
    std::replace(text.begin(), text.end(), '\\', '/');
    fs::path path(text);
    if (path.is_relative()) {
        path = folder / path;
    }
    std::error_code error;
    // Both the stored paths and the files found on disk pass through here, so that two spellings
    // of one file compare equal. The weak form also accepts a path whose last parts do not exist,
    // as for a screen that was deleted; on an error the path is only tidied as text.
    fs::path canonical = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : canonical;
}

// The screens a node and the nodes below it open.
void CollectScreens(CDovXMLObj* node, const fs::path& folder, std::set<fs::path>& used) {
    // A screen name counts only while the node's action is Overlay; one left over under another
    // action does not make the file used.
    std::u16string screen = ItemValue(node, navdov::schema::ScreenName);
    if (!screen.empty() && platform::EqualsNoCase(ItemValue(node, navdov::schema::ActionType),
                                                  navdov::schema::Overlay)) {
        used.insert(Resolve(screen, folder));
    }
    if (CDovXMLAggregate* children = ChildrenOf(node)) {
        for (CDovXMLObj* child : children->Members()) {
            CollectScreens(child, folder, used);
        }
    }
}

} // namespace

// The messages, the result's objects and the attributes run in parallel: entry i of each belongs
// to finding i. Whatever is added to one must be added to the others. A document without a root
// gives an empty Ok result.
Result CheckStrictly(const CDocument& document, std::vector<std::string>& attributes) {
    attributes.clear();
    CDovXMLConfig* root = document.Root();
    Result result;
    if (root == nullptr) {
        return result;
    }
    // The objects with their paths, for the findings' objects and for the paths of values.
    std::unordered_map<const CDovXMLObj*, std::pair<std::string, CDovXMLObj*>> paths;
    // One walk records every path up front, so a finding costs a lookup instead of a search. The
    // map also leads from the const pointer a finding carries to the mutable one the result needs.
    WalkWithPaths(root, [&](CDovXMLObj* object, CDovXMLObj*, const std::string& path) {
        paths.emplace(object, std::make_pair(path, object));
        return true;
    });
    auto pathOf = [&](const CDovXMLObj* object) {
        auto found = paths.find(object);
        return found != paths.end() ? found->second.first : std::string();
    };
    // A name needs escaping exactly when escaping it changes it.
    auto needsEscape = [](const std::u16string& name) { return EscapeName(name) != Narrow(name); };
    for (const Finding& finding : StrictCheck(*root, needsEscape)) {
        // The object's path goes first because it is %1 of each message; the finding's own values
        // follow from %2 on.
        std::vector<std::string> values{pathOf(finding.object)};
        for (const FindingValue& value : finding.values) {
            values.push_back(value.object != nullptr ? pathOf(value.object) : Narrow(value.text));
        }
        std::optional<std::u16string> format = document.PlugIn().LanguageString(finding.id);
        std::string text;
        if (format.has_value()) {
            text = FormatText(*format, values);
        } else {
            // No text for the id in this language library: the values still say what is wrong.
            text = "strict check " + std::to_string(finding.id);
            for (const std::string& value : values) {
                text += " \"" + value + "\"";
            }
        }
        result.messages.push_back({Source::Host, finding.id, values.front(), std::move(text)});
        attributes.push_back(Narrow(finding.attribute));
        auto found = paths.find(finding.object);
        // An unknown object still adds a null, which keeps the lists in step.
        result.objects.push_back(found != paths.end() ? found->second.second : nullptr);
        result.status = Status::Problems;
    }
    return result;
}

// The path is worked out as text only, so the file need not exist. A relative name counts from the
// document's folder: "..\lang\a.txt" in a document in /site/nav gives /site/lang/a.txt. Empty when
// the document names no file.
std::string TranslationFilePath(const CDocument& document) {
    std::u16string named = ItemValue(document.Root(), navdov::schema::TranslationFile);
    if (named.empty()) {
        return {};
    }
    std::string text = Narrow(named);
    std::replace(text.begin(), text.end(), '\\', '/');
    fs::path path(text);
    if (path.is_relative()) {
        path = fs::path(document.Path()).parent_path() / path;
    }
    return path.lexically_normal().string();
}

// Each step returns Failed with its own reason before the next one relies on it. On success the
// result has no messages: the details are in coverage. One untranslated text in one language is
// enough for Problems, while unused rows leave the status at Ok.
Result CheckTranslationFile(const CDocument& document, const std::vector<std::string>& languages,
                            TranslationCoverage& coverage) {
    std::string path = TranslationFilePath(document);
    if (path.empty()) {
        return Outcome(Status::Failed, document.Label() + " names no translation file");
    }
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        return Outcome(Status::Failed, "the translation file " + path +
                                           " does not exist (navdov translate writes it)");
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Catches a file that could not be opened; an empty one passes and is left to the parser.
    if (!in.good() && !in.eof()) {
        return Outcome(Status::Failed, path + ": cannot be read");
    }
    translation::CTranslationTable table;
    std::string why;
    if (!translation::CTranslationTable::Parse(bytes, table, why)) {
        return Outcome(Status::Failed, path + ": " + why);
    }
    if (!CheckTranslations(table, NodeTexts(*document.Root()), languages, coverage, why)) {
        return Outcome(Status::Failed, path + ": " + why);
    }
    Result result;
    for (const TranslationCoverage::Language& language : coverage.languages) {
        if (!language.untranslated.empty()) {
            result.status = Status::Problems;
        }
    }
    return result;
}

std::vector<std::string> ScreenPatterns(const CPlugIn& plugIn) {
    std::vector<std::string> patterns;
    std::optional<std::u16string> filter = plugIn.LanguageString(navdov::stringid::ScreenFilter);
    if (!filter.has_value()) {
        return patterns;
    }
    // The first entry of a file-dialog filter: "Screens|*.scr;*.ovl|All|*.*".
    std::string text = Narrow(*filter);
    std::size_t bar = text.find('|');
    if (bar == std::string::npos) {
        return patterns;
    }
    std::size_t end = text.find('|', bar + 1);
    // In the example the bars are at 7 and 19, so 11 characters from position 8 are taken:
    // "*.scr;*.ovl". Without a second bar the rest of the text is taken.
    std::stringstream list(text.substr(bar + 1, end == std::string::npos ? end : end - bar - 1));
    for (std::string pattern; std::getline(list, pattern, ';');) {
        // A piece of blanks only is erased whole, since the search then returns npos, and is
        // skipped below.
        pattern.erase(0, pattern.find_first_not_of(' '));
        if (!pattern.empty()) {
            patterns.push_back(pattern);
        }
    }
    return patterns;
}

std::string ScreensFolder(const CDocument& document) {
    const char* siteRoot = std::getenv("SITE_ROOT");
    if (siteRoot != nullptr) {
        // The name is appended without a separator, so SITE_ROOT has to end in one: "/site/" gives
        // "/site/Screens".
        std::string folder = std::string(siteRoot) + "Screens";
        std::replace(folder.begin(), folder.end(), '\\', '/');
        return AbsolutePath(folder);
    }
    return fs::path(document.Path()).parent_path().string();
}

// Walks the folders with a stack of its own instead of recursion. No patterns means no files.
ScreenListing ListScreens(const fs::path& dir, const std::vector<std::string>& patterns) {
    ScreenListing listing;
    std::vector<fs::path> folders{dir};
    while (!folders.empty()) {
        fs::path folder = folders.back();
        folders.pop_back();
        std::error_code error;
        fs::directory_iterator it(folder, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            // An entry that vanished or cannot be looked at is no screen; only a folder that
            // cannot be listed counts as a failure.
            std::error_code entryError;
            // The link itself is examined, not its target, so linked folders are not entered and a
            // link back to a parent cannot loop the walk. A link to a regular file still counts as
            // a screen.
            if (it->symlink_status(entryError).type() == fs::file_type::directory) {
                folders.push_back(it->path());
                continue;
            }
            if (!it->is_regular_file(entryError)) {
                continue; // a link to nothing, a device: no screen
            }
            std::string name = it->path().filename().string();
            if (std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) {
                    // Patterns are held against the file name alone, ignoring case: "*.scr" takes
                    // "PUMP.SCR".
                    return fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
                })) {
                listing.files.push_back(it->path());
            }
        }
        if (error) {
            // The files found so far are dropped, so a partial list is not mistaken for the whole.
            return ScreenListing{{}, folder, error.message()};
        }
    }
    // Directory order is unspecified; sorting makes the listing repeatable.
    std::sort(listing.files.begin(), listing.files.end());
    return listing;
}

// An empty list also comes back when a folder could not be listed, so the caller must look at the
// status in result, which is merged with what it already held.
std::vector<std::string> UnusedScreens(const CDocument& document, Result& result) {
    fs::path folder = ScreensFolder(document);
    std::set<fs::path> used;
    for (CDovXMLContainer* node : document.Root()->Containers()) {
        // Relative screen names count from the document's folder, even when SITE_ROOT puts the
        // listed folder elsewhere.
        CollectScreens(node, fs::path(document.Path()).parent_path(), used);
    }
    ScreenListing listing = ListScreens(folder, ScreenPatterns(document.PlugIn()));
    if (!listing.error.empty()) {
        result.Merge(Outcome(Status::Failed, listing.failedFolder.string() + ": " + listing.error));
        return {};
    }
    std::vector<std::string> unused;
    for (const fs::path& screen : listing.files) {
        // The resolved form serves the comparison only; the path is returned as it was listed.
        if (used.count(Resolve(Wide(screen.string()), folder)) == 0) {
            unused.push_back(screen.string());
        }
    }
    return unused;
}

} // namespace navdovhost
