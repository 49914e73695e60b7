// The host's own checks of a document, beyond the plug-in's: values, computer filters and
// names (the strict check), the translation file's coverage, and screens no node opens.
#pragma once

#include "navdovhost/Document.h"
#include "navdovhost/Result.h"
#include "navdovhost/TranslationCheck.h"

#include <filesystem>
#include <string>
#include <vector>

namespace navdovhost {

// The strict check: one message per finding, with its string id (navdovhost::strict), the
// exact path of the object and the text in the plug-in's language; attributes receives, for
// each message in turn, the attribute it is about (empty when it is about the object), and the
// result's objects are, for each message in turn, the object it names (also one whose empty
// name no path can reach). Status Problems when there is any finding.
Result CheckStrictly(const CDocument& document, std::vector<std::string>& attributes);

// The file named by the root's TranslationFile, as the translation writer finds it: a
// relative path against the document's folder, "\" read as "/". Empty when none is named.
std::string TranslationFilePath(const CDocument& document);

// The coverage of the document's node texts by its translation file, for the languages named
// (all of the file's when none). Status Problems when a text is untranslated; Failed when no
// file is named, it cannot be read or is not a translation table, or a language is not one of
// its columns.
Result CheckTranslationFile(const CDocument& document, const std::vector<std::string>& languages,
                            TranslationCoverage& coverage);

// The patterns of the plug-in's screen-file filter ("*.scr"), empty when it has none.
std::vector<std::string> ScreenPatterns(const CPlugIn& plugIn);

// The files below a folder whose names match one of the patterns (ignoring case, as on
// Windows), sorted; links to folders are not followed. A folder that cannot be listed ends the
// search: files is then empty, and failedFolder and error say which and why.
struct ScreenListing {
    std::vector<std::filesystem::path> files;
    std::filesystem::path failedFolder;
    std::string error;
};
ScreenListing ListScreens(const std::filesystem::path& dir,
                          const std::vector<std::string>& patterns);

// The folder the screens of a document live in: the site's ($SITE_ROOT followed directly by
// "Screens", as the plug-in reads it), else the document's folder.
std::string ScreensFolder(const CDocument& document);

// The screen files below the screens folder that no node of the document opens, absolute and
// sorted. Links to folders are not followed. Failed when the folder cannot be read.
std::vector<std::string> UnusedScreens(const CDocument& document, Result& result);

} // namespace navdovhost
