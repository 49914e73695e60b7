/*
 * Searches a document for objects by a case-blind shell pattern. One walk from the root tests the
 * name of each object below it, and for nodes also the title and then the screen name. The first
 * text that matches gives one result with the object's path, kind and matched text, so an object
 * is listed once, in the order of the walk.
 */
#include "navdovhost/Find.h"

#include "navdovconfig/Ids.h"
#include "navdovhost/ObjectPath.h"
#include "platform/text.h"

#include <fnmatch.h>

namespace navdovhost {

namespace {

// The casts come before the type tests, so an item or a list whose type is node still counts as
// "attribute" or "list".
std::string KindOf(const CDovXMLObj* object) {
    if (dynamic_cast<const CDovXMLItem*>(object) != nullptr) {
        return "attribute";
    }
    if (dynamic_cast<const CDovXMLAggregate*>(object) != nullptr) {
        return "list";
    }
    if (IsOfType(object, navdov::schema::Node)) {
        return "node";
    }
    if (IsOfType(object, navdov::schema::Computer)) {
        return "computer";
    }
    return "container";
}

} // namespace

namespace {

// The shell pattern find matches with: a pattern without wildcards matches anywhere.
std::string GlobOf(const std::string& pattern) {
    // "pump" becomes "*pump*" and finds "MainPump1", while "pump*" stays as it is and must match
    // from the start.
    return pattern.find_first_of("*?[") == std::string::npos ? "*" + pattern + "*" : pattern;
}

bool MatchesGlob(const std::string& glob, const std::string& text) {
    return fnmatch(glob.c_str(), text.c_str(), FNM_CASEFOLD) == 0;
}

} // namespace

bool MatchesPattern(const std::string& pattern, const std::string& text) {
    return MatchesGlob(GlobOf(pattern), text);
}

std::vector<FoundObject> FindObjects(const CDocument& document, const std::string& pattern) {
    std::vector<FoundObject> found;
    CDovXMLConfig* root = document.Root();
    if (root == nullptr) {
        return found;
    }
    const std::string glob = GlobOf(pattern);
    // The text at hand, in one buffer for every object of the walk.
    std::string text;
    auto matches = [&](std::u16string_view wide) {
        text.clear();
        platform::AppendNarrow(text, wide);
        // A missing title or screen name reads as empty, which a pattern such as "*" would
        // otherwise match.
        return !text.empty() && MatchesGlob(glob, text);
    };
    WalkWithPaths(root, [&](CDovXMLObj* object, CDovXMLObj* holder, const std::string& path) {
        if (holder == nullptr) {
            return true; // the root is "/", and no match of anything
        }
        const char* what = nullptr;
        if (matches(object->Name())) {
            what = "name";
        } else if (IsOfType(object, navdov::schema::Node)) {
            if (matches(ItemValue(object, navdov::schema::Title))) {
                what = "title";
            } else if (matches(ItemValue(object, navdov::schema::ScreenName))) {
                what = "screen";
            }
        }
        if (what != nullptr) {
            // The tests stop at the first match, so text still holds what matched.
            found.push_back({object, path, KindOf(object), Narrow(object->Type()), what, text});
        }
        return true;
    });
    return found;
}

} // namespace navdovhost
