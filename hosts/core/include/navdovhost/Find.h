// Finding objects of a document by their names, titles and screens.
#pragma once

#include "navdovhost/Document.h"

#include <string>
#include <vector>

namespace navdovhost {

struct FoundObject {
    CDovXMLObj* object = nullptr;
    std::string path;    // exact path
    std::string kind;    // "node", "computer", "attribute", "list", "container"
    std::string type;    // the object's type (an item's value type)
    std::string matched; // what matched: "name", "title" or "screen"
    std::string text;    // the text that matched
};

// Whether a text matches a pattern as find reads it: a shell wildcard pattern (* ? [...]),
// ignoring case; a pattern without wildcards matches anywhere in the text.
bool MatchesPattern(const std::string& pattern, const std::string& text);

// Every object below the root, in document order, whose name matches, and every node whose
// title or screen matches; an object is listed once, for the first of these that matches.
std::vector<FoundObject> FindObjects(const CDocument& document, const std::string& pattern);

} // namespace navdovhost
